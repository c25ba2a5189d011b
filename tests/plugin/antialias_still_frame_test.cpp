// The still frame's arithmetic (pass counts, the jitter grid, the jittered projection,
// the region, the 16-bit sums) and its pass loop over stand-in pixels.
#include "plugin/antialias_still_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_renderer.h"

namespace kor {
namespace {

TEST(AntialiasParams, RequestedPassesGiveAPowerOfTwoOnTheGrid) {
  struct Case {
    int32_t requested, n, passes;
  };
  const Case cases[] = {{1, 2, 4}, {4, 2, 4}, {8, 2, 4}, {9, 3, 8}, {15, 3, 8}, {16, 4, 16}, {80, 4, 16}, {100000, 4, 16}};
  for (const Case& c : cases) {
    const AntialiasParams params(c.requested, Callback{});
    EXPECT_EQ(params.n, c.n) << c.requested;
    EXPECT_EQ(params.passes, c.passes) << c.requested;
  }
  const AntialiasParams defaults;
  EXPECT_EQ(defaults.n, 2);
  EXPECT_EQ(defaults.passes, 4);
  EXPECT_EQ(defaults.draw.function, nullptr);
}

// More passes than the grid holds would sample beyond the pixel (rows past the last), and
// a side below 2 has no spacing: both are clamped.
TEST(JitterGrid, PassesBeyondTheGridAndSidesOutOfRangeAreClamped) {
  struct Case {
    int32_t n, passes, side, clamped_passes;
  };
  const Case cases[] = {{2, 4, 2, 4},     {3, 8, 3, 8},       {4, 16, 4, 16},  {5, 32, 5, 25},
                        {8, 256, 8, 64},  {1, 2, 2, 2},       {0, 1, 2, 1},    {-3, 4, 2, 4},
                        {40, 1 << 30, 16, 256}, {2, 0, 2, 1}, {2, -5, 2, 1}};
  for (const Case& c : cases) {
    AntialiasParams params;
    params.n = c.n;
    params.passes = c.passes;
    const JitterGrid grid = ClampJitterGrid(params);
    EXPECT_EQ(grid.side, c.side) << c.n << " " << c.passes;
    EXPECT_EQ(grid.passes, c.clamped_passes) << c.n << " " << c.passes;
  }
}

TEST(JitterOffset, PassesWalkTheGridRowByRow) {
  struct Case {
    int32_t pass, side;
    float span, x, y;
  };
  const Case cases[] = {
      // Four passes: the hardware span of 0.66 pixel, the software span of 0.5.
      {0, 2, kHardwareJitterSpan, -0.33f, -0.33f},
      {1, 2, kHardwareJitterSpan, 0.33f, -0.33f},
      {2, 2, kHardwareJitterSpan, -0.33f, 0.33f},
      {3, 2, kHardwareJitterSpan, 0.33f, 0.33f},
      {0, 2, kSoftwareJitterSpan, -0.25f, -0.25f},
      {3, 2, kSoftwareJitterSpan, 0.25f, 0.25f},
      // Sixteen passes: columns and rows at -0.33, -0.11, 0.11, 0.33.
      {1, 4, kHardwareJitterSpan, -0.11f, -0.33f},
      {6, 4, kHardwareJitterSpan, 0.11f, -0.11f},
      {11, 4, kHardwareJitterSpan, 0.33f, 0.11f},
      {12, 4, kHardwareJitterSpan, -0.33f, 0.33f},
      // Eight passes on the 3 x 3 grid: the last two sit on its third row.
      {6, 3, kHardwareJitterSpan, -0.33f, 0.33f},
      {7, 3, kHardwareJitterSpan, 0.0f, 0.33f},
  };
  for (const Case& c : cases) {
    const PixelOffset offset = JitterOffset(c.pass, c.side, c.span);
    EXPECT_NEAR(offset.x, c.x, 1e-5f) << c.pass << " of " << c.side;
    EXPECT_NEAR(offset.y, c.y, 1e-5f) << c.pass << " of " << c.side;
  }
}

TEST(JitterProjection, TranslatesNormalizedCoordinatesByThePixelOffset) {
  // A perspective projection: the clip w is -z, so the translation scales with it.
  const float projection[16] = {1.5f, 0, 0.25f, 0, 0, 2, 0, 0, 0, 0, -1.2f, -2.2f, 0, 0, -1, 0};
  float out[16];
  ASSERT_TRUE(JitterProjection(projection, PixelOffset{0.33f, -0.33f}, 200, 100, out));
  const float tx = 0.33f / 100.0f;
  const float ty = -0.33f / 50.0f;
  const float expected[16] = {1.5f, 0, 0.25f - tx, 0, 0, 2, -ty, 0, 0, 0, -1.2f, -2.2f, 0, 0, -1, 0};
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(out[i], expected[i]) << i;

  // A point at x = 0 in front of the camera lands 0.33 pixel right of the centre.
  const float z = -4.0f;
  const float clip_x = out[2] * z;
  const float clip_w = out[14] * z;
  EXPECT_NEAR((clip_x / clip_w - 0.25f * z / clip_w) * 100.0f, 0.33f, 1e-4f);
}

TEST(JitterProjection, AViewWithoutPixelsIsSkipped) {
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const int32_t sizes[][2] = {{0, 100}, {100, 0}, {0, 0}, {-5, 10}};
  for (const auto& size : sizes) {
    float out[16];
    for (float& value : out) value = 7.0f;
    EXPECT_FALSE(JitterProjection(projection, PixelOffset{0.33f, 0.33f}, size[0], size[1], out));
    for (float value : out) EXPECT_EQ(value, 7.0f);
  }
}

TEST(StillFrameRegion, ClipRectanglesWidenAndAlignInsideTheView) {
  struct Case {
    bool has_clip;
    int32_t cx, cy, cw, ch, width, height;
    int32_t x, y, w, h;
  };
  const Case cases[] = {
      {false, 0, 0, 0, 0, 320, 240, 0, 0, 320, 240},
      // 1 - 3 is negative: the region starts at 0. 10 - 3 = 7 aligns down to 4.
      {true, 1, 1, 20, 20, 320, 240, 0, 0, 26, 26},
      {true, 10, 10, 20, 20, 320, 240, 4, 4, 26, 26},
      // The widening stops at the view's right and top edges.
      {true, 300, 230, 20, 10, 320, 240, 296, 224, 24, 16},
      // A rectangle past the view, and absurd numbers, stay inside it.
      {true, 400, 10, 20, 20, 320, 240, 320, 4, 0, 26},
      {true, -2147483647, -2147483647, 2147483647, 2147483647, 64, 48, 0, 0, 64, 48},
      // A view without pixels has no region.
      {false, 0, 0, 0, 0, 0, 240, 0, 0, 0, 0},
      {true, 0, 0, 10, 10, 320, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const StillFrameRegion region = StillFrameRegionFor(c.has_clip, c.cx, c.cy, c.cw, c.ch, c.width, c.height);
    EXPECT_EQ(region.x, c.x) << c.cx << "," << c.cy;
    EXPECT_EQ(region.y, c.y) << c.cx << "," << c.cy;
    EXPECT_EQ(region.w, c.w) << c.cx << "," << c.cy;
    EXPECT_EQ(region.h, c.h) << c.cx << "," << c.cy;
  }
}

TEST(AccumImage, PitchAndWidthFollowEachOther) {
  AccumImage image;
  image.Init(10, 3, 0);
  EXPECT_EQ(image.Pitch(), 60);
  EXPECT_EQ(image.Width(), 10);
  EXPECT_EQ(image.Rows(), 3);
  image.Init(10, 2, 66);
  EXPECT_EQ(image.Pitch(), 66);
  EXPECT_EQ(image.Width(), 11);
  ASSERT_TRUE(image.Allocate());
  EXPECT_EQ(reinterpret_cast<uint8_t*>(image.Row(1)) - reinterpret_cast<uint8_t*>(image.Row(0)), 66);
  image.FreePixels();
  EXPECT_FALSE(image.HasPixels());
  image.Init(0, 0, 0);
  EXPECT_FALSE(image.Allocate());
}

// 256 passes of 255 are the most the 16-bit sums hold; a uniform value averages to itself
// at every pass count, and the average truncates as the shift of a power of two does.
TEST(AccumImage, SumsHoldEveryPassAndAverageToTheMean) {
  struct Case {
    std::vector<uint8_t> passes;
    uint8_t average;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(4, 100), 100},
      {std::vector<uint8_t>(16, 100), 100},
      {std::vector<uint8_t>(256, 255), 255},
      {std::vector<uint8_t>(25, 1), 1},
      {{0, 255, 0, 255}, 127},
      {{10, 11, 12, 13, 14, 15, 16, 17}, 13},
  };
  for (const Case& c : cases) {
    AccumImage image;
    image.Init(2, 1, 0);
    ASSERT_TRUE(image.Allocate());
    for (size_t pass = 0; pass < c.passes.size(); ++pass) {
      const uint8_t row[6] = {c.passes[pass], c.passes[pass], c.passes[pass], 0, 255, c.passes[pass]};
      image.AddRow(0, row, pass == 0);
    }
    uint8_t out[6];
    image.AverageRow(0, int32_t(c.passes.size()), out);
    EXPECT_EQ(out[0], c.average) << c.passes.size();
    EXPECT_EQ(out[2], c.average) << c.passes.size();
    EXPECT_EQ(out[3], 0);
    EXPECT_EQ(out[4], 255);
    EXPECT_EQ(out[5], c.average);
  }
}

// Pixels in memory: pass p reads value + p in every byte (or fails at fail_at), and the
// log shows the order of jitter, reads and the write.
class StandInPixels final : public StillFramePixels {
 public:
  bool Open(const StillFrameRegion& region) override {
    log.push_back("open");
    region_ = region;
    buffer_.assign(size_t(region.w) * size_t(region.h) * 3, 0);
    return open_result;
  }
  void SetJitter(int32_t pass, int32_t side) override {
    log.push_back("jitter " + std::to_string(pass) + "/" + std::to_string(side));
    pass_ = pass;
  }
  bool Read() override {
    log.push_back("read");
    if (pass_ == fail_at) return false;
    for (uint8_t& byte : buffer_) byte = uint8_t(value + pass_);
    return true;
  }
  uint8_t* Row(int32_t row) override { return buffer_.data() + size_t(row) * size_t(region_.w) * 3; }
  void Write() override {
    log.push_back("write");
    written = buffer_;
  }
  void Close() override { log.push_back("close"); }

  bool open_result = true;
  int32_t fail_at = -1;
  uint8_t value = 100;
  std::vector<std::string> log;
  std::vector<uint8_t> written;

 private:
  StillFrameRegion region_;
  int32_t pass_ = 0;
  std::vector<uint8_t> buffer_;
};

struct DrawCounter {
  int calls = 0;
  int fail_on = -1;  // the call (0-based) that returns false
  static bool Draw(void* /*params*/, void* context, const Callback* /*record*/) {
    auto* self = static_cast<DrawCounter*>(context);
    return self->calls++ != self->fail_on;
  }
};

class StillFrameLoop : public ::testing::Test {
 protected:
  AntialiasParams Params(int32_t n, int32_t passes) {
    AntialiasParams params;
    params.n = n;
    params.passes = passes;
    params.draw = Callback{&DrawCounter::Draw, &draw_};
    return params;
  }
  int Clears() const {
    int clears = 0;
    for (const std::string& call : renderer_.CallsWith()) clears += call == "Clear(3)";
    return clears;
  }

  test::RecordingRenderer renderer_;
  StandInPixels pixels_;
  DrawCounter draw_;
  const float clear_[3] = {0.1f, 0.2f, 0.3f};
  const StillFrameRegion region_{0, 0, 4, 3};
};

TEST_F(StillFrameLoop, EveryPassIsJitteredDrawnAndReadThenTheAverageIsWritten) {
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, &pixels_, region_, clear_));
  const std::vector<std::string> expected = {"open",     "jitter 0/2", "read", "jitter 1/2", "read", "jitter 2/2",
                                             "read",     "jitter 3/2", "read", "write",      "close"};
  EXPECT_EQ(pixels_.log, expected);
  EXPECT_EQ(draw_.calls, 4);
  // The first pass draws over the frame as the caller prepared it.
  EXPECT_EQ(Clears(), 3);
  // 100, 101, 102, 103 average to 101 (406 >> 2).
  ASSERT_EQ(pixels_.written.size(), 36u);
  for (uint8_t byte : pixels_.written) EXPECT_EQ(byte, 101);
}

TEST_F(StillFrameLoop, PassesBeyondTheGridAreNotDrawn) {
  EXPECT_TRUE(RenderAntialiasedFrame(Params(5, 32), &renderer_, &pixels_, region_, clear_));
  EXPECT_EQ(draw_.calls, 25);
  // 100 .. 124 average to 112.
  for (uint8_t byte : pixels_.written) EXPECT_EQ(byte, 112);
}

TEST_F(StillFrameLoop, ADrawThatStopsAbandonsTheFrameWithNothingWritten) {
  draw_.fail_on = 2;
  EXPECT_FALSE(RenderAntialiasedFrame(Params(2, 4), &renderer_, &pixels_, region_, clear_));
  EXPECT_EQ(draw_.calls, 3);
  EXPECT_TRUE(pixels_.written.empty());
  EXPECT_EQ(pixels_.log.back(), "close");
}

// Without the kind's pixels, for an empty region or when the pass buffer cannot be had,
// the scene is drawn once the ordinary way and counts as done.
TEST_F(StillFrameLoop, WithoutBuffersTheSceneIsDrawnOnce) {
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, nullptr, region_, clear_));
  EXPECT_EQ(draw_.calls, 1);
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, &pixels_, StillFrameRegion{0, 0, 0, 5}, clear_));
  EXPECT_EQ(draw_.calls, 2);
  pixels_.open_result = false;
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, &pixels_, region_, clear_));
  EXPECT_EQ(draw_.calls, 3);
  EXPECT_EQ(Clears(), 0);
  EXPECT_TRUE(pixels_.written.empty());
}

TEST_F(StillFrameLoop, AFailedReadEndsTheAttemptWithAnOrdinaryFrame) {
  // At the first pass its picture stands: nothing more is drawn.
  pixels_.fail_at = 0;
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, &pixels_, region_, clear_));
  EXPECT_EQ(draw_.calls, 1);
  EXPECT_EQ(Clears(), 0);
  EXPECT_TRUE(pixels_.written.empty());

  // Later the jittered pass is cleared away and the scene drawn again.
  draw_.calls = 0;
  renderer_.ClearLog();
  pixels_.fail_at = 2;
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, &pixels_, region_, clear_));
  EXPECT_EQ(draw_.calls, 4);
  EXPECT_EQ(Clears(), 3);
  EXPECT_TRUE(pixels_.written.empty());
}

// A renderer of another kind (or none), and a view without pixels, draw one ordinary
// frame through the public entry.
TEST_F(StillFrameLoop, OtherKindsAndViewsWithoutPixelsDrawOneOrdinaryFrame) {
  renderer_.SetType(FourCC("xyzw"));
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, 64, 48, clear_));
  EXPECT_EQ(draw_.calls, 1);
  // A recording renderer that calls itself 'lttr' is not the software renderer.
  renderer_.SetType(kSoftwareRendererKind);
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, 64, 48, clear_));
  EXPECT_EQ(draw_.calls, 2);
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, 0, 48, clear_));
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), &renderer_, 64, 0, clear_));
  EXPECT_TRUE(RenderAntialiasedFrame(Params(2, 4), nullptr, 64, 48, clear_));
  EXPECT_EQ(draw_.calls, 5);
  EXPECT_EQ(Clears(), 0);
}

}  // namespace
}  // namespace kor
