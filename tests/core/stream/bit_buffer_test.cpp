/*
 * Exercises the bit buffer through its capacity, its cursor and its fill mark, which are counted
 * in bits. Owned storage comes in whole bytes, so requested sizes round up to a multiple of 8,
 * while attached memory keeps its exact bit count and cannot be reallocated until Clear releases
 * it. Removing bits has to shift the data and both marks together.
 */
#include "core/stream/bit_buffer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/base/error.h"

namespace kor {
namespace {

TEST(BitBuffer, ConstructionRoundsToBytes) {
  BitBuffer b(13);
  EXPECT_EQ(b.Capacity(), 16);
  EXPECT_EQ(b.Cursor(), 0);
  EXPECT_EQ(b.Fill(), 0);
  EXPECT_TRUE(b.Owned());
  BitBuffer none(0);
  EXPECT_EQ(none.Bytes(), nullptr);
}

TEST(BitBuffer, WritesGrowByDoublingAndReadBack) {
  BitBuffer b(16);
  b.WriteBits(0x1234, 16);
  EXPECT_EQ(b.Capacity(), 16);
  b.WriteBits(5, 3);
  EXPECT_EQ(b.Capacity(), 32);
  // The two writes left the cursor at 19, so 119 bits are needed; doubling 32 gives just 64, and
  // 119 rounds up to 120.
  b.EnsureRoom(100);
  EXPECT_EQ(b.Capacity(), 120);  // cursor + n beats twice the capacity
  b.SetCursor(0);
  EXPECT_EQ(b.ReadBits(16), 0x1234u);
  EXPECT_EQ(b.ReadBits(3), 5u);
}

TEST(BitBuffer, BorrowedMemoryRefusesToReallocate) {
  const uint8_t memory[4] = {0x78, 0x56, 0x34, 0x12};
  BitBuffer b(64);
  b.Attach(memory, 30);
  EXPECT_FALSE(b.Owned());
  EXPECT_EQ(b.Capacity(), 30);
  EXPECT_EQ(b.Fill(), 30);
  EXPECT_EQ(b.ReadBits(16), 0x5678u);
  try {
    b.Resize(64);
    ADD_FAILURE() << "borrowed memory was reallocated";
  } catch (const ErrorX& e) {
    EXPECT_EQ(e.Where(), nullptr);
    EXPECT_STREQ(e.What(), "reallocation of read-only memory");
  }
  EXPECT_EQ(b.Bytes(), memory);
  EXPECT_EQ(b.Capacity(), 30);
  EXPECT_THROW(b.EnsureRoom(64), ErrorX);
  b.Clear();
  EXPECT_TRUE(b.Owned());
  b.Resize(8);  // empty again: allowed
}

TEST(BitBuffer, ResizeCutsTheFill) {
  BitBuffer b(64);
  b.SetFill(64);
  b.Resize(20);
  // The request for 20 bits becomes three bytes, and the fill is cut to that rounded capacity, not
  // to 20.
  EXPECT_EQ(b.Capacity(), 24);
  EXPECT_EQ(b.Fill(), 24);
}

TEST(BitBuffer, OverflowingGrowthThrowsMemErrorX) {
  BitBuffer b(8);
  b.SetCursor(INT64_MAX / 2);
  // The cursor plus the request comes to INT64_MAX + 99, so the size sum itself would overflow;
  // the old storage must survive the refusal.
  EXPECT_THROW(b.EnsureRoom(INT64_MAX / 2 + 100), MemErrorX);
  EXPECT_EQ(b.Capacity(), 8);
}

TEST(BitBuffer, CopyTakesTheFillAndMarks) {
  BitBuffer a(64);
  a.WriteBits(0xabcde, 20);
  a.SetFill(20);
  a.SetCursor(4);
  BitBuffer b(a);
  EXPECT_TRUE(b.Owned());
  // The copy is sized by the 20 filled bits, rounded up to 24, and not by the source's 64.
  EXPECT_EQ(b.Capacity(), 24);
  EXPECT_EQ(b.Fill(), 20);
  EXPECT_EQ(b.Cursor(), 4);
  EXPECT_NE(b.Bytes(), a.Bytes());
  EXPECT_EQ(b.ReadBits(16), 0xabcdu);
  BitBuffer c;
  c = a;
  EXPECT_EQ(c.PeekBits(0, 20), 0xabcdeu);
}

TEST(BitBuffer, RemoveMovesLaterBitsDownAndTheMarksWithThem) {
  struct Case {
    int64_t cursor, fill;    // before
    int64_t cursor_after, fill_after;
  } cases[] = {
      {0, 32, 0, 24},    // before the range: stays
      {10, 40, 8, 32},   // inside: moves to the start of the range
      {20, 40, 12, 32},  // after: moves back by n
      {8, 16, 8, 8},     // at the start
      {16, 16, 8, 8},    // at the end of the range
  };
  for (const Case& c : cases) {
    BitBuffer b(64);
    b.SetCursor(0);
    b.WriteBits(0xaaaaaaaa, 32);
    b.WriteBits(0x12345678, 32);
    b.SetCursor(c.cursor);
    b.SetFill(c.fill);
    b.Remove(8, 8);
    EXPECT_EQ(b.Cursor(), c.cursor_after);
    EXPECT_EQ(b.Fill(), c.fill_after);
    EXPECT_EQ(b.PeekBits(0, 8), 0xaau);
    // The bytes were aa aa aa aa 78 56 34 12; with the second one gone, bytes 2 and 3 are aa 78,
    // which read as 0x78aa.
    EXPECT_EQ(b.PeekBits(16, 16), 0x78aau);
    EXPECT_EQ(b.PeekBits(24, 32), 0x12345678u);
  }
}

}  // namespace
}  // namespace kor
