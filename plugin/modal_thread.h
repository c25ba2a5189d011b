// Message boxes on threads of their own, so that a report never blocks the browser's
// thread and each viewer of a page has its own box.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/ref_obj.h"
#include "core/base/string.h"
#include "core/threads/event.h"

namespace kor {

// A counted object whose Run happens on a thread it starts. The thread keeps the module
// (and the OpenGL library) loaded while it runs and ends by unloading its own reference,
// so the module can go only after its last box has closed. Windows builds.
class ModalThread : public refobj {
 public:
  // module: the module (an HMODULE) whose file the thread keeps loaded.
  explicit ModalThread(void* module) noexcept : module_(module) {}
  ~ModalThread() override;
  ModalThread(const ModalThread&) = delete;
  ModalThread& operator=(const ModalThread&) = delete;

  // Starts the thread and waits until its message queue exists, then ties the caller's
  // input to it so the box can take the focus. False when no thread could be started.
  // Once per object. Caller's thread.
  bool Start();
  // Closes whatever the thread shows as if cancelled (every top-level window of the
  // thread gets WM_CANCELMODE and IDCANCEL); a box not shown yet is not shown. Any thread.
  void Close();

  uint32_t ThreadId() const noexcept { return thread_id_; }
  bool IsRunning();

 protected:
  // The thread's work; returns when the user or Close ends it. Box thread.
  virtual void Run() = 0;
  // Close has been called.
  bool CloseRequested();

 private:
  friend struct ModalThreadEntry;
  void Body();

  void* thread_ = nullptr;  // a HANDLE
  uint32_t thread_id_ = 0;
  Event started_;
  std::mutex lock_;
  bool running_ = false;
  bool close_requested_ = false;
  void* module_;
};

// The error or warning box of one report: task-modal, without owner window.
class MT_Msg final : public ModalThread {
 public:
  MT_Msg(bool warning, const char* text, const char* title);

  bool IsWarning() const noexcept { return warning_; }
  const String& Title() const noexcept { return title_; }
  const String& Text() const noexcept { return text_; }
  // The MessageBoxA style: MB_TASKMODAL with the exclamation (warning) or hand icon.
  uint32_t Style() const noexcept { return warning_ ? 0x2030u : 0x2010u; }

 protected:
  void Run() override;

 private:
  bool warning_;
  String title_;
  String text_;
};

}  // namespace kor
