/*
 * Checks the functions that read, write, copy, move and clear bit ranges in byte arrays. The
 * random tests repeat each operation on a plain vector, one bit at a time through RefBit and
 * RefSet, and compare whole arrays, so a disturbed neighbouring bit fails as well. Bit i lies in
 * byte i >> 3 at place i & 7, counted from the least significant bit. The generators have fixed
 * seeds, so a failing case comes back on the next run.
 */
#include "core/stream/bit_ops.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace kor {
namespace {

int RefBit(const std::vector<uint8_t>& b, int64_t i) { return (b[size_t(i >> 3)] >> (i & 7)) & 1; }
void RefSet(std::vector<uint8_t>& b, int64_t i, int v) {
  if (v) b[size_t(i >> 3)] = uint8_t(b[size_t(i >> 3)] | (1 << (i & 7)));
  else b[size_t(i >> 3)] = uint8_t(b[size_t(i >> 3)] & ~(1 << (i & 7)));
}

// Exact-size heap copies, so a byte touched outside the array is a sanitizer error.
struct Exact {
  explicit Exact(const std::vector<uint8_t>& v) : size(v.size()), bytes(new uint8_t[v.size()]) {
    std::copy(v.begin(), v.end(), bytes.get());
  }
  std::vector<uint8_t> Vector() const { return std::vector<uint8_t>(bytes.get(), bytes.get() + size); }
  size_t size;
  std::unique_ptr<uint8_t[]> bytes;
};

TEST(BitOrder, FieldBitsRunFromTheLeastSignificantBitUp) {
  uint8_t b[2] = {0, 0};
  PutBits(b, 3, 22, 5);  // 10110: bits 3..7 hold 0,1,1,0,1
  EXPECT_EQ(b[0], 0xb0);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(GetBits(b, 3, 5), 22u);
  EXPECT_EQ(GetBits(b, 4, 1), 1u);
  EXPECT_EQ(GetBits(b, 3, 1), 0u);
}

// Bits 6 to 10 are the top two of the first byte and the low three of the second, so clearing them
// leaves 0x3f and 0xf8.
TEST(BitOrder, FiveBitFieldAtBitSixStraddlesTwoBytesAndKeepsNeighbours) {
  uint8_t ones[2] = {0xff, 0xff};
  PutBits(ones, 6, 0, 5);
  EXPECT_EQ(ones[0], 0x3f);
  EXPECT_EQ(ones[1], 0xf8);
  uint8_t zeros[2] = {0, 0};
  PutBits(zeros, 6, 31, 5);
  EXPECT_EQ(zeros[0], 0xc0);
  EXPECT_EQ(zeros[1], 0x07);
  EXPECT_EQ(GetBits5(zeros, 6), 31u);
}

TEST(BitFields, EveryWidthAndOffsetMatchesBitByBitAtTheEndOfExactMemory) {
  std::mt19937 r(3);
  for (int n = 0; n <= 32; ++n) {
    for (int offset = 0; offset < 8; ++offset) {
      // The field ends in the last byte of the array.
      const size_t size = size_t((offset + n + 7) / 8) + 1;
      std::vector<uint8_t> model(size);
      for (auto& b : model) b = uint8_t(r());
      // The field stops offset bits before the end of the array. With n and offset both 0 the
      // position is 8 in a one-byte array, so a zero-width field has no byte there that it may
      // touch.
      const int64_t position = int64_t(size) * 8 - n - offset;
      Exact exact(model);
      const uint32_t value = r();
      PutBits(exact.bytes.get(), position, value, n);
      // Just the low n bits of value reach the model, so the random bits above them must be
      // ignored by PutBits.
      for (int k = 0; k < n; ++k) RefSet(model, position + k, (value >> k) & 1);
      ASSERT_EQ(exact.Vector(), model) << n << " bits at " << position;
      uint32_t expect = 0;
      for (int k = 0; k < n; ++k) expect |= uint32_t(RefBit(model, position + k)) << k;
      ASSERT_EQ(GetBits(exact.bytes.get(), position, n), expect);
    }
  }
  uint8_t b[5] = {0x78, 0x56, 0x34, 0x12, 0xff};
  EXPECT_EQ(GetBits32(b, 0), 0x12345678u);
  EXPECT_EQ(GetBits8(b, 4), 0x67u);
  EXPECT_EQ(GetBits4(b, 4), 0x7u);
  PutBits32(b, 4, 0xabcdef01u);
  EXPECT_EQ(GetBits32(b, 4), 0xabcdef01u);
  EXPECT_EQ(b[0] & 0xf, 0x8);
  EXPECT_EQ(b[4] >> 4, 0xf);
  SetBit(b, 39, 0);
  EXPECT_EQ(b[4] >> 4, 0x7);
}

TEST(BitFields, WideFormsAgreeWithTheExactForms) {
  std::vector<uint8_t> b(64);
  std::mt19937 r(5);
  for (auto& x : b) x = uint8_t(r());
  // The last position is 399 of 512 bits, which leaves more than 100 bits after it for loads wider
  // than the field.
  for (int64_t p = 0; p < 400; p += 3) {
    for (int n : {0, 1, 5, 17, 32}) ASSERT_EQ(uint32_t(GetBitsWide(b.data(), p, n)), GetBits(b.data(), p, n));
  }
  std::vector<uint8_t> c = b;
  // Covers bits 13 to 48, a field longer than 32 bits that starts and ends inside a byte.
  PutBitsWide(b.data(), 13, 0xfffffffffull, 36);
  for (int k = 0; k < 36; ++k) RefSet(c, 13 + k, 1);
  EXPECT_EQ(b, c);
}

TEST(BitCopy, AnyAlignmentsMatchBitByBitAndKeepNeighbours) {
  std::mt19937 r(11);
  for (int trial = 0; trial < 3000; ++trial) {
    const int64_t n = trial < 2000 ? int64_t(r() % 200) : int64_t(r() % 5000);
    const int64_t sp = r() % 16, dp = r() % 16;
    // The optional extra byte lets the range end either in the last byte of the array or one byte
    // earlier; empty arrays are then raised to one byte so that the pointers have something to
    // point at.
    std::vector<uint8_t> src(size_t((sp + n + 7) / 8) + (r() % 2));
    std::vector<uint8_t> dst(size_t((dp + n + 7) / 8) + (r() % 2));
    if (src.empty()) src.resize(1);
    if (dst.empty()) dst.resize(1);
    for (auto& b : src) b = uint8_t(r());
    for (auto& b : dst) b = uint8_t(r());
    std::vector<uint8_t> model = dst;
    for (int64_t k = 0; k < n; ++k) RefSet(model, dp + k, RefBit(src, sp + k));
    Exact s(src), d(dst);
    BitCopy(s.bytes.get(), sp, d.bytes.get(), dp, n);
    ASSERT_EQ(d.Vector(), model) << "n " << n << " sp " << sp << " dp " << dp;
  }
}

TEST(BitMove, OverlappingMovesInBothDirectionsMatchACopyThroughATemporary) {
  std::mt19937 r(17);
  for (int trial = 0; trial < 3000; ++trial) {
    std::vector<uint8_t> b(80);
    for (auto& x : b) x = uint8_t(r());
    const int64_t n = r() % 400;
    // Both starts stay below 640 - n, so source and destination fit in the 80 bytes wherever they
    // fall, overlapping or not.
    const int64_t sp = r() % (640 - n), dp = r() % (640 - n);
    std::vector<uint8_t> model = b;
    // The source bits are all taken out before the model changes, since the destination may cover
    // part of the source.
    std::vector<int> bits;
    for (int64_t k = 0; k < n; ++k) bits.push_back(RefBit(b, sp + k));
    for (int64_t k = 0; k < n; ++k) RefSet(model, dp + k, bits[size_t(k)]);
    BitMove(b.data(), sp, b.data(), dp, n);
    ASSERT_EQ(b, model) << "n " << n << " sp " << sp << " dp " << dp;
  }
}

TEST(ZeroBits, ClearsTheRangeOnly) {
  for (int64_t p : {0, 3, 8, 13}) {
    for (int64_t n : {0, 1, 5, 8, 9, 30}) {
      std::vector<uint8_t> b(8, 0xff), model(8, 0xff);
      for (int64_t k = 0; k < n; ++k) RefSet(model, p + k, 0);
      ZeroBits(b.data(), p, n);
      ASSERT_EQ(b, model) << p << " " << n;
    }
  }
}

TEST(BitLength, CountsSignificantBits) {
  const struct {
    uint32_t v;
    int bits;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 3}, {7, 3}, {8, 4}, {255, 8}, {256, 9}, {0x7fffffff, 31}, {0xffffffff, 32}};
  for (const auto& c : cases) EXPECT_EQ(BitLength(c.v), c.bits) << c.v;
}

}  // namespace
}  // namespace kor
