#include "core/stream/bit_ops.h"

#include <cstdint>
#include <cstring>
#include <functional>

namespace kor {

namespace {

// Bits to the next byte boundary of position, at most n.
inline int64_t HeadBits(int64_t position, int64_t n) {
  const int64_t head = (8 - (position & 7)) & 7;
  return head < n ? head : n;
}

inline void CopyBitsSmall(const uint8_t* source, int64_t sp, uint8_t* destination, int64_t dp, int64_t n) {
  while (n > 0) {
    const int chunk = n < 32 ? int(n) : 32;
    PutBits(destination, dp, GetBits(source, sp, chunk), chunk);
    sp += chunk;
    dp += chunk;
    n -= chunk;
  }
}

void CopyBitsOneByOne(const uint8_t* source, int64_t sp, uint8_t* destination, int64_t dp, int64_t n, bool forwards) {
  if (forwards) {
    for (int64_t i = 0; i < n; ++i) SetBit(destination, dp + i, (source[(sp + i) >> 3] >> ((sp + i) & 7)) & 1u);
  } else {
    for (int64_t i = n - 1; i >= 0; --i) SetBit(destination, dp + i, (source[(sp + i) >> 3] >> ((sp + i) & 7)) & 1u);
  }
}

}  // namespace

void BitCopy(const uint8_t* source, int64_t sp, uint8_t* destination, int64_t dp, int64_t n) noexcept {
  if (n <= 0) return;
  // Bring the destination to a byte boundary; then whole destination bytes are stored.
  const int64_t head = HeadBits(dp, n);
  if (head) {
    PutBits(destination, dp, GetBits(source, sp, int(head)), int(head));
    sp += head;
    dp += head;
    n -= head;
  }
  uint8_t* out = destination + (dp >> 3);
  if ((sp & 7) == 0) {
    const int64_t bytes = n >> 3;
    std::memcpy(out, source + (sp >> 3), size_t(bytes));
    sp += bytes * 8;
    dp += bytes * 8;
    n -= bytes * 8;
  } else {
    // 56 bits per step from one 8-byte load; the load stays inside the source field
    // because at least 64 of its bits remain from an unaligned start.
    const int shift = int(sp & 7);
    while (n >= 64) {
      const uint64_t v = bits_detail::LoadLE64(source + (sp >> 3)) >> shift;
      for (int i = 0; i < 7; ++i) out[i] = uint8_t(v >> (8 * i));
      out += 7;
      sp += 56;
      dp += 56;
      n -= 56;
    }
  }
  CopyBitsSmall(source, sp, destination, dp, n);
}

void BitMove(const uint8_t* source, int64_t sp, uint8_t* destination, int64_t dp, int64_t n) noexcept {
  if (n <= 0) return;
  const uint8_t* s_first = source + (sp >> 3);
  const uint8_t* s_end = source + ((sp + n + 7) >> 3);
  const uint8_t* d_first = destination + (dp >> 3);
  const uint8_t* d_end = destination + ((dp + n + 7) >> 3);
  std::less<const uint8_t*> before;
  if (!before(s_first, d_end) || !before(d_first, s_end)) {
    BitCopy(source, sp, destination, dp, n);
    return;
  }
  const bool forwards = before(d_first, s_first) || (d_first == s_first && (dp & 7) < (sp & 7));
  if (d_first == s_first && (dp & 7) == (sp & 7)) return;  // the same bits
  if ((sp & 7) != (dp & 7)) {
    CopyBitsOneByOne(source, sp, destination, dp, n, forwards);
    return;
  }
  // Shared alignment: partial head and tail bytes bit by bit, whole bytes by memmove, in the
  // order that reads every source bit before it is overwritten.
  const int64_t head = HeadBits(dp, n);
  const int64_t bytes = (n - head) >> 3;
  const int64_t tail = n - head - bytes * 8;
  if (forwards) {
    CopyBitsOneByOne(source, sp, destination, dp, head, true);
    std::memmove(destination + ((dp + head) >> 3), source + ((sp + head) >> 3), size_t(bytes));
    CopyBitsOneByOne(source, sp + head + bytes * 8, destination, dp + head + bytes * 8, tail, true);
  } else {
    CopyBitsOneByOne(source, sp + head + bytes * 8, destination, dp + head + bytes * 8, tail, false);
    std::memmove(destination + ((dp + head) >> 3), source + ((sp + head) >> 3), size_t(bytes));
    CopyBitsOneByOne(source, sp, destination, dp, head, false);
  }
}

void ZeroBits(uint8_t* buffer, int64_t position, int64_t n) noexcept {
  if (n <= 0) return;
  const int64_t head = HeadBits(position, n);
  if (head) {
    PutBits(buffer, position, 0, int(head));
    position += head;
    n -= head;
  }
  const int64_t bytes = n >> 3;
  std::memset(buffer + (position >> 3), 0, size_t(bytes));
  position += bytes * 8;
  n -= bytes * 8;
  if (n) PutBits(buffer, position, 0, int(n));
}

}  // namespace kor
