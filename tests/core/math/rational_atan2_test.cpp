/*
 * Compares the rational approximation of atan2 with known angles on the axes and diagonals, then
 * with std::atan2 around the unit circle.
 */
#include "core/math/rational_atan2.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RationalAtan2, MatchesTheKnownPointsAndStaysCloseElsewhere) {
  struct Case {
    float y, x, expected;
  };
  const Case exact[] = {
      {1.0f, 1.0f, 0.7853982f},    // t = 1: a quarter of pi
      {0.0f, 1.0f, 0.0f},
      {1.0f, 0.0f, 1.5707964f},
      {0.0f, -1.0f, 3.1415927f},
      {1.0f, -1.0f, 2.3561945f},
      {-1.0f, 1.0f, -0.7853982f},
      {0.0f, 0.0f, 3.1415927f},    // no division by zero: the x <= 0 branch
  };
  for (const Case& c : exact) EXPECT_NEAR(kor::RationalAtan2(c.y, c.x), c.expected, 2e-7f) << c.y << " " << c.x;
  // At both ends x is -1 and y is about -1.2e-16 or 1.2e-16, so the sign of y alone chooses
  // between -pi and pi.
  for (int32_t i = -200; i <= 200; ++i) {
    const double a = 3.141592653589793 * i / 200.0;
    const float y = float(std::sin(a)), x = float(std::cos(a));
    EXPECT_NEAR(kor::RationalAtan2(y, x), std::atan2(y, x), 2.1e-4f) << a;
  }
}

}  // namespace
