/*
 * Checks a table of primes in two independent ways, then the lookup that rounds a request up to
 * one of its entries. The first test compares the table with a literal list, the second proves the
 * entries by trial division, and the third probes the lookup at and beside table values.
 */
#include "core/base/primes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

bool IsPrime(uint64_t n) {
  if (n < 2) return false;
  for (uint64_t d = 2; d * d <= n; ++d) {
    if (n % d == 0) return false;
  }
  return true;
}

TEST(PrimeTable, HoldsTheGoldenPrimes) {
  const uint32_t golden[kor::kPrimeTableSize] = {
      31,       61,       127,       251,       509,       1021,       2039,       4093,       8191,      16381,
      32749,    65521,    131071,    262139,    524287,    1048573,    2097143,    4194301,    8388593,   16777213,
      33554393, 67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647, 4294967291u};
  const uint32_t* table = kor::GetPrimeTable();
  for (int i = 0; i < kor::kPrimeTableSize; ++i) EXPECT_EQ(table[i], golden[i]) << i;
}

// Independent of the golden list: each entry is the largest prime below 2^(i+5).
TEST(PrimeTable, EachEntryIsTheLargestPrimeBelowItsPowerOfTwo) {
  const uint32_t* table = kor::GetPrimeTable();
  for (int i = 0; i < kor::kPrimeTableSize; ++i) {
    // The shift is done in 64 bits because the last index, 27, gives 2^32, which a uint32_t cannot
    // hold. At index 0 the power is 32 and the entry 31.
    uint64_t power = uint64_t(1) << (i + 5);
    EXPECT_TRUE(IsPrime(table[i])) << table[i];
    EXPECT_LT(table[i], power);
    for (uint64_t n = uint64_t(table[i]) + 1; n < power; ++n) EXPECT_FALSE(IsPrime(n)) << n;
  }
}

TEST(PrimeTable, PrimeNotBelowWalksUpFromTheSmallest) {
  struct Case { uint64_t request; uint32_t expected; };
  const Case cases[] = {{0, 31},        {1, 31},         {31, 31},       {32, 61},
                        {63, 127},      {127, 127},      {128, 251},     {1000, 1021},
                        {4294967291u, 4294967291u},      {4294967292u, 4294967291u}, {UINT64_MAX, 4294967291u}};
  // Requests above the last entry get that entry, so the result can be smaller than the request.
  for (const Case& c : cases) EXPECT_EQ(kor::PrimeNotBelow(c.request), c.expected) << c.request;
}

}  // namespace
