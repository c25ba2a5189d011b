#include "viewer/dll_shield.h"

#include <windows.h>

#include <mutex>
#include <new>

#include "viewer/q_window.h"

namespace kor {

namespace {

// How long the release thread waits before it lets go: by then the unwinding has left
// the dead instance's frames.
constexpr DWORD kReleaseDelayMs = 150;
// How long the window thread may take to answer the release request. A thread that does
// not answer in time (hung, or gone) leaves the target and the module referenced for
// good, which only keeps the module loaded.
constexpr DWORD kReleaseAnswerMs = 10000;
// After the window thread has answered, the few instructions left of its return from
// the request run before the module may go.
constexpr DWORD kAnswerGraceMs = 50;

constexpr UINT kReleaseMessage = WM_APP + 0x4B4F;
constexpr const char* kReleaseWindowClass = "KORDLLShieldRelease";

HMODULE ThisModule(bool take_reference) noexcept {
  HMODULE module = nullptr;
  DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS;
  if (!take_reference) flags |= GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&ThisModule), &module)) return nullptr;
  return module;
}

// What the release thread asks of the window thread: release the target there, where
// the target's last release must run (a control is released on the thread it lives on).
struct ReleaseRequest {
  DLLShield::DLLShieldTarget* target;
  HANDLE answered;  // manual-reset; set by the window thread after the release
};

LRESULT CALLBACK ReleaseWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != kReleaseMessage) return DefWindowProcA(window, message, wparam, lparam);
  ReleaseRequest* request = reinterpret_cast<ReleaseRequest*>(lparam);
  try {
    request->target->Release();
  } catch (...) {
    // Nothing may unwind into user32.
  }
  DestroyWindow(window);
  SetEvent(request->answered);  // the last thing: the request belongs to the release thread again
  return 0;
}

std::mutex g_class_lock;
bool g_class_registered = false;

// A message-only window on the calling (window) thread that receives the release request.
HWND MakeReleaseWindow() noexcept {
  HINSTANCE module = static_cast<HINSTANCE>(GetModuleInstance());
  if (!module) module = ThisModule(false);
  {
    std::lock_guard<std::mutex> hold(g_class_lock);
    if (!g_class_registered) {
      WNDCLASSA window_class{};
      window_class.lpfnWndProc = ReleaseWindowProc;
      window_class.hInstance = module;
      window_class.lpszClassName = kReleaseWindowClass;
      WNDCLASSA existing{};
      if (!RegisterClassA(&window_class) && !GetClassInfoA(module, kReleaseWindowClass, &existing)) return nullptr;
      g_class_registered = true;
    }
  }
  return CreateWindowExA(0, kReleaseWindowClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
}

}  // namespace

bool DLLShield::UnregisterWindowClass() noexcept {
  std::lock_guard<std::mutex> hold(g_class_lock);
  if (!g_class_registered) return true;
  HINSTANCE module = static_cast<HINSTANCE>(GetModuleInstance());
  if (!module) module = ThisModule(false);
  if (!UnregisterClassA(kReleaseWindowClass, module)) return false;
  g_class_registered = false;
  return true;
}

struct DLLShield::ReleaseThreadStart {
  static DWORD WINAPI Run(LPVOID argument) {
    DLLShield* shield = static_cast<DLLShield*>(argument);
    HMODULE module = static_cast<HMODULE>(shield->module_);
    DLLShieldTarget* target = shield->target_;
    HMODULE opengl = static_cast<HMODULE>(shield->opengl_);
    HWND window = static_cast<HWND>(shield->ui_window_);
    shield->released_.Set();  // from here on the shield may vanish with the unwinding stack

    Sleep(kReleaseDelayMs);
    bool let_go = true;
    if (target) {
      ReleaseRequest* request = new (std::nothrow) ReleaseRequest{target, CreateEventA(nullptr, TRUE, FALSE, nullptr)};
      if (request && request->answered && window &&
          PostMessageA(window, kReleaseMessage, 0, reinterpret_cast<LPARAM>(request))) {
        if (WaitForSingleObject(request->answered, kReleaseAnswerMs) == WAIT_OBJECT_0) {
          CloseHandle(request->answered);
          delete request;
          Sleep(kAnswerGraceMs);
        } else {
          let_go = false;  // the request may still be answered: it and the module stay
        }
      } else {
        let_go = false;
        if (request) {
          if (request->answered) CloseHandle(request->answered);
          delete request;
        }
      }
    }
    if (opengl) FreeLibrary(opengl);
    if (!let_go || !module) return 0;
    FreeLibraryAndExitThread(module, 0);
  }
};

void DLLShield::Arm(DLLShieldTarget* target) {
  if (armed_) return;
  armed_ = true;
  module_ = ThisModule(true);
  // Only a library that is already loaded: nothing is loaded (or searched for) here.
  HMODULE opengl = nullptr;
  if (GetModuleHandleExA(0, "opengl32.dll", &opengl)) opengl_ = opengl;
  if (target) {
    target->AddRef();
    target_ = target;
    ui_window_ = MakeReleaseWindow();
  }
}

void DLLShield::Check() {
  if (!armed_) return;
  HANDLE thread = CreateThread(nullptr, 0, ReleaseThreadStart::Run, this, 0, nullptr);
  if (thread) {
    released_.Wait();
    CloseHandle(thread);
  } else if (ui_window_) {
    DestroyWindow(static_cast<HWND>(ui_window_));  // the references stay, as nobody can drop them later
  }
  throw DLLShieldX();
}

}  // namespace kor
