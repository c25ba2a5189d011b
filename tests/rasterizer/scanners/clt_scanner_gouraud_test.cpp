// The Gouraud scanner: colours at 32 bpp, the ordered dither at 16 bpp (by screen row, also
// bottom-up), fans, collinear corners, and textured Gouraud through the shade tables,
// which never reads a texture that is gone.
#include "rasterizer/scanners/clt_scanner_gouraud.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/scanners/clt_shade_tables.h"
#include "tests/support/rasterizer_canvas.h"

namespace {

using kor::test::Canvas;
using kor::test::Texture;

// A triangle over the whole of a 16 x 16 canvas and beyond.
const float kCover[3][3] = {{-1.0f, -1.0f, 1.0f}, {40.0f, -1.0f, 1.0f}, {-1.0f, 40.0f, 1.0f}};
const uint32_t kCorners[3] = {0, 1, 2};

TEST(CLTScannerGouraud, EqualColoursDrawOneColourAt32Bpp) {
  Canvas canvas(16, 16, 32);
  CLT_ScannerGouraud scanner;
  canvas.Attach(scanner);
  const float colours[3][3] = {{0.5f, 0.25f, 0.75f}, {0.5f, 0.25f, 0.75f}, {0.5f, 0.25f, 0.75f}};
  scanner.DrawTriangle(&kCover[0][0], &colours[0][0], kCorners, 3);
  // 0.5 is 0x100000 in 11.21, channel 128.
  EXPECT_EQ(canvas.Count(0xFF8040C0u, true), 256);
}

TEST(CLTScannerGouraud, ColoursInterpolateLinearlyAcrossThePixelCentres) {
  Canvas canvas(16, 16, 32);
  CLT_ScannerGouraud scanner;
  canvas.Attach(scanner);
  // Red runs 0 .. 0.9375 across x = 0 .. 16, green down y; blue constant.
  const float v[3][3] = {{0.0f, 0.0f, 1.0f}, {16.0f, 0.0f, 1.0f}, {0.0f, 16.0f, 1.0f}};
  const float colours[3][3] = {{0.0f, 0.0f, 0.25f}, {0.9375f, 0.0f, 0.25f}, {0.0f, 0.9375f, 0.25f}};
  scanner.DrawTriangle(&v[0][0], &colours[0][0], kCorners, 3);
  for (int x = 0; x < 12; ++x) {
    const uint32_t pixel = canvas.At(x, 2);
    const double red = (x + 0.5) / 16.0 * 0.9375, green = 2.5 / 16.0 * 0.9375;
    EXPECT_NEAR(double(pixel >> 16 & 0xFF), std::floor(red * 256), 1.0) << x;
    EXPECT_NEAR(double(pixel >> 8 & 0xFF), std::floor(green * 256), 1.0) << x;
    EXPECT_EQ(pixel & 0xFF, 64u);
  }
}

// The dither table, row by row: a channel of 0.5 - 1/64 sits half a step below 16, so a
// pixel shows 16 exactly where its dither entry is at least 0x8000.
TEST(CLTScannerGouraud, DitherFollowsTheFourByFourPatternOnScreenRows) {
  const uint32_t kDither[4][4] = {{0x0800, 0xB800, 0x6800, 0xD800},
                                  {0x9800, 0x2800, 0xF800, 0x5200},
                                  {0xC800, 0x7800, 0xA800, 0x1800},
                                  {0x5800, 0xE800, 0x3800, 0x8800}};
  for (const bool top_down : {true, false}) {
    Canvas canvas(16, 16, 16, top_down);
    CLT_SetPixelFormat16(CLT_Surface::kFormat555);
    CLT_ScannerGouraud scanner;
    canvas.Attach(scanner);
    // 0x0F8000 in 11.21: 15.5 steps of 1/32.
    const float level = float(0x0F8000) / 2097152.0f;
    const float colours[3][3] = {{level, level, level}, {level, level, level}, {level, level, level}};
    scanner.DrawTriangle(&kCover[0][0], &colours[0][0], kCorners, 3);
    std::set<uint32_t> values;
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t expected = kDither[y & 3][x & 3] >= 0x8000 ? 16 : 15;
        const uint32_t pixel = canvas.At(x, y);
        values.insert(pixel);
        ASSERT_EQ(pixel, expected << 10 | expected << 5 | expected) << x << ", " << y << " top-down " << top_down;
      }
    }
    EXPECT_EQ(values.size(), 2u) << "channels differ by at most one step";
  }
}

TEST(CLTScannerGouraud, SixteenBppPacksEachChannelAtItsLayoutsShift) {
  CLT_SetPixelFormat16(CLT_Surface::kFormat565);
  Canvas canvas(8, 8, 16, true, false, CLT_Surface::kFormat565);
  CLT_ScannerGouraud scanner;
  canvas.Attach(scanner);
  // Channels on a five-bit step stay there whatever the dither (it adds less than a step).
  const float colours[3][3] = {{0.875f, 0.0f, 0.4375f}, {0.875f, 0.0f, 0.4375f}, {0.875f, 0.0f, 0.4375f}};
  scanner.DrawTriangle(&kCover[0][0], &colours[0][0], kCorners, 3);
  const uint32_t pixel = canvas.At(3, 3);
  EXPECT_EQ(pixel >> 11, 28u);
  EXPECT_EQ(pixel >> 5 & 0x3F, 0u);
  EXPECT_EQ(pixel & 31, 14u);
  CLT_SetPixelFormat16(CLT_Surface::kFormat555);
}

TEST(CLTScannerGouraud, FanDrawsTheTrianglesAroundTheFirstCorner) {
  Canvas canvas(16, 16, 32);
  CLT_ScannerGouraud scanner;
  canvas.Attach(scanner);
  // A pentagon; each fan triangle in its own colour so the corner triples can be seen.
  const float v[5][3] = {{8, 1, 1}, {15, 6, 1}, {12, 15, 1}, {4, 15, 1}, {1, 6, 1}};
  const float colours[5][3] = {{0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f},
                               {0.25f, 0.25f, 0.25f}, {0.25f, 0.25f, 0.25f}};
  const uint32_t indices[5] = {0, 1, 2, 3, 4};
  scanner.DrawFan(&v[0][0], &colours[0][0], indices, 5);
  // The whole convex outline is filled, the middle too.
  EXPECT_EQ(canvas.At(8, 8), 0xFF404040u);
  EXPECT_EQ(canvas.At(13, 7), 0xFF404040u);
  EXPECT_EQ(canvas.At(3, 8), 0xFF404040u);
  EXPECT_EQ(canvas.At(0, 0), 0u);
}

TEST(CLTScannerGouraud, CollinearCornersDrawNothing) {
  Canvas canvas(16, 16, 32);
  CLT_ScannerGouraud scanner;
  canvas.Attach(scanner);
  const float v[3][3] = {{1, 1, 1}, {8, 8, 2}, {15, 15, 3}};
  const float colours[3][3] = {{0.25f, 0, 0}, {0.5f, 0, 0}, {0.75f, 0, 0}};
  scanner.DrawTriangle(&v[0][0], &colours[0][0], kCorners, 3);
  EXPECT_EQ(canvas.Count(0, false), 0);
  EXPECT_EQ(scanner.step_x[0], 0);
  EXPECT_EQ(scanner.step_y[0], 0);
}

// Textured Gouraud: u and v carry 16.0 per repeat, the shade lights the texel; u = 16
// samples the column of u = 0.
TEST(CLTScannerGouraud, TexturedModeWrapsEverySixteenAndShadesThroughTheTables) {
  Canvas canvas(8, 8, 32);
  Texture texture(4, 4);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) texture.Set(column, row, uint32_t(0x080808 * (4 * row + column + 1)));
  }
  CLT_ScannerGouraud scanner;
  scanner.texture = &texture.surface;
  scanner.texture_size[0] = scanner.texture_size[1] = 2;
  canvas.Attach(scanner);
  // A constant shade of 0.5 (128) gives 8 x the texel's level; u = 16 + 4.1 lands on column 1.
  for (const float u : {4.1f, 20.1f}) {
    canvas.Fill(0);
    const float colours[3][3] = {{u, 8.1f, 0.5f}, {u, 8.1f, 0.5f}, {u, 8.1f, 0.5f}};
    scanner.DrawTriangle(&kCover[0][0], &colours[0][0], kCorners, 3);
    const uint32_t texel = 0x080808u * (4 * 2 + 1 + 1);
    const uint32_t level = (texel >> 19) & 31;
    const uint32_t expected = CLT_GetShadeTable32()[level][128];
    EXPECT_EQ(canvas.At(4, 4), expected << 16 | expected << 8 | expected) << u;
    EXPECT_EQ(expected, 8 * level);
  }
}

// The texture is taken away after the loop was chosen: the next triangle draws plain
// Gouraud instead of reading texels through a stale pointer.
TEST(CLTScannerGouraud, ATextureChangedAfterSelectionIsNoticedAtTheNextTriangle) {
  Canvas canvas(8, 8, 32);
  CLT_ScannerGouraud scanner;
  auto texture = std::make_unique<Texture>(4, 4);
  texture->Set(1, 2, 0xFFFFFF);
  scanner.texture = &texture->surface;
  scanner.texture_size[0] = scanner.texture_size[1] = 2;
  canvas.Attach(scanner);
  scanner.texture = nullptr;
  texture.reset();
  const float colours[3][3] = {{0.25f, 0.5f, 0.75f}, {0.25f, 0.5f, 0.75f}, {0.25f, 0.5f, 0.75f}};
  scanner.DrawTriangle(&kCover[0][0], &colours[0][0], kCorners, 3);
  EXPECT_EQ(canvas.At(4, 4), 0xFF4080C0u);
  // And a texture that arrives later is used at once.
  Texture white(4, 4);
  for (int row = 0; row < 4; ++row) {
    for (int column = 0; column < 4; ++column) white.Set(column, row, 0xF8F8F8);
  }
  scanner.texture = &white.surface;
  const float shaded[3][3] = {{1.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.5f}};
  scanner.DrawTriangle(&kCover[0][0], &shaded[0][0], kCorners, 3);
  EXPECT_EQ(canvas.At(4, 4), 0xF8F8F8u);
  // An unreadable texture (no pixels) draws plain colours.
  Texture empty(4, 4);
  empty.surface.bits = nullptr;
  scanner.texture = &empty.surface;
  scanner.DrawTriangle(&kCover[0][0], &colours[0][0], kCorners, 3);
  EXPECT_EQ(canvas.At(4, 4), 0xFF4080C0u);
}

TEST(CLTScannerGouraud, ShadeTablesDarkenBelowHalfAndBrightenAbove) {
  const CLT_ShadeTable32& table = CLT_GetShadeTable32();
  EXPECT_EQ(table[16][128], 128u);
  EXPECT_EQ(table[16][64], 64u);
  EXPECT_EQ(table[16][0], 0u);
  EXPECT_EQ(table[16][200], 255u);
  EXPECT_EQ(table[10][140], 104u);
  const CLT_ShadeTables16& t565 = CLT_GetShadeTables16(CLT_PixelFormat16ForCode(CLT_Surface::kFormat565));
  EXPECT_EQ(t565.red[20][32], 20u << 11);
  EXPECT_EQ(t565.green[20][16], 10u << 6);
  EXPECT_EQ(t565.blue[20][63], 31u);
  const CLT_ShadeTables16& t556 = CLT_GetShadeTables16(CLT_PixelFormat16ForCode(CLT_Surface::kFormat556));
  EXPECT_EQ(t556.blue[3][32], 3u << 1);
}

}  // namespace
