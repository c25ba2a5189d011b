// JPEG decoding while the bytes arrive: pieces of any size give the one-shot picture,
// passes follow completed scans, bad data fails with its error and stays failed, and
// whole-memory decoding pads a larger image from the picture's edges.
#include "reader/texture/jpeg_decoder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/base/memory_budget.h"
#include "core/texture/image.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/texture_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::JpegKind;
using test::TestPicture;

TestPicture Reference(const std::vector<uint8_t>& jpeg) {
  TestPicture p;
  std::string error;
  EXPECT_TRUE(test::DecodeJpegReference(jpeg, &p, &error)) << error;
  return p;
}

std::string Difference(Image& image, const TestPicture& picture) { return test::PictureDifference(image, picture); }

// What the window thread does each frame: make the image once a scan is complete, then
// run a pass. Returns whether the pass changed the image.
bool Show(JpegDecoder& decoder) {
  if (!decoder.HasImage()) {
    int32_t w, h, c;
    if (!decoder.GetOutputInfo(&w, &h, &c)) return false;
    decoder.SetImage(new Image(w, h, 0, c), true);
  }
  return decoder.OutputPass();
}

// Feeds jpeg in pieces of piece bytes, showing after each; returns the passes that changed
// the image. The input must stay open until the last piece.
int FeedInPieces(JpegDecoder& decoder, const std::vector<uint8_t>& jpeg, size_t piece) {
  decoder.Start(int32_t(jpeg.size()));
  int passes = 0;
  for (size_t at = 0; at < jpeg.size(); at += piece) {
    EXPECT_FALSE(decoder.IsInputClosed()) << "closed before byte " << at;
    size_t n = std::min(piece, jpeg.size() - at);
    decoder.Feed(jpeg.data() + at, int32_t(n), at + n == jpeg.size());
    passes += Show(decoder);
  }
  EXPECT_TRUE(decoder.IsInputClosed());
  return passes;
}

// Big-endian picture size in the frame header (baseline or progressive).
std::vector<uint8_t> WithDeclaredSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  std::vector<size_t> sof = test::FindMarkers(jpeg, 0xC0);
  if (sof.empty()) sof = test::FindMarkers(jpeg, 0xC2);
  EXPECT_FALSE(sof.empty());
  size_t s = sof.front();
  jpeg[s + 5] = uint8_t(height >> 8);
  jpeg[s + 6] = uint8_t(height);
  jpeg[s + 7] = uint8_t(width >> 8);
  jpeg[s + 8] = uint8_t(width);
  return jpeg;
}

// ---------------------------------------------------------------------------------------

TEST(JpegDecoder, PiecesOfAnySizeGiveTheOneShotPicture) {
  struct Case {
    const char* name;
    JpegKind kind;
  } kinds[] = {{"baseline", JpegKind::kBaseline}, {"progressive", JpegKind::kProgressive}, {"grey", JpegKind::kGrey}};
  for (const Case& c : kinds) {
    // Sides that are no multiple of the coding blocks, so partial blocks are decoded too.
    std::vector<uint8_t> jpeg = test::MakeJpeg(c.kind, 97, 71, 11);
    ASSERT_FALSE(jpeg.empty());
    TestPicture reference = Reference(jpeg);
    for (size_t piece : {size_t(1), size_t(100), size_t(4096)}) {
      SCOPED_TRACE(std::string(c.name) + " in pieces of " + std::to_string(piece));
      JpegDecoder decoder;
      int passes = FeedInPieces(decoder, jpeg, piece);
      ASSERT_TRUE(decoder.HasImage());
      EXPECT_EQ(Difference(*decoder.GetImage(), reference), "");
      EXPECT_FALSE(decoder.HasFailed());
      // Nothing new arrived since the last pass.
      EXPECT_FALSE(decoder.OutputPass());
      if (c.kind == JpegKind::kProgressive) {
        EXPECT_GT(passes, piece == 4096 ? 0 : 1);
      } else {
        EXPECT_EQ(passes, 1);
      }
    }
    std::unique_ptr<Image> whole(DecodeJpegFromMemory(jpeg.data(), int32_t(jpeg.size()), nullptr));
    ASSERT_TRUE(whole);
    EXPECT_EQ(Difference(*whole, reference), "") << c.name;
  }
}

TEST(JpegDecoder, PassesFollowCompletedScans) {
  for (JpegKind kind : {JpegKind::kProgressive, JpegKind::kBaseline}) {
    std::vector<uint8_t> jpeg = test::MakeJpeg(kind, 120, 90, 5);
    // A scan counts as complete once the next scan's header (or the end marker) is in.
    std::vector<size_t> header_ends;
    for (size_t s : test::FindMarkers(jpeg, 0xDA)) header_ends.push_back(s + 2 + (size_t(jpeg[s + 2]) << 8 | jpeg[s + 3]));
    ASSERT_GE(header_ends.size(), kind == JpegKind::kProgressive ? 3u : 1u);
    JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    int shown = 0;
    for (size_t at = 0; at < jpeg.size(); at += 100) {
      size_t fed = std::min(at + 100, jpeg.size());
      decoder.Feed(jpeg.data() + at, int32_t(fed - at), false);
      int complete = 0;
      for (size_t end : header_ends) complete += end <= fed;
      complete = fed == jpeg.size() ? int(header_ends.size()) : std::max(0, complete - 1);
      SCOPED_TRACE("fed " + std::to_string(fed) + " of " + std::to_string(jpeg.size()));
      int32_t w, h, c;
      ASSERT_EQ(decoder.GetOutputInfo(&w, &h, &c), complete > 0);
      EXPECT_EQ(Show(decoder), complete > shown);
      shown = complete;
    }
    EXPECT_EQ(Difference(*decoder.GetImage(), Reference(jpeg)), "");
  }
}

TEST(JpegDecoder, BadDataFailsWithItsErrorAndStaysFailed) {
  std::vector<uint8_t> baseline = test::MakeJpeg(JpegKind::kBaseline, 64, 48, 3);
  std::vector<uint8_t> truncated(baseline.begin(), baseline.begin() + baseline.size() / 2);
  const std::string text = "these bytes are no JPEG at all";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* where;
    const char* what;  // a prefix of the error's text
    int64_t max_library_memory;
  } cases[] = {
      {"cmyk", test::MakeJpeg(JpegKind::kCmyk, 40, 30, 1), "Unknown",
       "JPEG: can read only images with 1 or 3 components", kJpegMaxLibraryMemory},
      {"tables only", {0xFF, 0xD8, 0xFF, 0xD9}, "Unknown", "JPEG: header is bad", kJpegMaxLibraryMemory},
      {"no JPEG", std::vector<uint8_t>(text.begin(), text.end()), "JPEG lib", "Not a JPEG file", kJpegMaxLibraryMemory},
      // The library's own limit comes first; below it, ours.
      {"65535 x 65535", WithDeclaredSize(baseline, 65535, 65535), "JPEG lib", "Maximum supported image dimension",
       kJpegMaxLibraryMemory},
      {"65000 x 65000", WithDeclaredSize(baseline, 65000, 65000), "Unknown", "JPEG: image is too large",
       kJpegMaxLibraryMemory},
      {"65000 x 1024", WithDeclaredSize(baseline, 65000, 1024), "Unknown", "JPEG: image is too large",
       kJpegMaxLibraryMemory},
      {"4097 x 4096", WithDeclaredSize(baseline, 4097, 4096), "Unknown", "JPEG: image is too large",
       kJpegMaxLibraryMemory},
      {"ends early", truncated, "Unknown", "Tried to read from broken pipe ZILLION times", kJpegMaxLibraryMemory},
      // Coefficients of the whole picture beyond the library's memory cap.
      {"memory cap", test::MakeJpeg(JpegKind::kProgressive, 256, 256, 2), "JPEG lib", "", 64 * 1024},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegDecoder decoder;
    decoder.SetLimits(kJpegMaxPixels, c.max_library_memory);
    decoder.Start(int32_t(c.bytes.size()));
    bool thrown = false;
    for (size_t at = 0; at < c.bytes.size() && !thrown; at += 7) {
      size_t n = std::min<size_t>(7, c.bytes.size() - at);
      try {
        decoder.Feed(c.bytes.data() + at, int32_t(n), at + n == c.bytes.size());
      } catch (ErrorX& e) {
        thrown = true;
        EXPECT_STREQ(e.Where(), c.where);
        EXPECT_EQ(std::string(e.What()).rfind(c.what, 0), 0u) << e.What();
      }
    }
    ASSERT_TRUE(thrown);
    EXPECT_TRUE(decoder.HasFailed());
    EXPECT_TRUE(decoder.IsInputClosed());
    int32_t w, h, k;
    EXPECT_FALSE(decoder.GetOutputInfo(&w, &h, &k));
    decoder.SetImage(new Image(64, 48, 0, 3), true);
    EXPECT_FALSE(decoder.OutputPass());
    EXPECT_NO_THROW(decoder.Feed(baseline.data(), 10, false));
  }
}

TEST(JpegDecoder, ScansBeyondTheCapAreRefusedBeforeTheyAreDecoded) {
  std::vector<uint8_t> ten = test::MakeJpeg(JpegKind::kProgressive, 40, 40, 14);
  std::vector<uint8_t> many = test::EncodeJpegWithManyScans(test::RenderPicture(24, 24, 3, 14));
  ASSERT_FALSE(many.empty());
  ASSERT_GT(test::FindMarkers(many, 0xDA).size(), size_t(kJpegMaxScans));
  // The file itself is valid: the reference decoder reads it.
  TestPicture reference = Reference(many);
  struct Case {
    const std::vector<uint8_t>* jpeg;
    int32_t max_scans;
    bool refused;
  } cases[] = {{&ten, 10, false}, {&ten, 9, true}, {&many, kJpegMaxScans, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_scans);
    JpegDecoder decoder;
    decoder.SetLimits(kJpegMaxPixels, kJpegMaxLibraryMemory, c.max_scans);
    decoder.Start(int32_t(c.jpeg->size()));
    try {
      decoder.Feed(c.jpeg->data(), int32_t(c.jpeg->size()), true);
      EXPECT_FALSE(c.refused);
    } catch (ErrorX& e) {
      EXPECT_TRUE(c.refused);
      EXPECT_STREQ(e.What(), "JPEG: too many scans");
    }
  }
  EXPECT_EQ(DecodeJpegFromMemory(many.data(), int32_t(many.size()), nullptr), nullptr);
}

TEST(JpegDecoder, DamagedDataDecodesAsTheLibraryDoesWithoutSuspendingOrFails) {
  // Damaged bytes take the library through its recovery paths (bad codes, stray markers,
  // lost restarts) with suspensions anywhere. Byte by byte, the picture must be the one the
  // library makes when it gets the bytes one at a time without suspending (its result on
  // damaged data depends on how much input it sees at once); in random pieces, the decoder
  // must end with a picture or an ErrorX, never a crash or a hang.
  test::RunWithTimeout("damaged JPEG data", 240, [] {
    std::vector<uint8_t> originals[] = {
        test::MakeJpeg(JpegKind::kBaseline, 61, 45, 31),
        test::MakeJpeg(JpegKind::kProgressive, 61, 45, 32),
        test::MakeJpeg(JpegKind::kGrey, 45, 61, 33),
    };
    int compared = 0;
    for (uint32_t seed = 1; seed <= 80; ++seed) {
      std::mt19937 random(seed);
      std::vector<uint8_t> jpeg = originals[seed % 3];
      int damage = 1 + int(random() % 6);
      for (int i = 0; i < damage; ++i) {
        size_t at = 2 + random() % (jpeg.size() - 2);
        jpeg[at] = seed % 5 == 0 ? uint8_t(0xFF) : uint8_t(random());
      }
      SCOPED_TRACE("seed " + std::to_string(seed));
      for (bool byte_by_byte : {true, false}) {
        JpegDecoder decoder;
        decoder.Start(int32_t(jpeg.size()));
        bool failed = false;
        try {
          for (size_t at = 0; at < jpeg.size();) {
            size_t n = byte_by_byte ? 1 : std::min<size_t>(1 + random() % 300, jpeg.size() - at);
            decoder.Feed(jpeg.data() + at, int32_t(n), at + n == jpeg.size());
            if (!byte_by_byte) Show(decoder);
            at += n;
          }
        } catch (ErrorX&) {
          failed = true;
        }
        EXPECT_TRUE(decoder.IsInputClosed());
        Show(decoder);
        TestPicture reference;
        if (byte_by_byte && !failed && decoder.HasImage() && test::DecodeJpegReferenceInFills(jpeg, 1, &reference)) {
          EXPECT_EQ(Difference(*decoder.GetImage(), reference), "");
          ++compared;
        }
      }
      std::unique_ptr<Image> whole(DecodeJpegFromMemory(jpeg.data(), int32_t(jpeg.size()), nullptr));
    }
    EXPECT_GT(compared, 20);
  });
}

TEST(JpegDecoder, PixelCapCountsThePicturesPixels) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kBaseline, 50, 20, 4);
  for (int64_t cap : {int64_t(1000), int64_t(999)}) {
    JpegDecoder decoder;
    decoder.SetLimits(cap, kJpegMaxLibraryMemory);
    decoder.Start(int32_t(jpeg.size()));
    if (cap == 1000) {
      EXPECT_NO_THROW(decoder.Feed(jpeg.data(), int32_t(jpeg.size()), true));
      EXPECT_TRUE(Show(decoder));
    } else {
      EXPECT_THROW(decoder.Feed(jpeg.data(), int32_t(jpeg.size()), true), ErrorX);
    }
  }
}

TEST(JpegDecoder, InputClosesAtTheDeclaredLengthOrWhenEnded) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 80, 60, 9);
  TestPicture reference = Reference(jpeg);
  {
    // Bytes beyond the declared length are ignored.
    std::vector<uint8_t> more = jpeg;
    more.insert(more.end(), 500, 0x5A);
    JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    decoder.Feed(more.data(), int32_t(more.size()), false);
    EXPECT_TRUE(decoder.IsInputClosed());
    EXPECT_TRUE(Show(decoder));
    EXPECT_EQ(Difference(*decoder.GetImage(), reference), "");
  }
  {
    // Ended halfway: the scans complete so far can still be shown, nothing throws.
    JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    decoder.Feed(jpeg.data(), int32_t(jpeg.size() * 2 / 3), false);
    EXPECT_FALSE(decoder.IsInputClosed());
    decoder.EndOfInput();
    EXPECT_TRUE(decoder.IsInputClosed());
    EXPECT_TRUE(Show(decoder));
    EXPECT_NO_THROW(decoder.Feed(jpeg.data(), 10, false));
    EXPECT_FALSE(decoder.HasFailed());
  }
  {
    // Never started: nothing to close, feeding is ignored.
    JpegDecoder decoder;
    decoder.Feed(jpeg.data(), 100, false);
    EXPECT_FALSE(decoder.IsStarted());
    EXPECT_FALSE(decoder.IsInputClosed());
  }
}

// An image larger than the picture, as a texture with power-of-two sides has it.
class PaddedCreator : public JpegImageCreator {
 public:
  PaddedCreator(int32_t extra_w, int32_t extra_h, int32_t bpp_delta = 0)
      : extra_w_(extra_w), extra_h_(extra_h), bpp_delta_(bpp_delta) {}
  Image* CreateImage(int32_t w, int32_t h, int32_t c) override {
    image_.reset(new Image(w + extra_w_, h + extra_h_, 0, c + bpp_delta_));
    std::memset(image_->Pixels(), 0xEE, image_->ByteSize());
    return image_.get();
  }
  std::unique_ptr<Image> image_;

 private:
  int32_t extra_w_, extra_h_, bpp_delta_;
};

// Every pixel right of the picture repeats its row's last pixel; every row above repeats
// the picture's top row.
void ExpectPadded(Image& image, int32_t w, int32_t h) {
  const int32_t bpp = image.BytesPerPixel();
  for (int32_t y = 0; y < image.Height(); ++y) {
    int32_t from_y = y < h ? y : h - 1;
    for (int32_t x = 0; x < image.Width(); ++x) {
      if (x < w && y < h) continue;
      int32_t from_x = x < w ? x : w - 1;
      ASSERT_EQ(std::memcmp(image.PixelAddress(x, y), image.PixelAddress(from_x, from_y), size_t(bpp)), 0)
          << "pixel " << x << ", " << y;
    }
  }
}

TEST(JpegDecoder, LargerImagesArePaddedFromThePicturesEdges) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kBaseline, 45, 30, 8);
  TestPicture reference = Reference(jpeg);
  PaddedCreator creator(19, 34);
  Image* image = DecodeJpegFromMemory(jpeg.data(), int32_t(jpeg.size()), &creator);
  ASSERT_EQ(image, creator.image_.get());
  EXPECT_EQ(Difference(*image, reference), "");
  ExpectPadded(*image, 45, 30);

  JpegDecoder decoder;
  decoder.Start(int32_t(jpeg.size()));
  decoder.Feed(jpeg.data(), int32_t(jpeg.size()), true);
  Image larger(64, 32, 0, 3);
  std::memset(larger.Pixels(), 0xEE, larger.ByteSize());
  decoder.SetImage(&larger, false);
  ASSERT_TRUE(decoder.OutputPass());
  EXPECT_EQ(Difference(larger, reference), "");
  ExpectPadded(larger, 45, 30);

  // An image that is too small is never written into.
  Image smaller(44, 30, 0, 3);
  decoder.SetImage(&smaller, false);
  EXPECT_FALSE(decoder.OutputPass());
  decoder.SetImage(nullptr, false);
}

TEST(JpegDecoder, MemoryDecodeRefusesWhatItCannotDecodeWhole) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 40, 40, 6);
  std::vector<uint8_t> cut(jpeg.begin(), jpeg.end() - jpeg.size() / 3);
  std::vector<uint8_t> cmyk = test::MakeJpeg(JpegKind::kCmyk, 16, 16, 6);
  std::vector<uint8_t> huge = WithDeclaredSize(jpeg, 65535, 65535);
  EXPECT_EQ(DecodeJpegFromMemory(nullptr, 100, nullptr), nullptr);
  EXPECT_EQ(DecodeJpegFromMemory(jpeg.data(), 0, nullptr), nullptr);
  EXPECT_EQ(DecodeJpegFromMemory(cut.data(), int32_t(cut.size()), nullptr), nullptr);
  EXPECT_EQ(DecodeJpegFromMemory(cmyk.data(), int32_t(cmyk.size()), nullptr), nullptr);
  EXPECT_EQ(DecodeJpegFromMemory(huge.data(), int32_t(huge.size()), nullptr), nullptr);
  EXPECT_EQ(DecodeJpegFromMemory(jpeg.data(), 20, nullptr), nullptr);
  PaddedCreator narrow(-1, 0);
  EXPECT_EQ(DecodeJpegFromMemory(jpeg.data(), int32_t(jpeg.size()), &narrow), nullptr);
  PaddedCreator grey(0, 0, -2);
  EXPECT_EQ(DecodeJpegFromMemory(jpeg.data(), int32_t(jpeg.size()), &grey), nullptr);
}

TEST(JpegDecoder, PassesOnTheWindowThreadInterleaveWithFeeding) {
  std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 200, 150, 12);
  TestPicture reference = Reference(jpeg);
  test::RunWithTimeout("interleaved feeding and passes", 120, [&] {
    JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    std::thread feeder([&] {
      for (size_t at = 0; at < jpeg.size(); at += 1460) {
        size_t n = std::min<size_t>(1460, jpeg.size() - at);
        decoder.Feed(jpeg.data() + at, int32_t(n), false);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    int passes = 0;
    while (!decoder.IsInputClosed()) passes += Show(decoder);
    feeder.join();
    passes += Show(decoder);
    EXPECT_GE(passes, 1);
    EXPECT_EQ(Difference(*decoder.GetImage(), reference), "");
  });
}

}  // namespace
}  // namespace kor

namespace kor {
namespace {

// Feeds the whole JPEG in 256-byte pieces, as a "jpeg" tag does. Returns the error's
// where and what, or "" when the picture was taken without one.
std::string FeedAll(JpegDecoder& decoder, const std::vector<uint8_t>& jpeg) {
  decoder.Start(int32_t(jpeg.size()));
  try {
    for (size_t at = 0; at < jpeg.size(); at += 256) {
      const size_t n = std::min<size_t>(256, jpeg.size() - at);
      decoder.Feed(jpeg.data() + at, int32_t(n), at + n == jpeg.size());
    }
  } catch (const ErrorX& e) {
    return std::string(e.Where()) + ": " + e.What();
  }
  return "";
}

// Scans that code nothing cost a walk over every block of the picture each: their blocks
// are bounded by a floor and the bytes received, while pictures that pay for their scans
// with data are untouched.
TEST(JpegDecoder, ScanWorkIsBoundedByTheBytesReceived) {
  struct Case {
    int32_t side;
    int32_t empty_scans;
    bool refused;
  } cases[] = {
      {4096, 12, false},  // 13 scans of 262,144 blocks: under the floor
      {4096, 40, true},   // 41 such scans in 34 KB: far beyond it
      {256, 480, false},  // 1,024 blocks a scan: small pictures may have many scans
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.empty_scans);
    const std::vector<uint8_t> jpeg = test::EmptyScansJpeg(c.side, c.empty_scans);
    const int64_t blocks = int64_t(c.side / 8) * (c.side / 8);
    EXPECT_EQ(blocks * (c.empty_scans + 1) > kJpegScanBlocksFloor + kJpegScanBlocksPerByte * int64_t(jpeg.size()),
              c.refused);
    JpegDecoder decoder;
    EXPECT_EQ(FeedAll(decoder, jpeg), c.refused ? "Unknown: JPEG: too many scans" : "");
    int32_t w = 0, h = 0, components = 0;
    EXPECT_EQ(decoder.GetOutputInfo(&w, &h, &components), !c.refused);
  }
  // The whole-memory decode keeps the same bound.
  const std::vector<uint8_t> refused = test::EmptyScansJpeg(4096, 40);
  EXPECT_EQ(DecodeJpegFromMemory(refused.data(), int32_t(refused.size()), nullptr), nullptr);
  const std::vector<uint8_t> small = test::EmptyScansJpeg(256, 480);
  std::unique_ptr<Image> image(DecodeJpegFromMemory(small.data(), int32_t(small.size()), nullptr));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->Width(), 256);
}

// A header that claims a large picture gets its whole-picture buffers only once the bytes
// could hold its first scan: cut before that, it fails as data that ends early without
// them ever being made.
TEST(JpegDecoder, LargePictureBuffersWaitForTheBytesOfTheFirstScan) {
  const std::vector<uint8_t> jpeg = test::EmptyScansJpeg(4096, 0);  // 32 KB of first scan
  MemoryBudgetRef budget_ref(new MemoryBudget());
  MemoryBudget& budget = *budget_ref;
  MemoryBudgetScope scope(&budget);
  {
    JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    decoder.Feed(jpeg.data(), 4096, false);
    EXPECT_EQ(decoder.ChargedBytes(), 0);
    EXPECT_EQ(budget.Used(), 0);
    decoder.Feed(jpeg.data() + 4096, int32_t(jpeg.size()) - 4096, true);
    // 262,144 blocks of 128 bytes, with the library's rows beside them.
    EXPECT_GE(decoder.ChargedBytes(), int64_t(262144) * 128);
    EXPECT_EQ(budget.Used(), decoder.ChargedBytes());
    int32_t w = 0, h = 0, components = 0;
    EXPECT_TRUE(decoder.GetOutputInfo(&w, &h, &components));
  }
  EXPECT_EQ(budget.Used(), 0);
  const int64_t peak = budget.Peak();

  std::vector<uint8_t> cut(jpeg.begin(), jpeg.begin() + 4096);
  JpegDecoder decoder;
  decoder.Start(int32_t(jpeg.size()));
  try {
    decoder.Feed(cut.data(), int32_t(cut.size()), true);
    ADD_FAILURE() << "a first scan cut short was taken";
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "Tried to read from broken pipe ZILLION times");
  }
  EXPECT_TRUE(decoder.HasFailed());
  EXPECT_EQ(budget.Peak(), peak);  // nothing more was charged
}

// The library's memory is charged to the reading thread's budget while it is held: a
// budget that cannot hold the picture refuses it, and the pass that shows the last scan
// of a complete picture gives everything back; the image stays and later passes are no-ops.
TEST(JpegDecoder, LibraryMemoryIsChargedUntilTheLastPassIsOut) {
  const std::vector<uint8_t> jpeg = test::MakeJpeg(JpegKind::kProgressive, 64, 48, 21);
  const TestPicture reference = Reference(jpeg);
  MemoryBudgetRef budget_ref(new MemoryBudget());
  MemoryBudget& budget = *budget_ref;
  {
    MemoryBudgetScope scope(&budget);
    JpegDecoder decoder;
    decoder.Start(int32_t(jpeg.size()));
    const size_t half = jpeg.size() / 2;
    decoder.Feed(jpeg.data(), int32_t(half), false);
    ASSERT_TRUE(Show(decoder));  // an early scan: the library is still needed
    EXPECT_FALSE(decoder.IsFinal());
    EXPECT_GT(decoder.ChargedBytes(), 64 * 48 * 2);
    EXPECT_EQ(budget.Used(), decoder.ChargedBytes());
    decoder.Feed(jpeg.data() + half, int32_t(jpeg.size() - half), true);
    ASSERT_TRUE(Show(decoder));
    EXPECT_TRUE(decoder.IsFinal());
    EXPECT_EQ(decoder.ChargedBytes(), 0);
    EXPECT_EQ(budget.Used(), 0);
    EXPECT_EQ(Difference(*decoder.GetImage(), reference), "");
    EXPECT_FALSE(decoder.OutputPass());
    int32_t w = 0, h = 0, components = 0;
    ASSERT_TRUE(decoder.GetOutputInfo(&w, &h, &components));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    EXPECT_EQ(components, 3);
  }

  MemoryBudgetRef small_ref(new MemoryBudget(16 << 10));
  MemoryBudget& small = *small_ref;
  MemoryBudgetScope scope(&small);
  JpegDecoder decoder;
  EXPECT_EQ(FeedAll(decoder, jpeg), "Reader: Not enough memory");
  EXPECT_TRUE(decoder.HasFailed());
  EXPECT_EQ(small.Used(), 0);
}

}  // namespace
}  // namespace kor
