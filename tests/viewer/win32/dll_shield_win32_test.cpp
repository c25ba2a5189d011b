// The DLL shield under Wine: a modal loop closed normally, and a modal loop inside a
// window event whose instance dies meanwhile: the stack is unwound to the window
// procedure, the window object outlives the unwinding, and the target is released on the
// window thread about 150 ms later by the shield's short-lived thread.
#include "viewer/dll_shield.h"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/win32/win32_test_window.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"
#include "viewer/win32/q_window_win32.h"

namespace kor {
namespace {

// The control's outer object as the shield sees it.
class Instance : public DLLShield::DLLShieldTarget {
 public:
  uint32_t AddRef() override { return uint32_t(++references); }
  uint32_t Release() override {
    release_thread = GetCurrentThreadId();
    release_time = test::NowSeconds();
    return uint32_t(--references);
  }
  std::atomic<int> references{1};
  std::atomic<DWORD> release_thread{0};
  std::atomic<double> release_time{0};
};

// What the instance's menu handler and its death share.
struct ModalState {
  QWindow* window = nullptr;
  Instance* instance = nullptr;
  DLLShield* shield = nullptr;  // the shield of the loop running now
  bool loop_done = false;
  bool kill_during_loop = false;
  bool returned_normally = false;
  double check_time = 0;
  int handler_frames_left = 0;  // frames that ran their cleanup while unwinding
};

// The "context_menu" handler: a modal loop guarded by a shield, as the instance runs one.
void RunModalLoop(QWindow*, void* context) {
  auto* state = static_cast<ModalState*>(context);
  struct Frame {
    ModalState* state;
    ~Frame() { ++state->handler_frames_left; }
  } frame{state};
  DLLShield shield;
  state->shield = &shield;
  if (state->kill_during_loop) QWindow::PostEvent(state->window, "die");
  else QWindow::PostEvent(state->window, "close");
  MSG message;
  while (!state->loop_done && GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  state->shield = nullptr;
  state->check_time = test::NowSeconds();
  shield.Check();
  state->returned_normally = true;
}

// The loop's dialog closed by the user.
void CloseLoop(QWindow*, void* context) { static_cast<ModalState*>(context)->loop_done = true; }

// The browser destroys the instance while its loop runs: its destruction arms the shield
// and destroys the 3D window, which ends the loop.
void KillInstance(QWindow* window, void* context) {
  auto* state = static_cast<ModalState*>(context);
  state->shield->Arm(state->instance);
  QWindow::Destroy(window);
  state->loop_done = true;
}

class DLLShieldWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    RendererRegistry::Global().Clear();
    parent = test::MakeParentWindow(100, 100);
    window = QWindow::Create(parent, kAnyRendererKind, 0, nullptr);
    ASSERT_NE(window, nullptr);
    hwnd = static_cast<HWND>(QWindow::GetHandle(window));
    state.window = window;
    state.instance = &instance;
    QWindow::AddHandler(window, "context_menu", RunModalLoop, &state);
    QWindow::AddHandler(window, "close", CloseLoop, &state);
    QWindow::AddHandler(window, "die", KillInstance, &state);
  }
  void TearDown() override {
    if (IsWindow(hwnd)) QWindow::Destroy(window);
    DestroyWindow(parent);
    EXPECT_EQ(faults.Faults(), 0) << std::hex << faults.LastCode();
  }

  test::FaultRecorder faults;
  HWND parent = nullptr;
  QWindow* window = nullptr;
  HWND hwnd = nullptr;
  Instance instance;
  ModalState state;
};

TEST_F(DLLShieldWin32Test, LoopClosedNormallyReturnsThroughCheck) {
  EXPECT_EQ(SendMessageA(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), 0), 0);
  EXPECT_TRUE(state.returned_normally);
  EXPECT_EQ(instance.references.load(), 1);
  EXPECT_TRUE(IsWindow(hwnd));
  test::PumpMessagesFor(0.25);
  EXPECT_EQ(instance.release_thread.load(), 0u);
}

TEST_F(DLLShieldWin32Test, InstanceDyingInItsModalLoopIsUnwoundAndReleasedLater) {
  state.kill_during_loop = true;
  const int lost = LostWindowProcExceptions();
  EXPECT_EQ(SendMessageA(hwnd, WM_CONTEXTMENU, WPARAM(hwnd), 0), 0);
  // The handler did not return normally: DLLShieldX unwound it up to the procedure,
  // which answered 0 and kept nothing.
  EXPECT_FALSE(state.returned_normally);
  EXPECT_EQ(state.handler_frames_left, 1);
  EXPECT_EQ(LostWindowProcExceptions(), lost);
  EXPECT_NO_THROW(RethrowWindowProcException());
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(QWindowWin32::FromHandle(hwnd), nullptr);
  EXPECT_EQ(instance.references.load(), 2);  // the shield's reference keeps it
  EXPECT_EQ(instance.release_thread.load(), 0u);

  ASSERT_TRUE(test::PumpMessagesUntil([&] { return instance.release_thread.load() != 0; }, 5));
  const double delay = instance.release_time.load() - state.check_time;
  EXPECT_GE(delay, 0.140);
  EXPECT_LT(delay, 1.0);
  EXPECT_EQ(instance.release_thread.load(), GetCurrentThreadId());  // on the window thread
  EXPECT_EQ(instance.references.load(), 1);
  test::PumpMessagesFor(0.1);  // the release thread drops the module and ends
}

TEST_F(DLLShieldWin32Test, ShieldWithoutTargetStillUnwindsAndPinsLoadedOpenGL) {
  HMODULE opengl = LoadLibraryA("opengl32.dll");
  ASSERT_NE(opengl, nullptr);
  bool thrown = false;
  {
    DLLShield shield;
    EXPECT_FALSE(shield.IsArmed());
    shield.Check();  // not armed: nothing
    shield.Arm(nullptr);
    EXPECT_TRUE(shield.IsArmed());
    EXPECT_TRUE(shield.HoldsOpenGL());
    try {
      shield.Check();
    } catch (const DLLShield::DLLShieldX&) {
      thrown = true;
    }
  }
  EXPECT_TRUE(thrown);
  test::PumpMessagesFor(0.3);
  FreeLibrary(opengl);
}

}  // namespace
}  // namespace kor
