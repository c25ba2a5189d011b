// The grid on which UMF texture coordinates are stored.
#pragma once

#include <cstdint>

#include "core/math/fvector.h"

namespace kor {

// A grid of 2^bits - 1 steps per axis inside a rectangle of texture space; one grid unit
// is 1 / scale. Coordinates are grid coordinate x step + min, the same float arithmetic
// on both sides. A plain value; any thread.
struct TxtQuantizer {
  float min[2] = {0, 0};
  float max[2] = {0, 0};
  int32_t bits[2] = {0, 0};
  int32_t maxq[2] = {0, 0};
  float scale[2] = {0, 0};
  float step[2] = {0, 0};
  bool valid = false;

  // Derives maxq, scale and step. Width 0 gives a one-point axis (scale and step 0);
  // a scale or step that comes out infinite or NaN (any floats may be read) is taken as
  // 0. Widths outside 0..31 throw ErrorX("UMF Reader", "File is corrupt"), grid unchanged.
  void Init(const float lo[2], const float hi[2], const int32_t widths[2]);
  // floor((c - min) x scale + 0.5) clamped to [0, maxq] per axis.
  void Quantize(const FPoint& c, int32_t out[2]) const noexcept;
  // The coordinate of grid point g.
  FPoint Coord(const int32_t g[2]) const noexcept;
};

}  // namespace kor
