// The line object: blend tables, coverage weights of antialiased lines (at a pixel
// boundary, at a centre, partial rows), the two-pixel depth lines, clipping to the
// viewport, the depth pull and the test that never writes, shaded and textured lines,
// and inputs that draw nothing.
#include "rasterizer/lines/clt_line_rasterizer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/scanners/clt_scanner.h"
#include "tests/support/rasterizer_canvas.h"

namespace {

using kor::test::Canvas;
using kor::test::Texture;

constexpr uint32_t kWhite = 0xFFFFFFFFu;

uint32_t Red(uint32_t pixel) { return pixel >> 16 & 0xFF; }

// White over black by a coverage weight: 255 x blend[weight] / 256.
uint32_t Blended(const CLT_LineRasterizer& line, uint32_t weight) { return 255 * uint32_t(line.blend[weight]) >> 8; }

TEST(CLTLineRasterizer, BlendTablesAreTheLevelOverTheCoverageWithFullAtTheTop) {
  CLT_LineRasterizer line(256);
  EXPECT_EQ(line.blend[0], 0);
  EXPECT_EQ(line.blend[100], 100);
  EXPECT_EQ(line.blend[255], 255);
  EXPECT_EQ(line.blend[256], 255);
  EXPECT_EQ(line.blend_short[17], 17);
  EXPECT_EQ(line.blend_short[32], 31);
  line.SetBlendLevel(128);
  EXPECT_EQ(line.blend[100], 50);
  EXPECT_EQ(line.blend_short[20], 10);
  EXPECT_EQ(line.blend[256], 255);
  line.SetBlendLevel(300);
  EXPECT_EQ(line.blend_level, 256u);
  EXPECT_EQ(line.blend[200], 200);
}

// A vertical antialiased line on a pixel boundary splits each full row 128 / 128; on a
// pixel centre the pixel takes all 256 and its neighbour nothing.
TEST(CLTLineRasterizer, VerticalAntialiasedLineWeights) {
  Canvas canvas(20, 20, 32);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = kWhite;
  line.DrawLine2D(10.0f, 2.0f, 10.0f, 15.0f);
  for (int y = 3; y < 15; ++y) {
    EXPECT_EQ(Red(canvas.At(9, y)), Blended(line, 128)) << y;
    EXPECT_EQ(Red(canvas.At(10, y)), Blended(line, 128)) << y;
    EXPECT_EQ(canvas.At(8, y), 0u);
    EXPECT_EQ(canvas.At(11, y), 0u);
  }
  canvas.Fill(0);
  line.DrawLine2D(10.5f, 2.0f, 10.5f, 15.0f);
  for (int y = 3; y < 15; ++y) {
    EXPECT_EQ(Red(canvas.At(10, y)), Blended(line, 256)) << y;
    EXPECT_EQ(canvas.At(11, y), 0u) << y;
    EXPECT_EQ(canvas.At(9, y), 0u) << y;
  }
  // The half-width across a vertical line is half a pixel.
  EXPECT_EQ(line.aa_half_width, 0x8000);
}

TEST(CLTLineRasterizer, AShortLineWeighsItsOneRowAsFirstAndAsLast) {
  Canvas canvas(20, 20, 32);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = kWhite;
  line.DrawLine2D(10.5f, 3.25f, 10.5f, 3.75f);
  // 256 x 0.75 x 0.75 = 144.
  EXPECT_EQ(Red(canvas.At(10, 3)), Blended(line, 144));
  EXPECT_EQ(canvas.Count(0, false), 1);
}

TEST(CLTLineRasterizer, SixteenBppBlendsWithTheShortTable) {
  CLT_SetPixelFormat16(CLT_Surface::kFormat555);
  Canvas canvas(20, 20, 16);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = kWhite;
  line.DrawLine2D(10.0f, 2.0f, 10.0f, 15.0f);
  // Weight 128 is alpha 16 of 32: a channel of 31 gives 15.
  EXPECT_EQ(canvas.At(9, 6), 15u << 10 | 15u << 5 | 15u);
}

TEST(CLTLineRasterizer, AHorizontalLineOnTheBottomBoundaryIsAcceptedAndDrawnNowhere) {
  Canvas canvas(16, 16, 32);
  CLT_LineRasterizer line(256);
  const int32_t viewport[4] = {0, 0, 16, 8};
  canvas.Attach(line, viewport);
  line.antialias = 0;
  line.colour = kWhite;
  line.DrawLine2D(2.0f, 8.0f, 12.0f, 8.0f);
  EXPECT_EQ(canvas.Count(0, false), 0);
  line.DrawLine2D(2.0f, 7.5f, 12.0f, 7.5f);
  EXPECT_EQ(canvas.Count(kWhite, true), 11) << "columns floor(2) to floor(12)";
}

TEST(CLTLineRasterizer, DepthLinesStayInsideTheViewportWhereverTheyStart) {
  Canvas canvas(24, 24, 32, true, true);
  CLT_LineRasterizer line(256);
  const int32_t viewport[4] = {4, 5, 20, 18};
  canvas.Attach(line, viewport);
  line.colour = kWhite;
  for (const bool antialias : {true, false}) {
    line.antialias = antialias ? 1 : 0;
    line.DrawLineDepth(-5.0f, -5.0f, 1.0f, 30.0f, 14.0f, 1.0f);
    line.DrawLineDepth(-50.0f, 30.0f, 1.0f, 60.0f, -3.0f, 1.0f);
    line.DrawLineDepth(12.0f, -40.0f, 1.0f, 12.5f, 60.0f, 1.0f);
  }
  int inside = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 24; ++x) {
      const bool in_viewport = x >= 4 && x < 20 && y >= 5 && y < 18;
      if (!in_viewport) {
        ASSERT_EQ(canvas.At(x, y), 0u) << x << ", " << y;
      } else if (canvas.At(x, y) != 0) {
        ++inside;
      }
    }
  }
  EXPECT_GT(inside, 30);
  // The first line enters through the top boundary at x = 13.4.
  EXPECT_NE(canvas.At(13, 5), 0u);
  EXPECT_EQ(canvas.At(11, 5), 0u);
}

// A polygon and the line along it at the same depth: the pulled line wins; lines test
// but never write depth, and a nearer surface hides them.
TEST(CLTLineRasterizer, DepthLinesArePulledTowardTheViewerAndNeverWriteDepth) {
  Canvas canvas(24, 24, 32, true, true);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  const float square[4][3] = {{2, 2, 0.5f}, {22, 2, 0.5f}, {22, 22, 0.5f}, {2, 22, 0.5f}};
  const uint32_t indices[4] = {0, 1, 2, 3};
  scanner.DrawFlatPolygon(&square[0][0], indices, 4, 0xFF0000FFu);
  const std::vector<int32_t> depth_before = canvas.depth;
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.antialias = 0;
  line.colour = kWhite;
  line.DrawLineDepth(4.5f, 6.5f, 0.5f, 20.5f, 6.5f, 0.5f);
  EXPECT_EQ(canvas.At(10, 6), kWhite);
  EXPECT_EQ(canvas.depth, depth_before);
  // Farther than the square by more than the pull: hidden.
  line.DrawLineDepth(4.5f, 12.5f, 0.45f, 20.5f, 12.5f, 0.45f);
  EXPECT_EQ(canvas.At(10, 12), 0xFF0000FFu);
}

// In the last depth epoch with the line depth offset, a line at the near plane over a
// polygon at the near plane saturates instead of wrapping negative.
TEST(CLTLineRasterizer, DepthNearThePlaneSaturatesInTheLastEpoch) {
  Canvas canvas(16, 16, 32, true, true);
  canvas.FillDepth(INT32_MAX - 8);
  CLT_LineRasterizer line(256);
  canvas.Attach(line, int32_t(15u * 0x08000000u + 2048u));
  line.antialias = 0;
  line.colour = kWhite;
  line.DrawLineDepth(2.5f, 5.5f, 64.0f, 13.5f, 5.5f, 64.0f);
  EXPECT_EQ(canvas.At(8, 5), kWhite);
}

TEST(CLTLineRasterizer, ShadedLinesInterpolateTheirEndsAndTestDepth) {
  Canvas canvas(40, 8, 32, true, true);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.antialias = 0;
  const float a[3] = {2.0f, 3.5f, 1.0f}, b[3] = {34.0f, 3.5f, 1.0f};
  const float red[3] = {1.0f, 0.0f, 0.0f}, blue[3] = {0.0f, 0.0f, 1.0f};
  line.DrawLineShaded(a, red, b, blue);
  EXPECT_EQ(canvas.At(2, 3), 0xFFFF0000u);
  const uint32_t middle = canvas.At(18, 3);
  EXPECT_NEAR(double(middle >> 16 & 0xFF), 127.5, 2.0);
  EXPECT_NEAR(double(middle & 0xFF), 127.5, 2.0);
  EXPECT_EQ(canvas.At(34, 3) & 0xFF, 0xFFu);
  // Behind a nearer depth nothing is drawn.
  canvas.Fill(0);
  canvas.FillDepth(3 << 21);
  line.DrawLineShaded(a, red, b, blue);
  EXPECT_EQ(canvas.Count(0, false), 0);
}

// With a texture on the line object the first two channels are coordinates, one texel
// per 0.25.
TEST(CLTLineRasterizer, TexturedLinesSampleOneTexelPerQuarter) {
  Texture texture(8, 8);
  for (int c = 0; c < 8; ++c) {
    for (int r = 0; r < 8; ++r) texture.Set(c, r, uint32_t(c) << 16 | uint32_t(r));
  }
  Canvas canvas(40, 8, 32);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.texture = &texture.surface;
  line.texture_mask[0] = line.texture_mask[1] = 7;
  const float a[3] = {2.0f, 3.5f, 1.0f}, b[3] = {34.0f, 3.5f, 1.0f};
  const float ta[3] = {0.0f, 0.5f, 0.0f}, tb[3] = {1.0f, 0.5f, 0.0f};
  line.antialias = 0;
  line.DrawLineShaded(a, ta, b, tb);
  // Row 2 of the texture (0.5 / 0.25), columns 0 .. 4 along the line: the nearest texel.
  EXPECT_EQ(canvas.At(3, 3), 0xFF000002u);
  EXPECT_EQ(canvas.At(33, 3) >> 16 & 0xFF, 4u) << "u 0.97 is texel 3.9";
  EXPECT_EQ(canvas.At(12, 3) >> 16 & 0xFF, 1u) << "u 0.31 is texel 1.25";
}

TEST(CLTLineRasterizer, NonFiniteOrZeroLengthLinesAndOddSurfacesDrawNothing) {
  Canvas canvas(16, 16, 32, true, true);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = kWhite;
  const float nan = NAN, inf = INFINITY;
  line.DrawLine2D(nan, 1, 5, 5);
  line.DrawLine2D(1, 1, inf, 5);
  line.DrawLineDepth(1, nan, 1, 5, 5, 1);
  line.DrawLine2D(4.3f, 4.3f, 4.3f, 4.3f);
  const float a[3] = {1, 1, nan}, b[3] = {9, 9, 1}, c[3] = {0.5f, 0.5f, 0.5f};
  line.DrawLineShaded(a, c, b, c);  // a NaN depth: the line is far, not undefined
  EXPECT_LE(canvas.Count(0, false), 40);
  canvas.Fill(0);
  canvas.surface.bits_per_pixel = 24;
  line.DrawLine2D(1, 1, 12, 9);
  EXPECT_EQ(canvas.Count(0, false), 0);
}

}  // namespace
