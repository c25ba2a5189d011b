// What every span loop shares: the row procedure over two edges, the depth walk along a
// run, the 11.21 interpolation from the reference pixel, pixel stores and the dither.
// Internal to the scanners.
#pragma once

#include <cstdint>
#include <cstring>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/scanners/clt_scanner.h"

namespace clt_scan {

inline int32_t Signed(uint32_t bits) noexcept { return CLT_AsSigned(bits); }

inline void Store16(uint8_t* at, uint32_t pixel) noexcept {
  const uint16_t value = uint16_t(pixel);
  std::memcpy(at, &value, sizeof value);
}
inline void Store32(uint8_t* at, uint32_t pixel) noexcept { std::memcpy(at, &pixel, sizeof pixel); }
inline uint32_t Load16(const uint8_t* at) noexcept {
  uint16_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}
inline uint32_t Load32(const uint8_t* at) noexcept {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// The 4 x 4 ordered dither of the 16 bpp loops, by (row & 3) * 4 + (column & 3).
extern const uint32_t kDither[16];

// Calls run(y, xl, xr) for every row of [first, end) whose pixels xl .. xr - 1 between the
// two edges lie in the viewport, advancing both edges and writing their x back, so that
// the next section continues from them. Returns end.
template <typename Run>
inline int32_t ScanRows(CLT_Scanner* scanner, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end, Run&& run) {
  if (first >= end) return end;
  int32_t left = edge_a, right = edge_b;
  if (scanner->edge_x[edge_b] < scanner->edge_x[edge_a] ||
      (scanner->edge_x[edge_b] == scanner->edge_x[edge_a] && scanner->edge_step[edge_b] < scanner->edge_step[edge_a])) {
    left = edge_b;
    right = edge_a;
  }
  uint32_t x_left = uint32_t(scanner->edge_x[left]);
  uint32_t x_right = uint32_t(scanner->edge_x[right]);
  const uint32_t step_left = uint32_t(scanner->edge_step[left]);
  const uint32_t step_right = uint32_t(scanner->edge_step[right]);
  const int32_t x0 = scanner->viewport[0];
  const int32_t x1 = scanner->viewport[2];
  for (int32_t y = first; y < end; ++y) {
    int32_t xl = Signed(x_left + 512) >> 10;
    int32_t xr = Signed(x_right + 512) >> 10;
    if (xl < x0) xl = x0;
    if (xr > x1) xr = x1;
    if (xl < xr) run(y, xl, xr);
    x_left += step_left;
    x_right += step_right;
  }
  scanner->edge_x[left] = Signed(x_left);
  scanner->edge_x[right] = Signed(x_right);
  return end;
}

// An 11.21 value that is reference + (x - reference x) step_x + (y - reference y) step_y
// at pixel (x, y), in wrapping 32-bit arithmetic: the reference may lie far away, and
// only the value inside the polygon has to be in range.
inline uint32_t At(int32_t reference, int32_t step_x, int32_t step_y, int32_t dx, int32_t dy) noexcept {
  return uint32_t(reference) + uint32_t(dx) * uint32_t(step_x) + uint32_t(dy) * uint32_t(step_y);
}

// The depth along a run: the plane's value held inside [0, 2^27 - 1] before the bias is
// added, so that a pixel centre a little beyond a vertex at the near plane does not wrap
// negative in the last depth epoch.
class DepthWalk {
 public:
  DepthWalk(const CLT_Scanner& scanner, int32_t x, int32_t y) noexcept
      : value_(At(scanner.reference_depth, scanner.depth_step_x, scanner.depth_step_y, x - scanner.reference_x,
                  y - scanner.reference_y)),
        step_(uint32_t(scanner.depth_step_x)),
        bias_(uint32_t(scanner.depth_bias)) {}
  // The biased depth of the current pixel, as tested and stored.
  int32_t Biased() const noexcept {
    int32_t depth = Signed(value_);
    if (depth < 0) depth = 0;
    if (depth > CLT_Scanner::kDepthMax) depth = CLT_Scanner::kDepthMax;
    return Signed(uint32_t(depth) + bias_);
  }
  void Step() noexcept { value_ += step_; }

 private:
  uint32_t value_;
  uint32_t step_;
  uint32_t bias_;
};

// The first byte of screen row y and the first depth entry of that row.
inline uint8_t* PixelRow(const CLT_Scanner& scanner, int32_t y) noexcept { return scanner.surface.Row(y); }
inline int32_t* DepthRow(const CLT_Scanner& scanner, int32_t y) noexcept {
  return scanner.depth_buffer + intptr_t(y) * scanner.surface.width;
}

// Steps and reference values of a linear attribute over a triangle, in the layout the
// set-ups keep: d0 = p0 - p2, d1 = p1 - p2, inverse determinant of (d1, d0).
struct Gradient {
  double d0x = 0.0, d0y = 0.0, d1x = 0.0, d1y = 0.0, inverse = 0.0;
  Gradient() noexcept = default;
  Gradient(const float* p0, const float* p1, const float* p2) noexcept
      : d0x(double(p0[0]) - p2[0]), d0y(double(p0[1]) - p2[1]), d1x(double(p1[0]) - p2[0]), d1y(double(p1[1]) - p2[1]) {
    const double det = d1x * d0y - d1y * d0x;
    inverse = det != 0.0 ? 1.0 / det : 0.0;
  }
  // Steps in x and y of a value that is v0, v1, v2 at the three corners.
  void Steps(double v0, double v1, double v2, double* step_x, double* step_y) const noexcept {
    const double c0 = v0 - v2, c1 = v1 - v2;
    *step_x = (c1 * d0y - c0 * d1y) * inverse;
    *step_y = (c0 * d1x - c1 * d0x) * inverse;
  }
};

// The value at the centre of pixel (0, 0) of a plane through corner p0 with value v0.
inline double AtOrigin(const float* p0, double v0, double step_x, double step_y) noexcept {
  return v0 + (0.5 - double(p0[0])) * step_x + (0.5 - double(p0[1])) * step_y;
}

// The depth steps and the depth at the centre of pixel (0, 0), the reference pixel of
// the triangle set-ups, of the plane through three corners; the steps also into sx, sy.
inline void SetDepthPlane(CLT_Scanner& scanner, const Gradient& gradient, const float* p0, const float* p1,
                          const float* p2, double* sx, double* sy) noexcept {
  gradient.Steps(p0[2], p1[2], p2[2], sx, sy);
  scanner.depth_step_xf = float(*sx);
  scanner.depth_step_yf = float(*sy);
  scanner.depth_step_x = CLT_Fixed21(*sx);
  scanner.depth_step_y = CLT_Fixed21(*sy);
  scanner.reference_x = 0;
  scanner.reference_y = 0;
  scanner.reference_depth = CLT_Fixed21(AtOrigin(p0, p0[2], *sx, *sy));
}

// What every triangle set-up starts from: the edge table, the corners 0, 1, 2, their
// gradient and the depth plane with its steps.
struct TriangleStart {
  CLT_Scanner::EdgeSetup edges;
  const float* p[3] = {nullptr, nullptr, nullptr};
  Gradient gradient;
  double depth_step_x = 0.0, depth_step_y = 0.0;

  // False when the outline draws nothing (then nothing else is set).
  bool Begin(CLT_Scanner& scanner, const float* vertices, const uint32_t* indices, uint32_t count) noexcept {
    edges = scanner.BuildEdges(vertices, indices, count);
    if (!edges.Drawable()) return false;
    for (int k = 0; k < 3; ++k) p[k] = vertices + 3 * size_t(indices[k]);
    gradient = Gradient(p[0], p[1], p[2]);
    SetDepthPlane(scanner, gradient, p[0], p[1], p[2], &depth_step_x, &depth_step_y);
    return true;
  }
};

// The fan (0, 1, 2), (0, 2, 3), ... as triangle(corners) calls.
template <typename Triangle>
inline void ForEachFanTriangle(const uint32_t* indices, uint32_t count, Triangle&& triangle) {
  if (count < 3) return;
  triangle(indices);
  for (uint32_t i = 3; i < count; ++i) {
    const uint32_t corners[3] = {indices[0], indices[i - 1], indices[i]};
    triangle(corners);
  }
}

}  // namespace clt_scan
