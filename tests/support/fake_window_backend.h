// Test stand-ins for the platform under a QWindow: a window backend that records what the
// window asks of it and delivers posted events when the test pumps them, and a window
// system with input state, message time and cursor chosen by the test. Tests of the
// window, the periodic event host and the trackball run against them in every build.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/math/rect.h"
#include "viewer/q_window.h"

namespace kor::test {

// The window's platform side. Paints run when the test calls Paint (or at once for an
// invalidation with update_now, as UpdateWindow does): the update rectangle is the union
// of the invalidated rows since the last validation. Destroy runs the window's
// destruction as WM_DESTROY does (OnDestroy, then Release), which ends this object too
// unless an event of the window is on the stack. PostWake may be called from any thread;
// the rest from the test's thread.
class FakeWindowBackend final : public QWindowBackend {
 public:
  struct Invalidation {
    bool whole;
    Rect rows;
    bool update_now;
  };

  // A window over a new fake backend with the given client size (OnSize), ready to use.
  static QWindow* MakeWindow(FakeWindowBackend** backend, int32_t width = 640, int32_t height = 480,
                             uint32_t flags = 0);

  FakeWindowBackend() = default;
  ~FakeWindowBackend() override;

  // The window this backend serves; MakeWindow sets it.
  void Attach(QWindow* window) noexcept { window_ = window; }
  // Set to true by the destructor (which runs with the window's end).
  void SetDestroyedFlag(bool* flag) noexcept { destroyed_flag_ = flag; }

  // ---- what the test drives -------------------------------------------------------
  // Delivers every posted wake-up to the window (OnPostedWake), oldest first, on the
  // calling thread, including those posted meanwhile; returns how many were delivered.
  // Stops when the window ends.
  int PumpWakes();
  // Runs a paint as WM_PAINT does, when anything is waiting to be painted or always.
  void Paint();
  // Marks rows as waiting for a paint, as the system does when a window is uncovered.
  void Expose(const Rect& rows);
  // Injects a wake-up with any token, as another process could post one.
  void InjectWake(uint32_t token);
  void FailPosts(bool fail) noexcept { fail_posts_ = fail; }
  void SetCursor(IPoint client) noexcept { cursor_ = client; }

  // ---- what was asked -------------------------------------------------------------
  std::vector<uint32_t> PendingWakes();
  const std::vector<Invalidation>& Invalidations() const noexcept { return invalidations_; }
  const std::vector<Rect>& ClipRects() const noexcept { return clip_rects_; }
  int ClipClears() const noexcept { return clip_clears_; }
  int CaptureBegins() const noexcept { return capture_begins_; }
  int CaptureEnds() const noexcept { return capture_ends_; }
  bool Captured() const noexcept { return captured_; }
  int Validations() const noexcept { return validations_; }
  bool HasUpdate() const noexcept { return has_update_; }
  const std::vector<Rect>& Moves() const noexcept { return moves_; }
  const char* Title() const noexcept { return title_.c_str(); }
  NativeHandle Cursor() const noexcept { return class_cursor_; }

  // ---- QWindowBackend -------------------------------------------------------------
  NativeHandle Handle() override { return this; }
  NativeHandle DeviceContext() override { return &device_context_; }
  bool PostWake(uint32_t token) override;
  void Invalidate(const Rect* rows, bool update_now) override;
  Rect UpdateRect() override;
  void Validate() override;
  void AddClipRect(const Rect& rows) override { clip_rects_.push_back(rows); }
  void ClearClipRect() override { ++clip_clears_; }
  void BeginCapture() override {
    ++capture_begins_;
    captured_ = true;
  }
  void EndCapture() override {
    ++capture_ends_;
    captured_ = false;
  }
  IPoint CursorPos() override { return cursor_; }
  void Destroy() override;
  void Move(int32_t x, int32_t y, int32_t width, int32_t height) override;
  void SetTitle(const char* text) override { title_ = text; }
  void SetCursor(NativeHandle cursor) override { class_cursor_ = cursor; }
  // A display of 5 bits per channel: each channel's low three bits cleared.
  uint32_t NearestColor(uint32_t color) override { return color & 0x00F8F8F8u; }

 private:
  QWindow* window_ = nullptr;
  bool* destroyed_flag_ = nullptr;
  std::mutex wake_lock_;
  std::vector<uint32_t> wakes_;
  bool fail_posts_ = false;
  std::vector<Invalidation> invalidations_;
  bool has_update_ = false;
  Rect update_;
  int validations_ = 0;
  std::vector<Rect> clip_rects_;
  int clip_clears_ = 0;
  int capture_begins_ = 0, capture_ends_ = 0;
  bool captured_ = false;
  IPoint cursor_;
  std::vector<Rect> moves_;
  std::string title_;
  NativeHandle class_cursor_ = nullptr;
  int device_context_ = 0;
  bool destroying_ = false;
};

// A window system whose answers the test sets; installed (WindowSystem::SetCurrent) for
// its lifetime.
class FakeWindowSystem final : public WindowSystem {
 public:
  FakeWindowSystem() { WindowSystem::SetCurrent(this); }
  ~FakeWindowSystem() override { WindowSystem::SetCurrent(nullptr); }

  uint32_t input_state = 0;
  uint32_t message_time_ms = 0;
  IPoint cursor_screen;
  int32_t screen_depth = 32;
  // ShowCursor(false) lowers, ShowCursor(true) raises it, as the system's display count.
  int cursor_display_count = 0;

  uint32_t InputState() override { return input_state; }
  uint32_t MessageTimeMs() override { return message_time_ms; }
  IPoint CursorScreenPos() override { return cursor_screen; }
  int32_t ScreenDepth() override { return screen_depth; }
  void ShowCursor(bool show) override { cursor_display_count += show ? 1 : -1; }
};

}  // namespace kor::test
