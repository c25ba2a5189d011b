#include "core/mesh/umf_compr_reader.h"

#include "core/stream/bit_stream.h"

namespace kor {

namespace {

// The halvings of an index code, six at a time. Halving [lo, lo + s) with bit b moves lo
// by b * (s >> 1) and leaves (s + b) >> 1 values; so after the six bits g of a chunk the
// interval holds (s + g) >> 6 values and lo moved by the sum over the chunk's bits g_i of
// (s + (g mod 2^i)) >> (i + 1). With s = 64 q + r that sum is q * reverse(g) plus the same
// sum for s = r, a table of r and g. Zero bits above the code's last bit move lo by
// nothing, so a short last chunk needs no table of its own. The tables take 4 KB and stay
// in the first-level cache: the row a size uses changes with every record, and a larger
// table would be fetched from memory a line at a time while the record waits for its
// split vertex.
constexpr int kChunkBits = 6;
constexpr uint32_t kChunkMask = (1u << kChunkBits) - 1u;

struct IndexChunkTables {
  uint8_t reversed[1 << kChunkBits];            // by g: its bits backwards
  uint8_t small_offset[1 << (2 * kChunkBits)];  // by r << 6 | g: the move for s = r (< r)
};

constexpr IndexChunkTables MakeIndexChunkTables() {
  IndexChunkTables t{};
  for (uint32_t g = 0; g <= kChunkMask; ++g) {
    uint32_t reversed = 0;
    for (int i = 0; i < kChunkBits; ++i) reversed |= ((g >> i) & 1u) << (kChunkBits - 1 - i);
    t.reversed[g] = uint8_t(reversed);
    for (uint32_t r = 0; r <= kChunkMask; ++r) {
      uint32_t offset = 0;
      for (int i = 0; i < kChunkBits; ++i)
        if ((g >> i) & 1u) offset += (r + (g & ((1u << i) - 1u))) >> (i + 1);
      t.small_offset[(r << kChunkBits) | g] = uint8_t(offset);
    }
  }
  return t;
}

constexpr IndexChunkTables kIndexChunks = MakeIndexChunkTables();

// One chunk: the move of lo for the chunk's bits g from an interval of size values, and
// the size after them.
inline uint32_t ChunkOffset(uint32_t& size, uint32_t g) {
  const uint32_t offset = (size >> kChunkBits) * kIndexChunks.reversed[g] +
                          kIndexChunks.small_offset[((size & kChunkMask) << kChunkBits) | g];
  size = (size + g) >> kChunkBits;
  return offset;
}

// The start of [0, n) after the k halvings of bits (first bit lowest), k <= 30, n < 2^31:
// nothing wraps in 32 bits. Sizes up to 2^18 take at most three chunks.
inline uint32_t HalvedStart(uint32_t n, uint32_t bits, int k) {
  uint32_t size = n;
  uint32_t lo = ChunkOffset(size, bits & kChunkMask);
  if (k > kChunkBits) {
    lo += ChunkOffset(size, (bits >> kChunkBits) & kChunkMask);
    if (k > 2 * kChunkBits) {
      lo += ChunkOffset(size, (bits >> (2 * kChunkBits)) & kChunkMask);
      if (k > 3 * kChunkBits) {
        lo += ChunkOffset(size, (bits >> (3 * kChunkBits)) & kChunkMask);
        if (k > 4 * kChunkBits) lo += ChunkOffset(size, bits >> (4 * kChunkBits));
      }
    }
  }
  return lo;
}

// Near the end of the data: the reads one at a time, so that an underflow comes from the
// same read at the same place. Out of line, so the common path saves no registers.
[[gnu::noinline]] int32_t ReadIndexCodeByReads(BitStream& stream, int32_t n, int k) {
  if (n == 2) return int32_t(stream.ReadBit());
  const uint32_t bits = stream.ReadBits(k);
  uint32_t lo = HalvedStart(uint32_t(n), bits, k);
  if (uint32_t(n) + bits >= (2u << k)) lo += stream.ReadBit();
  return int32_t(lo);
}

}  // namespace

UMFComprReader::~UMFComprReader() = default;

int32_t UMFComprReader::ReadIndexCode(BitStream& stream, int32_t n) {
  if (n <= 1) return 0;
  // k doublings take 2 to at least n: k = ceil(log2 n) - 1, from the bit length of n - 1.
  const int k = 31 - __builtin_clz(uint32_t(n - 1));
  // After the k halvings (n + bits) >> k values remain, one or two; two take one more bit,
  // that is when n + bits >= 2^(k + 1).
  BitBuffer& buffer = stream.Buffer();
  const int64_t cursor = buffer.Cursor();
  if (cursor + k + 1 > buffer.Fill() || !buffer.CanAccessWide(cursor)) return ReadIndexCodeByReads(stream, n, k);
  // The code and the bit after it are at hand: no read can underflow, so one load and one
  // cursor move give what the reads one by one would.
  const uint32_t window = uint32_t(bits_detail::LoadLE64(buffer.Bytes() + (cursor >> 3)) >> (cursor & 7));
  const uint32_t bits = window & ((1u << k) - 1u);
  const uint32_t two_left = (uint32_t(n) + bits) >> (k + 1);
  buffer.SetCursor(cursor + k + int64_t(two_left));
  return int32_t(HalvedStart(uint32_t(n), bits, k) + (two_left & (window >> k)));
}

}  // namespace kor
