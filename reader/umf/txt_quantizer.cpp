/*
 * Lays a two-axis grid over a texture rectangle and converts coordinates to grid integers and
 * back. Quantize clamps through the shared QuantizeAxis, while Coord takes any g as given. Both
 * need Init first.
 */
#include "reader/umf/txt_quantizer.h"

#include "reader/umf/coord_quantizer.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

void TxtQuantizer::Init(const float lo[2], const float hi[2], const int32_t widths[2]) {
  // Both widths are checked before any member is written.
  CheckGridWidth(widths[0]);
  CheckGridWidth(widths[1]);
  for (int a = 0; a < 2; ++a) {
    min[a] = lo[a];
    max[a] = hi[a];
    bits[a] = widths[a];
    maxq[a] = int32_t((uint32_t(1) << widths[a]) - 1u);
    // For width 3 over 0..1, maxq is 7, scale about 7 and step about 1/7.
    scale[a] = FiniteOrZero(float(maxq[a]) / (hi[a] - lo[a] + kFloatTiny));
    // Width 0 would give 1 / tiny, a huge step that only a zero grid coordinate tames.
    step[a] = maxq[a] ? FiniteOrZero(1.0f / (scale[a] + kFloatTiny)) : 0.0f;
  }
  valid = true;
}

void TxtQuantizer::Quantize(const FPoint& c, int32_t out[2]) const noexcept {
  out[0] = QuantizeAxis(c.x, min[0], scale[0], maxq[0]);
  out[1] = QuantizeAxis(c.y, min[1], scale[1], maxq[1]);
}

FPoint TxtQuantizer::Coord(const int32_t g[2]) const noexcept {
  return FPoint(float(g[0]) * step[0] + min[0], float(g[1]) * step[1] + min[1]);
}

}  // namespace kor
