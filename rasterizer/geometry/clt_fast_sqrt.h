// Square roots without the runtime: an exponent-halving seed, a rational step and Newton
// steps, used by every normalisation of the rasterizer.
#pragma once

#include <cstdint>
#include <cstring>

// A first guess of sqrt(x): the upper 32 bits of the double shifted right by one, plus
// 0x1FF80000, halve the exponent. Defined for every bit pattern.
inline double CLT_SqrtSeed(double x) noexcept {
  uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const uint32_t high = uint32_t(bits >> 32);
  const uint64_t seeded = uint64_t((high >> 1) + 0x1FF80000u) << 32;
  double seed;
  std::memcpy(&seed, &seeded, sizeof seed);
  return seed;
}

// 1/sqrt(x) from the seed y: the rational step (3y^2 + x) / ((3x + y^2) y), then the
// given number of Newton steps r (3 - r^2 x) / 2.
inline double CLT_RSqrtSteps(double x, int newton_steps, float half = 0.5f, float three = 3.0f) noexcept {
  const double y = CLT_SqrtSeed(x);
  const double y2 = y * y;
  double r = (three * y2 + x) / ((three * x + y2) * y);
  for (int i = 0; i < newton_steps; ++i) r = r * (three - r * r * x) * half;
  return r;
}

// 1/sqrt(x) with two Newton steps; epsilon is not read. Callers pass 1e-38, 0.5 and 3.0.
inline double CLT_FastRSqrt(double x, double /*epsilon*/, float half, float three) noexcept {
  return CLT_RSqrtSteps(x, 2, half, three);
}

// sqrt(x): 0 below epsilon, else x / sqrt(x) from CLT_FastRSqrt.
inline double CLT_FastSqrt(double x, double epsilon, float half, float three) noexcept {
  if (x < epsilon) return 0.0;
  return x * CLT_FastRSqrt(x, epsilon, half, three);
}

// The forms every caller uses.
inline double CLT_FastRSqrt(double x) noexcept { return CLT_FastRSqrt(x, 1e-38, 0.5f, 3.0f); }
inline double CLT_FastSqrt(double x) noexcept { return CLT_FastSqrt(x, 1e-38, 0.5f, 3.0f); }
