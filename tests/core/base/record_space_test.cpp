// The record space and the block pools that take their blocks from it.
#include "core/base/record_space.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "core/base/block_pool.h"
#include "core/base/error.h"

namespace {

namespace rs = kor::record_space;

TEST(RecordSpace, ReferencesAreTheAddressesCutTo32BitsAndFindTheirRecordsAgain) {
  EXPECT_EQ(rs::RefOf(nullptr), 0u);
  EXPECT_EQ(rs::At(0), nullptr);
  std::vector<std::pair<char*, std::size_t>> blocks;
  for (std::size_t bytes : {std::size_t(1), std::size_t(4096), std::size_t(5000), std::size_t(1) << 20}) {
    char* block = static_cast<char*>(rs::AllocBlock(bytes));
    std::memset(block, 0x5A, bytes);  // every byte asked for is usable
    blocks.emplace_back(block, bytes);
    for (char* record : {block, block + bytes - 4}) {
      const uint32_t ref = rs::RefOf(record);
      EXPECT_NE(ref, 0u);
      EXPECT_EQ(rs::At(ref), record);
      EXPECT_EQ(rs::AtNonNull(ref), record);
    }
    if (rs::kReserved) {
      EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 4096, 0u) << "blocks start on a page";
      EXPECT_EQ(rs::BlockRoom(bytes) % 4096, 0u);
    }
    EXPECT_GE(rs::BlockRoom(bytes), bytes);
  }
  for (auto& b : blocks) rs::FreeBlock(b.first, b.second);
  rs::FreeBlock(nullptr, 100);  // ignored
}

TEST(RecordSpace, BlocksOfManyThreadsNeverOverlapAndComeBackForReuse) {
  constexpr int kThreads = 4;
  constexpr int kBlocks = 64;
  std::vector<std::vector<std::pair<char*, std::size_t>>> taken(kThreads);
  std::vector<std::thread> threads;
  const std::size_t before = rs::BytesInUse();
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &taken] {
      for (int i = 0; i < kBlocks; ++i) {
        const std::size_t bytes = 3000 + std::size_t((t * kBlocks + i) % 7) * 4096;
        char* block = static_cast<char*>(rs::AllocBlock(bytes));
        std::memset(block, t + 1, bytes);
        taken[t].emplace_back(block, bytes);
        // Some go back at once, so that the threads also take each other's.
        if (i % 3 == 0) {
          rs::FreeBlock(block, bytes);
          taken[t].pop_back();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<std::pair<char*, std::size_t>> all;
  for (int t = 0; t < kThreads; ++t) {
    for (auto& b : taken[t]) {
      // Nobody wrote into another thread's block.
      for (std::size_t k = 0; k < b.second; k += 997) ASSERT_EQ(b.first[k], char(t + 1));
      all.push_back(b);
    }
  }
  std::sort(all.begin(), all.end());
  for (std::size_t i = 1; i < all.size(); ++i) {
    ASSERT_LE(all[i - 1].first + all[i - 1].second, all[i].first) << "blocks overlap";
  }
  EXPECT_GT(rs::BytesInUse(), before);
  for (auto& b : all) rs::FreeBlock(b.first, b.second);
  EXPECT_EQ(rs::BytesInUse(), before);
  // What went back is handed out again before the space grows (the heap of a 32-bit
  // build makes no such promise).
  char* again = static_cast<char*>(rs::AllocBlock(4096));
  if (rs::kReserved) {
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [again](const std::pair<char*, std::size_t>& b) {
      return again >= b.first && again < b.first + b.second;
    }));
  }
  rs::FreeBlock(again, 4096);
}

long long g_observed = 0;
void Observe(long long delta) { g_observed += delta; }

TEST(RecordSpace, TheObserverSeesEveryBlockOfA64BitBuildComeAndGo) {
  g_observed = 0;
  rs::SetUseObserver(Observe);
  void* block = rs::AllocBlock(10000);
  const long long seen = g_observed;
  rs::FreeBlock(block, 10000);
  rs::SetUseObserver(nullptr);
  if (rs::kReserved) {
    EXPECT_EQ(seen, (long long)rs::BlockRoom(10000));
  } else {
    EXPECT_EQ(seen, 0) << "the heap's own blocks are the heap counters' business";
  }
  EXPECT_EQ(g_observed, 0);
}

TEST(RecordSpace, ABlockPastTheSpaceIsRefusedAndLeavesItUsable) {
  if (!rs::kReserved) GTEST_SKIP() << "32-bit builds take their blocks from the heap";
  const std::size_t before = rs::BytesInUse();
  const uint64_t four_gb = uint64_t(1) << 32;
  EXPECT_THROW(rs::AllocBlock(std::size_t(four_gb + 1)), kor::MemErrorX);
  EXPECT_THROW(rs::AllocBlock(std::size_t(four_gb)), kor::MemErrorX) << "the first pages are never handed out";
  EXPECT_EQ(rs::BytesInUse(), before);
  void* block = rs::AllocBlock(100);
  EXPECT_NE(block, nullptr);
  rs::FreeBlock(block, 100);
}

TEST(RecordSpacePool, ItemsRoundToFourBytesAndShareNoWordWithTheirNeighbours) {
  kor::BlockPool pool(36, 16, sizeof(void*), true);
  EXPECT_EQ(pool.ItemSize(), 36u);
  EXPECT_TRUE(pool.InRecordSpace());
  kor::BlockPool small(2, 16, sizeof(void*), true);
  EXPECT_EQ(small.ItemSize(), sizeof(void*)) << "room for the free list's link";
  std::set<char*> items;
  for (int i = 0; i < 200; ++i) {
    char* item = static_cast<char*>(pool.Alloc());
    std::memset(item, i, 36);
    ASSERT_TRUE(items.insert(item).second);
  }
  // Freed items (linked through unaligned words) come back last in first out.
  std::vector<char*> freed(items.begin(), std::next(items.begin(), 5));
  for (char* item : freed) pool.Free(item);
  for (auto i = freed.rbegin(); i != freed.rend(); ++i) EXPECT_EQ(pool.Alloc(), *i);
  pool.FreeAll();
  EXPECT_EQ(pool.BlockCount(), 0u);
}

TEST(RecordSpacePool, ABlockFillsItsLastPageWithWholeRunsWithinTheCountHint) {
  if (!rs::kReserved) GTEST_SKIP() << "32-bit builds take their blocks from the heap";
  struct Case {
    std::size_t item, per_block, expected;  // expected: 0 = no hint
    std::size_t first_block_items;
  };
  // A block's head is three pointers; 12-byte items in runs of 64 take 768 bytes a run.
  const std::size_t head = 3 * sizeof(void*);
  const std::size_t runs_per_page = (4096 - head) / (12 * 64);
  const Case cases[] = {
      {12, 64, 0, runs_per_page * 64},   // the page holds five runs of 64
      {12, 64, 100, 100},                // the hint ends the block where the items end
      {12, 64, 1000, runs_per_page * 64},
      {36, 256, 0, 256},                 // 9,216 bytes: the rest of the third page holds no run
      {36, 16, 0, 112},                  // 576 bytes: six more runs of 16 fit the rest of the page
  };
  for (const Case& c : cases) {
    kor::BlockPool pool(c.item, c.per_block, sizeof(void*), true);
    pool.Expect(c.expected);
    pool.Alloc();
    EXPECT_EQ(pool.CarvedItems(), c.first_block_items) << c.item << " " << c.per_block << " " << c.expected;
    // Every carved item can be used before the pool takes a second block.
    for (std::size_t i = 1; i < pool.CarvedItems(); ++i) std::memset(pool.Alloc(), 1, c.item);
    EXPECT_EQ(pool.BlockCount(), 1u);
  }
}

}  // namespace
