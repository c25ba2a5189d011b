/*
 * Checks a byte budget that threads can share, the scope that makes a budget current for one
 * thread, and the charge object that books an owner's memory. A charge picks up the current budget
 * when it is set and from then on works with that budget, even on another thread. Refused requests
 * must leave both the budget and the charge unchanged.
 */
#include "core/base/memory_budget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace kor {
namespace {

TEST(MemoryBudget, ChargesUpToTheLimitAndRefusesBeyondItWithoutCharging) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.TryCharge(60));
  EXPECT_TRUE(budget.TryCharge(40));  // exactly at the limit
  EXPECT_FALSE(budget.TryCharge(1));
  EXPECT_EQ(budget.Used(), 100);
  budget.Release(30);
  try {
    // 70 bytes remain charged after the release, so 31 more would make 101, one over the limit.
    budget.Charge(31);
    FAIL() << "a charge beyond the limit passed";
  } catch (const MemoryBudgetX& e) {
    EXPECT_STREQ(e.Where(), "Reader");
    EXPECT_STREQ(e.What(), "Not enough memory");
    EXPECT_EQ(e.Requested(), 31);
  }
  EXPECT_EQ(budget.Used(), 70);
  // The peak keeps the highest use reached and does not fall with a release.
  EXPECT_EQ(budget.Peak(), 100);
  // A request near the range of the counter does not wrap round into a small sum.
  EXPECT_FALSE(budget.TryCharge(INT64_MAX));
  EXPECT_TRUE(budget.TryCharge(0));
  EXPECT_EQ(budget.Used(), 70);
}

TEST(MemoryBudget, LoweredLimitKeepsWhatIsChargedAndRefusesMore) {
  MemoryBudget budget(1000);
  budget.Charge(800);
  budget.SetLimit(500);
  EXPECT_EQ(budget.Used(), 800);
  EXPECT_FALSE(budget.TryCharge(1));
  budget.Release(400);
  // 400 bytes are still charged, so 100 more land exactly on the lowered limit of 500.
  EXPECT_TRUE(budget.TryCharge(100));
  // A negative limit is stored as 0.
  budget.SetLimit(-5);
  EXPECT_EQ(budget.Limit(), 0);
}

TEST(MemoryBudget, ChargesFromManyThreadsAddUpExactly) {
  // The limit of 2^40 is far out of reach, so no charge is refused and only the arithmetic is
  // tested.
  MemoryBudget budget(int64_t(1) << 40);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget] {
      for (int i = 0; i < 10000; ++i) {
        budget.Charge(3);
        if (i % 2) budget.Release(3);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Each of the four threads charges 10000 times and releases on the 5000 odd rounds, which leaves
  // 5000 charges of 3 bytes, 60000 in total.
  EXPECT_EQ(budget.Used(), 4 * 5000 * 3);
}

TEST(MemoryBudget, LimitHoldsUnderChargesRacingFromManyThreads) {
  MemoryBudget budget(1000);
  std::vector<std::thread> threads;
  std::vector<int> granted(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&budget, &granted, t] {
      // Each thread writes only its own slot, and the slots are read after the joins, so the
      // vector needs no lock.
      for (int i = 0; i < 1000; ++i) granted[size_t(t)] += budget.TryCharge(7) ? 1 : 0;
    });
  }
  for (std::thread& t : threads) t.join();
  const int total = granted[0] + granted[1] + granted[2] + granted[3];
  // 142 charges of 7 make 994; one more would be 1001. The 4000 attempts are ample to reach that
  // point.
  EXPECT_EQ(total, 1000 / 7);
  EXPECT_EQ(budget.Used(), total * 7);
}

TEST(MemoryBudgetScope, NestsPerThreadAndRestoresTheOuterBudget) {
  MemoryBudget outer(10), inner(10);
  EXPECT_EQ(MemoryBudget::Current(), nullptr);
  {
    MemoryBudgetScope a(&outer);
    EXPECT_EQ(MemoryBudget::Current(), &outer);
    {
      MemoryBudgetScope b(&inner);
      EXPECT_EQ(MemoryBudget::Current(), &inner);
      // Starts as a non-null pointer, so the null found afterwards must have been written by the
      // thread.
      MemoryBudget* seen = &outer;
      std::thread([&seen] { seen = MemoryBudget::Current(); }).join();
      EXPECT_EQ(seen, nullptr) << "another thread saw this thread's budget";
      {
        // A scope with null hides the outer budget until it ends.
        MemoryBudgetScope none(nullptr);
        EXPECT_EQ(MemoryBudget::Current(), nullptr);
      }
    }
    EXPECT_EQ(MemoryBudget::Current(), &outer);
  }
  EXPECT_EQ(MemoryBudget::Current(), nullptr);
}

TEST(MemoryCharge, FollowsItsAmountAndGivesEverythingBackWhenDestroyed) {
  MemoryBudgetRef budget(new MemoryBudget(100));
  {
    MemoryBudgetScope scope(budget.Get());
    MemoryCharge charge;
    charge.Set(40);
    charge.Add(20);
    EXPECT_EQ(budget->Used(), 60);
    charge.Set(10);
    EXPECT_EQ(budget->Used(), 10);
    // A refused growth keeps the old amount, so the owner's state and the budget agree.
    EXPECT_THROW(charge.Set(101), MemoryBudgetX);
    EXPECT_EQ(charge.Bytes(), 10);
    EXPECT_EQ(budget->Used(), 10);
    charge.Set(-3);
    EXPECT_EQ(budget->Used(), 0);
    // Leaves 25 bytes charged, so that the destructor has something to give back.
    charge.Set(25);
  }
  EXPECT_EQ(budget->Used(), 0);
}

TEST(MemoryCharge, KeepsItsBudgetAliveAndReleasesToItOnAnotherThread) {
  MemoryCharge charge;
  MemoryBudget* raw = new MemoryBudget(100);
  {
    MemoryBudgetRef owner(raw);
    MemoryBudgetScope scope(raw);
    // The budget is bound here, not at construction, when no scope was active yet. The charge
    // takes its own reference, which outlives owner.
    charge.Set(30);
  }
  // The scene file's reference is gone; the charge still holds the budget.
  EXPECT_EQ(charge.Budget(), raw);
  EXPECT_EQ(raw->Used(), 30);
  MemoryCharge moved(std::move(charge));
  EXPECT_EQ(charge.Bytes(), 0);
  EXPECT_EQ(moved.Bytes(), 30);
  // A reference for the test itself, so raw can still be read after the charge is cleared.
  MemoryBudgetRef watch(raw);
  std::thread([&moved] { moved.Set(5); }).join();  // the bound budget, not the thread's none
  EXPECT_EQ(raw->Used(), 5);
  moved.Clear();
  EXPECT_EQ(raw->Used(), 0);
}

TEST(MemoryCharge, IsFreeWithoutABudget) {
  MemoryCharge charge;
  // With no scope active there is no limit to meet, yet the amount is still recorded.
  charge.Set(int64_t(1) << 60);
  EXPECT_EQ(charge.Budget(), nullptr);
  EXPECT_EQ(charge.Bytes(), int64_t(1) << 60);
  charge.Clear();
  EXPECT_EQ(charge.Bytes(), 0);
}

}  // namespace
}  // namespace kor
