#include "core/threads/thread.h"

#include <gtest/gtest.h>

#include <atomic>

#include "core/base/error.h"
#include "core/threads/event.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

void Store42(void* target) { static_cast<std::atomic<int>*>(target)->store(42); }

TEST(Thread, StartRunsTheFunctionAndJoinWaitsForIt) {
  test::RunWithTimeout("thread join", 60, [] {
    std::atomic<int> value{0};
    Thread t;
    EXPECT_FALSE(t.Running());
    ASSERT_TRUE(t.Start(&Store42, &value));
    EXPECT_TRUE(t.Running());
    t.Join();
    EXPECT_FALSE(t.Running());
    EXPECT_EQ(value.load(), 42);
    t.Join();  // a second join returns at once
  });
}

TEST(Thread, JoinOnANeverStartedThreadReturnsAtOnce) {
  Thread t;
  t.Join();
  EXPECT_FALSE(t.Running());
  EXPECT_FALSE(t.IsCurrentThread());
}

TEST(Thread, FailedStartReturnsFalseAndRunsNothing) {
  // The start block is freed on failure; the leak checker of the sanitizer build sees it otherwise.
  std::atomic<int> value{0};
  Thread t;
  Thread::FailNextStartForTesting();
  EXPECT_FALSE(t.Start(&Store42, &value));
  EXPECT_FALSE(t.Running());
  t.Join();
  EXPECT_EQ(value.load(), 0);
  ASSERT_TRUE(t.Start(&Store42, &value));  // only the one start failed
  t.Join();
  EXPECT_EQ(value.load(), 42);
}

TEST(Thread, EscapingErrorDoesNotEndTheProcess) {
  test::RunWithTimeout("throwing thread", 60, [] {
    Thread t;
    ASSERT_TRUE(t.Start([](void*) { throw ErrorX("test", "thrown at the thread top", false); }, nullptr));
    t.Join();
  });
}

struct SelfJoin {
  Thread thread;
  Event started;
  std::atomic<bool> was_current{false};
};

TEST(Thread, JoinFromTheThreadItselfReturns) {
  test::RunWithTimeout("self join", 60, [] {
    SelfJoin s;
    ASSERT_TRUE(s.thread.Start(
        [](void* p) {
          auto* self = static_cast<SelfJoin*>(p);
          self->started.Wait();  // the handle is stored by now
          self->was_current = self->thread.IsCurrentThread();
          self->thread.Join();
        },
        &s));
    s.started.Set();
    // Joining from here must still see the thread running and wait for it.
    s.thread.Join();
    EXPECT_TRUE(s.was_current.load());
  });
}

}  // namespace
}  // namespace kor
