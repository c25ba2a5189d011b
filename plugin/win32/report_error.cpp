// The error display: reports become message boxes, an instance's on a thread of its own.
#include <windows.h>

#include <process.h>

#include <cstdio>
#include <cstdlib>

#include "plugin/message_code.h"
#include "plugin/modal_thread.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_module.h"
#include "plugin/report_error.h"

namespace kor {

namespace {

// A browser gives the module no console: the line is seen only where the process's error
// output is kept (a test browser's log). It names the box's thread when there is one.
void LogReport(bool instance, const char* title, const char* text, uint32_t thread_id) {
  if (thread_id) {
    std::fprintf(stderr, "report%s: %s: %s [box thread %lu]\n", instance ? " (instance)" : "", title, text,
                 static_cast<unsigned long>(thread_id));
  } else {
    std::fprintf(stderr, "report%s: %s: %s\n", instance ? " (instance)" : "", title, text);
  }
  std::fflush(stderr);
}

// A session nobody sits at (a test run) sets TRELLUM_UNATTENDED: a box on the caller's
// own thread would then wait for ever, so such reports are only logged.
bool Unattended() noexcept { return GetEnvironmentVariableA("TRELLUM_UNATTENDED", nullptr, 0) != 0; }

}  // namespace

struct ModalThreadEntry {
  static unsigned __stdcall Main(void* argument) {
    static_cast<ModalThread*>(argument)->Body();
    return 0;  // not reached: Body ends the thread
  }
};

ModalThread::~ModalThread() {
  if (thread_) CloseHandle(static_cast<HANDLE>(thread_));
}

bool ModalThread::Start() {
  if (thread_) return false;
  started_.Reset();
  unsigned id = 0;
  uintptr_t handle = _beginthreadex(nullptr, 0, &ModalThreadEntry::Main, this, 0, &id);
  if (!handle) return false;
  thread_ = reinterpret_cast<void*>(handle);
  thread_id_ = id;
  started_.Wait();
  AttachThreadInput(GetCurrentThreadId(), thread_id_, TRUE);
  return true;
}

namespace {
BOOL CALLBACK CancelWindow(HWND window, LPARAM /*unused*/) {
  PostMessageA(window, WM_CANCELMODE, 0, 0);
  PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}
}  // namespace

void ModalThread::Close() {
  std::lock_guard<std::mutex> hold(lock_);
  close_requested_ = true;
  if (thread_ && running_) EnumThreadWindows(thread_id_, &CancelWindow, 0);
}

bool ModalThread::IsRunning() {
  std::lock_guard<std::mutex> hold(lock_);
  return running_;
}

bool ModalThread::CloseRequested() {
  std::lock_guard<std::mutex> hold(lock_);
  return close_requested_;
}

void ModalThread::Body() {
  // The module and OpenGL stay loaded while the box is open, even when the browser
  // unloads the plug-in meanwhile.
  char path[MAX_PATH] = {0};
  HMODULE self = nullptr;
  if (GetModuleFileNameA(static_cast<HMODULE>(module_), path, MAX_PATH)) self = LoadLibraryA(path);
  HMODULE opengl = LoadLibraryA("opengl32.dll");
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = true;
  }
  AddRef();
  MSG message;
  PeekMessageA(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  started_.Set();
  try {
    Run();
  } catch (...) {
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    running_ = false;
  }
  Release();  // may end this object
  if (opengl) FreeLibrary(opengl);
  if (self) FreeLibraryAndExitThread(self, 0);
  _endthreadex(0);
}

MT_Msg::MT_Msg(bool warning, const char* text, const char* title)
    : ModalThread(PluginModuleHandle()), warning_(warning), title_(title), text_(text) {}

void MT_Msg::Run() {
  // A close that came before the box could be shown keeps it from showing.
  if (CloseRequested()) return;
  MessageBoxA(nullptr, text_.CStr(), title_.CStr(), Style());
}

void ReportError(PlugInst* instance, const char* text, const char* where) noexcept {
  try {
    if (!text) text = "Unknown";
    if (!where) where = "Unknown";
    MessageCode code = ParseMessageCode(text);
    bool warning = false;
    char long_text[200];
    if (code.has_code) {
      warning = code.warning;
      if (code.id >= 0 && LoadStringA(static_cast<HINSTANCE>(PluginModuleHandle()), UINT(code.id), long_text,
                                      int(sizeof long_text)) > 0) {
        text = long_text;
      } else {
        // A code without a text is shown as it stands, as an error.
        warning = false;
      }
    }
    String title(where);
    title += warning ? " Warning" : " Error";
    if (instance) {
      RefPtr<MT_Msg> box(new MT_Msg(warning, text, title.CStr()));
      instance->ShowMessageBox(box.Get());
      LogReport(true, title.CStr(), text, box->ThreadId());
    } else {
      LogReport(false, title.CStr(), text, 0);
      if (!Unattended()) MessageBoxA(nullptr, text, title.CStr(), warning ? MB_TASKMODAL | MB_ICONEXCLAMATION : MB_TASKMODAL | MB_ICONHAND);
    }
  } catch (...) {
    // Nothing can be shown without memory.
  }
}

void ReportErrorX(const ErrorX& error, PlugInst* instance) noexcept {
  ReportError(instance, error.What(), error.Where() ? error.Where() : "Unknown");
}

}  // namespace kor
