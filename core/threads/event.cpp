#include "core/threads/event.h"

#include <chrono>

namespace kor {

void Event::Set() {
  // Notifying under the lock: a waiter that sees the signal may destroy the event at once,
  // so nothing of it may be touched after the lock is released.
  std::lock_guard<std::mutex> hold(mutex_);
  if (signalled_) return;
  signalled_ = true;
  // An auto-reset event lets one waiter through; waking more would only send them back to sleep.
  if (manual_) changed_.notify_all();
  else changed_.notify_one();
}

void Event::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  signalled_ = false;
}

void Event::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  changed_.wait(hold, [this] { return signalled_; });
  if (!manual_) signalled_ = false;
}

bool Event::WaitTimeout(uint32_t milliseconds) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (!changed_.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return signalled_; })) return false;
  if (!manual_) signalled_ = false;
  return true;
}

}  // namespace kor
