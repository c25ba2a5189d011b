// Auto-reset and manual-reset events over a mutex and a condition variable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace kor {

// A signalled/unsignalled flag that threads wait on. Auto-reset (the default): Set releases
// exactly one waiter, and the event is unsignalled again as that waiter returns; with no
// waiter it stays signalled until the next wait consumes it; setting a signalled event does
// nothing more. Manual-reset: stays signalled, releasing every waiter, until Reset. Every
// operation may be called from any thread.
class Event {
 public:
  explicit Event(bool manual_reset = false, bool initially_signalled = false) noexcept
      : manual_(manual_reset), signalled_(initially_signalled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void Set();
  void Reset();
  // Waits without time-out.
  void Wait();
  // Waits at most milliseconds; false only when the wait timed out (0 polls).
  bool WaitTimeout(uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  const bool manual_;
  bool signalled_;
};

// A manual-reset event that starts signalled, with a copy of its state for its owner: the
// copy is only a hint (it may lag for other threads); waiters use Wait / WaitTimeout. Set,
// Reset and the waits may be called from any thread.
class ManualEvent {
 public:
  ManualEvent() noexcept : state_(true), event_(true, true) {}
  void Set() {
    state_.store(true, std::memory_order_relaxed);
    event_.Set();
  }
  void Reset() {
    state_.store(false, std::memory_order_relaxed);
    event_.Reset();
  }
  bool IsSet() const noexcept { return state_.load(std::memory_order_relaxed); }
  void Wait() { event_.Wait(); }
  bool WaitTimeout(uint32_t milliseconds) { return event_.WaitTimeout(milliseconds); }

 private:
  std::atomic<bool> state_;
  Event event_;
};

}  // namespace kor
