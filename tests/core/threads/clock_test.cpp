/*
 * Checks that back-to-back readings of Clock::Seconds never decrease and that it advances with a
 * sleep.
 */
#include "core/threads/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace kor {
namespace {

TEST(Clock, SecondsNeverGoBackAndFollowASleep) {
  double last = Clock::Seconds();
  for (int i = 0; i < 100000; ++i) {
    const double now = Clock::Seconds();
    ASSERT_GE(now, last);
    last = now;
  }
  const double before = Clock::Seconds();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const double slept = Clock::Seconds() - before;
  // 5 ms below the requested sleep leaves room for coarse clock steps.
  EXPECT_GE(slept, 0.025);
  EXPECT_LT(slept, 30.0);
}

}  // namespace
}  // namespace kor
