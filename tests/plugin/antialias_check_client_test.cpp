// The antialias check over a fake window and a server run by hand: the tick posts
// "check_aa" only while no still frame stands, the handler asks for an immediate redraw
// with the render-now flag up only when the view is at rest, every tick is completed, and
// the client's end takes its handler off the window. Also the whole cycle on the real
// worker thread.
#include "plugin/antialias_check_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "core/base/ref_obj.h"
#include "tests/support/fake_window_backend.h"
#include "tests/support/recording_renderer.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"

namespace kor {
namespace {

using test::FakeWindowBackend;

struct FakeClock {
  double now = 0;
  static double Read(void* context) { return static_cast<FakeClock*>(context)->now; }
};

// The instance's part: a window with a trackball whose redraws note whether the check
// asked for the still frame, and an idle answer the test sets.
class CheckOwner : public AntialiasCheckOwner {
 public:
  class Callbacks : public QTrackballCallbacks {
   public:
    explicit Callbacks(CheckOwner* owner) : owner_(owner) {}
    void Redraw() override { owner_->OnRedraw(); }

   private:
    CheckOwner* owner_;
  };

  CheckOwner() : callbacks_(this) {
    window_ = FakeWindowBackend::MakeWindow(&backend_, 64, 48);
    window_->SetRenderer(new test::RecordingRenderer);
    trackball_ = QTrackballImpl::Create(window_);
    holder_ = trackball_;
    trackball_->SetCallbacks(&callbacks_);
  }
  ~CheckOwner() override {
    trackball_->SetCallbacks(nullptr);
    if (window_) QWindow::Destroy(window_);
  }

  QWindow* AntialiasWindow() override {
    std::lock_guard<std::mutex> hold(window_lock_);
    return window_visible_ ? window_ : nullptr;
  }
  QTrackball* AntialiasTrackball() override { return trackball_; }
  bool IsIdleForAntialias() override { return idle; }

  // The instance's frame: the still frame when asked for, else an ordinary one.
  void OnRedraw() {
    const bool still = client && client->RenderNow();
    redraws_with_render_now += still ? 1 : 0;
    ++redraws;
    if (client) client->SetDone(still);
  }
  void HideWindow() {
    std::lock_guard<std::mutex> hold(window_lock_);
    window_visible_ = false;
  }

  FakeWindowBackend* backend_ = nullptr;
  QWindow* window_ = nullptr;
  QTrackball* trackball_ = nullptr;
  IRefPtr holder_;
  Callbacks callbacks_;
  AntialiasCheckClient* client = nullptr;
  bool idle = true;
  int redraws = 0;
  int redraws_with_render_now = 0;

 private:
  std::mutex window_lock_;
  bool window_visible_ = true;
};

class CheckClientTest : public ::testing::Test {
 protected:
  CheckClientTest() : server_(&FakeClock::Read, &clock_, false) {}

  // One tick: the server's pass, then the window thread's events. Whether the tick was
  // posted, and whether the run was complete afterwards.
  struct Tick {
    bool ran = false;
    int delivered = 0;
    bool completed = false;
  };
  Tick RunTick(AntialiasCheckClient& client) {
    Tick tick;
    const PeriodicServer::Pass pass = server_.RunPassForTesting();
    tick.ran = pass.ran == &client.Periodic();
    tick.delivered = owner_.backend_->PumpWakes();
    tick.completed = !client.Periodic().IsRunning();
    if (pass.ran) server_.EndRunForTesting(pass.ran);
    clock_.now += AntialiasCheckClient::kPeriod;
    return tick;
  }

  FakeClock clock_;
  PeriodicServer server_;
  CheckOwner owner_;
};

TEST_F(CheckClientTest, StartInstallsTheHandlerAndSchedulesTheTick) {
  AntialiasCheckClient client(&owner_);
  EXPECT_FALSE(client.HandlerInstalled());
  EXPECT_EQ(client.Params().n, 2);
  EXPECT_EQ(client.Params().passes, 4);
  EXPECT_FALSE(client.IsDone());
  client.Start(&server_);
  EXPECT_TRUE(client.HandlerInstalled());
  EXPECT_TRUE(QWindow::HasHandlers(owner_.window_, "check_aa"));
  EXPECT_EQ(client.Periodic().Server(), &server_);
  EXPECT_STREQ(client.Periodic().Name(), "Antialias Check Client");
}

TEST_F(CheckClientTest, AtRestOneStillFrameIsDrawnThenTheTicksPostNothing) {
  AntialiasCheckClient client(&owner_);
  owner_.client = &client;
  client.Start(&server_);

  Tick tick = RunTick(client);
  EXPECT_TRUE(tick.ran);
  EXPECT_EQ(tick.delivered, 1);
  EXPECT_TRUE(tick.completed);
  EXPECT_EQ(owner_.redraws_with_render_now, 1);
  EXPECT_FALSE(client.RenderNow());
  EXPECT_TRUE(client.IsDone());

  // While the still frame stands nothing is posted and each tick completes at once.
  for (int i = 0; i < 3; ++i) {
    tick = RunTick(client);
    EXPECT_TRUE(tick.ran);
    EXPECT_EQ(tick.delivered, 0);
    EXPECT_TRUE(tick.completed);
  }
  EXPECT_EQ(owner_.redraws, 1);

  // An ordinary frame clears the flag, and the next tick makes a new still frame.
  owner_.trackball_->RequestRedraw(true);
  EXPECT_FALSE(client.IsDone());
  tick = RunTick(client);
  EXPECT_EQ(tick.delivered, 1);
  EXPECT_EQ(owner_.redraws_with_render_now, 2);
  EXPECT_TRUE(client.IsDone());
}

TEST_F(CheckClientTest, WhileTheViewIsBusyTheCheckRedrawsNothing) {
  AntialiasCheckClient client(&owner_);
  owner_.client = &client;
  owner_.idle = false;
  client.Start(&server_);
  for (int i = 0; i < 3; ++i) {
    const Tick tick = RunTick(client);
    EXPECT_EQ(tick.delivered, 1);
    EXPECT_TRUE(tick.completed);
  }
  EXPECT_EQ(owner_.redraws, 0);
  EXPECT_FALSE(client.IsDone());
}

// A tick that cannot post completes at once, or the check would stop for good.
TEST_F(CheckClientTest, ATickWithoutAWindowOrAPostCompletesAtOnce) {
  AntialiasCheckClient client(&owner_);
  owner_.client = &client;
  client.Start(&server_);
  owner_.backend_->FailPosts(true);
  Tick tick = RunTick(client);
  EXPECT_TRUE(tick.ran);
  EXPECT_EQ(tick.delivered, 0);
  EXPECT_TRUE(tick.completed);
  owner_.backend_->FailPosts(false);
  owner_.HideWindow();
  tick = RunTick(client);
  EXPECT_TRUE(tick.ran);
  EXPECT_TRUE(tick.completed);
  EXPECT_EQ(owner_.redraws, 0);
}

TEST_F(CheckClientTest, TheClientsEndTakesItsHandlerAndTickAway) {
  auto client = std::make_unique<AntialiasCheckClient>(&owner_);
  client->Start(&server_);
  ASSERT_EQ(server_.ScheduledCount(), 1);
  client.reset();
  EXPECT_FALSE(QWindow::HasHandlers(owner_.window_, "check_aa"));
  EXPECT_EQ(server_.ScheduledCount(), 0);
  // A post left on the window finds no handler.
  EXPECT_EQ(owner_.backend_->PumpWakes(), 0);
  EXPECT_EQ(owner_.redraws, 0);
}

TEST_F(CheckClientTest, StopLetsTheNextStartBeginAgain) {
  AntialiasCheckClient client(&owner_);
  owner_.client = &client;
  client.Start(&server_);
  RunTick(client);
  ASSERT_TRUE(client.IsDone());
  client.Stop();
  EXPECT_FALSE(client.IsDone());
  EXPECT_FALSE(client.HandlerInstalled());
  EXPECT_FALSE(QWindow::HasHandlers(owner_.window_, "check_aa"));
  EXPECT_EQ(server_.ScheduledCount(), 0);
  client.Start(&server_);
  const Tick tick = RunTick(client);
  EXPECT_EQ(tick.delivered, 1);
  EXPECT_EQ(owner_.redraws_with_render_now, 2);
}

// The real worker posts, the test thread plays the window thread; the still frame comes
// without any step driven by the test.
TEST(CheckClientThreads, TheWorkersTickLeadsToOneStillFrame) {
  CheckOwner owner;
  PeriodicServer server;
  AntialiasCheckClient client(&owner);
  owner.client = &client;
  client.Start(&server);
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (owner.redraws_with_render_now == 0 && std::chrono::steady_clock::now() < limit) {
    // The fake window has no blocking wait: the window thread polls its posts.
    owner.backend_->PumpWakes();
    std::this_thread::yield();
  }
  EXPECT_EQ(owner.redraws_with_render_now, 1);
  EXPECT_TRUE(client.IsDone());
  client.Periodic().Cancel();
  server.Shutdown();
}

}  // namespace
}  // namespace kor
