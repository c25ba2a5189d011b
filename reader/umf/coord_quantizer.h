// The per-axis grid on which UMF vertex positions are stored.
#pragma once

#include <cstdint>

#include "core/math/fvector.h"

namespace kor {

// A grid of 2^bits - 1 steps per axis inside a box. Positions are grid coordinate x step +
// min, in float arithmetic that the writer (Snap) and the reader (Position) share, so a
// snapped position reads back bit for bit. A plain value; any thread.
struct CoordQuantizer {
  FVector min;
  FVector max;
  int32_t bits[3] = {0, 0, 0};
  int32_t maxq[3] = {0, 0, 0};
  float scale[3] = {0, 0, 0};  // grid units per unit of length
  float step[3] = {0, 0, 0};   // length of one grid unit
  bool valid = false;

  // Derives maxq, scale and step. A width of 0 gives a one-point axis (step 0), and a
  // box read from a stream may hold any floats: a step or scale that comes out infinite
  // or NaN is taken as 0, so positions stay finite wherever min is. Widths outside 0..31
  // throw ErrorX("UMF Reader", "File is corrupt") and leave the grid unchanged.
  void Init(const FVector& lo, const FVector& hi, const int32_t widths[3]);
  // floor((v - min) x scale + 0.5) clamped to [0, maxq] per axis (NaN gives 0).
  void Quantize(const FVector& p, int32_t out[3]) const noexcept;
  // The grid point nearest p.
  FVector Snap(const FVector& p) const noexcept;
  // The position of grid coordinate g. Inline: the reader takes one for every vertex.
  FVector Position(const int32_t g[3]) const noexcept {
    return FVector(float(g[0]) * step[0] + min.x, float(g[1]) * step[1] + min.y, float(g[2]) * step[2] + min.z);
  }
};

// One axis of a grid, shared with the texture-coordinate grids: floor((v - lo) x scale +
// 0.5) clamped to [0, maxq], NaN giving 0.
int32_t QuantizeAxis(float v, float lo, float scale, int32_t maxq) noexcept;
// x when it is finite, else 0.
float FiniteOrZero(float x) noexcept;

}  // namespace kor
