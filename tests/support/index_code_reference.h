// The index code read the plain way, one halving per bit from the top of [0, n) down: the
// reference the faster reader is checked and timed against.
#pragma once

#include <cstdint>

#include "core/stream/bit_stream.h"

namespace kor {
namespace test {

// What UMFComprReader::ReadIndexCode reads, through the same reads in the same order.
int32_t ReadIndexCodeByHalvings(BitStream& stream, int32_t n);

}  // namespace test
}  // namespace kor
