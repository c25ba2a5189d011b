#include "core/mesh/umf_compr_reader.h"

#include "core/stream/bit_stream.h"

namespace kor {

UMFComprReader::~UMFComprReader() = default;

int32_t UMFComprReader::ReadIndexCode(BitStream& stream, int32_t n) {
  if (n <= 2) return n == 2 ? int32_t(stream.ReadBit()) : 0;
  // k doublings take 2 to at least n: k = ceil(log2 n) - 1, from the bit length of n - 1.
  const int k = 31 - __builtin_clz(uint32_t(n - 1));
  uint32_t bits = stream.ReadBits(k);
  uint32_t lo = 0;
  uint32_t hi = uint32_t(n);
  // n < 2^31, so lo + hi never wraps in 32 bits; the halving has no branch on the data.
  for (int i = 0; i < k; ++i, bits >>= 1) {
    const uint32_t mid = (lo + hi) >> 1;
    const uint32_t bit = bits & 1u;
    lo = bit ? mid : lo;
    hi = bit ? hi : mid;
  }
  if (hi > lo + 1) lo += stream.ReadBit();
  return int32_t(lo);
}
}  // namespace kor
