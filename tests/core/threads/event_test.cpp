/*
 * Checks two kinds of event: one whose signal is used up by a single wait, and one that stays
 * signalled until Reset. The single-threaded tests read the state through zero or short timeouts,
 * while the threaded ones block waiters and count them through an atomic. Those run under
 * RunWithTimeout, because a lost signal would leave a waiter blocked.
 */
#include "core/threads/event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/watchdog.h"

namespace kor {
namespace {

// Polls until count reaches want or about two seconds pass; returns the last count seen.
int WaitForCount(const std::atomic<int>& count, int want) {
  // A result below want means the time ran out; one above it means too many waiters got through.
  for (int i = 0; i < 2000 && count.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return count.load();
}

TEST(Event, WaitTimeoutZeroOnAnUnsignalledEventIsFalse) {
  Event e;
  EXPECT_FALSE(e.WaitTimeout(0));
  EXPECT_FALSE(e.WaitTimeout(20));
  ManualEvent m;
  // A ManualEvent starts signalled, so without this the zero wait would succeed.
  m.Reset();
  EXPECT_FALSE(m.WaitTimeout(0));
}

TEST(Event, AutoResetSignalIsKeptForOneWaitOnly) {
  Event e;
  e.Set();
  e.Set();  // setting a signalled event adds nothing
  EXPECT_TRUE(e.WaitTimeout(0));
  EXPECT_FALSE(e.WaitTimeout(0));
  e.Set();
  e.Reset();
  EXPECT_FALSE(e.WaitTimeout(0));
}

TEST(Event, AutoResetReleasesOneWaiterPerSignal) {
  test::RunWithTimeout("auto-reset waiters", 60, [] {
    Event e;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        e.Wait();
        ++released;
      });
    }
    // Gives the waiters time to block in Wait, so that the zero count means something.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released.load(), 0);
    for (int round = 1; round <= 3; ++round) {
      e.Set();
      EXPECT_EQ(WaitForCount(released, round), round);
      // The count is already reached; this further pause gives a second, wrongly released waiter
      // time to show.
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_EQ(released.load(), round) << "one signal released more than one waiter";
    }
    // Three signals for three waiters: with fewer, a join would never return.
    for (auto& t : waiters) t.join();
    EXPECT_FALSE(e.WaitTimeout(0)) << "the event stays reset after releasing a waiter";
  });
}

TEST(Event, SetFromAnotherThreadEndsATimedWait) {
  test::RunWithTimeout("timed wait", 60, [] {
    Event e;
    std::thread setter([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      e.Set();
    });
    EXPECT_TRUE(e.WaitTimeout(30000));
    setter.join();
  });
}

TEST(ManualEvent, StartsSignalledAndReleasesEveryWaiterUntilReset) {
  test::RunWithTimeout("manual-reset waiters", 60, [] {
    ManualEvent m;
    EXPECT_TRUE(m.IsSet());
    EXPECT_TRUE(m.WaitTimeout(0));
    EXPECT_TRUE(m.WaitTimeout(0));  // no reset by waiting
    m.Reset();
    EXPECT_FALSE(m.IsSet());
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
      waiters.emplace_back([&] {
        m.Wait();
        ++released;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(released.load(), 0);
    m.Set();
    EXPECT_EQ(WaitForCount(released, 3), 3);
    for (auto& t : waiters) t.join();
    EXPECT_TRUE(m.IsSet());
  });
}

}  // namespace
}  // namespace kor
