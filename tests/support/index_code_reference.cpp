/*
 * Decodes an index by narrowing [0, n) one bit at a time, lowest bit first.
 */
#include "tests/support/index_code_reference.h"

namespace kor {
namespace test {

int32_t ReadIndexCodeByHalvings(BitStream& stream, int32_t n) {
  if (n <= 2) return n == 2 ? int32_t(stream.ReadBit()) : 0;
  const int k = 31 - __builtin_clz(uint32_t(n - 1));
  uint32_t bits = stream.ReadBits(k);
  uint32_t lo = 0;
  uint32_t hi = uint32_t(n);
  for (int i = 0; i < k; ++i, bits >>= 1) {
    const uint32_t mid = (lo + hi) >> 1;
    const uint32_t bit = bits & 1u;
    lo = bit ? mid : lo;
    hi = bit ? hi : mid;
  }
  // With n = 5, bits 1 and 1 leave [3, 5), so another bit decides.
  if (hi > lo + 1) lo += stream.ReadBit();
  return int32_t(lo);
}

}  // namespace test
}  // namespace kor
