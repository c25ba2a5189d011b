// Float to fixed point as the rasterizer makes it everywhere: add 1.5 x 2^k to the
// double and keep the low 32 bits of the sum's mantissa.
#pragma once

#include <cstdint>
#include <cstring>

// The sum lies in [2^k, 2^(k+1)), where one unit of the mantissa's last place is
// 2^(k-52): the addition itself rounds value x 2^(52-k) to the nearest integer (ties to
// even, the processor's rounding), and the low 32 bits are that integer modulo 2^32.
// So a value beyond the 32-bit range wraps instead of being undefined, and a NaN or an
// infinity gives some defined bit pattern. Exact for |value| < 2^(k-1); larger values
// leave the binade and give meaningless (still defined) bits. Any thread.
template <int K>
inline uint32_t CLT_FixedBits(double value) noexcept {
  static_assert(K >= 20 && K <= 52, "the sum must keep at least the low 32 bits");
  constexpr double kMagic = 1.5 * double(uint64_t(1) << K);
  const double sum = value + kMagic;
  uint64_t bits;
  std::memcpy(&bits, &sum, sizeof bits);
  return uint32_t(bits);
}

// The two's-complement reading of 32 bits, without an implementation-defined conversion.
inline int32_t CLT_AsSigned(uint32_t bits) noexcept {
  return bits < 0x80000000u ? int32_t(bits) : -int32_t(~bits) - 1;
}

// Nearest integer (ties to even), modulo 2^32: rows of edge ends, pixel columns.
inline int32_t CLT_RoundToInt(double value) noexcept { return CLT_AsSigned(CLT_FixedBits<52>(value)); }
// 16.16: screen coordinates, colour channels in 1/65536.
inline int32_t CLT_Fixed16(double value) noexcept { return CLT_AsSigned(CLT_FixedBits<36>(value)); }
// 11.21: depth, interpolated channels and texture coordinates.
inline int32_t CLT_Fixed21(double value) noexcept { return CLT_AsSigned(CLT_FixedBits<31>(value)); }
// 22.10: edge x positions and steps.
inline int32_t CLT_Fixed10(double value) noexcept { return CLT_AsSigned(CLT_FixedBits<42>(value)); }

// floor(c x 256) of a colour channel as a byte: the 16.16 value shifted right by 8,
// with what falls outside 0..255 taken as 255 when non-negative and 0 when negative.
inline uint32_t CLT_ChannelByte(double channel) noexcept {
  const int32_t fixed = CLT_Fixed16(channel);
  if (fixed < 0) return 0;
  const int32_t byte = fixed >> 8;
  return byte > 255 ? 255u : uint32_t(byte);
}

// floor(255 x c) of a colour channel, the product rounded to 1/65536 first, clamped to
// 0..255: the quantisation of the colour ramps and of the vertex colour keys.
inline uint32_t CLT_QuantiseChannel(float channel) noexcept {
  const int32_t fixed = CLT_Fixed16(255.0 * double(channel));
  if (fixed < 0) return 0;
  const int32_t byte = fixed >> 16;
  return byte > 255 ? 255u : uint32_t(byte);
}
