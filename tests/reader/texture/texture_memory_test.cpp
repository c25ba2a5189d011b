// Texture images on the read's memory budget: a picture past it costs its tag with
// ("Reader", "Not enough memory") on the reader thread, no load step draws it later, and
// the texture read before keeps its picture; everything is given back when freed.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "core/base/memory_budget.h"
#include "core/stream/bit_stream.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/texture/kf_txt_load_manager.h"
#include "reader/texture/kfi_txt_plug.h"
#include "reader/texture/kfi_vtxt_plug.h"
#include "tests/support/scene_writer.h"
#include "tests/support/texture_writer.h"

namespace kor {
namespace {

using test::JpegKind;

struct Outcome {
  std::vector<std::string> errors;
  bool first_kept = false;     // the first record's picture is the first JPEG's
  bool second_drawn = false;   // the second record has an image of its own
  int64_t used = 0;            // charged with every plug and record alive
  int64_t after_free = -1;
};

// Reads a small texture, loads it, then reads a large one (of the same id or another)
// and loads it, all on one budget of limit bytes.
Outcome ReadTwo(int64_t limit, bool same_id) {
  const std::vector<uint8_t> small = test::MakeJpeg(JpegKind::kBaseline, 40, 30, 1);
  const std::vector<uint8_t> large = test::MakeJpeg(JpegKind::kBaseline, 500, 400, 2);
  test::TestPicture small_picture;
  EXPECT_TRUE(test::DecodeJpegReference(small, &small_picture));
  MemoryBudgetRef budget = new MemoryBudget(limit);
  Outcome out;
  {
    TxtCache cache;
    TxtCacheAccess access{&cache};
    KFITagRegistry registry;
    RegisterTextureTagFactories(registry, &access);
    KFIFile file;
    file.SetRegistry(&registry);
    std::vector<std::vector<uint8_t>> keep;
    std::vector<KFIPlugRef> plugs;
    auto read_and_load = [&](uint32_t id, const std::vector<uint8_t>& jpeg) {
      test::BitWriter w;
      test::WriteTag(w, test::Tag("txt", test::TxtTagBody({1, 1, 0, 1, 1, 0}, id, 85, "t", jpeg)));
      keep.push_back(w.Data());
      MemBitStream stream;
      stream.AttachMemory(keep.back().data(), 0, w.BitCount());
      {
        MemoryBudgetScope scope(budget.Get());
        plugs.push_back(ReadTag(stream, &registry));
        ReadBody(stream, plugs.back().Get(), file);
      }
      // The window thread's steps: no read's budget is current there.
      KFTxtLoadManager loads;
      auto* texture = dynamic_cast<KFIVtxtPlug*>(plugs.back().Get());
      for (int runs = 0; runs < 1000; ++runs) {
        std::lock_guard<TxtCacheAccess> hold(access);
        loads.Add(texture);
        loads.Run();
        if (!loads.HasPending()) break;
      }
    };
    read_and_load(1, small);
    Image* first_image = cache.Find(1)->GetImage();
    read_and_load(same_id ? 1 : 2, large);
    for (const ErrorX& e : file.Errors()) out.errors.push_back(std::string(e.Where() ? e.Where() : "") + ": " + e.What());
    RefPtr<TxtInfo> first = cache.Find(1);
    out.first_kept = first && first->GetImage() == first_image && first_image &&
                     test::PictureDifference(*first_image, small_picture).empty();
    RefPtr<TxtInfo> second = cache.Find(same_id ? 1 : 2);
    out.second_drawn = second && second->GetImage() && second->GetImage() != first_image;
    out.used = budget->Used();
  }
  out.after_free = budget->Used();
  return out;
}

TEST(TextureMemory, ImagesAreChargedWhileTheirRecordsLive) {
  for (bool same_id : {false, true}) {
    SCOPED_TRACE(same_id ? "same id" : "other id");
    const Outcome o = ReadTwo(kDefaultReadBudget, same_id);
    EXPECT_TRUE(o.errors.empty());
    EXPECT_TRUE(o.second_drawn);
    EXPECT_EQ(o.first_kept, !same_id);
    // This cache keeps pictures at their own size: with the decoders done, the images
    // alone stay charged (40 x 30 x 3 and 500 x 400 x 3; one of them for one id).
    EXPECT_EQ(o.used, same_id ? 600000 : 603600);
    EXPECT_EQ(o.after_free, 0);
  }
}

TEST(TextureMemory, APicturePastTheBudgetCostsItsTagAndTheEarlierTextureStays) {
  const int64_t image = int64_t(500) * 400 * 3;
  for (bool same_id : {false, true}) {
    SCOPED_TRACE(same_id ? "same id" : "other id");
    const Outcome fits = ReadTwo(kDefaultReadBudget, same_id);
    // Room for everything but half of the large picture's image.
    const Outcome o = ReadTwo(fits.used - image / 2, same_id);
    EXPECT_EQ(o.errors, std::vector<std::string>{"Reader: Not enough memory"});
    EXPECT_TRUE(o.first_kept) << "the texture read before changed";
    EXPECT_FALSE(o.second_drawn);
    EXPECT_EQ(o.after_free, 0);
  }
}

}  // namespace
}  // namespace kor
