// The periodic event server: its schedule under a fake clock (the lag rule, cancel and
// reschedule of the awaited client, heap order, long periods) and its worker thread with
// a real clock (hand-off to another thread, cancel releasing the worker, shutdown).
#include "viewer/periodic_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace kor {
namespace {

// ---------------------------------------------------------------------------------------
// Fake clock: the worker loop driven pass by pass on the test's thread.

struct FakeClock {
  double now = 0;
  static double Read(void* context) { return static_cast<FakeClock*>(context)->now; }
};

struct ServedRun {
  PeriodicClient* client;
  double at;
};

// Runs the worker's passes while the fake time stays below until, sleeping by advancing
// the clock. After each run the window thread is simulated: Done comes delay(run index)
// seconds later. Returns the runs in order.
template <typename Delay>
std::vector<ServedRun> Drive(PeriodicServer& server, FakeClock& clock, double until, Delay delay) {
  std::vector<ServedRun> runs;
  while (clock.now < until) {
    PeriodicServer::Pass pass = server.RunPassForTesting();
    if (pass.ran) {
      runs.push_back(ServedRun{pass.ran, clock.now});
      clock.now += delay(int(runs.size()) - 1);
      pass.ran->Done();
      server.EndRunForTesting(pass.ran);
    } else if (pass.sleeps_forever) {
      break;
    } else {
      clock.now += pass.sleep_ms * 0.001;
    }
  }
  return runs;
}

std::vector<double> TimesOf(const std::vector<ServedRun>& runs, PeriodicClient* client = nullptr) {
  std::vector<double> times;
  for (const ServedRun& run : runs) {
    if (!client || run.client == client) times.push_back(run.at);
  }
  return times;
}

void ExpectTimes(const std::vector<double>& times, const std::vector<double>& expected) {
  ASSERT_EQ(times.size(), expected.size());
  // Waits are whole milliseconds, truncated: each run may come up to a millisecond early.
  for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], expected[i], 0.0015) << i;
}

class PeriodicServerFakeClock : public ::testing::Test {
 protected:
  FakeClock clock;
  PeriodicServer server{FakeClock::Read, &clock, false};
};

TEST_F(PeriodicServerFakeClock, PromptDoneGivesRunsOnePeriodApart) {
  PeriodicClient client;
  client.Schedule(&server, 0.5);
  ExpectTimes(TimesOf(Drive(server, clock, 1.6, [](int) { return 0.0; })), {0.0, 0.5, 1.0, 1.5});
}

TEST_F(PeriodicServerFakeClock, LateDoneGivesOneImmediateRunThenThePeriodAgain) {
  PeriodicClient client;
  client.Schedule(&server, 0.1);
  // The window thread reports the first run 0.3 s late; later runs promptly.
  std::vector<ServedRun> runs = Drive(server, clock, 0.65, [](int i) { return i == 0 ? 0.3 : 0.0; });
  // One overdue run at once (not three to catch up), then 0.1 s spacing again.
  ExpectTimes(TimesOf(runs), {0.0, 0.3, 0.4, 0.5, 0.6});
}

TEST_F(PeriodicServerFakeClock, SlowWindowThreadStretchesTheScheduleWithoutBursts) {
  PeriodicClient client;
  client.Schedule(&server, 0.1);
  // Every run takes 0.25 s to be reported: runs follow each Done at once, never two at once.
  std::vector<double> times = TimesOf(Drive(server, clock, 1.0, [](int) { return 0.25; }));
  ExpectTimes(times, {0.0, 0.25, 0.5, 0.75});
}

TEST_F(PeriodicServerFakeClock, CancellingTheAwaitedClientEndsItsRunWithoutRearm) {
  PeriodicClient client;
  client.Schedule(&server, 0.1);
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  client.Cancel();
  EXPECT_FALSE(client.IsScheduled());
  server.EndRunForTesting(&client);  // the worker's wait was released by the cancel
  EXPECT_EQ(server.ScheduledCount(), 0);
  clock.now = 5;
  PeriodicServer::Pass pass = server.RunPassForTesting();
  EXPECT_EQ(pass.ran, nullptr);
  EXPECT_TRUE(pass.sleeps_forever);
  EXPECT_EQ(server.Lag(), 0.0);
  client.Schedule(&server, 0.1);  // idle again: may be scheduled anew
  EXPECT_EQ(server.RunPassForTesting().ran, &client);
  client.Done();
  server.EndRunForTesting(&client);
}

TEST_F(PeriodicServerFakeClock, ReschedulingTheAwaitedClientMakesItDueAtOnceAndDropsTheRearm) {
  PeriodicClient client;
  client.Schedule(&server, 1.0);
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  clock.now = 0.2;
  client.Schedule(&server, 1.0);
  server.EndRunForTesting(&client);  // no re-arm to 1.0: the new schedule stands
  EXPECT_EQ(server.ScheduledCount(), 1);
  PeriodicServer::Pass pass = server.RunPassForTesting();
  EXPECT_EQ(pass.ran, &client);
  client.Done();
  server.EndRunForTesting(&client);
  // The next run is one period after the rescheduled due time.
  ExpectTimes(TimesOf(Drive(server, clock, 1.3, [](int) { return 0.0; })), {1.2});
}

TEST_F(PeriodicServerFakeClock, EarliestClientIsServedFirstAfterRemovingAMiddleEntry) {
  // Scheduled at these times, the heap array becomes [1, 10, 2, 11, 12, 3, 4]. Removing
  // the entry 11 (index 3) moves the last entry, 4, into its place, below its new parent
  // 10: it has to move up, or 10 would be served before 4.
  const double dues[] = {1, 10, 2, 11, 12, 3, 4};
  PeriodicClient clients[7];
  for (int i = 0; i < 7; ++i) {
    clock.now = dues[i];
    clients[i].Schedule(&server, 1000.0);
  }
  clients[3].Cancel();
  clock.now = 20;
  std::vector<ServedRun> runs = Drive(server, clock, 100, [](int) { return 0.0; });
  std::vector<PeriodicClient*> order;
  for (const ServedRun& run : runs) order.push_back(run.client);
  EXPECT_EQ(order, (std::vector<PeriodicClient*>{&clients[0], &clients[2], &clients[5], &clients[6], &clients[1],
                                                  &clients[4]}));
}

TEST_F(PeriodicServerFakeClock, PeriodBeyondTheTimedWaitsSleepsUntilWoken) {
  PeriodicClient client;
  client.Schedule(&server, 8.5e37);  // 1 / FLT_MIN: a host ticking at rate 0
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  client.Done();
  server.EndRunForTesting(&client);
  PeriodicServer::Pass pass = server.RunPassForTesting();
  EXPECT_EQ(pass.ran, nullptr);
  EXPECT_TRUE(pass.sleeps_forever);
  // A wait of 49 days still fits and is timed.
  PeriodicClient slow;
  slow.Schedule(&server, 49.0 * 86400);
  ASSERT_EQ(server.RunPassForTesting().ran, &slow);
  slow.Done();
  server.EndRunForTesting(&slow);
  pass = server.RunPassForTesting();
  EXPECT_FALSE(pass.sleeps_forever);
  EXPECT_EQ(pass.sleep_ms, uint32_t(49.0 * 86400 * 1000));
}

TEST_F(PeriodicServerFakeClock, DoneTwiceAndStaleRunTokensChangeNothing) {
  PeriodicClient client;
  client.Schedule(&server, 0.1);
  PeriodicServer::RunToken token;
  client.SetCallback(Callback{[](void*, void* context, const Callback*) {
                                *static_cast<PeriodicServer::RunToken*>(context) = PeriodicServer::CurrentRun();
                                return true;
                              },
                              &token});
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  EXPECT_TRUE(token.IsValid());
  EXPECT_FALSE(PeriodicServer::CurrentRun().IsValid());  // only inside the callback
  PeriodicServer::CompleteRun(token);
  EXPECT_FALSE(client.IsRunning());
  client.Done();  // harmless
  server.EndRunForTesting(&client);
  const PeriodicServer::RunToken stale = token;
  clock.now = 0.1;
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  PeriodicServer::CompleteRun(stale);  // the earlier run's token: this run stays open
  EXPECT_TRUE(client.IsRunning());
  client.Done();
  server.EndRunForTesting(&client);
}

TEST_F(PeriodicServerFakeClock, ThrowingCallbackEndsItsRunAndTheScheduleGoesOn) {
  PeriodicClient client;
  client.SetCallback(Callback{[](void*, void*, const Callback*) -> bool { throw std::runtime_error("x"); }, nullptr});
  client.Schedule(&server, 0.1);
  ASSERT_EQ(server.RunPassForTesting().ran, &client);
  EXPECT_FALSE(client.IsRunning());
  server.EndRunForTesting(&client);
  EXPECT_EQ(server.ScheduledCount(), 1);
}

TEST_F(PeriodicServerFakeClock, ClientThatEndsInItsOwnCallbackIsForgotten) {
  auto* client = new PeriodicClient;
  client->SetCallback(Callback{[](void* sender, void*, const Callback*) {
                                 delete static_cast<PeriodicClient*>(sender);
                                 return true;
                               },
                               nullptr});
  client->Schedule(&server, 0.1);
  PeriodicServer::Pass pass = server.RunPassForTesting();
  EXPECT_EQ(pass.ran, client);
  server.EndRunForTesting(pass.ran);  // compares the pointer only; never reads the client
  EXPECT_EQ(server.ScheduledCount(), 0);
}

TEST_F(PeriodicServerFakeClock, MovingAClientToAnotherServerCancelsItOnTheFirst) {
  PeriodicServer other(FakeClock::Read, &clock, false);
  PeriodicClient client;
  client.Schedule(&server, 1.0);
  client.Schedule(&other, 1.0);
  EXPECT_EQ(server.ScheduledCount(), 0);
  EXPECT_EQ(other.ScheduledCount(), 1);
  EXPECT_EQ(client.Server(), &other);
  client.Schedule(nullptr, 1.0);
  EXPECT_FALSE(client.IsScheduled());
  EXPECT_EQ(other.ScheduledCount(), 0);
}

// ---------------------------------------------------------------------------------------
// Real threads: the callback hands each run to a "window thread" that reports it done.

class WindowThread {
 public:
  WindowThread() : thread_([this] { Loop(); }) {}
  ~WindowThread() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  void Post(PeriodicClient* client) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      queue_.push_back(client);
    }
    changed_.notify_all();
  }
  // Stops reporting runs done until Resume (a stalled window thread).
  void Stall(bool stalled) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stalled_ = stalled;
    }
    changed_.notify_all();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      changed_.wait(hold, [this] { return stop_ || (!stalled_ && !queue_.empty()); });
      if (stop_) return;
      PeriodicClient* client = queue_.front();
      queue_.pop_front();
      hold.unlock();
      client->Done();
      hold.lock();
    }
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<PeriodicClient*> queue_;
  bool stop_ = false;
  bool stalled_ = false;
  std::thread thread_;
};

struct Counted {
  WindowThread* window;
  std::atomic<int> runs{0};
  bool hand_off = true;  // false: the run stays open
};
bool CountAndPost(void* sender, void* context, const Callback*) {
  auto* counted = static_cast<Counted*>(context);
  ++counted->runs;
  if (counted->hand_off) counted->window->Post(static_cast<PeriodicClient*>(sender));
  return true;
}

// Waits (a bounded time) until condition holds.
template <typename Condition>
bool Eventually(Condition condition, double seconds = 10) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

TEST(PeriodicServerThreads, RunsAreHandedToAnotherThreadAndRearmedAfterDone) {
  PeriodicServer server;
  WindowThread window;
  Counted fast{&window}, slow{&window};
  PeriodicClient fast_client, slow_client;
  fast_client.SetCallback(Callback{CountAndPost, &fast});
  slow_client.SetCallback(Callback{CountAndPost, &slow});
  fast_client.Schedule(&server, 0.005);
  slow_client.Schedule(&server, 0.05);
  EXPECT_TRUE(Eventually([&] { return fast.runs >= 20 && slow.runs >= 3; }));
  fast_client.Cancel();
  slow_client.Cancel();
  server.Shutdown();
}

TEST(PeriodicServerThreads, CancellingTheAwaitedClientReleasesTheWorkerAtOnce) {
  PeriodicServer server;
  WindowThread window;
  Counted stuck{&window}, other{&window};
  stuck.hand_off = false;  // nobody will ever report its run
  PeriodicClient stuck_client, other_client;
  stuck_client.SetCallback(Callback{CountAndPost, &stuck});
  other_client.SetCallback(Callback{CountAndPost, &other});
  stuck_client.Schedule(&server, 0.01);
  ASSERT_TRUE(Eventually([&] { return stuck.runs == 1; }));
  other_client.Schedule(&server, 0.01);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(other.runs, 0);  // the worker serves nobody while it waits
  stuck_client.Cancel();
  EXPECT_TRUE(Eventually([&] { return other.runs >= 3; }));
  EXPECT_EQ(stuck.runs, 1);
  server.Shutdown();
}

TEST(PeriodicServerThreads, ShutdownLeavesEveryClientIdleAndALaterScheduleStartsAgain) {
  PeriodicServer server;
  WindowThread window;
  Counted counted[3] = {Counted{&window}, Counted{&window}, Counted{&window}};
  PeriodicClient clients[3];
  for (int i = 0; i < 3; ++i) {
    clients[i].SetCallback(Callback{CountAndPost, &counted[i]});
    clients[i].Schedule(&server, 0.01 * (i + 1));
  }
  ASSERT_TRUE(Eventually([&] { return counted[2].runs >= 2; }));
  window.Stall(true);  // a run left open while the server stops
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  server.Shutdown();
  for (PeriodicClient& client : clients) {
    EXPECT_FALSE(client.IsScheduled());
    EXPECT_EQ(client.Server(), nullptr);
  }
  EXPECT_EQ(server.ScheduledCount(), 0);
  window.Stall(false);
  const int before = counted[0].runs;
  clients[0].Schedule(&server, 0.01);
  EXPECT_TRUE(Eventually([&] { return counted[0].runs >= before + 3; }));
  server.Shutdown();
}

TEST(PeriodicServerThreads, DestructionWithoutShutdownSignalsTheWorkerAndReturns) {
  WindowThread window;
  Counted stuck{&window};
  stuck.hand_off = false;
  PeriodicClient client;
  client.SetCallback(Callback{CountAndPost, &stuck});
  {
    PeriodicServer server;
    client.Schedule(&server, 0.01);
    ASSERT_TRUE(Eventually([&] { return stuck.runs == 1; }));
    // The worker waits for a Done that never comes; the destructor must not join it.
  }
  EXPECT_FALSE(client.IsScheduled());
}

TEST(PeriodicServerThreads, GlobalServerExistsFromModuleLoad) {
  PeriodicServer& global = PeriodicServer::Global();
  EXPECT_EQ(&global, &PeriodicServer::Global());
  EXPECT_EQ(global.ScheduledCount(), 0);
}

}  // namespace
}  // namespace kor
