/*
 * Turns floats into integer grid coordinates, axis by axis. Init comes first, since it derives the
 * scale Quantize multiplies by and the step Position uses. Snap chains both, so points outside the
 * box are clamped too.
 */
#include "reader/umf/coord_quantizer.h"

#include <cmath>

#include "reader/umf/umf_plug_fields.h"

namespace kor {

float FiniteOrZero(float x) noexcept { return std::isfinite(x) ? x : 0.0f; }

int32_t QuantizeAxis(float v, float lo, float scale, int32_t maxq) noexcept {
  // With lo 0 and scale 7, v 0.5 gives floor(3.5 + 0.5) = 4.
  const double q = std::floor(double((v - lo) * scale) + 0.5);
  // The negated test also catches NaN, which must not reach the integer cast.
  if (!(q >= 0)) return 0;
  if (q > double(maxq)) return maxq;
  return int32_t(q);
}

void CoordQuantizer::Init(const FVector& lo, const FVector& hi, const int32_t widths[3]) {
  for (int a = 0; a < 3; ++a) CheckGridWidth(widths[a]);
  min = lo;
  max = hi;
  const float lows[3] = {lo.x, lo.y, lo.z};
  const float highs[3] = {hi.x, hi.y, hi.z};
  for (int a = 0; a < 3; ++a) {
    bits[a] = widths[a];
    // The unsigned shift keeps width 31 in range: 2^31 - 1 still fits int32_t.
    maxq[a] = int32_t((uint32_t(1) << widths[a]) - 1u);
    const float extent = highs[a] - lows[a];
    scale[a] = FiniteOrZero(float(maxq[a]) / (extent + kFloatTiny));
    // A one-point axis has no step; dividing by maxq 0 would give infinity or NaN.
    step[a] = maxq[a] ? FiniteOrZero(extent / float(maxq[a])) : 0.0f;
  }
  valid = true;
}

void CoordQuantizer::Quantize(const FVector& p, int32_t out[3]) const noexcept {
  out[0] = QuantizeAxis(p.x, min.x, scale[0], maxq[0]);
  out[1] = QuantizeAxis(p.y, min.y, scale[1], maxq[1]);
  out[2] = QuantizeAxis(p.z, min.z, scale[2], maxq[2]);
}

FVector CoordQuantizer::Snap(const FVector& p) const noexcept {
  int32_t g[3];
  Quantize(p, g);
  return Position(g);
}

}  // namespace kor
