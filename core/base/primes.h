// The table of primes that sizes every hash table of the engine.
#pragma once

#include <cstdint>

namespace kor {

// Number of entries in the prime table.
constexpr int kPrimeTableSize = 28;

// The largest prime below each power of two from 2^5 to 2^32, ascending (31 ... 4294967291).
// The table is static and lives as long as the process; any thread may read it.
const uint32_t* GetPrimeTable() noexcept;

// The smallest table prime not below n (31 for anything up to 31); n above the largest
// entry gets the largest entry.
uint32_t PrimeNotBelow(uint64_t n) noexcept;

}  // namespace kor
