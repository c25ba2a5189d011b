#include "core/base/block_pool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "core/base/error.h"

namespace {

constexpr std::size_t kWord = sizeof(void*);

TEST(BlockPool, ItemSizeRoundsUpToWholePointers) {
  struct Case { std::size_t requested; std::size_t expected; };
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
  void* fresh = pool.Alloc();
  EXPECT_NE(fresh, a);
  EXPECT_NE(fresh, b);
  EXPECT_NE(fresh, c);
}

TEST(BlockPool, FreeAllLetsThePoolStartOver) {
  kor::BlockPool pool(8, 2);
  for (int i = 0; i < 7; ++i) pool.Alloc();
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
  EXPECT_THROW(kor::BlockPool(SIZE_MAX / 2, 4), kor::MemErrorX);
  EXPECT_THROW(kor::BlockPool(SIZE_MAX, 1), kor::MemErrorX);
}

}  // namespace
