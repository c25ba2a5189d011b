// The periodic event host under Wine: the server's thread posts "anim_evt2349087" to a
// real window and the ticks run on the window thread at about the host's rate.
#include "viewer/q_periodic_event_host.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/ref_obj.h"
#include "tests/support/win32/win32_test_window.h"
#include "viewer/periodic_server.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"

namespace kor {
namespace {

class CountingClient : public QPeriodicEventClient {
 public:
  void OnEvent() override {
    ++ticks;
    threads.push_back(GetCurrentThreadId());
  }
  int ticks = 0;
  std::vector<DWORD> threads;
};

TEST(PeriodicEventHostWin32, ThirtyHertzHostTicksOnTheWindowThread) {
  RendererRegistry::Global().Clear();
  test::FaultRecorder faults;
  HWND parent = test::MakeParentWindow(100, 100);
  QWindow* window = QWindow::Create(parent, kAnyRendererKind, 0, nullptr);
  ASSERT_NE(window, nullptr);
  PeriodicServer server;
  QPeriodicEventHost host;
  host.SetServer(&server);
  host.SetWindow(window);
  int post_ticks = 0;
  host.SetPostTickCallback(Callback{[](void*, void* context, const Callback*) {
                                      ++*static_cast<int*>(context);
                                      return true;
                                    },
                                    &post_ticks});
  RefPtr<CountingClient> client(new CountingClient);
  client->Attach(&host, false);

  test::PumpMessagesFor(2.0);
  // A loaded machine keeps within these bounds; the exact spacing is the fake-clock tests'.
  EXPECT_GE(client->ticks, 2 * 15);
  EXPECT_LE(client->ticks, 2 * 45);
  EXPECT_EQ(post_ticks, client->ticks);
  for (DWORD thread : client->threads) EXPECT_EQ(thread, GetCurrentThreadId());

  // The window dies while ticks are being posted: the host leaves it, nothing stalls, and
  // a new window takes the ticks up again.
  QWindow::Destroy(window);
  EXPECT_EQ(host.Window(), nullptr);
  test::PumpMessagesFor(0.1);
  QWindow* second = QWindow::Create(parent, kAnyRendererKind, 0, nullptr);
  ASSERT_NE(second, nullptr);
  host.SetWindow(second);
  const int before = client->ticks;
  EXPECT_TRUE(test::PumpMessagesUntil([&] { return client->ticks >= before + 3; }, 5));

  client->Unregister();
  host.SetWindow(nullptr);
  QWindow::Destroy(second);
  server.Shutdown();
  DestroyWindow(parent);
  EXPECT_EQ(faults.Faults(), 0);
}

}  // namespace
}  // namespace kor
