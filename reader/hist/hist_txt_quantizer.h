// The grid on which history blocks store texture coordinates.
#pragma once

#include <cfloat>
#include <cstdint>

#include "core/math/fvector.h"

namespace kor {

class BitStream;

// (i, j) stands for (min u + i / u scale, min v + j / v scale) in single precision. The
// stream form is min u, min v (32-bit floats), then u bits, v bits, u scale, v scale
// (universal integers). A plain value; any thread.
struct HistTxtQuantizer {
  float min_u = FLT_MAX, min_v = FLT_MAX;
  float max_u = -FLT_MAX, max_v = -FLT_MAX;  // only the writing side uses them
  int32_t u_bits = -1, v_bits = -1;
  int32_t u_scale = -1, v_scale = -1;
  float u_step = 0, v_step = 0;

  // Reads the stream form. A width above 31 throws HistIOX("bad texture quantizer") and
  // leaves the grid as it was; a scale of 0 gives a step of 0 (every value at the
  // minimum) instead of a division by zero. Stream errors pass through.
  void Read(BitStream& stream);
  void Write(BitStream& stream) const;
  // Reads one quantised pair (u bits, then v bits) and returns its coordinate.
  FPoint ReadCoord(BitStream& stream) const;
  // floor((c - min) x scale + 0.5) inside [min, max], 0 below, 2^bits - 1 above.
  void Quantize(const FPoint& c, uint32_t out[2]) const noexcept;
  void WriteCoord(BitStream& stream, const FPoint& c) const;
  // The coordinate of a pair.
  FPoint Coord(uint32_t i, uint32_t j) const noexcept;
  // The bits one pair takes.
  int32_t PairBits() const noexcept { return u_bits + v_bits; }
};

}  // namespace kor
