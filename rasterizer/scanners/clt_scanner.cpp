// The scanner base: edge table, section walk, depth slopes and the flat span loops.
#include "rasterizer/scanners/clt_scanner.h"

#include <climits>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/scanners/clt_scan_rows.h"

namespace clt_scan {

// A 4 x 4 threshold matrix, read as entry 4 * (y & 3) + (x & 3). Every entry is below 0x10000, one
// step of a 5-bit channel in 11.21, so adding one before the >> 16 lifts a level by one at most. A
// value of 0x38000, level 3.5, becomes 4 at the eight entries of 0x8000 or more and stays 3 at the
// other eight.
const uint32_t kDither[16] = {
    0x0800, 0xB800, 0x6800, 0xD800,  //
    0x9800, 0x2800, 0xF800, 0x5200,  //
    0xC800, 0x7800, 0xA800, 0x1800,  //
    0x5800, 0xE800, 0x3800, 0x8800,
};

}  // namespace clt_scan

namespace {

using namespace clt_scan;

// One colour, with or without the depth test. The 16 bpp fill without depth stores two
// pixels per 32-bit word, the odd pixel at either end alone.
template <int kBpp, bool kDepth>
int32_t FlatLoop(CLT_Scanner* scanner, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  // At 16 bpp the upper half must be cleared, or it would be ORed into the second pixel of the
  // pair below: 0x12345678 becomes 0x5678 and the pair 0x56785678.
  const uint32_t colour = kBpp == 16 ? scanner->flat_colour & 0xFFFF : scanner->flat_colour;
  return ScanRows(scanner, edge_a, edge_b, first, end, [&](int32_t y, int32_t xl, int32_t xr) {
    uint8_t* row = PixelRow(*scanner, y);
    if constexpr (kDepth) {
      int32_t* depth = DepthRow(*scanner, y);
      DepthWalk z(*scanner, xl, y);
      // The depth steps for every pixel, whether or not the one before passed the test; otherwise
      // it would fall behind x.
      for (int32_t x = xl; x < xr; ++x, z.Step()) {
        const int32_t d = z.Biased();
        if (depth[x] < d) {
          depth[x] = d;
          if (kBpp == 32) {
            Store32(row + 4 * x, colour);
          } else {
            Store16(row + 2 * x, colour);
          }
        }
      }
    } else if constexpr (kBpp == 32) {
      for (int32_t x = xl; x < xr; ++x) Store32(row + 4 * x, colour);
    } else {
      int32_t x = xl;
      // An odd first column is written alone so that the pairs start at an even one. This happens
      // before xr is looked at, so the run must hold at least one pixel. For columns 3 to 6, pixel
      // 3 goes alone, 4 and 5 as a pair, and 6 alone.
      if (x & 1) Store16(row + 2 * x++, colour);
      const uint32_t pair = colour << 16 | colour;
      for (; x + 1 < xr; x += 2) Store32(row + 2 * x, pair);
      if (x < xr) Store16(row + 2 * x, colour);
    }
  });
}

}  // namespace

// The four table arrays have no initialisers in the class, unlike the other fields, so they are
// cleared here.
CLT_Scanner::CLT_Scanner() noexcept {
  for (int k = 0; k < kMaxEdges; ++k) {
    edge_x[k] = edge_step[k] = edge_first[k] = edge_end[k] = 0;
  }
}

bool CLT_Scanner::SurfaceDrawable() const noexcept {
  return surface.bits != nullptr && surface.width > 0 && surface.height > 0 &&
         (surface.bits_per_pixel == 16 || surface.bits_per_pixel == 32);
}

// A null loop is how the scanner remembers that it cannot draw; the drawing calls test it instead
// of the surface. The choice is fixed here, so a change of pixel size, or of depth buffer to or
// from null, needs a new selection before the next polygon.
void CLT_Scanner::SelectSpanLoop() {
  format16 = &CLT_GetPixelFormat16();
  if (!SurfaceDrawable()) {
    span_loop = nullptr;
  } else if (surface.bits_per_pixel == 32) {
    span_loop = depth_buffer ? FlatLoop<32, true> : FlatLoop<32, false>;
  } else {
    span_loop = depth_buffer ? FlatLoop<16, true> : FlatLoop<16, false>;
  }
}

// Solves the plane from the two sides that leave a. With a = (0, 0, 0), b = (0, 10, 5) and c =
// (10, 0, 2), det is 100, step_x is 20 / 100 = 0.2 and step_y is 50 / 100 = 0.5.
void CLT_Scanner::SetupDepthSlopes(const float* a, const float* b, const float* c) noexcept {
  const double d1x = double(b[0]) - a[0], d1y = double(b[1]) - a[1], d1z = double(b[2]) - a[2];
  const double d2x = double(c[0]) - a[0], d2y = double(c[1]) - a[1], d2z = double(c[2]) - a[2];
  const double det = d2x * d1y - d2y * d1x;
  const double inverse = det != 0.0 ? 1.0 / det : 0.0;
  const double step_x = (d2z * d1y - d2y * d1z) * inverse;
  const double step_y = (d2x * d1z - d2z * d1x) * inverse;
  depth_step_xf = float(step_x);
  depth_step_yf = float(step_y);
  depth_step_x = CLT_Fixed21(step_x);
  depth_step_y = CLT_Fixed21(step_y);
}

// Goes once round the closed outline and keeps the sides that cover at least one viewport row.
// Each side adds one entry at most, so the limit on count also keeps the table within bounds.
CLT_Scanner::EdgeSetup CLT_Scanner::BuildEdges(const float* vertices, const uint32_t* indices,
                                               uint32_t count) noexcept {
  EdgeSetup setup;
  if (count < 3 || count > uint32_t(kMaxEdges)) return setup;
  const int32_t y0 = viewport[1], y1 = viewport[3];
  const float x0 = float(viewport[0]), x1 = float(viewport[2]);
  int32_t min_top = INT32_MAX, max_bottom = INT32_MIN;
  const float* previous = vertices + 3 * size_t(indices[0]);
  setup.all_left = previous[0] < x0;
  setup.all_right = previous[0] > x1;
  setup.min_x = setup.max_x = previous[0];
  // Each vertex is rounded once and its row serves both sides that meet there, so one side ends
  // exactly where the next begins, with no row missed or drawn twice.
  const int32_t row_first = CLT_RoundToInt(previous[1]);
  int32_t row_previous = row_first;
  for (uint32_t i = 1; i <= count; ++i) {
    const float* current = vertices + 3 * size_t(indices[i == count ? 0 : i]);
    setup.all_left = setup.all_left && current[0] < x0;
    setup.all_right = setup.all_right && current[0] > x1;
    if (current[0] < setup.min_x) setup.min_x = current[0];
    if (current[0] > setup.max_x) setup.max_x = current[0];
    const int32_t row_current = i == count ? row_first : CLT_RoundToInt(current[1]);
    const float* upper;
    int32_t top, end;
    if (previous[1] < current[1]) {
      upper = previous;
      top = row_previous > y0 ? row_previous : y0;
      end = row_current < y1 ? row_current : y1;
    } else {
      upper = current;
      top = row_current > y0 ? row_current : y0;
      end = row_previous < y1 ? row_previous : y1;
    }
    // Drops level sides and those outside the viewport rows. Two equal y values round to the same
    // row, so they never reach the division below.
    if (top < end) {
      const int32_t k = setup.edge_count++;
      const float slope = (current[0] - previous[0]) / (current[1] - previous[1]);
      // x is taken at the centre of the first row drawn, after clipping. From (10, 2.3) to (19,
      // 6.8) the slope is 2: starting at row 2, x is 10 + 0.2 * 2 = 10.4; with the viewport
      // starting at row 4 it is 10 + 2.2 * 2 = 14.4.
      const double x = double(upper[0]) + ((double(top) + 0.5) - double(upper[1])) * double(slope);
      edge_x[k] = CLT_Fixed10(x);
      edge_step[k] = CLT_Fixed10(slope);
      edge_first[k] = top;
      edge_end[k] = end;
      if (top < min_top) {
        min_top = top;
        setup.top_edge = k;
      }
      if (end > max_bottom) {
        max_bottom = end;
        setup.bottom_edge = k;
      }
      if (k == 0) setup.first_upper = upper;
    }
    previous = current;
    row_previous = row_current;
  }
  // With no edge kept these are still INT32_MAX and INT32_MIN, so test Drawable() before using
  // them.
  setup.top_row = min_top;
  setup.bottom_row = max_bottom;
  return setup;
}

void CLT_Scanner::DrawFlatPolygon(const float* vertices, const uint32_t* indices, uint32_t count, uint32_t colour) {
  flat_colour = colour;
  // The count is tested here as well as in BuildEdges because three indices are read first.
  if (!span_loop || count < 3 || count > uint32_t(kMaxEdges)) return;
  const float* a = vertices + 3 * size_t(indices[0]);
  const float* b = vertices + 3 * size_t(indices[1]);
  const float* c = vertices + 3 * size_t(indices[2]);
  // Only the first three vertices define the depth plane; the others are taken to lie on it.
  SetupDepthSlopes(a, b, c);
  const EdgeSetup setup = BuildEdges(vertices, indices, count);
  if (!setup.Drawable()) return;
  const float* upper = setup.first_upper;
  reference_x = CLT_Fixed16(upper[0]) >> 16;
  reference_y = edge_first[0];
  // Moves the depth from the vertex to the centre of the reference pixel. With the upper end at
  // (10.4, 2.3), depth 5 and steps 0.2 and 0.5, the pixel is (10, 2) and its depth 5 + 0.1 * 0.2 +
  // 0.2 * 0.5 = 5.12.
  reference_depth = CLT_Fixed21(double(upper[2]) + ((double(reference_x) + 0.5) - double(upper[0])) * depth_step_xf +
                                ((double(reference_y) + 0.5) - double(upper[1])) * depth_step_yf);
  const CLT_SpanLoop loop = span_loop;
  if (setup.edge_count == 2) {
    loop(this, 0, 1, setup.top_row, setup.bottom_row);
    return;
  }
  WalkSections(setup.top_row, setup.bottom_row, setup.top_edge, setup.edge_count, false,
               [&](int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
                 return loop(this, edge_a, edge_b, first, end);
               });
}

int32_t CLT_Scanner::ScanSection(int32_t, int32_t, int32_t, int32_t end_row) { return end_row; }

// Each section goes through the virtual ScanSection, so a derived scanner changes the drawing
// without repeating the walk. Being unrolled, three edges always give two sections and four give
// three, with no test against bottom_row.
void CLT_Scanner::WalkEdges(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t /*bottom_edge*/,
                            int32_t edge_count) {
  if (edge_count > kMaxEdges) return;
  WalkSections(top_row, bottom_row, top_edge, edge_count, true,
               [&](int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
                 return ScanSection(edge_a, edge_b, first, end);
               });
}
