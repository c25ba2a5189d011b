// The periodic event host and its clients over a fake window: the tick chain from the
// server's pass to the window event and back, client lists during a tick, the timer's
// start and stop, window changes and ends, the host's own end; and with real threads.
#include "viewer/q_periodic_event_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/base/ref_obj.h"
#include "tests/support/fake_window_backend.h"
#include "viewer/q_window.h"

namespace kor {
namespace {

using test::FakeWindowBackend;

// Time moves only when a test or the fixture's Step changes it, so due times are exact and no test
// waits for real. The context pointer is the clock itself, which must outlive the server that
// reads it.
struct FakeClock {
  double now = 0;
  static double Read(void* context) { return static_cast<FakeClock*>(context)->now; }
};

// A client that logs its calls and may act on the host during its tick.
class LoggingClient : public QPeriodicEventClient {
 public:
  LoggingClient(const char* name, std::vector<std::string>* log) : name_(name), log_(log) {}
  ~LoggingClient() override {
    if (destroyed_) *destroyed_ = true;
  }
  void OnSuspend() override { log_->push_back(name_ + ":suspend"); }
  void OnResume() override { log_->push_back(name_ + ":resume"); }
  void OnRemove() override { log_->push_back(name_ + ":remove"); }
  // The call is logged and counted before the hook runs, so a hook that throws or unregisters the
  // client still leaves its tick on record.
  void OnEvent() override {
    log_->push_back(name_);
    ++ticks;
    if (on_event) on_event(this);
  }
  int ticks = 0;
  // A plain function pointer, so hooks cannot capture anything: they reach the client through
  // their argument and a second client through other.
  void (*on_event)(LoggingClient*) = nullptr;
  LoggingClient* other = nullptr;
  // Set by the destructor when not null. The flag it points to has to outlive the client.
  bool* destroyed_ = nullptr;

 private:
  std::string name_;
  std::vector<std::string>* log_;
};

// Joins one host, one fake window and one server driven on the test's thread. Step plays both
// sides of a tick: the server pass that posts it and the window thread that takes it.
class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window = FakeWindowBackend::MakeWindow(&backend);
    host.SetServer(&server);
    host.SetWindow(window);
  }
  void TearDown() override {
    // The host leaves the window before the window is destroyed. A test that destroys the window
    // itself sets the pointer to null, which skips the second destroy.
    host.SetWindow(nullptr);
    if (window) QWindow::Destroy(window);
  }

  // One pass of the server; when the host's timer ran, the window thread takes the posted
  // tick. Returns whether a tick was posted and fired.
  bool Step() {
    PeriodicServer::Pass pass = server.RunPassForTesting();
    last_pass = pass;
    if (!pass.ran) {
      // A pass that finds nothing due only moves the clock by the wait the server asked for. A
      // test that wants its next Step to tick therefore first sets the clock past the due time.
      if (!pass.sleeps_forever) clock.now += pass.sleep_ms * 0.001;
      return false;
    }
    // The posted tick must fire before EndRunForTesting, because it is the tick that completes the
    // timer's run. With no window there is nothing to pump and the count is zero.
    const int fired = window ? backend->PumpWakes() : 0;
    server.EndRunForTesting(pass.ran);
    return fired > 0;
  }
  // Passes until the fake time reaches until (or the timer sleeps for good); the ticks fired.
  int RunUntil(double until) {
    int ticks = 0;
    while (clock.now < until) {
      ticks += Step() ? 1 : 0;
      // Step leaves the clock alone when the timer sleeps for good, so without this break the loop
      // would never reach its limit.
      if (last_pass.sleeps_forever) break;
    }
    return ticks;
  }
  RefPtr<LoggingClient> Make(const char* name) { return RefPtr<LoggingClient>(new LoggingClient(name, &log)); }

  // The clock is declared before the server and the server before the host. Members are destroyed
  // in reverse, so the host can still reach its server, and the server its clock, while they end.
  FakeClock clock;
  PeriodicServer server{FakeClock::Read, &clock, false};
  QWindow* window = nullptr;
  FakeWindowBackend* backend = nullptr;
  QPeriodicEventHost host;
  std::vector<std::string> log;
  PeriodicServer::Pass last_pass;
};

TEST_F(HostTest, RateThirtyTicksAnActiveClientThirtyTimesASecond) {
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  EXPECT_EQ(host.Rate(), 30.0f);
  // Ticks fall at 0, 1/30, 2/30 and so on up to 29/30, about 0.967, which makes 30. Waits are cut
  // to whole milliseconds and can end slightly early, so the limit stays well short of 1.0.
  const int ticks = RunUntil(0.99);  // the 31st tick would be due at 1.0
  EXPECT_EQ(ticks, 30);
  EXPECT_EQ(client->ticks, 30);
  EXPECT_TRUE(host.Timer().IsScheduled());
  EXPECT_FALSE(host.Timer().IsRunning());  // every tick was completed
  client->Unregister();
}

TEST_F(HostTest, RateZeroTicksOnceAndThenNever) {
  host.SetRate(0.0f);
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  // The first tick is due at once. The period that follows is too long for a timed wait, so
  // RunUntil leaves through its sleeps_forever break and not by reaching 1000 seconds.
  RunUntil(1000.0);
  EXPECT_EQ(client->ticks, 1);
  EXPECT_TRUE(last_pass.sleeps_forever);
  client->Unregister();
}

TEST_F(HostTest, ClientRemovingItselfIsNotCalledAgainAndLaterClientsStillTick) {
  // Records enter at the head: added c, b, a, the tick order is a, b, c.
  RefPtr<LoggingClient> c = Make("c"), b = Make("b"), a = Make("a");
  c->Attach(&host, false);
  b->Attach(&host, false);
  a->Attach(&host, false);
  // The record leaves the list while the tick is walking it. The log must show b:remove between b
  // and c, proving that the walk still finds its way to c.
  b->on_event = [](LoggingClient* self) { self->Unregister(); };
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "b:remove", "c"}));
  log.clear();
  // One second is well past the next due time at 1/30 s, so this Step runs a tick and does not
  // merely wait.
  clock.now += 1;
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(host.GetActiveCount(), 2);
  EXPECT_EQ(b->Host(), nullptr);
  a->Unregister();
  c->Unregister();
}

TEST_F(HostTest, ClientSuspendingTheNextOneDuringATickSkipsIt) {
  RefPtr<LoggingClient> c = Make("c"), b = Make("b"), a = Make("a");
  c->Attach(&host, false);
  b->Attach(&host, false);
  a->Attach(&host, false);
  a->other = b.Get();
  // b is still ahead in the walk when a suspends it. It must get no OnEvent in this same tick,
  // while c behind it still does.
  a->on_event = [](LoggingClient* self) { self->other->Suspend(); };
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b:suspend", "c"}));
  EXPECT_EQ(host.GetActiveCount(), 2);
  EXPECT_EQ(host.GetSuspendedCount(), 1);
  EXPECT_FALSE(b->IsRunning());
  for (auto* client : {a.Get(), b.Get(), c.Get()}) client->Unregister();
}

TEST_F(HostTest, ClientThatDropsItsLastReferenceInItsTickLivesUntilTheTickEnds) {
  bool destroyed = false;
  // A raw pointer is used on purpose: a RefPtr here would keep the client alive and hide whether
  // the tick itself holds a reference while it calls OnEvent.
  LoggingClient* client = new LoggingClient("solo", &log);
  client->destroyed_ = &destroyed;
  client->Attach(&host, false);  // only the host holds it
  client->on_event = [](LoggingClient* self) {
    self->Unregister();
    self->ticks += 100;  // still a live object here
  };
  Step();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(host.GetActiveCount(), 0);
}

TEST_F(HostTest, SuspendingTheOnlyClientStopsTheTimerAndResumingTicksAtOnce) {
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  Step();
  client->Suspend();
  EXPECT_FALSE(client->IsRunning());
  // Suspending the last active client does not stop the timer by itself. It stays scheduled until
  // this overdue tick runs.
  clock.now = 0.5;
  Step();  // the tick finds nobody active and stops the timer
  EXPECT_FALSE(host.Timer().IsScheduled());
  EXPECT_EQ(client->ticks, 1);
  clock.now = 7.0;
  client->Resume();
  EXPECT_TRUE(host.Timer().IsScheduled());
  EXPECT_TRUE(Step());  // due at once
  EXPECT_EQ(client->ticks, 2);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a:suspend", "a:resume", "a"}));
  client->Unregister();
}

TEST_F(HostTest, ClientAddedSuspendedStartsTheTimerAndTheFirstTickStopsIt) {
  RefPtr<LoggingClient> client = Make("a");
  // Adding a client starts the timer whatever its state. The first tick then finds no active
  // client, calls no OnEvent and takes the timer off the server.
  client->Attach(&host, true);
  EXPECT_TRUE(host.Timer().IsScheduled());
  EXPECT_EQ(host.GetActiveCount(), 0);
  Step();
  EXPECT_FALSE(host.Timer().IsScheduled());
  EXPECT_EQ(client->ticks, 0);
  client->Unregister();
}

TEST_F(HostTest, SuspendAllSuspendsEveryActiveClient) {
  RefPtr<LoggingClient> a = Make("a"), b = Make("b");
  a->Attach(&host, false);
  b->Attach(&host, false);
  host.SuspendAll();
  EXPECT_EQ(host.GetActiveCount(), 0);
  EXPECT_EQ(host.GetSuspendedCount(), 2);
  a->Unregister();
  b->Unregister();
  EXPECT_EQ(host.GetSuspendedCount(), 0);
}

TEST_F(HostTest, PostTickCallbackRunsAfterEveryTickWithTheHost) {
  RefPtr<LoggingClient> client = Make("a");
  struct Seen {
    std::vector<std::string>* log;
    void* sender = nullptr;
  } seen{&log};
  host.SetPostTickCallback(Callback{[](void* sender, void* context, const Callback*) {
                                      auto* s = static_cast<Seen*>(context);
                                      s->log->push_back("post");
                                      s->sender = sender;
                                      return true;
                                    },
                                    &seen});
  client->Attach(&host, false);
  Step();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "post"}));
  EXPECT_EQ(seen.sender, &host);
  client->Unregister();
}

TEST_F(HostTest, ThrowingClientStillCompletesTheTickAndTheScheduleGoesOn) {
  RefPtr<LoggingClient> client = Make("a");
  client->on_event = [](LoggingClient*) { throw std::runtime_error("tick"); };
  client->Attach(&host, false);
  // The pass is driven by hand because the exception would leave Step before it reached
  // EndRunForTesting.
  ASSERT_EQ(server.RunPassForTesting().ran, &host.Timer());
  EXPECT_THROW(backend->PumpWakes(), std::runtime_error);
  // The run has to be completed even though the exception passes out through PumpWakes. A run left
  // open would keep a real worker waiting for it and stall every other client of the server.
  EXPECT_FALSE(host.Timer().IsRunning());
  server.EndRunForTesting(const_cast<PeriodicClient*>(&host.Timer()));
  client->on_event = nullptr;
  clock.now = 1.0;
  EXPECT_TRUE(Step());
  client->Unregister();
}

TEST_F(HostTest, TicksWithoutWindowOrFailedPostsAreDroppedAndTheTimerRuns) {
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  backend->FailPosts(true);
  // False here means the tick was lost, not that it was early: the first run is due at time 0. The
  // run must still be completed, or the timer could not be armed again.
  EXPECT_FALSE(Step());
  EXPECT_FALSE(host.Timer().IsRunning());
  backend->FailPosts(false);
  host.SetWindow(nullptr);
  // Past the next due time, so the pass really runs the timer and the tick is dropped for want of
  // a window.
  clock.now = 1;
  EXPECT_FALSE(Step());
  EXPECT_FALSE(host.Timer().IsRunning());
  EXPECT_TRUE(host.Timer().IsScheduled());
  EXPECT_EQ(client->ticks, 0);
  host.SetWindow(window);
  clock.now = 2;
  EXPECT_TRUE(Step());
  client->Unregister();
}

TEST_F(HostTest, TickPendingWhenTheWindowChangesIsCompleted) {
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  ASSERT_NE(server.RunPassForTesting().ran, nullptr);
  EXPECT_TRUE(host.Timer().IsRunning());  // posted to the window, not yet fired
  FakeWindowBackend* other_backend = nullptr;
  QWindow* other = FakeWindowBackend::MakeWindow(&other_backend);
  host.SetWindow(other);
  // The old window can no longer deliver this tick to the host, so changing windows has to
  // complete the open run itself.
  EXPECT_FALSE(host.Timer().IsRunning());
  EXPECT_FALSE(QWindow::HasHandlers(window, QPeriodicEventHost::kTickEventName));
  EXPECT_TRUE(QWindow::HasHandlers(other, QPeriodicEventHost::kTickEventName));
  backend->PumpWakes();  // the old window fires the stale tick to nobody
  EXPECT_EQ(client->ticks, 0);
  server.EndRunForTesting(const_cast<PeriodicClient*>(&host.Timer()));
  host.SetWindow(nullptr);
  QWindow::Destroy(other);
  client->Unregister();
}

TEST_F(HostTest, WindowDestroyedWithATickPendingCompletesItAndTheHostLeavesIt) {
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  ASSERT_NE(server.RunPassForTesting().ran, nullptr);
  QWindow::Destroy(window);
  // Cleared so that Step no longer pumps the backend and TearDown does not destroy the window
  // twice.
  window = nullptr;
  EXPECT_FALSE(host.Timer().IsRunning());
  EXPECT_EQ(host.Window(), nullptr);
  server.EndRunForTesting(const_cast<PeriodicClient*>(&host.Timer()));
  clock.now = 1;
  EXPECT_FALSE(Step());  // no window: dropped
  client->Unregister();
}

TEST_F(HostTest, SetRateWhileTickingRestartsTheTimerDueAtOnce) {
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&host, false);
  Step();
  clock.now = 0.01;
  host.SetRate(2.0f);
  EXPECT_TRUE(Step());  // at once, not 1/30 s after the last tick
  // The restart at 0.01 sets the new base for the schedule. A fourth tick would be due at 2.01,
  // beyond the limit.
  EXPECT_EQ(RunUntil(2.0), 3);  // then every 0.5 s: 0.51, 1.01, 1.51
  client->Unregister();
}

TEST_F(HostTest, HostEndLetsGoOfItsClientsAndLeavesItsWindow) {
  // Declared before the RefPtr, so the flags are still alive when kept is released at the end of
  // the test and its destructor writes to one.
  bool kept_destroyed = false, dropped_destroyed = false;
  RefPtr<LoggingClient> kept = Make("kept");
  kept->destroyed_ = &kept_destroyed;
  auto* dropped = new LoggingClient("dropped", &log);
  dropped->destroyed_ = &dropped_destroyed;
  {
    QPeriodicEventHost local;
    local.SetServer(&server);
    local.SetWindow(window);
    kept->Attach(&local, false);
    dropped->Attach(&local, true);
    // Two clients share the host's one timer, so the server counts one entry. The fixture's host
    // has no clients and adds none.
    EXPECT_EQ(server.ScheduledCount(), 1);
  }
  EXPECT_EQ(server.ScheduledCount(), 0);
  EXPECT_EQ(kept->Host(), nullptr);
  EXPECT_FALSE(kept->IsRunning());
  EXPECT_FALSE(kept_destroyed);
  EXPECT_TRUE(dropped_destroyed);  // only the host held it
  // Both hosts listen on the same window under the same event name, so the local host's end must
  // take away its own handler only.
  EXPECT_TRUE(QWindow::HasHandlers(window, QPeriodicEventHost::kTickEventName));  // the fixture's host
  host.SetWindow(nullptr);
  EXPECT_FALSE(QWindow::HasHandlers(window, QPeriodicEventHost::kTickEventName));
  EXPECT_FALSE(QWindow::HasHandlers(window, "destroy"));
  kept->Unregister();  // no host: nothing
}

TEST_F(HostTest, NothingIsScheduledWithoutAServer) {
  QPeriodicEventHost bare;
  RefPtr<LoggingClient> client = Make("a");
  client->Attach(&bare, false);
  EXPECT_FALSE(bare.Timer().IsScheduled());
  bare.SetRate(10.0f);
  EXPECT_FALSE(bare.Timer().IsScheduled());
  // Setting a server only moves a timer that is already going; the earlier Attach is not made up
  // for.
  bare.SetServer(&server);  // the timer is not running, so nothing starts yet
  EXPECT_FALSE(bare.Timer().IsScheduled());
  client->Unregister();
}

TEST_F(HostTest, NullRecordsAndClientsAreIgnored) {
  EXPECT_EQ(host.AddClient(nullptr, false), nullptr);
  host.RemoveClient(nullptr);
  host.SuspendClient(nullptr);
  host.ResumeClient(nullptr);
  EXPECT_FALSE(host.IsActive(nullptr));
  RefPtr<LoggingClient> client = Make("a");
  EXPECT_FALSE(client->IsRunning());
  client->Suspend();
  client->Resume();
  client->Unregister();
  // Added through the host directly, the client still knows its record.
  void* record = host.AddClient(client.Get(), false);
  EXPECT_EQ(client->Id(), record);
  EXPECT_TRUE(client->IsRunning());
  client->Unregister();
  EXPECT_EQ(host.GetActiveCount(), 0);
}

TEST_F(HostTest, AttachingToAnotherHostLeavesTheFirst) {
  QPeriodicEventHost second;
  second.SetServer(&server);
  LoggingClient* client = new LoggingClient("a", &log);  // held only by its hosts
  bool destroyed = false;
  client->destroyed_ = &destroyed;
  client->Attach(&host, false);
  // The first host holds the only reference, so the move must keep the client alive between
  // leaving one host and entering the other.
  client->Attach(&second, false);
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(host.GetActiveCount(), 0);
  EXPECT_EQ(second.GetActiveCount(), 1);
  EXPECT_EQ(client->Host(), &second);
  client->Unregister();
  EXPECT_TRUE(destroyed);
}

// ---------------------------------------------------------------------------------------
// Real threads: the server's worker posts; this thread is the window thread.

TEST(HostThreads, HostTicksOnTheWindowThreadWhileTheServerRunsOnItsOwn) {
  PeriodicServer server;
  FakeWindowBackend* backend = nullptr;
  QWindow* window = FakeWindowBackend::MakeWindow(&backend);
  QPeriodicEventHost host;
  host.SetServer(&server);
  host.SetWindow(window);
  host.SetRate(200.0f);
  // Needs no lock: OnEvent runs inside PumpWakes, which only this thread calls. The id check below
  // would show a tick delivered from the worker.
  std::vector<std::thread::id> tick_threads;
  struct Ticker : QPeriodicEventClient {
    std::vector<std::thread::id>* threads;
    void OnEvent() override { threads->push_back(std::this_thread::get_id()); }
  };
  RefPtr<Ticker> ticker(new Ticker);
  ticker->threads = &tick_threads;
  ticker->Attach(&host, false);
  // At 200 ticks a second, 20 ticks need about 0.1 s. The long limit only keeps a broken chain
  // from hanging the test on a slow machine.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tick_threads.size() < 20 && std::chrono::steady_clock::now() < end) {
    backend->PumpWakes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_GE(tick_threads.size(), 20u);
  for (std::thread::id id : tick_threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Moving the window away while the worker is posting, then ending it.
  host.SetWindow(nullptr);
  host.SetWindow(window);
  // Five rounds of 2 ms cover about two periods of 5 ms, giving the worker time to post to the
  // window again before it is destroyed.
  for (int i = 0; i < 5; ++i) {
    backend->PumpWakes();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The host is still attached here, so it must let go of the window while the worker may be about
  // to post another tick.
  QWindow::Destroy(window);
  ticker->Unregister();
  // Stops the worker while the host and its timer still exist. Locals end in reverse order, so the
  // host goes before the server.
  server.Shutdown();
}

}  // namespace
}  // namespace kor
