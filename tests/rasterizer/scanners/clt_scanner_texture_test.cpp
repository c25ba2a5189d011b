// The texture scanners: nearest-texel addressing, perspective pieces against exact
// per-pixel division, small polygons drawn linearly, the index-list cursor in fans, the
// lit shading, 16- and 8-bit texels, and masks that stay inside any texture.
#include "rasterizer/scanners/clt_scanner_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "rasterizer/scanners/clt_shade_tables.h"
#include "tests/support/rasterizer_canvas.h"

namespace {

using kor::test::Canvas;
using kor::test::Texture;

// Every texel names its place: blue the column, green the row.
Texture Addressed(int32_t width, int32_t height) {
  Texture texture(width, height);
  for (int32_t row = 0; row < height; ++row) {
    for (int32_t column = 0; column < width; ++column) texture.Set(column, row, uint32_t(row) << 8 | uint32_t(column));
  }
  return texture;
}

uint32_t ColumnOf(uint32_t pixel) { return pixel & 0xFF; }
uint32_t RowOf(uint32_t pixel) { return pixel >> 8 & 0xFF; }

// The texel coordinate (u or v times size - 1, from coordinates handed over as 0.25 x
// the caller's) at a pixel centre by exact perspective division: barycentric weights of
// the screen triangle, then the depth-weighted mean.
double ExactTexel(const float v[3][3], const float uv[3][2], double extent, double px, double py, int axis) {
  const double x0 = v[0][0], y0 = v[0][1], x1 = v[1][0], y1 = v[1][1], x2 = v[2][0], y2 = v[2][1];
  const double det = (y1 - y2) * (x0 - x2) + (x2 - x1) * (y0 - y2);
  const double b0 = ((y1 - y2) * (px - x2) + (x2 - x1) * (py - y2)) / det;
  const double b1 = ((y2 - y0) * (px - x2) + (x0 - x2) * (py - y2)) / det;
  const double b2 = 1.0 - b0 - b1;
  const double num = b0 * uv[0][axis] * v[0][2] + b1 * uv[1][axis] * v[1][2] + b2 * uv[2][axis] * v[2][2];
  const double den = b0 * v[0][2] + b1 * v[1][2] + b2 * v[2][2];
  return num / den * 4.0 * extent;
}

const uint32_t kCorners[3] = {0, 1, 2};

// u from 0 to 1 (0 to 0.25 as handed over) across 64 pixels of a 64-wide texture samples
// each column nearest to u x 63; u = 1.5 samples 94.5, up to 95, wrapped to 31.
TEST(CLTScannerTexture, NearestTexelOfUTimesWidthLessOneWrapped) {
  Texture texture = Addressed(64, 64);
  Canvas canvas(64, 8, 32);
  CLT_ScannerTexture scanner;
  scanner.texture = &texture.surface;
  canvas.Attach(scanner);
  const float v[4][3] = {{0, 0, 1}, {64, 0, 1}, {64, 8, 1}, {0, 8, 1}};
  const float uv[4][2] = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.0f}};
  const uint32_t indices[4] = {0, 1, 2, 3};
  scanner.DrawTexturedFan(&v[0][0], &uv[0][0], indices, 4);
  for (int x = 0; x < 64; ++x) {
    const double u = (x + 0.5) / 64.0 * 63.0;
    EXPECT_EQ(ColumnOf(canvas.At(x, 3)), uint32_t(std::floor(u + 0.5))) << x;
  }
  EXPECT_EQ(ColumnOf(canvas.At(0, 3)), 0u);
  EXPECT_EQ(ColumnOf(canvas.At(63, 3)), 63u);
  const float wrapped[4][2] = {{0.375f, 0.0f}, {0.375f, 0.0f}, {0.375f, 0.0f}, {0.375f, 0.0f}};
  scanner.DrawTexturedFan(&v[0][0], &wrapped[0][0], indices, 4);
  EXPECT_EQ(ColumnOf(canvas.At(20, 3)), 31u);
}

// A floor receding from depth term 1 to 0.05: every pixel within one texel of u'/z'
// divided exactly at its centre. Without perspective the error is many texels.
TEST(CLTScannerTexture, PerspectivePiecesStayWithinOneTexelOfExactDivision) {
  Texture texture = Addressed(128, 128);
  Canvas canvas(200, 120, 32);
  const float v[3][3] = {{10.0f, 110.0f, 1.0f}, {190.0f, 110.0f, 1.0f}, {110.0f, 5.0f, 0.05f}};
  const float uv[3][2] = {{0.0f, 0.25f}, {0.25f, 0.25f}, {0.125f, 0.0f}};
  auto exact = [&](double px, double py, int axis) { return ExactTexel(v, uv, 127.0, px, py, axis); };
  for (const bool perspective : {true, false}) {
    canvas.Fill(0xFF000000u);
    CLT_ScannerTexture scanner;
    scanner.perspective = perspective ? 1 : 0;
    scanner.texture = &texture.surface;
    canvas.Attach(scanner);
    scanner.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
    double worst = 0.0;
    int pixels = 0;
    for (int y = 0; y < 120; ++y) {
      for (int x = 0; x < 200; ++x) {
        const uint32_t pixel = canvas.At(x, y);
        if (pixel == 0xFF000000u) continue;
        ++pixels;
        // Against the texel that exact division at the pixel centre would pick.
        worst = std::max(worst, std::fabs(double(ColumnOf(pixel)) - std::floor(exact(x + 0.5, y + 0.5, 0) + 0.5)));
        worst = std::max(worst, std::fabs(double(RowOf(pixel)) - std::floor(exact(x + 0.5, y + 0.5, 1) + 0.5)));
      }
    }
    EXPECT_GT(pixels, 8000);
    if (perspective) {
      EXPECT_LE(worst, 1.0);
    } else {
      EXPECT_GT(worst, 10.0) << "the case needs perspective";
    }
  }
}

// 15 x 15 pixels: linear even with the flag set, exactly as a scanner without it; 16
// wide takes perspective. The flag itself is back as it was.
TEST(CLTScannerTexture, PolygonsBelowSixteenBySixteenAreDrawnLinearly) {
  Texture texture = Addressed(64, 64);
  const float uv[3][2] = {{0.0f, 0.0f}, {0.25f, 0.0f}, {0.0f, 0.25f}};
  for (const float size : {15.0f, 16.0f}) {
    const float v[3][3] = {{1.0f, 1.0f, 1.0f}, {1.0f + size, 1.0f, 0.1f}, {1.0f, 1.0f + size, 0.5f}};
    Canvas with_flag(24, 24, 32), without_flag(24, 24, 32);
    CLT_ScannerTexture perspective, linear;
    linear.perspective = 0;
    perspective.texture = linear.texture = &texture.surface;
    with_flag.Attach(perspective);
    without_flag.Attach(linear);
    perspective.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
    linear.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
    EXPECT_EQ(perspective.perspective, 1);
    EXPECT_EQ(perspective.perspective_now, size >= 16.0f);
    EXPECT_EQ(with_flag.memory == without_flag.memory, size < 16.0f) << size;
  }
}

// Over a row of constant depth the whole run is one piece, with the steps of 16 pixels:
// still exact to the texel, here over runs of up to 120 pixels.
TEST(CLTScannerTexture, ARowOfConstantDepthIsOnePiece) {
  Texture texture = Addressed(128, 4);
  Canvas canvas(120, 8, 32);
  CLT_ScannerTexture scanner;
  scanner.texture = &texture.surface;
  canvas.Attach(scanner);
  // Depth changes only down the triangle: each row has one depth.
  const float v[3][3] = {{0, 0, 0.5f}, {120, 0, 0.5f}, {60, 8, 0.25f}};
  const float uv[3][2] = {{0, 0}, {0.25f, 0}, {0.125f, 0}};
  scanner.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
  EXPECT_EQ(scanner.depth_step_x, 0);
  EXPECT_TRUE(scanner.perspective_now);
  int pixels = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 120; ++x) {
      const uint32_t pixel = canvas.At(x, y);
      if (pixel == 0) continue;
      ++pixels;
      EXPECT_NEAR(double(ColumnOf(pixel)), ExactTexel(v, uv, 127.0, x + 0.5, y + 0.5, 0), 0.5 + 1e-3) << x << ", " << y;
    }
  }
  EXPECT_GT(pixels, 400);
}

// A fan of four corners through the cursor: triangles take entries (0, 1, 2) and
// (0, 2, 3) of the list; the cursor is the list again afterwards.
TEST(CLTScannerTexture, FanTrianglesTakeTheirOwnEntriesOfTheIndexList) {
  Texture texture = Addressed(64, 64);
  Canvas canvas(16, 16, 32);
  CLT_ScannerTextureRGB scanner;
  scanner.texture = &texture.surface;
  canvas.Attach(scanner);
  const float v[4][3] = {{0, 0, 1}, {16, 0, 1}, {16, 16, 1}, {0, 16, 1}};
  const float colours[4][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
  // By vertex the coordinates would be (0, 0); entries 5 to 8 hold texel (8, 24) and
  // entry 6 differs, so the second triangle shows whether it skipped entry 1.
  float uv[9][2] = {};
  for (int e = 5; e <= 8; ++e) {
    uv[e][0] = 8.0f / 63.0f / 4.0f;
    uv[e][1] = 24.0f / 63.0f / 4.0f;
  }
  uv[6][0] = 40.0f / 63.0f / 4.0f;
  const uint32_t list[4] = {5, 6, 7, 8};
  scanner.tex_index_list = list;
  const uint32_t indices[4] = {0, 1, 2, 3};
  scanner.DrawTexturedFan(&v[0][0], &colours[0][0], &uv[0][0], indices, 4);
  EXPECT_EQ(scanner.tex_index_list, list);
  // Lower left half: triangle (0, 2, 3), all of texel (8, 24), shaded at 0.5 to itself.
  const uint32_t texel = 24u << 8 | 8u;
  const uint32_t g5 = texel >> 11 & 31, b5 = texel >> 3 & 31;
  const CLT_ShadeTable32& t = CLT_GetShadeTable32();
  EXPECT_EQ(canvas.At(2, 13), t[0][128] << 16 | t[g5][128] << 8 | t[b5][128]);
  EXPECT_EQ(canvas.At(2, 13), (8u * g5) << 8 | 8u * b5);
  // Upper right half leans towards column 40.
  EXPECT_NE(canvas.At(14, 2), canvas.At(2, 13));
}

TEST(CLTScannerTexture, LitShadesReproduceTheTexelAtHalfAndBrightenAtOne) {
  Texture texture(4, 4);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) texture.Set(c, r, 0x806040);
  }
  for (const int32_t bpp : {32, 16}) {
    Canvas canvas(8, 8, bpp);
    CLT_SetPixelFormat16(CLT_Surface::kFormat555);
    CLT_ScannerTextureRGB scanner;
    scanner.texture = &texture.surface;
    canvas.Attach(scanner);
    const float v[3][3] = {{-1, -1, 1}, {30, -1, 1}, {-1, 30, 1}};
    const float uv[3][2] = {};
    const float half[3][3] = {{0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}};
    scanner.DrawTexturedPolygon(&v[0][0], &half[0][0], &uv[0][0], kCorners, 3);
    // Levels 16, 12, 8: shade 128 (or 32 in six bits) gives them back; at 16 bpp where
    // the dither entry is below half a step, one step up elsewhere.
    EXPECT_EQ(canvas.At(0, 0), bpp == 32 ? 0x806040u : (16u << 10 | 12u << 5 | 8u)) << bpp;
    EXPECT_EQ(canvas.At(3, 3), bpp == 32 ? 0x806040u : (17u << 10 | 13u << 5 | 9u)) << bpp;
    // The brightest lit value drives every channel to full.
    const float m = 0.96484375f;
    const float full[3][3] = {{m, m, m}, {m, m, m}, {m, m, m}};
    scanner.DrawTexturedPolygon(&v[0][0], &full[0][0], &uv[0][0], kCorners, 3);
    EXPECT_EQ(canvas.At(3, 3), bpp == 32 ? 0xFFFFFFu : 0x7FFFu) << bpp;
  }
}

TEST(CLTScannerTexture, EightBitTexelsDarkenAndSixteenBitTexelsCarryTheirLevels) {
  const float v[3][3] = {{-1, -1, 1}, {30, -1, 1}, {-1, 30, 1}};
  const float uv[3][2] = {};
  Texture alpha(4, 4, 8);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) alpha.Set(c, r, 128);
  }
  Canvas canvas(8, 8, 32);
  canvas.Fill(0xFF8080FFu);
  CLT_ScannerTexture unlit;
  unlit.texture = &alpha.surface;
  canvas.Attach(unlit);
  unlit.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
  EXPECT_EQ(canvas.At(2, 2), 0x7F40407Fu) << "each byte d - ceil(d x 128 / 256)";

  Texture texels16(4, 4, 16);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) texels16.Set(c, r, 21u << 10 | 10u << 5 | 3u);
  }
  unlit.texture = &texels16.surface;
  unlit.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
  EXPECT_EQ(canvas.At(2, 2), 0xFF000000u | (21u << 3) << 16 | (10u << 3 | 2u) << 8 | (3u << 3));
}

TEST(CLTScannerTexture, MasksKeepAnyTextureSizeInsideAndNoTextureDrawsNothing) {
  Texture odd(48, 40);
  Canvas canvas(32, 32, 32, true, true);
  CLT_ScannerTexture scanner;
  scanner.texture = &odd.surface;
  canvas.Attach(scanner);
  const float v[3][3] = {{0, 0, 1}, {32, 0, 0.2f}, {0, 32, 0.6f}};
  const float uv[3][2] = {{-30.0f, 7.0f}, {55.0f, -12.0f}, {3.0f, 1000.0f}};
  scanner.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
  EXPECT_EQ(scanner.texture_size[0], 47u);
  EXPECT_EQ(scanner.texture_size[1], 39u);
  canvas.Fill(0x12345678u);
  scanner.texture = nullptr;
  canvas.FillDepth(0);
  scanner.DrawTexturedPolygon(&v[0][0], &uv[0][0], kCorners, 3);
  EXPECT_EQ(canvas.Count(0x12345678u, false), 0);
}

}  // namespace
