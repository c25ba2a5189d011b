// The scanner base: the fill rule against a per-pixel oracle, a tessellated square covered
// once, the row and column rules at their boundaries, sections, the depth test and the
// depth held below the near plane, and outlines no scanner may trip over.
#include "rasterizer/scanners/clt_scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "rasterizer/base/clt_fixed.h"
#include "tests/support/rasterizer_canvas.h"

namespace {

using kor::test::Canvas;

constexpr uint32_t kInk = 0xFF123456u;

// The fill rule stated per pixel, without any walk: an edge covers the rows from its
// upper end's y to the nearest integer up to (not including) its lower end's, with its
// x at a row's centre stepped in 22.10 from the first covered row; a pixel of a row is
// covered when its centre lies strictly right of the smaller x of the two edges covering
// the row and at or left of the larger, at 1/1024 of a pixel.
std::vector<uint8_t> OracleCoverage(const float v[][3], int n, const int32_t viewport[4], int width, int height) {
  std::vector<uint8_t> covered(size_t(width) * size_t(height), 0);
  bool all_left = true, all_right = true;
  for (int i = 0; i < n; ++i) {
    all_left = all_left && v[i][0] < float(viewport[0]);
    all_right = all_right && v[i][0] > float(viewport[2]);
  }
  if (all_left || all_right) return covered;
  struct Edge {
    int64_t top, end, x, step;
  };
  std::vector<Edge> edges;
  for (int i = 0; i < n; ++i) {
    const float* a = v[i];
    const float* b = v[(i + 1) % n];
    const float* upper = a[1] < b[1] ? a : b;
    const float* lower = a[1] < b[1] ? b : a;
    const int64_t top = std::max<int64_t>(std::nearbyint(double(upper[1])), viewport[1]);
    const int64_t end = std::min<int64_t>(std::nearbyint(double(lower[1])), viewport[3]);
    if (top >= end) continue;
    const float slope = (b[0] - a[0]) / (b[1] - a[1]);
    const double x = double(upper[0]) + ((double(top) + 0.5) - double(upper[1])) * double(slope);
    edges.push_back({top, end, std::llrint(x * 1024.0), std::llrint(double(slope) * 1024.0)});
  }
  if (edges.size() < 2) return covered;
  // Which of a pair is the left edge is settled on the first row the pair shares (the
  // smaller x, or on a tie the smaller step), so two edges that cross by a rounding step
  // at their shared vertex leave that row empty.
  int pair[2] = {-1, -1};
  bool swapped = false;
  for (int64_t row = viewport[1]; row < viewport[3]; ++row) {
    int covering[2], found = 0;
    for (int e = 0; e < int(edges.size()); ++e) {
      if (row >= edges[e].top && row < edges[e].end && found < 2) covering[found++] = e;
    }
    if (found != 2) continue;
    auto x_at = [&](int e) { return edges[e].x + (row - edges[e].top) * edges[e].step; };
    if (covering[0] != pair[0] || covering[1] != pair[1]) {
      pair[0] = covering[0];
      pair[1] = covering[1];
      const int64_t x0 = x_at(pair[0]), x1 = x_at(pair[1]);
      swapped = x1 < x0 || (x1 == x0 && edges[pair[1]].step < edges[pair[0]].step);
    }
    const int64_t left = x_at(swapped ? pair[1] : pair[0]), right = x_at(swapped ? pair[0] : pair[1]);
    for (int64_t px = viewport[0]; px < viewport[2]; ++px) {
      const int64_t centre = 1024 * px + 512;
      if (left < centre && centre <= right) covered[size_t(row) * size_t(width) + size_t(px)] = 1;
    }
  }
  return covered;
}

struct Layout {
  int32_t bits_per_pixel;
  bool top_down;
  int32_t viewport[4];
};

class FillRule : public ::testing::TestWithParam<Layout> {};

TEST_P(FillRule, AgreesWithThePerPixelOracleOnRandomTriangles) {
  const Layout layout = GetParam();
  constexpr int kWidth = 48, kHeight = 40;
  Canvas canvas(kWidth, kHeight, layout.bits_per_pixel, layout.top_down, false, CLT_Surface::kFormat555, 1);
  CLT_Scanner scanner;
  canvas.Attach(scanner, layout.viewport);
  const uint32_t ink = layout.bits_per_pixel == 16 ? 0x7FFFu : kInk;
  std::mt19937 random(20211);
  std::uniform_real_distribution<float> across(-10.0f, kWidth + 10.0f);
  std::uniform_real_distribution<float> down(-10.0f, kHeight + 10.0f);
  std::uniform_int_distribution<int> snap(0, 3);
  int drawn = 0;
  for (int trial = 0; trial < 4000; ++trial) {
    float v[3][3];
    for (auto& vertex : v) {
      vertex[0] = across(random);
      vertex[1] = down(random);
      // A quarter of the coordinates on half pixels, where the rounding rules bite.
      if (snap(random) == 0) vertex[0] = std::floor(vertex[0]) + 0.5f;
      if (snap(random) == 0) vertex[1] = std::floor(vertex[1]) + 0.5f;
      vertex[2] = 1.0f;
    }
    const uint32_t indices[3] = {0, 1, 2};
    canvas.Fill(0);
    scanner.DrawFlatPolygon(&v[0][0], indices, 3, ink);
    const std::vector<uint8_t> expected = OracleCoverage(v, 3, layout.viewport, kWidth, kHeight);
    int mismatches = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        const bool got = canvas.At(x, y) == ink;
        drawn += got ? 1 : 0;
        if (got != (expected[size_t(y) * kWidth + x] != 0) && ++mismatches == 1) {
          ADD_FAILURE() << "first difference at pixel " << x << ", " << y << (got ? ": drawn" : ": not drawn");
        }
      }
    }
    ASSERT_EQ(mismatches, 0) << "triangle " << trial << ": (" << v[0][0] << ", " << v[0][1] << ") (" << v[1][0]
                             << ", " << v[1][1] << ") (" << v[2][0] << ", " << v[2][1] << ")";
  }
  EXPECT_GT(drawn, 100000) << "the triangles must cover something";
}

INSTANTIATE_TEST_SUITE_P(Layouts, FillRule,
                         ::testing::Values(Layout{32, true, {0, 0, 48, 40}}, Layout{16, true, {0, 0, 48, 40}},
                                           Layout{32, false, {0, 0, 48, 40}}, Layout{16, false, {7, 5, 41, 33}},
                                           Layout{32, true, {3, 9, 30, 22}}));

// A square cut into jittered triangles and quads, both windings: every pixel centre in the
// square is covered by exactly one piece and none outside it.
TEST(CLTScanner, TessellatedSquareCoversEveryPixelExactlyOnce) {
  constexpr int kSize = 64, kCells = 7;
  Canvas canvas(kSize, kSize, 32);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  const float lo = 3.3f, hi = 60.8f;
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
  float grid[kCells + 1][kCells + 1][3];
  for (int j = 0; j <= kCells; ++j) {
    for (int i = 0; i <= kCells; ++i) {
      float x = lo + (hi - lo) * float(i) / kCells, y = lo + (hi - lo) * float(j) / kCells;
      const float step = (hi - lo) / kCells;
      if (i > 0 && i < kCells) x += jitter(random) * step;
      if (j > 0 && j < kCells) y += jitter(random) * step;
      // Some grid points on exact half pixels and integers.
      if ((i + j) % 5 == 0 && i > 0 && i < kCells) x = std::floor(x) + 0.5f;
      if ((i * j) % 4 == 1 && j > 0 && j < kCells) y = std::floor(y);
      grid[j][i][0] = x;
      grid[j][i][1] = y;
      grid[j][i][2] = 1.0f;
    }
  }
  std::vector<int> count(size_t(kSize) * kSize, 0);
  auto draw = [&](std::vector<const float*> corners) {
    float v[4][3];
    uint32_t indices[4];
    for (size_t k = 0; k < corners.size(); ++k) {
      for (int c = 0; c < 3; ++c) v[k][c] = corners[k][c];
      indices[k] = uint32_t(k);
    }
    canvas.Fill(0);
    scanner.DrawFlatPolygon(&v[0][0], indices, uint32_t(corners.size()), kInk);
    for (int y = 0; y < kSize; ++y) {
      for (int x = 0; x < kSize; ++x) count[size_t(y) * kSize + x] += canvas.At(x, y) == kInk ? 1 : 0;
    }
  };
  for (int j = 0; j < kCells; ++j) {
    for (int i = 0; i < kCells; ++i) {
      const float* a = grid[j][i];
      const float* b = grid[j][i + 1];
      const float* c = grid[j + 1][i + 1];
      const float* d = grid[j + 1][i];
      switch ((i + 2 * j) % 3) {
        case 0:  // two triangles, clockwise on the screen
          draw({a, b, c});
          draw({a, c, d});
          break;
        case 1:  // the other diagonal, anticlockwise
          draw({b, a, d});
          draw({b, d, c});
          break;
        default:  // one quad
          draw({a, b, c, d});
          break;
      }
    }
  }
  const int first = int(std::nearbyint(lo)), end_row = int(std::nearbyint(hi));
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const bool inside_x = double(x) + 0.5 > lo && double(x) + 0.5 <= hi;
      const bool inside_y = y >= first && y < end_row;
      ASSERT_EQ(count[size_t(y) * kSize + x], inside_x && inside_y ? 1 : 0) << x << ", " << y;
    }
  }
}

// Two rectangles drawn as quads: which pixels a boundary at a pixel centre and a row end
// at a half row give.
TEST(CLTScanner, CentresOnTheLeftEdgeAreOutAndOnTheRightEdgeIn) {
  Canvas canvas(12, 8, 32);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  const float quad[4][3] = {{2.5f, 1.0f, 1.0f}, {5.5f, 1.0f, 1.0f}, {5.5f, 6.0f, 1.0f}, {2.5f, 6.0f, 1.0f}};
  const uint32_t indices[4] = {0, 1, 2, 3};
  scanner.DrawFlatPolygon(&quad[0][0], indices, 4, kInk);
  for (int x = 0; x < 12; ++x) EXPECT_EQ(canvas.At(x, 3) == kInk, x >= 3 && x <= 5) << x;
}

TEST(CLTScanner, RowEndsRoundToTheNearestRowTiesToEven) {
  Canvas canvas(8, 8, 32);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  // y = 2.5 goes to row 2 and 3.5 to row 4: the edge covers rows 2 and 3.
  const float quad[4][3] = {{1.0f, 2.5f, 1.0f}, {6.0f, 2.5f, 1.0f}, {6.0f, 3.5f, 1.0f}, {1.0f, 3.5f, 1.0f}};
  const uint32_t indices[4] = {0, 1, 2, 3};
  scanner.DrawFlatPolygon(&quad[0][0], indices, 4, kInk);
  for (int y = 0; y < 8; ++y) EXPECT_EQ(canvas.At(3, y) == kInk, y == 2 || y == 3) << y;
  // Vertices that all round to one row take no edge.
  canvas.Fill(0);
  const float thin[3][3] = {{1.0f, 2.6f, 1.0f}, {7.0f, 3.1f, 1.0f}, {2.0f, 3.4f, 1.0f}};
  scanner.DrawFlatPolygon(&thin[0][0], indices, 3, kInk);
  EXPECT_EQ(canvas.Count(kInk, true), 0);
}

int g_span_calls = 0;
CLT_SpanLoop g_real_loop = nullptr;
int32_t CountingLoop(CLT_Scanner* scanner, int32_t a, int32_t b, int32_t first, int32_t end) {
  ++g_span_calls;
  return g_real_loop(scanner, a, b, first, end);
}

TEST(CLTScanner, AFlatTopIsOneSectionAndAGeneralTriangleTwo) {
  Canvas canvas(16, 16, 32);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  g_real_loop = scanner.span_loop;
  scanner.span_loop = CountingLoop;
  const uint32_t indices[3] = {0, 1, 2};
  const float flat_top[3][3] = {{2.0f, 2.0f, 1.0f}, {12.0f, 2.0f, 1.0f}, {6.0f, 12.0f, 1.0f}};
  g_span_calls = 0;
  scanner.DrawFlatPolygon(&flat_top[0][0], indices, 3, kInk);
  EXPECT_EQ(g_span_calls, 1);
  const float general[3][3] = {{2.0f, 2.0f, 1.0f}, {12.0f, 6.0f, 1.0f}, {6.0f, 12.0f, 1.0f}};
  g_span_calls = 0;
  scanner.DrawFlatPolygon(&general[0][0], indices, 3, kInk);
  EXPECT_EQ(g_span_calls, 2);
}

TEST(CLTScanner, ANewPixelMustBeStrictlyCloser) {
  Canvas canvas(16, 16, 32, true, true);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  const uint32_t indices[3] = {0, 1, 2};
  const float near_one[3][3] = {{1.0f, 1.0f, 2.0f}, {15.0f, 1.0f, 2.0f}, {1.0f, 15.0f, 2.0f}};
  scanner.DrawFlatPolygon(&near_one[0][0], indices, 3, 0xFF0000FFu);
  EXPECT_EQ(canvas.Depth(3, 3), 2 << 21);
  // The same depth again keeps the first colour; a nearer one takes over.
  scanner.DrawFlatPolygon(&near_one[0][0], indices, 3, 0xFF00FF00u);
  EXPECT_EQ(canvas.At(3, 3), 0xFF0000FFu);
  const float nearer[3][3] = {{1.0f, 1.0f, 2.5f}, {15.0f, 1.0f, 2.5f}, {1.0f, 15.0f, 2.5f}};
  scanner.DrawFlatPolygon(&nearer[0][0], indices, 3, 0xFFFF0000u);
  EXPECT_EQ(canvas.At(3, 3), 0xFFFF0000u);
  // A sloped plane: depth at a pixel centre from the reference pixel and the steps.
  canvas.FillDepth(0);
  const float sloped[3][3] = {{0.0f, 0.0f, 1.0f}, {16.0f, 0.0f, 3.0f}, {0.0f, 16.0f, 1.0f}};
  scanner.DrawFlatPolygon(&sloped[0][0], indices, 3, kInk);
  EXPECT_NEAR(canvas.Depth(4, 2) / 2097152.0, 1.0 + 4.5 / 8.0, 1e-5);
}

TEST(CLTScanner, ABottomUpSurfaceFlipsColourRowsButNotDepthRows) {
  Canvas canvas(8, 8, 32, false, true);
  CLT_Scanner scanner;
  canvas.Attach(scanner);
  const float top_row[4][3] = {{0.0f, 0.0f, 1.0f}, {8.0f, 0.0f, 1.0f}, {8.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};
  const uint32_t indices[4] = {0, 1, 2, 3};
  scanner.DrawFlatPolygon(&top_row[0][0], indices, 4, kInk);
  uint32_t last_memory_row;
  std::memcpy(&last_memory_row, canvas.memory.data() + 7 * canvas.surface.pitch, 4);
  EXPECT_EQ(last_memory_row, kInk);
  EXPECT_EQ(canvas.Depth(0, 0), 1 << 21);
  EXPECT_EQ(canvas.Depth(0, 7), 0);
}

// In the last depth epoch (bias 15 x 2^27) a polygon at the near plane (depth term 64,
// 2^27 in 11.21) still lands below 2^31 and is drawn.
TEST(CLTScanner, DepthAtTheNearPlaneSurvivesTheLastEpoch) {
  Canvas canvas(16, 16, 32, true, true);
  CLT_Scanner scanner;
  const int32_t last_epoch = int32_t(15u * 0x08000000u);
  canvas.Attach(scanner, last_epoch);
  // Cleared to the previous epochs' nearest value.
  canvas.FillDepth(last_epoch - 1);
  const float at_near[3][3] = {{0.0f, 0.0f, 64.0f}, {16.0f, 0.0f, 64.0f}, {0.0f, 16.0f, 64.0f}};
  const uint32_t indices[3] = {0, 1, 2};
  scanner.DrawFlatPolygon(&at_near[0][0], indices, 3, kInk);
  EXPECT_EQ(canvas.At(1, 1), kInk);
  EXPECT_EQ(canvas.Depth(1, 1), INT32_MAX);
  EXPECT_GT(canvas.Count(kInk, true), 100);
}

TEST(CLTScanner, OutlinesOfAnyShapeEndInsideTheViewport) {
  Canvas canvas(32, 32, 16, true, true, CLT_Surface::kFormat555, 2);
  CLT_Scanner scanner;
  const int32_t viewport[4] = {4, 4, 28, 28};
  canvas.Attach(scanner, viewport);
  std::vector<uint32_t> indices(70);
  for (uint32_t i = 0; i < 70; ++i) indices[i] = i;
  std::vector<float> star(3 * 70);
  for (int i = 0; i < 70; ++i) {
    const double angle = 0.7 * i, radius = i % 2 ? 40.0 : 3.0;
    star[3 * i] = float(16 + radius * std::cos(angle));
    star[3 * i + 1] = float(16 + radius * std::sin(angle));
    star[3 * i + 2] = float(i);
  }
  scanner.DrawFlatPolygon(star.data(), indices.data(), 64, 0x7FFF);  // non-convex: ends
  const float inf = INFINITY, nan = NAN;
  const float wild[][3] = {{nan, 2.0f, 1.0f},   {5.0f, nan, 1.0f}, {inf, -inf, 1.0f},
                           {1e30f, 3.0f, 1.0f}, {-1e30f, 1e30f, nan}, {8.0f, 9.0f, inf}};
  for (int a = 0; a < 6; ++a) {
    for (int b = 0; b < 6; ++b) {
      const float v[3][3] = {{wild[a][0], wild[a][1], wild[a][2]}, {wild[b][0], wild[b][1], wild[b][2]},
                             {20.0f, 20.0f, 1.0f}};
      scanner.DrawFlatPolygon(&v[0][0], indices.data(), 3, 0x7FFF);
    }
  }
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      if (x < 4 || x >= 28 || y < 4 || y >= 28) {
        ASSERT_EQ(canvas.At(x, y), 0u) << x << ", " << y;
      }
    }
  }
  // Beyond the edge table's 64 entries nothing is drawn.
  canvas.Fill(0);
  scanner.DrawFlatPolygon(star.data(), indices.data(), 65, 0x7FFF);
  EXPECT_EQ(canvas.Count(0x7FFF, true), 0);
}

}  // namespace
