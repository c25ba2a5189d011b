/*
 * Runs the body on the caller's thread while a second thread sleeps on a condition variable until
 * the body ends or the time is up.
 */
#include "tests/support/watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace kor::test {

void RunWithTimeout(const char* what, double seconds, const std::function<void()>& body) {
  std::mutex lock;
  std::condition_variable changed;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    // The predicate also covers a body that finishes before this wait begins, when the
    // notification has no listener.
    if (!changed.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return done; })) {
      std::fprintf(stderr, "watchdog: %s did not finish within %g s\n", what, seconds);
      std::fflush(stderr);
      std::_Exit(3);
    }
  });
  struct Finish {
    std::mutex& lock;
    std::condition_variable& changed;
    bool& done;
    std::thread& watchdog;
    // Runs on a normal return and when an exception unwinds out of body; destroying the thread
    // unjoined would call std::terminate.
    ~Finish() {
      {
        std::lock_guard<std::mutex> hold(lock);
        done = true;
      }
      changed.notify_all();
      watchdog.join();
    }
  } finish{lock, changed, done, watchdog};
  body();
}

}  // namespace kor::test
