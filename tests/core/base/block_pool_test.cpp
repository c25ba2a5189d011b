/*
 * Checks a pool that carves equal items out of larger blocks and keeps returned items for reuse.
 * The first group covers item size, order and reuse with blocks of one size. The BlockPoolGrowth
 * group covers blocks that grow with the pool and a hint, given through Expect, that trims the
 * last block. Allocation takes a returned item first, then the rest of the current block, and only
 * then makes a new block.
 */
#include "core/base/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace {

constexpr std::size_t kWord = sizeof(void*);

TEST(BlockPool, ItemSizeRoundsUpToWholePointers) {
  struct Case { std::size_t requested; std::size_t expected; };
  // With 8-byte pointers these requests are 0, 1, 8, 9 and 24 bytes, and the items become 8, 8, 8,
  // 16 and 24. Even a request for nothing gets one pointer's room.
  const Case cases[] = {{0, kWord}, {1, kWord}, {kWord, kWord}, {kWord + 1, 2 * kWord}, {3 * kWord, 3 * kWord}};
  for (const Case& c : cases) {
    kor::BlockPool pool(c.requested, 4);
    EXPECT_EQ(pool.ItemSize(), c.expected) << c.requested;
  }
}

TEST(BlockPool, FirstBlockHandsOutItsItemsInOrderBeforeANewBlock) {
  kor::BlockPool pool(12, 32);
  const std::size_t size = pool.ItemSize();
  char* first = static_cast<char*>(pool.Alloc());
  for (std::size_t i = 1; i < 32; ++i) {
    char* item = static_cast<char*>(pool.Alloc());
    EXPECT_EQ(item, first + i * size) << i;
    std::memset(item, 0xAB, size);  // the whole item is usable
  }
  char* next = static_cast<char*>(pool.Alloc());
  // The first block is used up after 32 items, so the next item must lie outside it, on either
  // side.
  EXPECT_TRUE(next < first || next >= first + 32 * size);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(next) % alignof(void*), 0u);
}

TEST(BlockPool, FreedItemsAreReusedLastInFirstOut) {
  kor::BlockPool pool(16, 8);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  void* c = pool.Alloc();
  pool.Free(a);
  pool.Free(c);
  pool.Free(b);
  EXPECT_EQ(pool.Alloc(), b);
  EXPECT_EQ(pool.Alloc(), c);
  EXPECT_EQ(pool.Alloc(), a);
  // The returned items are used up by now, so this one is carved fresh from the block.
  void* fresh = pool.Alloc();
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  EXPECT_NE(fresh, c);
}

TEST(BlockPool, FreeAllLetsThePoolStartOver) {
  kor::BlockPool pool(8, 2);
  for (int i = 0; i < 7; ++i) pool.Alloc();
  // Seven items in blocks of two leave one slot, which this call takes and gives back. FreeAll
  // thus meets an item waiting for reuse and has to forget it, or a later Alloc would return
  // memory of a released block.
  pool.Free(pool.Alloc());
  pool.FreeAll();
  std::set<void*> seen;
  for (int i = 0; i < 5; ++i) {
    void* item = pool.Alloc();
    std::memset(item, 0, pool.ItemSize());
    EXPECT_TRUE(seen.insert(item).second);
  }
}

TEST(BlockPool, BlockSizesThatOverflowAreRefused) {
  // Here the item size times four overflows; in the next line rounding SIZE_MAX up to whole
  // pointers already does.
  EXPECT_THROW(kor::BlockPool(SIZE_MAX / 2, 4), kor::MemErrorX);
  EXPECT_THROW(kor::BlockPool(SIZE_MAX, 1), kor::MemErrorX);
}

// Hands out n items, in order.
std::vector<char*> Take(kor::BlockPool& pool, std::size_t n) {
  std::vector<char*> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(static_cast<char*>(pool.Alloc()));
  return items;
}

// Builds a list of times copies of n followed by then. Calls nest: Repeat(32, 4, Repeat(9, 8)) is
// 32 fours and nine eights, 128 + 72 = 200 items.
std::vector<std::size_t> Repeat(std::size_t times, std::size_t n, std::vector<std::size_t> then = {}) {
  std::vector<std::size_t> sizes(times, n);
  sizes.insert(sizes.end(), then.begin(), then.end());
  return sizes;
}

TEST(BlockPoolGrowth, BlocksStaySmallUntilThePoolIsLargeThenGrowToTheLargestSize) {
  // per_block is the size of the first block, largest the cap given to SetGrowth (0 leaves growth
  // unset) and expected the hint (0 for none). items is how many to allocate.
  struct Case {
    std::size_t per_block, largest, expected, items;
    std::vector<std::size_t> sizes;  // of the blocks made, in order (the last one may be partly used)
  };
  // The third row shows the rule in steps. 32 blocks of 4 carve 128 items, and 128 / 16 = 8. Eight
  // blocks of 8 reach 192, and 192 / 16 = 12. Six blocks of 12 reach 264, whose sixteenth, 16,
  // gives the last two blocks and ends at 296.
  const Case cases[] = {
      // Without growth every block has the first block's size.
      {4, 0, 0, 10, {4, 4, 4}},
      // A sixteenth of what was carved in whole first blocks: 4 until 128 are carved, then 8.
      {4, 8, 0, 200, Repeat(32, 4, Repeat(9, 8))},
      {4, 64, 0, 296, Repeat(32, 4, {8, 8, 8, 8, 8, 8, 8, 8, 12, 12, 12, 12, 12, 12, 16, 16})},
      // Growth is capped by the largest block size, rounded down to whole first blocks.
      {2, 5, 0, 100, Repeat(32, 2, Repeat(9, 4))},
      {4, 6, 0, 200, Repeat(50, 4)},
      // The hint trims the last block to what is still to come ...
      {4, 4, 10, 10, {4, 4, 2}},
      // ... and after an untrue hint blocks are made as without it.
      {4, 4, 6, 14, {4, 2, 4, 4}},
      // A hint beyond what comes changes nothing.
      {4, 4, 1000, 10, {4, 4, 4}},
  };
  for (const Case& c : cases) {
    kor::BlockPool pool(16, c.per_block);
    if (c.largest) pool.SetGrowth(c.largest);
    pool.Expect(c.expected);
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < c.items; ++i) {
      // Both values must be read before Alloc. The forecast size is recorded only if the block
      // count then changes, which means that this call made a block.
      const std::size_t blocks = pool.BlockCount();
      const std::size_t next = pool.NextBlockItems();
      char* item = static_cast<char*>(pool.Alloc());
      std::memset(item, 0x3C, pool.ItemSize());
      if (pool.BlockCount() != blocks) sizes.push_back(next);
    }
    EXPECT_EQ(sizes, c.sizes) << c.per_block << "/" << c.largest << "/" << c.expected;
    std::size_t carved = 0;
    for (std::size_t n : sizes) carved += n;
    // Carved items include the unused rest of the last block: the first row allocates 10 but
    // carves 12.
    EXPECT_EQ(pool.CarvedItems(), carved);
  }
}

TEST(BlockPoolGrowth, ALargePoolNeedsFewBlocksKeepsEveryItemAlignedAndEndsAtTheHint) {
  kor::BlockPool pool(64, 8, 64);
  // The cap of 100 is rounded down to twelve whole first blocks of 8, which is 96.
  pool.SetGrowth(100);
  pool.Expect(5000);
  std::set<char*> seen;
  for (int i = 0; i < 5000; ++i) {
    char* item = static_cast<char*>(pool.Alloc());
    ASSERT_EQ(reinterpret_cast<uintptr_t>(item) % 64, 0u) << i;
    ASSERT_TRUE(seen.insert(item).second) << i;
    std::memset(item, 0x5A, pool.ItemSize());
  }
  // 8-item blocks would take 625; a sixteenth of the pool, up to 96, takes about 110.
  EXPECT_LT(pool.BlockCount(), 130u);
  EXPECT_EQ(pool.CarvedItems(), 5000u) << "the last block ends where the hint does";
}

TEST(BlockPoolGrowth, FreeListReuseAndFreeAllWorkAcrossGrownBlocks) {
  kor::BlockPool pool(64, 2, 64);
  pool.SetGrowth(16);
  // Growth starts once 64 items are carved, as 64 / 16 exceeds two. Item 3 therefore lies in a
  // block of two and item 150 in a larger one, so reuse is tried across block sizes.
  std::vector<char*> items = Take(pool, 200);
  std::set<char*> distinct(items.begin(), items.end());
  EXPECT_EQ(distinct.size(), items.size());
  pool.Free(items[3]);
  pool.Free(items[150]);
  pool.Free(items[199]);
  const std::size_t carved = pool.CarvedItems();
  EXPECT_EQ(pool.Alloc(), items[199]);
  EXPECT_EQ(pool.Alloc(), items[150]);
  EXPECT_EQ(pool.Alloc(), items[3]);
  EXPECT_EQ(pool.CarvedItems(), carved) << "freed items are reused before the pool grows";
  pool.FreeAll();
  EXPECT_EQ(pool.CarvedItems(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
  EXPECT_EQ(pool.NextBlockItems(), 2u) << "a pool that starts over starts small";
  // FreeAll drops the blocks but keeps the growth setting.
  EXPECT_EQ(pool.LargestBlockItems(), 16u);
}

TEST(BlockPoolGrowth, LargestSizesThatOverflowAreRefusedAndChangeNothing) {
  kor::BlockPool pool(64, 4);
  // 64 bytes times SIZE_MAX / 8 overflows. The check must come before the new cap is stored, since
  // the pool still reports 4 afterwards.
  EXPECT_THROW(pool.SetGrowth(SIZE_MAX / 8), kor::MemErrorX);
  EXPECT_EQ(pool.LargestBlockItems(), 4u);
  pool.SetGrowth(1);
  EXPECT_EQ(pool.LargestBlockItems(), 4u) << "never below the first block's size";
  pool.SetGrowth(11);
  EXPECT_EQ(pool.LargestBlockItems(), 8u) << "whole first blocks";
}

TEST(BlockPoolGrowth, MovedPoolKeepsItsGrowthAndTheSourceStartsOver) {
  kor::BlockPool pool(16, 4);
  pool.SetGrowth(64);
  pool.Expect(300);
  // 100 items fill 25 blocks of 4 exactly. A sixteenth is 6, rounded down to one whole first
  // block, so the next block is again 4; the hint of 300 is too far off to trim it.
  Take(pool, 100);
  kor::BlockPool moved(std::move(pool));
  EXPECT_EQ(moved.CarvedItems(), 100u);
  EXPECT_EQ(moved.LargestBlockItems(), 64u);
  EXPECT_EQ(moved.ExpectedItems(), 300u);
  EXPECT_EQ(moved.NextBlockItems(), 4u);
  // The source is read after the move on purpose: it must be an empty pool, not a second owner of
  // the blocks.
  EXPECT_EQ(pool.CarvedItems(), 0u);
  EXPECT_EQ(pool.BlockCount(), 0u);
}

}  // namespace
