/*
 * Checks the ring buffer's index arithmetic: how much it holds, how far it grows, and that bytes
 * come out in order wherever they cross the end of the storage. Tests first move the indices to a
 * chosen offset, then put bytes and compare what comes back, either copied out or handed to a
 * Collector that records the size of each piece. The last test runs a long random mix of calls
 * against a deque as the model.
 */
#include "core/stream/byte_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "core/base/error.h"

namespace kor {
namespace {

std::vector<uint8_t> Bytes(int n, int start = 0) {
  std::vector<uint8_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = uint8_t(start + i);
  return v;
}

// Moves the ring's indices so that the next bytes written start at offset.
void AdvanceTo(ByteRing& ring, int offset) {
  std::vector<uint8_t> scratch(size_t(offset) + 1);
  // Works from a fresh ring, whose indices are at 0. The offset may be at most capacity - 1,
  // because a Put without growth cuts the rest; 5119 is the limit for a 5120-byte ring.
  ring.Put(scratch.data(), offset, false);
  ring.Get(scratch.data(), offset);
}

struct Collector : BytePipeReader {
  void Take(const uint8_t* data, int32_t count) override {
    pieces.push_back(count);
    bytes.insert(bytes.end(), data, data + count);
  }
  std::vector<int32_t> pieces;
  std::vector<uint8_t> bytes;
};

TEST(ByteRing, CapacityEightHoldsSevenBytes) {
  ByteRing ring(8);
  const std::vector<uint8_t> data = Bytes(8);
  EXPECT_EQ(ring.Put(data.data(), 7, false), 7);
  EXPECT_EQ(ring.Count(), 7);
  EXPECT_EQ(ring.Put(data.data(), 1, false), 0);
  EXPECT_EQ(ring.Count(), 7);
  ByteRing other(8);
  EXPECT_EQ(other.Put(data.data(), 8, false), 7);  // cut to the free space
}

TEST(ByteRing, GrowthKeepsHeldBytesInOrderWhereverTheyWrap) {
  // 5115 bytes held in a 5120-byte ring, starting at several offsets (wrapping for all
  // but 0), then 10 more with growth: the ring doubles and reads back in order.
  for (int offset : {0, 1, 5, 2000, 5114, 5119}) {
    ByteRing ring(5120);
    // Offset 5 makes the held bytes stop exactly at the end of the storage (5 + 5115 = 5120),
    // while 5119 leaves a single byte before the wrap.
    AdvanceTo(ring, offset);
    const std::vector<uint8_t> held = Bytes(5115, 3);
    ASSERT_EQ(ring.Put(held.data(), 5115, false), 5115);
    const std::vector<uint8_t> more = Bytes(10, 200);
    EXPECT_EQ(ring.Put(more.data(), 10, true), 10);
    EXPECT_EQ(ring.Capacity(), 10240) << offset;
    std::vector<uint8_t> out(5125);
    ASSERT_EQ(ring.Get(out.data(), 6000), 5125);
    EXPECT_TRUE(std::equal(held.begin(), held.end(), out.begin())) << offset;
    EXPECT_TRUE(std::equal(more.begin(), more.end(), out.begin() + 5115)) << offset;
  }
}

TEST(ByteRing, GrowthByMoreThanTheCapacityTakesTheShortfall) {
  ByteRing ring(16);
  const std::vector<uint8_t> data = Bytes(100);
  EXPECT_EQ(ring.Put(data.data(), 100, true), 100);
  // Of 100 bytes 15 fit, so 85 are short. That is more than doubling would add, so the ring grows
  // by the shortfall to 101, which holds exactly 100. A shortfall below the capacity doubles the
  // ring instead.
  EXPECT_EQ(ring.Capacity(), 16 + 85);
}

TEST(ByteRing, PutBackBytesAreReadNextInTheirOrder) {
  ByteRing ring(16);
  const std::vector<uint8_t> data = Bytes(6, 10);
  ring.Put(data.data(), 6, false);
  uint8_t two[2];
  ring.Get(two, 2);  // read index 2
  const uint8_t front[4] = {1, 2, 3, 4};
  // Only two slots lie before read index 2, so these four bytes straddle the start of the storage.
  // They must still read as 1, 2, 3, 4, not reversed, ahead of the unread 12 to 15.
  EXPECT_EQ(ring.PutBack(front, 4, false), 4);
  std::vector<uint8_t> out(8);
  ASSERT_EQ(ring.Get(out.data(), 8), 8);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 12, 13, 14, 15}));

  // At read index 0 the bytes wrap to the end of the storage.
  ByteRing wrap(8);
  wrap.Put(data.data(), 2, false);
  EXPECT_EQ(wrap.PutBack(front, 4, false), 4);
  out.assign(6, 0);
  ASSERT_EQ(wrap.Get(out.data(), 6), 6);
  EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 4, 10, 11}));
}

TEST(ByteRing, GetToHandsOnePieceOrTwoWhenWrapped) {
  ByteRing ring(10);
  AdvanceTo(ring, 7);
  const std::vector<uint8_t> data = Bytes(6, 50);
  ring.Put(data.data(), 6, false);
  Collector c;
  // From index 7 of 10, three bytes reach the end of the storage and three start again at 0, hence
  // two pieces of 3.
  EXPECT_EQ(ring.GetTo(&c, 100), 6);
  EXPECT_EQ(c.pieces, (std::vector<int32_t>{3, 3}));
  EXPECT_EQ(c.bytes, data);
  EXPECT_EQ(ring.Count(), 0);
  ring.Put(data.data(), 2, false);
  Collector d;
  EXPECT_EQ(ring.GetTo(&d, 1), 1);
  EXPECT_EQ(d.pieces, (std::vector<int32_t>{1}));
}

TEST(ByteRing, OverflowingGrowthThrowsAndKeepsTheContents) {
  ByteRing ring(64);
  const std::vector<uint8_t> data = Bytes(40);
  ring.Put(data.data(), 40, false);
  // Adding this to 64 exceeds the 64-bit range. The throw has to come before the ring changes,
  // since the capacity and all 40 bytes are checked afterwards.
  EXPECT_THROW(ring.Grow(INT64_MAX), MemErrorX);
  EXPECT_EQ(ring.Capacity(), 64);
  std::vector<uint8_t> out(40);
  ASSERT_EQ(ring.Get(out.data(), 40), 40);
  EXPECT_EQ(out, data);
}

TEST(ByteRing, RandomOperationsMatchAQueue) {
  std::mt19937 r(77);
  ByteRing ring(5);
  std::deque<uint8_t> model;
  uint8_t next = 0;
  for (int step = 0; step < 20000; ++step) {
    // The length can be 0, so calls with an empty buffer, whose pointer may be null, are covered
    // too.
    const int n = int(r() % 40);
    std::vector<uint8_t> buf(static_cast<size_t>(n));
    switch (r() % 4) {
      case 0:
      case 1: {
        const bool grow = r() % 3 != 0;
        for (auto& b : buf) b = next++;
        const int put = ring.Put(buf.data(), n, grow);
        // Without growth the ring takes at most its free space, one less than the capacity minus
        // what the model holds.
        ASSERT_EQ(put, grow ? n : std::min<int64_t>(n, ring.Capacity() - 1 - int64_t(model.size())) );
        model.insert(model.end(), buf.begin(), buf.begin() + put);
        // Takes back the values that were cut off, so the stored bytes stay consecutive: with n =
        // 7 and 4 stored, next goes back by 3.
        next = uint8_t(next - (n - put));
        break;
      }
      case 2: {
        const int got = ring.Get(buf.data(), n);
        ASSERT_EQ(got, std::min<int>(n, int(model.size())));
        for (int i = 0; i < got; ++i) {
          ASSERT_EQ(buf[size_t(i)], model.front());
          model.pop_front();
        }
        break;
      }
      case 3: {
        Collector c;
        const int got = ring.GetTo(&c, n);
        ASSERT_EQ(got, int(c.bytes.size()));
        for (uint8_t b : c.bytes) {
          ASSERT_EQ(b, model.front());
          model.pop_front();
        }
        break;
      }
    }
    ASSERT_EQ(ring.Count(), int64_t(model.size()));
  }
}

}  // namespace
}  // namespace kor
