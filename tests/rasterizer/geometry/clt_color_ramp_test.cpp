// Colour ramps: the shade goldens, the 16-bit forms in every layout, quantisation, the
// one-entry cache, bucket chains and a failed allocation.
#include "rasterizer/geometry/clt_color_ramp.h"

#include <gtest/gtest.h>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/buffers/clt_surface.h"
#include "tests/support/rasterizer_thread.h"

namespace {

// Checks the colour ramps that a table hands out and the rules by which it finds them again. A
// colour goes through Find, which cuts its channels to bytes, looks in the bucket's chain and
// builds a ramp of 512 shades with 16-bit forms when there is none. Build is also driven directly,
// to choose the end colours and the highlight. The 16-bit layout is shared state outside the
// fixture, so the destructor sets 5-5-5 again for the tests that follow.
class CLTColorRampTest : public ::testing::Test {
 protected:
  ~CLTColorRampTest() override { CLT_SetPixelFormat16(CLT_Surface::kFormat555); }
  kor::test::AttachedThread thread_;
};

TEST_F(CLTColorRampTest, WhiteRampGoldens) {
  CLT_RampTable table;
  const float white[3] = {1.0f, 1.0f, 1.0f};
  const CLT_ColorRamp* ramp = table.Find(white);
  ASSERT_NE(ramp, nullptr);
  EXPECT_EQ(ramp->key, 0xFFFFFFFFu);
  EXPECT_EQ(ramp->shades[0], 0x00000000u);
  EXPECT_EQ(ramp->shades[1], 0x01010101u);
  EXPECT_EQ(ramp->shades[127], 0x7F7F7F7Fu);
  EXPECT_EQ(ramp->shades[254], 0xFEFEFEFEu);
  EXPECT_EQ(ramp->shades[255], 0xFFFFFFFFu);
  for (int i = 256; i < 512; ++i) ASSERT_EQ(ramp->shades[i], 0xFFFFFFFFu) << i;
  EXPECT_EQ(ramp->shades16[255], 0x7FFF);
  EXPECT_EQ(ramp->shades16[0], 0x0000);
}

TEST_F(CLTColorRampTest, HighlightRisesByHalfSteps) {
  // Built without a table, so the test picks shade 0, shade 255 and the highlight itself.
  CLT_ColorRamp ramp;
  ramp.Build(0, 0xFF402010u, 0x00FFFFFFu);
  EXPECT_EQ(ramp.shades[256 + 0], 0xFF402010u) << "no highlight below 2";
  EXPECT_EQ(ramp.shades[256 + 1], 0xFF402010u);
  // h_i = 255 (i / 2 + 1) / 256: 1 at i = 2, 127 at i = 255.
  EXPECT_EQ(ramp.shades[256 + 2], 0xFF412111u);
  // Each colour byte gains 127: 0x40 + 0x7F = 0xBF, 0x20 gives 0x9F and 0x10 gives 0x8F. The
  // highlight's top byte is 0, so 0xFF stays.
  EXPECT_EQ(ramp.shades[256 + 255], 0xFFBF9F8Fu);
  EXPECT_EQ(ramp.shades[128], 0x80201008u);
  // Red falls while green rises. Both are 0x7F at shade 127; a red that lost exactly 1 per step
  // would still be 0x80 there.
  ramp.Build(0x00FF0000u, 0x0000FF00u, 0);
  EXPECT_EQ(ramp.shades[127], 0x007F7F00u) << "falling and rising bytes";
}

TEST_F(CLTColorRampTest, SixteenBitShadesUseEveryChannelsShift) {
  const float colour[3] = {1.0f, 0.5f, 1.0f};
  struct Case {
    int32_t format;
    uint16_t full;  // shade 255: bytes 255, 127, 255
  };
  // Each channel gives five bits (127 >> 3 = 15), so in a six-bit field the lowest bit stays 0, as
  // in 15 << 6 for green in 5-6-5.
  const Case cases[] = {
      {CLT_Surface::kFormat555, uint16_t(31 << 10 | 15 << 5 | 31)},
      {CLT_Surface::kFormat655, uint16_t(31 << 11 | 15 << 5 | 31)},
      {CLT_Surface::kFormat556, uint16_t(31 << 11 | 15 << 6 | 31 << 1)},
      {CLT_Surface::kFormat565, uint16_t(31 << 11 | 15 << 6 | 31)},
  };
  for (const Case& c : cases) {
    CLT_SetPixelFormat16(c.format);
    // A fresh table makes Find build the ramp under the layout just set.
    CLT_RampTable table;
    const CLT_ColorRamp* ramp = table.Find(colour);
    ASSERT_NE(ramp, nullptr);
    EXPECT_EQ(ramp->shades16[255], c.full) << c.format;
  }
}

TEST_F(CLTColorRampTest, NearbyColoursQuantiseToTheirOwnRamps) {
  CLT_RampTable table;
  const float full[3] = {1.0f, 0.0f, 0.0f};
  const float almost[3] = {0.999f, 0.0f, 0.0f};
  const CLT_ColorRamp* a = table.Find(full);
  const CLT_ColorRamp* b = table.Find(almost);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->r, 255u);
  // 0.999 * 255 = 254.7 is cut, not rounded, to 254.
  EXPECT_EQ(b->r, 254u);
  EXPECT_EQ(table.Find(full), a);
  const float out_of_range[3] = {2.0f, -1.0f, 0.5f};
  const CLT_ColorRamp* clamped = table.Find(out_of_range);
  ASSERT_NE(clamped, nullptr);
  EXPECT_EQ(clamped->key, 0xFFFF007Fu);
}

TEST_F(CLTColorRampTest, RunsOfOneColourAnswerFromTheCacheAndChainsHoldTheRest) {
  CLT_RampTable table;
  // (0, 1, 0) and (0, 0, 2) share bucket b + 2 g + 4 r = 2.
  const float first[3] = {0.0f, 1.0f / 255.0f, 0.0f};
  const float second[3] = {0.0f, 0.0f, 2.0f / 255.0f};
  const CLT_ColorRamp* a = table.Find(first);
  EXPECT_EQ(table.ChainWalks(), 1u);
  EXPECT_EQ(table.Find(first), a);
  EXPECT_EQ(table.ChainWalks(), 1u) << "the same colour again costs no walk";
  const CLT_ColorRamp* b = table.Find(second);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->next, b) << "appended to the chain of the bucket";
  EXPECT_EQ(table.Find(first), a);
  // The first colour was no longer the last one found, so this lookup had to walk again: one walk
  // for each change of colour.
  EXPECT_EQ(table.ChainWalks(), 3u);
  EXPECT_EQ(table.LastRamp(), a);
}

void* Refuse(uint32_t, bool) { return nullptr; }

TEST_F(CLTColorRampTest, RampThatCannotBeAllocatedIsNullAndKeepsTheLast) {
  CLT_RampTable table;
  const float grey[3] = {0.5f, 0.5f, 0.5f};
  const CLT_ColorRamp* kept = table.Find(grey);
  CLT_GlobalsData* globals = CLT_GetGlobals();
  globals->hooks.allocate = Refuse;
  globals->hooks_installed = true;
  // Not in the table yet, so Find has to allocate and meets the refusal.
  const float other[3] = {0.25f, 0.5f, 0.5f};
  EXPECT_EQ(table.Find(other), nullptr);
  globals->hooks_installed = false;
  EXPECT_EQ(table.LastRamp(), kept);
  // Clear gives back the ramps and forgets the last one; kept dangles from here on.
  table.Clear();
  EXPECT_EQ(globals->current_bytes, 0u);
  EXPECT_EQ(table.LastRamp(), nullptr);
}

}  // namespace
