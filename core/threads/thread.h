// A started thread that is joined explicitly.
#pragma once

#include <thread>

namespace kor {

// One thread of the engine. Start runs function(argument) on a new thread; the function
// must not let an exception escape (thread tops catch ErrorX& and store it): one that does
// is swallowed at the top of the thread instead of ending the process. The object may be
// used from any thread, but not from two at once. Destroying it does not wait: a running
// thread is let go (the owners join their threads first).
class Thread {
 public:
  using Function = void (*)(void* argument);

  Thread() noexcept = default;
  ~Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // Starts function(argument). The {function, argument} block lives on the heap and belongs
  // to the new thread, so the caller's stack may unwind at once. When the thread cannot be
  // created the block is freed and false returned; no thread runs then. A thread started
  // earlier by this object and not yet joined is let go.
  bool Start(Function function, void* argument);
  // Waits for the thread without time-out. Returns at once when none runs, and also when
  // called from the thread itself (that would never end; callers check IsCurrentThread).
  void Join();
  bool Running() const noexcept { return thread_.joinable(); }
  // True when the calling thread is this object's thread.
  bool IsCurrentThread() const noexcept { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

  // Test seam: makes the next Start fail as if the system had no thread left.
  static void FailNextStartForTesting() noexcept;

 private:
  std::thread thread_;
};

}  // namespace kor
