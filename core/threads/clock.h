// The one clock of the engine.
#pragma once

namespace kor {

// A monotonic clock in seconds since an arbitrary origin (steady_clock, so it never goes
// back when the wall clock is set). All animation, frame timing, periodic scheduling and
// texture-load budgets read time through it. Any thread.
class Clock {
 public:
  static double Seconds() noexcept;
};

}  // namespace kor
