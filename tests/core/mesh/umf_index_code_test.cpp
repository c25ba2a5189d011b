// The index code's reader against the plain halving loop it replaces: same value, same
// bits consumed and the same end-of-data error at the same place, for every size.
#include "core/mesh/umf_compr_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "core/base/error.h"
#include "core/stream/bit_stream.h"
#include "tests/support/index_code_reference.h"

namespace kor {
namespace {

// What one read did: the value or the error, and where the cursor stood afterwards.
struct Outcome {
  int32_t value = -1;
  std::string error;
  int64_t position = -1;
  bool operator==(const Outcome& o) const {
    return value == o.value && error == o.error && position == o.position;
  }
};

template <typename Read>
Outcome ReadOnce(BitStream& stream, int32_t n, Read read) {
  Outcome out;
  try {
    out.value = read(stream, n);
  } catch (const ErrorX& e) {
    out.error = std::string(e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : "");
  }
  out.position = stream.Position();
  return out;
}

// The 64 bits of pattern at bit offset start of bytes (little-endian bit order).
void Place(uint8_t* bytes, int start, uint64_t pattern) {
  for (int i = 0; i < 64; ++i)
    if ((pattern >> i) & 1u) bytes[(start + i) >> 3] |= uint8_t(1u << ((start + i) & 7));
}

// Both decoders over memory holding pattern at bit offset start, with end_bit bits in all:
// plenty of bits (the one-load path) or few (the path of single reads near the end).
void ExpectSameOverMemory(int32_t n, uint64_t pattern, int start, int64_t end_bit) {
  uint8_t bytes[24];
  std::memset(bytes, 0, sizeof bytes);
  Place(bytes, start, pattern);
  MemBitStream reference, fast;
  reference.AttachMemory(bytes, start, end_bit);
  fast.AttachMemory(bytes, start, end_bit);
  const Outcome want = ReadOnce(reference, n, test::ReadIndexCodeByHalvings);
  const Outcome got = ReadOnce(fast, n, UMFComprReader::ReadIndexCode);
  ASSERT_TRUE(want == got) << "n " << n << " pattern " << pattern << " start " << start << " end " << end_bit
                           << ": want " << want.value << " '" << want.error << "' at " << want.position << ", got "
                           << got.value << " '" << got.error << "' at " << got.position;
}

// Both decoders over an owned stream written with `length` bits of pattern: its buffer
// reaches well past the fill, so the one-load path must stop at the fill itself.
void ExpectSameOverWrittenStream(int32_t n, uint64_t pattern, int length) {
  Outcome results[2];
  for (int which = 0; which < 2; ++which) {
    MemBitStream s(64);
    s.Reset(BitStream::kWrite);
    s.WriteBits(0x5u, 3);  // the code starts off a byte boundary
    s.WriteBits(uint32_t(pattern), length < 32 ? length : 32);
    if (length > 32) s.WriteBits(uint32_t(pattern >> 32), length - 32);
    s.Reset(BitStream::kRead);
    s.ReadBits(3);
    results[which] = which == 0 ? ReadOnce(s, n, test::ReadIndexCodeByHalvings) : ReadOnce(s, n, UMFComprReader::ReadIndexCode);
  }
  ASSERT_TRUE(results[0] == results[1]) << "n " << n << " pattern " << pattern << " length " << length
                                        << ": want " << results[0].value << " '" << results[0].error << "' at "
                                        << results[0].position << ", got " << results[1].value << " '"
                                        << results[1].error << "' at " << results[1].position;
}

int CodeBits(int32_t n) { return n <= 2 ? (n == 2 ? 0 : -1) : 31 - __builtin_clz(uint32_t(n - 1)); }

TEST(UMFIndexCode, EveryPathOfSmallSizesMatchesTheHalvingLoop) {
  // Every pattern of the k code bits and the bit after them, with garbage above.
  for (int32_t n = -2; n <= 2100; ++n) {
    const int k = CodeBits(n);
    const uint32_t patterns = k < 0 ? 1u : 2u << k;
    for (uint32_t p = 0; p < patterns; ++p) {
      const uint64_t pattern = uint64_t(p) | (0xA5C3F00Full << (k + 1 > 0 ? k + 1 : 0));
      ExpectSameOverMemory(n, pattern, int(p & 7), 8 * 24);
    }
  }
}

TEST(UMFIndexCode, SampledPathsOfLargeSizesMatchTheHalvingLoop) {
  std::mt19937_64 rng(29);
  // Every size up to 70,000 with the extreme paths and a few random ones; then random sizes
  // up to 2^31 - 1 and the sizes around every power of two.
  auto check = [&](int32_t n, int samples) {
    const int k = CodeBits(n);
    const uint64_t all = (uint64_t(2) << k) - 1;
    const uint64_t fixed[] = {0, all, all >> 1, uint64_t(1) << k, 0x5555555555555555ull & all,
                              0xAAAAAAAAAAAAAAAAull & all};
    for (uint64_t p : fixed) ExpectSameOverMemory(n, p | (rng() << (k + 1)), int(rng() & 7), 8 * 24);
    for (int i = 0; i < samples; ++i) ExpectSameOverMemory(n, rng(), int(rng() & 7), 8 * 24);
  };
  for (int32_t n = 2101; n <= 70000; ++n) check(n, 4);
  for (int i = 0; i < 100000; ++i) check(int32_t(3 + rng() % (uint64_t(INT32_MAX) - 2)), 2);
  for (int bit = 1; bit <= 31; ++bit)
    for (int32_t d = -3; d <= 3; ++d) {
      const int64_t n = (int64_t(1) << bit) + d;
      if (n >= 3 && n <= INT32_MAX) check(int32_t(n), 64);
    }
}

TEST(UMFIndexCode, StreamEndingInsideTheCodeFailsAtTheSameRead) {
  // Every length of data from none to the whole code, on memory that ends at the data
  // and on a written stream whose buffer goes on past it.
  std::mt19937_64 rng(7);
  const int32_t sizes[] = {2, 3, 4, 5, 6, 7, 8, 9, 255, 256, 257, 1000, 65535, 65536, 65537, 81920,
                           (1 << 24) + 1, INT32_MAX - 1, INT32_MAX};
  for (int32_t n : sizes) {
    const int k = CodeBits(n);
    for (int trial = 0; trial < 24; ++trial) {
      uint64_t pattern = rng();
      if (trial == 0) pattern = 0;
      if (trial == 1) pattern = ~uint64_t(0);
      if (trial == 2) pattern = (uint64_t(1) << k) - 1;  // the two-value leaf at the top
      for (int length = 0; length <= k + 1; ++length) {
        const int start = int(rng() & 7);
        ExpectSameOverMemory(n, pattern, start, start + length);
        ExpectSameOverWrittenStream(n, pattern, length);
      }
    }
  }
}

TEST(UMFIndexCode, SizesWithoutCodeReadNothing) {
  for (int32_t n : {INT32_MIN, -1, 0, 1}) {
    MemBitStream s;
    s.AttachMemory(nullptr, 0, 0);
    EXPECT_EQ(UMFComprReader::ReadIndexCode(s, n), 0) << n;
    EXPECT_EQ(s.Position(), 0) << n;
  }
}

}  // namespace
}  // namespace kor
