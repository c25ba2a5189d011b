/*
 * Converts steady-clock readings to seconds, keeping no state.
 */
#include "core/threads/clock.h"

#include <chrono>

namespace kor {

double Clock::Seconds() noexcept {
  // A double keeps fractions: 1500 ms gives 1.5.
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace kor
