// Fat points: the block and its arms at 32 and 16 bpp, whole dots only, and the depth
// test cell by cell.
#include <gtest/gtest.h>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/lines/clt_line_rasterizer.h"
#include "tests/support/rasterizer_canvas.h"

namespace {

using kor::test::Canvas;

TEST(CLTFatPoint, WhiteOnBlackGivesAFullBlockAndQuarterArms) {
  Canvas canvas(16, 16, 32);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = 0xFFFFFFFFu;
  line.DrawFatPoint(8.7f, 8.2f, 1.0f);
  for (int y = 7; y <= 9; ++y) {
    for (int x = 7; x <= 9; ++x) EXPECT_EQ(canvas.At(x, y), 0xFFFFFFFFu) << x << ", " << y;
  }
  for (const auto& arm : {std::pair<int, int>{8, 6}, {6, 8}, {10, 8}, {8, 10}}) {
    EXPECT_EQ(canvas.At(arm.first, arm.second) & 0xFFFFFF, 0x404040u);
  }
  EXPECT_EQ(canvas.Count(0, false), 13);
  canvas.Fill(0);
  line.antialias = 0;
  line.DrawFatPoint(8.7f, 8.2f, 1.0f);
  EXPECT_EQ(canvas.Count(0xFFFFFFFFu, true), 13);
}

TEST(CLTFatPoint, SixteenBppArmsCarryNineThirtySecondsOfTheSource) {
  CLT_SetPixelFormat16(CLT_Surface::kFormat555);
  Canvas canvas(16, 16, 16);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = 0xFFFFFFFFu;
  line.DrawFatPoint(8.0f, 8.0f, 1.0f);
  EXPECT_EQ(canvas.At(8, 8), 0x7FFFu);
  EXPECT_EQ(canvas.At(10, 8), 8u << 10 | 8u << 5 | 8u);
}

TEST(CLTFatPoint, OnlyWholeDotsInsideTheViewportAreDrawn) {
  Canvas canvas(20, 20, 32);
  CLT_LineRasterizer line(256);
  const int32_t viewport[4] = {3, 3, 17, 17};
  canvas.Attach(line, viewport);
  line.colour = 0xFFFFFFFFu;
  line.DrawFatPoint(4.5f, 10.0f, 1.0f);  // px = left + 1
  line.DrawFatPoint(10.0f, 15.0f, 1.0f);  // py = bottom - 2
  EXPECT_EQ(canvas.Count(0, false), 0);
  line.DrawFatPoint(5.0f, 10.0f, 1.0f);   // px = left + 2
  line.DrawFatPoint(10.0f, 14.0f, 1.0f);  // py = bottom - 3
  EXPECT_EQ(canvas.Count(0, false), 26);
}

// Behind a nearer surface in every cell: nothing, depths kept. Visible in one cell: the
// dot is drawn, but the cells behind the nearer surface keep their pixels and depths.
TEST(CLTFatPoint, CellsBehindANearerSurfaceKeepTheirPixelsAndDepths) {
  Canvas canvas(16, 16, 32, true, true);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = 0xFFFFFFFFu;
  const int32_t nearer = 3 << 21;
  canvas.FillDepth(nearer);
  canvas.Fill(0xFF0000FFu);
  line.DrawFatPoint(8.0f, 8.0f, 2.0f);
  EXPECT_EQ(canvas.Count(0xFF0000FFu, false), 0);
  for (int32_t d : canvas.depth) ASSERT_EQ(d, nearer);
  canvas.Depth(9, 7) = 0;
  line.DrawFatPoint(8.0f, 8.0f, 2.0f);
  EXPECT_EQ(canvas.At(9, 7), 0xFFFFFFFFu);
  EXPECT_EQ(canvas.Depth(9, 7), 2 << 21);
  EXPECT_EQ(canvas.At(8, 8), 0xFF0000FFu);
  EXPECT_EQ(canvas.Depth(8, 8), nearer);
  EXPECT_EQ(canvas.Count(0xFF0000FFu, false), 1) << "arms behind the surface are hidden too";
}

TEST(CLTFatPoint, WithoutADepthBufferTheDotIsAlwaysDrawn) {
  Canvas canvas(16, 16, 32);
  CLT_LineRasterizer line(256);
  canvas.Attach(line);
  line.colour = 0xFF00FF00u;
  line.DrawFatPoint(8.0f, 8.0f, 0.001f);
  EXPECT_EQ(canvas.At(8, 8), 0xFF00FF00u);
}

}  // namespace
