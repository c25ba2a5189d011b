// The arc tangent that every normal computation of the meshes uses for corner angles.
#pragma once

#include <cmath>

namespace kor {

// atan2(y, x) by a rational approximation (within 2.1e-4 rad; exact at 0, pi/4,
// pi/2 and pi), evaluated in single precision in a fixed order so that all builds give
// the same angles. Pure; any thread. Never divides by zero: x = y = 0 gives pi (the
// x <= 0 branch with a tiny divisor). NaN input gives NaN.
inline float RationalAtan2(float y, float x) noexcept {
  constexpr float kTiny = 1.1754944e-38f;
  constexpr float kPi = 3.1415927f;
  const float ay = y < 0.0f ? -y : y;
  const float s = std::copysign(kTiny, x);
  float result;
  if (ay <= x && x > 0.0f) {
    const float t = ay / (x + s);
    result = t * (0.37592638f + 1.1907659f / (t * t + 1.9080535f));
  } else if (ay <= -x) {
    const float t = ay / (x + s);
    result = t * (0.37592638f + 1.1907659f / (t * t + 1.9080535f)) + kPi;
  } else {
    const float t = x / (ay + kTiny);
    result = kPi / 2.0f - t * (0.37592638f + 1.1907659f / (t * t + 1.9080535f));
  }
  return y < 0.0f ? -result : result;
}

}  // namespace kor
