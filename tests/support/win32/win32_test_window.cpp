/*
 * Makes parent windows, runs a polling message loop against a deadline and counts hardware faults
 * through a vectored exception handler. The windows belong to the thread that makes them, so that
 * same thread has to pump their messages. The fault handler is a static function that finds its
 * recorder through one process-wide pointer, so one recorder at a time can receive the counts.
 */
#include "tests/support/win32/win32_test_window.h"

#include <mutex>

namespace kor::test {

namespace {

const char kParentClass[] = "KorTestParentWindow";

std::atomic<FaultRecorder*> g_recorder{nullptr};

}  // namespace

HWND MakeParentWindow(int width, int height) {
  static std::once_flag registered;
  // The class name is registered once per process, however many parents are made.
  std::call_once(registered, [] {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
    window_class.lpszClassName = kParentClass;
    RegisterClassA(&window_class);
  });
  // A popup without a frame: Wine maps it at once, where a framed window waits for a
  // window manager that Xvfb does not have.
  const DWORD style = WS_POPUP | WS_CLIPCHILDREN;
  RECT area{0, 0, width, height};
  AdjustWindowRect(&area, style, FALSE);
  HWND window = CreateWindowExA(0, kParentClass, "parent", style, 0, 0, area.right - area.left,
                                area.bottom - area.top, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  if (window) {
    // Not activated: hiding or destroying an active window waits for the focus to move,
    // which without a window manager takes Wine two seconds.
    ShowWindow(window, SW_SHOWNOACTIVATE);
    UpdateWindow(window);
  }
  return window;
}

double NowSeconds() {
  LARGE_INTEGER frequency, counter;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&counter);
  return double(counter.QuadPart) / double(frequency.QuadPart);
}

bool PumpMessagesUntil(const std::function<bool()>& done, double seconds) {
  const double end = NowSeconds() + seconds;
  for (;;) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageA(&message);
      // Tested after each message, so a true answer returns at once and leaves later messages in
      // the queue.
      if (done()) return true;
    }
    if (done()) return true;
    const double left = end - NowSeconds();
    if (left <= 0) return false;
    // Wakes for input or after at most 10 ms, so a condition that changes without a message is
    // still noticed. With 4 ms left it waits 5: the added 1 keeps a fraction of a millisecond from
    // becoming a zero wait that spins.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, DWORD(left * 1000 < 10 ? left * 1000 + 1 : 10), QS_ALLINPUT);
  }
}

void PumpMessagesFor(double seconds) {
  PumpMessagesUntil([] { return false; }, seconds);
}

FaultRecorder::FaultRecorder() {
  // The pointer is set before the handler is installed, and the destructor undoes the two in
  // reverse, so the handler finds a recorder for as long as it is installed.
  g_recorder.store(this);
  handle_ = AddVectoredExceptionHandler(1, OnException);
}

FaultRecorder::~FaultRecorder() {
  if (handle_) RemoveVectoredExceptionHandler(handle_);
  g_recorder.store(nullptr);
}

LONG CALLBACK FaultRecorder::OnException(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  switch (code) {
    case EXCEPTION_ACCESS_VIOLATION:
    case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
    case EXCEPTION_DATATYPE_MISALIGNMENT:
    case EXCEPTION_ILLEGAL_INSTRUCTION:
    case EXCEPTION_IN_PAGE_ERROR:
    case EXCEPTION_INT_DIVIDE_BY_ZERO:
    case EXCEPTION_PRIV_INSTRUCTION:
    case EXCEPTION_STACK_OVERFLOW:
      if (FaultRecorder* recorder = g_recorder.load()) {
        ++recorder->faults_;
        recorder->last_code_.store(code);
      }
      break;
    default:
      break;
  }
  // Faults are only counted here; handling them is left to the handlers that follow.
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace kor::test
