// Bit-level access to byte arrays, in the one bit order every stream format uses: bit i of
// an array is bit (i mod 8) of byte (i div 8), bit 0 the least significant, and an n-bit
// field at position p has its bit k at position p + k (little-endian fields).
#pragma once

#include <cstdint>
#include <cstring>

namespace kor {

namespace bits_detail {

inline uint64_t LoadLE64(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  return v;
}

inline void StoreLE64(uint8_t* p, uint64_t v) noexcept {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  v = __builtin_bswap64(v);
#endif
  std::memcpy(p, &v, 8);
}

// For each universal-integer width w: the leading one (1 << (w - 1)) in the high half and
// the mask of the w - 1 bits below it in the low half; 0 for w = 0.
struct UIntFormTable {
  uint64_t form[32];
  constexpr UIntFormTable() : form() {
    for (int w = 1; w < 32; ++w) form[w] = (uint64_t(1) << (w - 1) << 32) | ((uint64_t(1) << (w - 1)) - 1);
  }
  constexpr uint64_t operator[](uint64_t w) const { return form[w]; }
};
inline constexpr UIntFormTable kUIntForms{};

// Mask of the n low bits, 0 <= n <= 64.
inline uint64_t LowMask(int n) noexcept { return n >= 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1; }

}  // namespace bits_detail

// Reads the n-bit field (0 <= n <= 32) at position. Touches only the bytes that hold the
// field, so it is safe at the very end of an exact-size buffer. Any thread; no checks.
inline uint32_t GetBits(const uint8_t* buffer, int64_t position, int n) noexcept {
  const uint8_t* p = buffer + (position >> 3);
  const int shift = int(position & 7);
  const int bytes = (shift + n + 7) >> 3;
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint64_t(p[i]) << (8 * i);
  return uint32_t((v >> shift) & bits_detail::LowMask(n));
}
inline uint32_t GetBits32(const uint8_t* buffer, int64_t position) noexcept { return GetBits(buffer, position, 32); }
inline uint32_t GetBits8(const uint8_t* buffer, int64_t position) noexcept { return GetBits(buffer, position, 8); }
inline uint32_t GetBits5(const uint8_t* buffer, int64_t position) noexcept { return GetBits(buffer, position, 5); }
inline uint32_t GetBits4(const uint8_t* buffer, int64_t position) noexcept { return GetBits(buffer, position, 4); }

// Writes the n low bits of value (0 <= n <= 32) at position and keeps every neighbouring
// bit. Touches only the bytes that hold the field.
inline void PutBits(uint8_t* buffer, int64_t position, uint32_t value, int n) noexcept {
  uint8_t* p = buffer + (position >> 3);
  const int shift = int(position & 7);
  const int bytes = (shift + n + 7) >> 3;
  const uint64_t mask = bits_detail::LowMask(n) << shift;
  const uint64_t bits = (uint64_t(value) << shift) & mask;
  for (int i = 0; i < bytes; ++i) {
    const uint8_t m = uint8_t(mask >> (8 * i));
    p[i] = uint8_t((p[i] & ~m) | uint8_t(bits >> (8 * i)));
  }
}
inline void PutBits32(uint8_t* buffer, int64_t position, uint32_t value) noexcept { PutBits(buffer, position, value, 32); }
inline void SetBit(uint8_t* buffer, int64_t position, uint32_t bit) noexcept {
  uint8_t& b = buffer[position >> 3];
  const uint8_t m = uint8_t(1u << (position & 7));
  b = bit ? uint8_t(b | m) : uint8_t(b & ~m);
}

// Fast forms for buffers that guarantee 8 accessible bytes from byte position / 8 on (the
// streams pad their own storage for this). One load, shift and mask; n <= 56.
inline uint64_t GetBitsWide(const uint8_t* buffer, int64_t position, int n) noexcept {
  return (bits_detail::LoadLE64(buffer + (position >> 3)) >> (position & 7)) & bits_detail::LowMask(n);
}
inline void PutBitsWide(uint8_t* buffer, int64_t position, uint64_t value, int n) noexcept {
  uint8_t* p = buffer + (position >> 3);
  const int shift = int(position & 7);
  const uint64_t mask = bits_detail::LowMask(n) << shift;
  bits_detail::StoreLE64(p, (bits_detail::LoadLE64(p) & ~mask) | ((value << shift) & mask));
}

// Copies n bits between any alignments and keeps the destination's neighbouring bits. The
// areas must not overlap. Whole bytes are moved with memcpy when both sides share an
// alignment. A negative n copies nothing.
void BitCopy(const uint8_t* source, int64_t source_position, uint8_t* destination,
             int64_t destination_position, int64_t n) noexcept;

// As BitCopy, but the areas may overlap (the copy runs forwards when the destination lies
// before the source, else backwards).
void BitMove(const uint8_t* source, int64_t source_position, uint8_t* destination,
             int64_t destination_position, int64_t n) noexcept;

// Sets n bits at position to zero, keeping the neighbouring bits.
void ZeroBits(uint8_t* buffer, int64_t position, int64_t n) noexcept;

// Number of significant bits: 0 for 0, 1 for 1, 2 for 2 and 3, 3 for 4 to 7, ...
inline int BitLength(uint32_t v) noexcept { return v ? 32 - __builtin_clz(v) : 0; }

}  // namespace kor
