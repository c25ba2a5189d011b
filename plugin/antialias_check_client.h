// The antialias check: a periodic client that, every 0.2 s, asks the instance's window
// whether the view has come to rest and, when it has, makes the instance redraw once as
// an antialiased still frame.
#pragma once

#include <atomic>
#include <cstdint>

#include "plugin/antialias_still_frame.h"
#include "viewer/periodic_server.h"

namespace kor {

class QTrackball;
class QWindow;

// What the check asks of its instance. AntialiasWindow is called on the periodic
// server's worker with the server's lock held (the instance changes its window under
// that lock); the rest on the window thread.
class AntialiasCheckOwner {
 public:
  virtual ~AntialiasCheckOwner() = default;
  virtual QWindow* AntialiasWindow() = 0;
  virtual QTrackball* AntialiasTrackball() = 0;
  // True when nothing moves, loads or is held: an antialiased frame is due.
  virtual bool IsIdleForAntialias() = 0;
};

// One per instance while antialiasing is on; the instance owns it and deletes it before
// its window goes. The tick runs on the periodic server's worker and only posts
// "check_aa"; the handler, the flags and all drawing belong to the window thread.
// The frame drawing asks RenderNow, draws the still frame instead of its scene when it
// is set (RenderAntialiasedFrame with Params) and reports with SetDone.
class AntialiasCheckClient {
 public:
  static constexpr double kPeriod = 0.2;
  static constexpr const char* kEventName = "check_aa";

  // n = 2, passes = 4, no draw callback, not started. owner is borrowed.
  explicit AntialiasCheckClient(AntialiasCheckOwner* owner) noexcept;
  // Cancels the tick and removes the handler from the owner's window when it was added
  // there and that window is still the owner's (a window that went without Stop has
  // taken its handlers with it).
  ~AntialiasCheckClient();
  AntialiasCheckClient(const AntialiasCheckClient&) = delete;
  AntialiasCheckClient& operator=(const AntialiasCheckClient&) = delete;

  AntialiasParams& Params() noexcept { return params_; }
  const AntialiasParams& Params() const noexcept { return params_; }

  // Once the owner has a window: schedules the tick with server (the global one when
  // null) and adds the "check_aa" handler to that window. Throws MemErrorX when the
  // schedule or the handler list cannot grow.
  void Start(PeriodicServer* server = nullptr);
  // While the owner's window goes: the tick is cancelled, the handler removed from that
  // window and the done flag cleared, so that Start can begin again on the next window.
  void Stop() noexcept;

  // Set only while the handler's immediate redraw runs.
  bool RenderNow() const noexcept { return render_now_; }
  // The last frame drawn was a still frame: the ticks post nothing until an ordinary
  // frame clears it.
  bool IsDone() const noexcept { return done_.load(std::memory_order_acquire); }
  void SetDone(bool done) noexcept { done_.store(done, std::memory_order_release); }
  bool HandlerInstalled() const noexcept { return handler_window_ != nullptr; }
  PeriodicClient& Periodic() noexcept { return periodic_; }

  // The periodic callback (worker thread) and the window's handler (window thread).
  static bool OnTick(void* client, void* context, const Callback* record);
  static void OnCheck(QWindow* window, void* context);

 private:
  AntialiasCheckOwner* owner_;
  AntialiasParams params_;
  bool render_now_ = false;
  PeriodicClient periodic_{"Antialias Check Client"};
  std::atomic<bool> done_{false};
  QWindow* handler_window_ = nullptr;
};

}  // namespace kor
