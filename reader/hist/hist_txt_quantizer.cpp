/*
 * Converts texture coordinates to and from pairs of small integers on a uniform grid. Read loads
 * the grid and derives the steps that Coord multiplies by; Write stores it without steps or
 * maxima. ReadCoord and WriteCoord move single pairs, each with the grid's own bit widths, so the
 * grid must be set up first.
 */
#include "reader/hist/hist_txt_quantizer.h"

#include <cmath>

#include "core/stream/bit_stream.h"
#include "reader/hist/hist_io_x.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

namespace {

uint32_t QuantizeOne(float v, float lo, float hi, int32_t scale, int32_t bits) noexcept {
  const uint32_t top = bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1;
  // Written as a negated comparison so that NaN also ends here and gives 0.
  if (!(v >= lo)) return 0;
  if (v > hi) return top;
  // With lo 0 and scale 255, 0.5 becomes floor(127.5 + 0.5) = 128.
  const double q = std::floor(double(v - lo) * double(scale) + 0.5);
  if (!(q >= 0)) return 0;
  // Clamped before the cast, since converting a double beyond the uint32_t range is undefined.
  return q > double(top) ? top : uint32_t(q);
}

}  // namespace

void HistTxtQuantizer::Read(BitStream& stream) {
  const float mu = ReadFloat32(stream);
  const float mv = ReadFloat32(stream);
  const uint32_t ub = stream.ReadUInt();
  const uint32_t vb = stream.ReadUInt();
  const uint32_t us = stream.ReadUInt();
  const uint32_t vs = stream.ReadUInt();
  // All six values are in locals until this check, so a refused grid or a stream error changes no
  // field.
  if (ub > 31 || vb > 31) throw HistIOX("bad texture quantizer");
  min_u = mu;
  min_v = mv;
  u_bits = int32_t(ub);
  v_bits = int32_t(vb);
  u_scale = int32_t(us);
  v_scale = int32_t(vs);
  u_step = us ? 1.0f / float(us) : 0.0f;
  v_step = vs ? 1.0f / float(vs) : 0.0f;
}

void HistTxtQuantizer::Write(BitStream& stream) const {
  WriteFloat32(stream, min_u);
  WriteFloat32(stream, min_v);
  stream.WriteUInt(uint32_t(u_bits));
  stream.WriteUInt(uint32_t(v_bits));
  stream.WriteUInt(uint32_t(u_scale));
  stream.WriteUInt(uint32_t(v_scale));
}

FPoint HistTxtQuantizer::Coord(uint32_t i, uint32_t j) const noexcept {
  return FPoint(min_u + float(i) * u_step, min_v + float(j) * v_step);
}

FPoint HistTxtQuantizer::ReadCoord(BitStream& stream) const {
  // A quantizer that was never read has widths -1: take them as 0 rather than pass them on.
  const uint32_t i = stream.ReadBits(u_bits > 0 ? u_bits : 0);
  const uint32_t j = stream.ReadBits(v_bits > 0 ? v_bits : 0);
  return Coord(i, j);
}

void HistTxtQuantizer::Quantize(const FPoint& c, uint32_t out[2]) const noexcept {
  // Read does not fill the maxima; the caller must set them before quantizing.
  out[0] = QuantizeOne(c.x, min_u, max_u, u_scale, u_bits);
  out[1] = QuantizeOne(c.y, min_v, max_v, v_scale, v_bits);
}

void HistTxtQuantizer::WriteCoord(BitStream& stream, const FPoint& c) const {
  uint32_t q[2];
  Quantize(c, q);
  stream.WriteBits(q[0], u_bits > 0 ? u_bits : 0);
  stream.WriteBits(q[1], v_bits > 0 ? v_bits : 0);
}

}  // namespace kor
