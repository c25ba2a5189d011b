// The Win32 layer of the 3D window: the window class, its procedure, and the rule that
// keeps C++ exceptions out of user32's frames.
#pragma once

#include <windows.h>

#include <exception>
#include <type_traits>
#include <utility>

namespace kor {

class QWindow;

// The window class "Win32VirtWindow" and what belongs to it. The class and the message
// "KORQWindowMessage" are registered once per process by the first QWindow::Create.
class QWindowWin32 {
 public:
  static constexpr const char* kClassName = "Win32VirtWindow";
  static constexpr const char* kPropertyName = "KORWindow";
  static constexpr const char* kMessageName = "KORQWindowMessage";
  static constexpr UINT kClassStyle = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;  // 0x2b
  static constexpr DWORD kWindowStyle = WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;  // 0x46000000

  // Registers the message and the class when that has not happened yet; false when the
  // class cannot be registered.
  static bool RegisterOnce();
  // Unregisters the class (engine stop), so that a module loaded again registers its
  // own procedure instead of finding one in an image that is gone. The next
  // RegisterOnce registers it anew. False when the class could not be unregistered.
  static bool UnregisterWindowClass() noexcept;
  // The registered message (0 before RegisterOnce). Its wParam is a token of the window's
  // own event queue and its lParam is ignored: the message only wakes the queue, so a
  // message that another process posts can neither hand the window a pointer nor fire
  // an event that was not queued.
  static UINT Message() noexcept;
  // The QWindow of a window of the class, or null.
  static QWindow* FromHandle(HWND window) noexcept;

  // The class's window procedure. Every exception stops here: DLLShield::DLLShieldX ends
  // the message with 0 (the modal loop of an instance that died is unwound up to here);
  // anything else is kept for the Win32 call of ours that led to this message (see
  // CallIntoWindows) and rethrown after it returns, and is lost when the message came from
  // a loop that is not ours (the host's message loop).
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
};

// Keeps the exception being handled for the innermost CallIntoWindows of this thread
// (the first one kept wins); without one on the stack it is counted as lost. For window
// procedures, inside their catch (...).
void KeepWindowProcException() noexcept;
// Rethrows and forgets the exception kept on this thread, if any.
void RethrowWindowProcException();
// Exceptions lost on this thread so far (nothing of ours was there to take them).
int LostWindowProcExceptions() noexcept;

namespace detail {
struct OwnWin32Call {
  OwnWin32Call() noexcept;
  ~OwnWin32Call();
};
}  // namespace detail

// Runs call, a Win32 call of ours that may send messages to our window procedures (create,
// show, move, update, destroy), and rethrows what those procedures kept meanwhile.
template <typename Call>
auto CallIntoWindows(Call&& call) -> decltype(call()) {
  if constexpr (std::is_void_v<decltype(call())>) {
    {
      detail::OwnWin32Call scope;
      call();
    }
    RethrowWindowProcException();
  } else {
    decltype(call()) result;
    {
      detail::OwnWin32Call scope;
      result = call();
    }
    RethrowWindowProcException();
    return result;
  }
}

}  // namespace kor
