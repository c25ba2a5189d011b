/*
 * Moves floats, small unsigned integers, grid widths and bounded indices in and out of a bit
 * stream. Each writer asks the stream for room before its first bit, and those that refuse a value
 * throw before that, so nothing is half written. Width-prefixed values leave out their top bit,
 * which the reader puts back.
 */
#include "reader/umf/umf_plug_fields.h"

#include <cstring>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

float ReadFloat32(BitStream& stream) {
  const uint32_t bits = stream.ReadBits(32);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

void WriteFloat32(BitStream& stream, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  stream.EnsureRoom(32);
  stream.WriteBits(bits, 32);
}

uint32_t ReadWidth4UInt(BitStream& stream) {
  const int w = int(stream.ReadBits(4));
  if (w == 0) return 0;
  return stream.ReadBits(w - 1) | (uint32_t(1) << (w - 1));
}

void WriteWidth4UInt(BitStream& stream, uint32_t value) {
  // The limit keeps the width at 15 or less, the most its 4 bits can hold. The value 5 is written
  // as width 3, then the low bits 01.
  if (value >= (uint32_t(1) << 15)) throw ErrorX("UMFOPlug", "value too large", false);
  const int w = BitLength(value);
  stream.EnsureRoom(4 + (w ? w - 1 : 0));
  stream.WriteBits(uint32_t(w), 4);
  if (w > 1) stream.WriteBits(value & ((uint32_t(1) << (w - 1)) - 1), w - 1);
}

int32_t ReadGridWidth(BitStream& stream) { return CheckGridWidth(int32_t(stream.ReadBits(5))); }

int32_t CheckGridWidth(int32_t bits) {
  if (bits < 0 || bits > 31) ThrowUMFCorrupt();
  return bits;
}

}  // namespace kor

namespace kor {

void WriteBisectionIndex(BitStream& stream, int32_t value, int32_t n) {
  if (n <= 1) {
    if (value != 0) throw ErrorX("UMFOPlug", "index out of range", false);
    return;
  }
  if (value < 0 || value >= n) throw ErrorX("UMFOPlug", "index out of range", false);
  int k = 0;
  // 64-bit, because doubling past 2^30 would overflow 32 bits. For n = 5, k is 2: value 0 takes
  // two bits, value 3 narrows to [3, 5) and takes a third.
  for (int64_t reach = 2; reach < n; reach *= 2) ++k;
  int32_t lo = 0;
  int32_t hi = n;
  uint32_t bits = 0;
  for (int i = 0; i < k; ++i) {
    const int32_t mid = int32_t((int64_t(lo) + hi) >> 1);
    if (value >= mid) {
      bits |= uint32_t(1) << i;
      lo = mid;
    } else {
      hi = mid;
    }
  }
  stream.EnsureRoom(k + 1);
  if (k) stream.WriteBits(bits, k);
  if (hi > lo + 1) stream.WriteBit(uint32_t(value - lo));
}

}  // namespace kor
