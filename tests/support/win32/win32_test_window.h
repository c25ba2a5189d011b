// Win32 test helpers: a top-level parent window for child windows under test, message
// pumping with a deadline, and a record of hardware faults (access violations and the
// like) that Wine's callback dispatcher would otherwise swallow inside window procedures.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>

namespace kor::test {

// A visible top-level window whose client area is width x height, with a procedure that
// does nothing of its own. Destroy it with DestroyWindow.
HWND MakeParentWindow(int width, int height);

// Dispatches this thread's messages until done() holds or seconds have passed; true when
// done() held.
bool PumpMessagesUntil(const std::function<bool()>& done, double seconds);
// Dispatches this thread's messages for seconds.
void PumpMessagesFor(double seconds);

// Seconds from a monotonic clock (the high-resolution counter).
double NowSeconds();

// Counts the hardware faults raised in this process while it lives (first chance, so a
// fault that something catches and swallows is counted too). C++ exceptions are not faults.
class FaultRecorder {
 public:
  FaultRecorder();
  ~FaultRecorder();
  FaultRecorder(const FaultRecorder&) = delete;
  FaultRecorder& operator=(const FaultRecorder&) = delete;

  int Faults() const noexcept { return faults_.load(); }
  DWORD LastCode() const noexcept { return last_code_.load(); }

 private:
  static LONG CALLBACK OnException(EXCEPTION_POINTERS* info);
  void* handle_;
  std::atomic<int> faults_{0};
  std::atomic<DWORD> last_code_{0};
};

}  // namespace kor::test
