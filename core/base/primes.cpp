/*
 * Keeps the ascending prime table and picks from it by a linear scan.
 */
#include "core/base/primes.h"

namespace kor {

namespace {

const uint32_t kPrimes[kPrimeTableSize] = {
    31u,        61u,        127u,       251u,       509u,        1021u,       2039u,
    4093u,      8191u,      16381u,     32749u,     65521u,      131071u,     262139u,
    524287u,    1048573u,   2097143u,   4194301u,   8388593u,    16777213u,   33554393u,
    67108859u,  134217689u, 268435399u, 536870909u, 1073741789u, 2147483647u, 4294967291u,
};

}  // namespace

const uint32_t* GetPrimeTable() noexcept { return kPrimes; }

uint32_t PrimeNotBelow(uint64_t n) noexcept {
  for (uint32_t p : kPrimes) {
    // Ascending order makes the first hit the smallest: n = 100 passes 31 and 61 and returns 127.
    if (p >= n) return p;
  }
  return kPrimes[kPrimeTableSize - 1];
}

}  // namespace kor
