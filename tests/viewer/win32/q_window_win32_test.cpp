// The 3D window's Win32 layer under Wine: class, styles, property and own DC; events
// posted from other threads; paints, the dirty rectangle and keys through real messages;
// foreign "KORQWindowMessage" posts; exceptions kept away from user32; destruction.
#include "viewer/win32/q_window_win32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/win32/win32_test_window.h"
#include "viewer/dll_shield.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"

namespace kor {
namespace {

using test::RecordingRenderer;

// Factory that the registry calls when a window asks for a software renderer. It hands back a bare
// pointer and keeps no copy; the window deletes the renderer when it is destroyed, as the destroy
// test checks.
VirtRenderer* MakeSoftware(const RendererContext* context) {
  auto* renderer = new RecordingRenderer(kSoftwareRendererKind);
  renderer->Init(context);
  return renderer;
}

// Shared ground for the tests: a 200 by 100 parent, and a child window that exists only once a
// test calls Open or creates its own. The checks lean on that size, above all where y is flipped
// against a height of 100.
class QWindowWin32Test : public ::testing::Test {
 protected:
  // The registry is global to the process, so it is emptied first; after that the recording
  // renderer is the one kind a window can get.
  void SetUp() override {
    RendererRegistry::Global().Clear();
    RendererRegistry::Global().Register(kSoftwareRendererKind, MakeSoftware);
    parent = test::MakeParentWindow(200, 100);
    ASSERT_NE(parent, nullptr);
  }
  void TearDown() override {
    // The child goes before its parent, since DestroyWindow on the parent would take the child's
    // HWND away while the QWindow still refers to it. The pump then delivers what the destruction
    // left queued, so that a fault raised there is still counted below.
    if (window) QWindow::Destroy(window);
    DestroyWindow(parent);
    test::PumpMessagesFor(0.01);
    RendererRegistry::Global().Clear();
    EXPECT_EQ(faults.Faults(), 0) << std::hex << faults.LastCode();
  }
  // Kept out of SetUp because one test needs a window of a kind that has no renderer.
  void Open(uint32_t flags = 0) {
    window = QWindow::Create(parent, kSoftwareRendererKind, flags, nullptr);
    ASSERT_NE(window, nullptr);
    hwnd = static_cast<HWND>(QWindow::GetHandle(window));
  }
  // The cast holds only while MakeSoftware is the sole registered factory, and the result is null
  // for a window without a renderer.
  RecordingRenderer* Renderer() { return static_cast<RecordingRenderer*>(QWindow::GetRenderer(window)); }

  test::FaultRecorder faults;
  HWND parent = nullptr;
  QWindow* window = nullptr;
  HWND hwnd = nullptr;
};

// Filled by Log during the events. The events, dirty and threads entries share an index;
// viewport_width gets an entry only when the window has a renderer, so its indexes can fall
// behind.
struct EventLog {
  QWindow* window = nullptr;
  std::vector<std::string> events;
  std::vector<Rect> dirty;
  std::vector<int> viewport_width;
  std::vector<DWORD> threads;
};
// A handler is told the window and its context but not which event fired, so the name is baked in
// as a template argument. The dirty rectangle must be read here, inside the event, because it is
// empty again once the paint is over.
template <const char* kName>
void Log(QWindow* window, void* context) {
  auto* log = static_cast<EventLog*>(context);
  log->events.push_back(kName);
  log->dirty.push_back(window->GetDirtyRect());
  log->threads.push_back(GetCurrentThreadId());
  if (auto* renderer = static_cast<RecordingRenderer*>(QWindow::GetRenderer(window))) {
    log->viewport_width.push_back(renderer->viewport()[2]);
  }
}
// Named arrays with static storage, because a string literal cannot be a template argument.
constexpr char kResizeName[] = "resize";
constexpr char kRedrawName[] = "redraw";
constexpr char kTickName[] = "tick";
constexpr char kF10Name[] = "F10";
constexpr char kDestroyName[] = "destroy";
constexpr char kMouseName[] = "m:ldown";

TEST_F(QWindowWin32Test, ClassWindowStylesPropertyAndOwnDeviceContextReadBack) {
  Open();
  char class_name[64] = {};
  GetClassNameA(hwnd, class_name, sizeof class_name);
  EXPECT_STREQ(class_name, "Win32VirtWindow");
  // 0x2b is CS_OWNDC (0x20), CS_DBLCLKS (0x8), CS_HREDRAW (0x2) and CS_VREDRAW (0x1).
  EXPECT_EQ(GetClassLongA(hwnd, GCL_STYLE), 0x2bu);
  const DWORD style = DWORD(GetWindowLongA(hwnd, GWL_STYLE));
  // WS_CHILD, WS_CLIPSIBLINGS and WS_CLIPCHILDREN; visibility is masked out here and checked by
  // itself on the next line.
  EXPECT_EQ(style & ~DWORD(WS_VISIBLE), 0x46000000u);
  EXPECT_TRUE(style & WS_VISIBLE);
  EXPECT_EQ(GetParent(hwnd), parent);
  char title[32] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "Window");
  EXPECT_EQ(GetPropA(hwnd, "KORWindow"), window);
  EXPECT_EQ(GetDC(hwnd), QWindow::GetDeviceContext(window));  // CS_OWNDC: always the same DC
  RECT client{};
  GetClientRect(hwnd, &client);
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 100);
  RECT placed{};
  GetWindowRect(hwnd, &placed);
  POINT origin{placed.left, placed.top};
  ScreenToClient(parent, &origin);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  int32_t w = 0, h = 0;
  QWindow::GetSize(window, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  EXPECT_NE(QWindowWin32::Message(), 0u);
  // Registering the same string again yields the same number, so this compares the names behind
  // the two messages.
  EXPECT_EQ(QWindowWin32::Message(), RegisterWindowMessageA("KORQWindowMessage"));
}

TEST_F(QWindowWin32Test, FirstPaintFiresResizeThenRedrawLaterPaintsRedrawAlone) {
  Open();
  EventLog log;
  QWindow::AddHandler(window, "resize", Log<kResizeName>, &log);
  QWindow::AddHandler(window, "redraw", Log<kRedrawName>, &log);
  ASSERT_TRUE(test::PumpMessagesUntil([&] { return log.events.size() >= 2; }, 5));
  EXPECT_EQ(log.events, (std::vector<std::string>{"resize", "redraw"}));
  EXPECT_EQ(log.viewport_width.at(0), 200);  // set before "resize" fired
  log.events.clear();
  // With true the paint happens inside the call, so the log is checked without pumping.
  QWindow::Invalidate(window, true);
  EXPECT_EQ(log.events, std::vector<std::string>{"redraw"});
  EXPECT_TRUE(window->FirstPaintDone());
}

TEST_F(QWindowWin32Test, DirtyRectangleOfAnInvalidatedRowsRectangle) {
  Open();
  EventLog log;
  test::PumpMessagesFor(0.1);  // the first paint
  QWindow::AddHandler(window, "redraw", Log<kRedrawName>, &log);
  RECT rows{10, 20, 50, 60};
  ::InvalidateRect(hwnd, &rows, FALSE);
  // Sends WM_PAINT straight to the procedure, so exactly one redraw is logged by the time it
  // returns.
  UpdateWindow(hwnd);
  ASSERT_EQ(log.dirty.size(), 1u);
  // Win32 rows count down from the top and the dirty rectangle counts up from the bottom: in a
  // window 100 high, rows 20 to 60 become 100 - 60 = 40 up to 100 - 20 = 80, while x stays 10 to
  // 50.
  EXPECT_EQ(log.dirty[0], Rect(10, 40, 50, 80));
  EXPECT_EQ(window->GetDirtyRect(), Rect());
  RECT left{};
  EXPECT_FALSE(GetUpdateRect(hwnd, &left, FALSE));
}

TEST_F(QWindowWin32Test, EventsPostedFromAnotherThreadFireOnTheWindowThread) {
  Open();
  EventLog log;
  QWindow::AddHandler(window, "tick", Log<kTickName>, &log);
  std::atomic<int> posted{0};
  std::thread poster([&] {
    for (int i = 0; i < 25; ++i) posted += QWindow::PostEvent(window, "tick") ? 1 : 0;
  });
  // The poster ends before any message is pumped, so all 25 events must wait in the queue and
  // PostEvent cannot depend on the window thread running meanwhile.
  poster.join();
  EXPECT_EQ(posted.load(), 25);
  ASSERT_TRUE(test::PumpMessagesUntil([&] { return log.events.size() == 25; }, 5));
  for (DWORD thread : log.threads) EXPECT_EQ(thread, GetCurrentThreadId());
}

TEST_F(QWindowWin32Test, ForeignWindowMessagesNeitherFireNorFreeAnything) {
  Open();
  EventLog log;
  QWindow::AddHandler(window, "tick", Log<kTickName>, &log);
  // The old form of the message: wParam 1, lParam a heap name the receiver would free.
  char* name = static_cast<char*>(std::malloc(8));
  std::strcpy(name, "tick");
  PostMessageA(hwnd, QWindowWin32::Message(), 1, reinterpret_cast<LPARAM>(name));
  PostMessageA(hwnd, QWindowWin32::Message(), 0x7FFF1234, 0);
  test::PumpMessagesFor(0.05);
  EXPECT_TRUE(log.events.empty());
  EXPECT_STREQ(name, "tick");  // still ours, never freed
  std::free(name);
}

TEST_F(QWindowWin32Test, KeysFireTheirNamesAndUnnamedKeysGoToTheDefaultProcedure) {
  Open();
  EventLog log;
  QWindow::AddHandler(window, "F10", Log<kF10Name>, &log);
  // 121 is VK_F10. A handled key answers 0 and does not reach the default procedure.
  EXPECT_EQ(SendMessageA(hwnd, WM_KEYDOWN, 121, 0), 0);
  EXPECT_EQ(log.events, std::vector<std::string>{"F10"});
  SendMessageA(hwnd, WM_KEYDOWN, 186, 0);
  EXPECT_EQ(log.events.size(), 1u);
  // A nonzero answer tells Windows the background is dealt with, so it does not erase over the
  // rendered picture.
  EXPECT_EQ(SendMessageA(hwnd, WM_ERASEBKGND, WPARAM(GetDC(hwnd)), 0), 1);
}

TEST_F(QWindowWin32Test, MouseEventsAnswerZeroWhenHandledAndReachTheRendererCurrent) {
  Open();
  EventLog log;
  QWindow::AddHandler(window, "m:ldown", Log<kMouseName>, &log);
  // Cleared so that the last check proves the mouse message itself made the window's renderer
  // current.
  SetCurrentRenderer(nullptr);
  EXPECT_EQ(SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5)), 0);
  EXPECT_EQ(log.events, std::vector<std::string>{"m:ldown"});
  EXPECT_EQ(GetCurrentRenderer(), QWindow::GetRenderer(window));
}

struct Thrower {
  bool shield = false;
};
// One handler for both cases: an ordinary error, which must reach a caller, and the shield's
// unwinding exception, which must end quietly.
void Throw(QWindow*, void* context) {
  if (static_cast<Thrower*>(context)->shield) throw DLLShield::DLLShieldX();
  throw ErrorX("test", "from a handler", false);
}

TEST_F(QWindowWin32Test, HandlerExceptionsStopAtTheProcedureAndReachOurOwnCaller) {
  Open();
  // Lets the first paint pass before the throwing handler is attached, so that only the paints
  // requested below throw.
  test::PumpMessagesFor(0.05);
  Thrower thrower;
  QWindow::AddHandler(window, "redraw", Throw, &thrower);
  // Through a Win32 call of ours: kept in the procedure, rethrown after UpdateWindow.
  try {
    QWindow::Invalidate(window, true);
    ADD_FAILURE() << "no exception reached the caller";
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "from a handler");
  }
  // Through a loop that is not ours: it has nowhere to go and is dropped at the procedure.
  const int lost = LostWindowProcExceptions();
  ::InvalidateRect(hwnd, nullptr, FALSE);
  test::PumpMessagesFor(0.05);
  EXPECT_EQ(LostWindowProcExceptions(), lost + 1);
  // Removed so that no later paint, including one during TearDown, throws again and disturbs the
  // count.
  QWindow::RemoveHandler(window, "redraw", Throw, &thrower);
  // The unwinding exception of a dead instance's modal loop ends the message with 0.
  thrower.shield = true;
  QWindow::AddHandler(window, "context_menu", Throw, &thrower);
  EXPECT_EQ(SendMessageA(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), 0), 0);
  // The shield's exception is neither counted as lost nor kept for a later rethrow.
  EXPECT_EQ(LostWindowProcExceptions(), lost + 1);
  EXPECT_NO_THROW(RethrowWindowProcException());
}

TEST_F(QWindowWin32Test, DestroyFiresDestroyDropsQueuedEventsAndForgetsTheWindow) {
  Open();
  EventLog log;
  QWindow::AddHandler(window, "destroy", Log<kDestroyName>, &log);
  QWindow::AddHandler(window, "tick", Log<kTickName>, &log);
  for (int i = 0; i < 3; ++i) QWindow::PostEvent(window, "tick");
  bool renderer_deleted = false;
  // Set before Destroy, because the renderer cannot be reached afterwards; the flag lives on the
  // test's stack and outlives it.
  Renderer()->SetDestroyedFlag(&renderer_deleted);
  QWindow::Destroy(window);
  // Keeps TearDown from destroying the window a second time.
  window = nullptr;
  EXPECT_EQ(log.events, std::vector<std::string>{"destroy"});
  EXPECT_TRUE(renderer_deleted);
  EXPECT_FALSE(IsWindow(hwnd));
  MSG pending;
  // A null window handle searches the whole thread's queue, and the equal bounds limit the search
  // to this one message.
  EXPECT_FALSE(PeekMessageA(&pending, nullptr, QWindowWin32::Message(), QWindowWin32::Message(), PM_NOREMOVE));
  test::PumpMessagesFor(0.05);
  EXPECT_EQ(log.events.size(), 1u);
}

TEST_F(QWindowWin32Test, WindowWithoutRendererValidatesItsPaintsAndKeepsFiringEvents) {
  // Empties the registry again, so the requested kind has no factory; Create must still return a
  // window, with a null renderer.
  RendererRegistry::Global().Clear();
  ErrorX error("none");
  window = QWindow::Create(parent, kD3dRendererKind, 0, &error);
  ASSERT_NE(window, nullptr);
  hwnd = static_cast<HWND>(QWindow::GetHandle(window));
  EXPECT_EQ(QWindow::GetRenderer(window), nullptr);
  test::PumpMessagesFor(0.05);
  RECT update{};
  EXPECT_FALSE(GetUpdateRect(hwnd, &update, FALSE));  // painted (validated), not pending forever
  EventLog log;
  QWindow::AddHandler(window, "tick", Log<kTickName>, &log);
  QWindow::PostEvent(window, "tick");
  EXPECT_TRUE(test::PumpMessagesUntil([&] { return log.events.size() == 1; }, 5));
}

TEST_F(QWindowWin32Test, CaptureClipRegionAndCursor) {
  Open();
  // Captures are counted: after two calls the first release leaves the mouse captured and the
  // second frees it.
  QWindow::CaptureMouse(window);
  QWindow::CaptureMouse(window);
  EXPECT_EQ(GetCapture(), hwnd);
  QWindow::ReleaseMouse(window);
  EXPECT_EQ(GetCapture(), hwnd);
  QWindow::ReleaseMouse(window);
  EXPECT_EQ(GetCapture(), nullptr);

  window->AddClipRect(Rect(10, 0, 30, 20));  // y-up: the bottom 20 rows
  HDC dc = static_cast<HDC>(QWindow::GetDeviceContext(window));
  RECT box{};
  GetClipBox(dc, &box);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 80);
  EXPECT_EQ(box.right, 30);
  EXPECT_EQ(box.bottom, 100);
  window->AddClipRect(Rect(100, 50, 120, 60));  // rows 40..50: the region grows to both
  // GetClipBox returns the bounding box of both rectangles: left min(10, 100), top min(80, 40),
  // right max(30, 120), bottom max(100, 50).
  GetClipBox(dc, &box);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.top, 40);
  EXPECT_EQ(box.right, 120);
  EXPECT_EQ(box.bottom, 100);
  window->ClearClipRect();
  HRGN region = CreateRectRgn(0, 0, 1, 1);
  EXPECT_EQ(GetClipRgn(dc, region), 0);  // no clip region
  DeleteObject(region);

  SetCursorPos(0, 0);
  POINT origin{0, 0};
  ClientToScreen(hwnd, &origin);
  SetCursorPos(origin.x + 7, origin.y + 9);
  // Cursor positions count y down from the top of the client area, unlike the clip and dirty
  // rectangles.
  EXPECT_EQ(QWindow::GetCursorPos(window), IPoint(7, 9));
  EXPECT_EQ(GetCursorScreenPos(), IPoint(origin.x + 7, origin.y + 9));
  EXPECT_TRUE(window->IsCursorInside());
}

TEST_F(QWindowWin32Test, ProcessHelpersAnswerFromTheSystem) {
  Open();
  EXPECT_GE(GetScreenDepth(), 15);
  EXPECT_EQ(GetInputState() & (kInputShift | kInputAlt | kInputCtrl), 0u);
  const float white[3] = {1, 1, 1};
  float nearest[3] = {0, 0, 0};
  QWindow::GetNearestColor(window, white, nearest);
  EXPECT_FLOAT_EQ(nearest[0], 1.0f);
  QWindow::SetTitle(window, "named");
  char title[32] = {};
  GetWindowTextA(hwnd, title, sizeof title);
  EXPECT_STREQ(title, "named");
  QWindow::Move(window, 5, 6, 120, 70);
  int32_t w = 0, h = 0;
  QWindow::GetSize(window, &w, &h);
  EXPECT_EQ(w, 120);
  EXPECT_EQ(h, 70);
}

}  // namespace
}  // namespace kor
