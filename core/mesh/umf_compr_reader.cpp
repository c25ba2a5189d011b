#include "core/mesh/umf_compr_reader.h"

#include "core/stream/bit_stream.h"

namespace kor {

UMFComprReader::~UMFComprReader() = default;

int32_t UMFComprReader::ReadIndexCode(BitStream& stream, int32_t n) {
  if (n <= 2) return n == 2 ? int32_t(stream.ReadBit()) : 0;
  int k = 0;
  for (int64_t reach = 2; reach < n; reach *= 2) ++k;
  uint32_t bits = stream.ReadBits(k);
  int32_t lo = 0;
  int32_t hi = n;
  for (int i = 0; i < k; ++i) {
    int32_t mid = int32_t((int64_t(lo) + hi) >> 1);
    if ((bits >> i) & 1u) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (hi > lo + 1) lo += int32_t(stream.ReadBit());
  return lo;
}

}  // namespace kor
