/*
 * Plays the platform side of a QWindow under the test's control. Posted wake-ups queue in a list
 * under a mutex and reach the window only when PumpWakes runs, while invalidated rows merge into
 * one update rectangle that lasts until Validate. The window's end also ends this object, so code
 * that may trigger it holds a pin.
 */
#include "tests/support/fake_window_backend.h"

namespace kor::test {

QWindow* FakeWindowBackend::MakeWindow(FakeWindowBackend** backend, int32_t width, int32_t height, uint32_t flags) {
  auto* made = new FakeWindowBackend;
  auto* window = new QWindow(made);
  made->Attach(window);
  window->OnCreated(flags);
  window->OnSize(width, height);
  if (backend) *backend = made;
  return window;
}

FakeWindowBackend::~FakeWindowBackend() {
  if (destroyed_flag_) *destroyed_flag_ = true;
}

int FakeWindowBackend::PumpWakes() {
  int delivered = 0;
  for (;;) {
    uint32_t token;
    {
      std::lock_guard<std::mutex> hold(wake_lock_);
      if (wakes_.empty()) return delivered;
      token = wakes_.front();
      // The token leaves the list and the lock is dropped before the event runs, since a handler
      // that posts again takes this same non-recursive mutex.
      wakes_.erase(wakes_.begin());
    }
    QWindow* window = window_;
    bool dead;
    {
      QWindow::Pin pin(window);
      window->OnPostedWake(token);
      // Read while the pin still keeps the window; once the block closes, a dead window has taken
      // this object along, so only locals may be used.
      dead = window->IsDead();
    }  // a window that died in the event ends here, and this object with it
    ++delivered;
    if (dead) return delivered;
  }
}

void FakeWindowBackend::Paint() {
  if (window_) window_->OnPaint();
}

void FakeWindowBackend::Expose(const Rect& rows) {
  update_ = has_update_ ? update_.Union(rows) : rows;
  has_update_ = true;
}

void FakeWindowBackend::InjectWake(uint32_t token) {
  std::lock_guard<std::mutex> hold(wake_lock_);
  wakes_.push_back(token);
}

std::vector<uint32_t> FakeWindowBackend::PendingWakes() {
  std::lock_guard<std::mutex> hold(wake_lock_);
  return wakes_;
}

bool FakeWindowBackend::PostWake(uint32_t token) {
  std::lock_guard<std::mutex> hold(wake_lock_);
  // Once Destroy has begun, a post is refused, so OnDestroy cannot refill the list it cleared.
  if (fail_posts_ || destroying_) return false;
  wakes_.push_back(token);
  return true;
}

void FakeWindowBackend::Invalidate(const Rect* rows, bool update_now) {
  invalidations_.push_back(Invalidation{rows == nullptr, rows ? *rows : Rect(), update_now});
  int32_t width = 0, height = 0;
  QWindow::GetSize(window_, &width, &height);
  // Null rows stand for the whole client area, e.g. (0, 0, 640, 480) at the default size.
  Expose(rows ? *rows : Rect(0, 0, width, height));
  if (update_now) Paint();
}

Rect FakeWindowBackend::UpdateRect() { return has_update_ ? update_ : Rect(); }

void FakeWindowBackend::Validate() {
  ++validations_;
  has_update_ = false;
  update_ = Rect();
}

void FakeWindowBackend::Destroy() {
  if (destroying_ || !window_) return;
  {
    std::lock_guard<std::mutex> hold(wake_lock_);
    destroying_ = true;
    wakes_.clear();
  }
  QWindow* window = window_;
  QWindow::Pin pin(window);  // the window (and this object) end when the pin goes
  // Declared after the pin, so Release runs before the pin goes, even if OnDestroy throws.
  struct Finish {
    QWindow* window;
    ~Finish() { window->Release(); }
  } finish{window};
  window->OnDestroy();
}

void FakeWindowBackend::Move(int32_t x, int32_t y, int32_t width, int32_t height) {
  moves_.push_back(Rect(x, y, x + width, y + height));
  if (window_) window_->OnSize(width, height);
}

}  // namespace kor::test
