/*
 * Checks the vector, point, reciprocal and box helpers on small inputs worked out by hand. Values
 * that floats hold exactly are compared with EXPECT_EQ, rounded ones with a tolerance. Zero input
 * gets its own checks: a zero vector stays zero, a reciprocal of zero stays finite and an empty
 * box reports itself as empty.
 */
#include "core/math/fvector.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(FVector, CrossFollowsThisTimesOther) {
  kor::FVector x(1, 0, 0), y(0, 1, 0);
  EXPECT_EQ(x.Cross(y), kor::FVector(0, 0, 1));
  EXPECT_EQ(y.Cross(x), kor::FVector(0, 0, -1));
  // (1,2,3) x (4,5,6) = (2*6 - 5*3, 3*4 - 1*6, 1*5 - 2*4) = (-3, 6, -3)
  kor::FVector a(1, 2, 3);
  a.CrossInPlace(kor::FVector(4, 5, 6));
  EXPECT_EQ(a, kor::FVector(-3, 6, -3));
}

TEST(FVector, NormalizeScalesToRootSAndLeavesZeroAlone) {
  kor::FVector v(3, 0, 4);
  kor::FVector unit = v.Normalized(1);
  EXPECT_NEAR(unit.x, 0.6f, 1e-6f);
  EXPECT_NEAR(unit.z, 0.8f, 1e-6f);
  v.Normalize(4);  // length sqrt(4) = 2: (1.2, 0, 1.6)
  EXPECT_NEAR(v.x, 1.2f, 1e-6f);
  EXPECT_NEAR(v.z, 1.6f, 1e-6f);
  kor::FVector zero;
  zero.Normalize(1);
  EXPECT_EQ(zero, kor::FVector(0, 0, 0));
}

TEST(FVector, ArithmeticAndDivisionByScalar) {
  kor::FVector a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a + b, kor::FVector(5, 7, 9));
  EXPECT_EQ(b - a, kor::FVector(3, 3, 3));
  EXPECT_EQ(a * 2, kor::FVector(2, 4, 6));
  EXPECT_EQ(-a, kor::FVector(-1, -2, -3));
  // Dividing by 4 and multiplying by 0.25 are both exact here, so EXPECT_EQ holds for either form.
  EXPECT_EQ(b / 4, kor::FVector(1, 1.25f, 1.5f));
  EXPECT_FLOAT_EQ(kor::FVector(2, 3, 6).Length(), 7);
  EXPECT_FLOAT_EQ(kor::FPoint(3, 4).Length(), 5);
  EXPECT_EQ(kor::FPoint(3, 4) - kor::FPoint(1, 1), kor::FPoint(2, 3));
}

TEST(SafeReciprocal, ZeroGivesAHugeFiniteValueWithItsSign) {
  float positive = kor::SafeReciprocal(0.0f);
  // -0.0f compares equal to 0.0f, so the sign of the result can only come from the sign bit.
  float negative = kor::SafeReciprocal(-0.0f);
  EXPECT_TRUE(std::isfinite(positive));
  EXPECT_NEAR(positive, 8.507059e37f, 1e32f);  // 1 / 1.1754944e-38
  EXPECT_LT(negative, -8e37f);
  EXPECT_EQ(kor::SafeReciprocal(4.0f), 0.25f);
  EXPECT_EQ(kor::SafeReciprocal(-0.5f), -2.0f);
}

TEST(FBox, EmptyBoxStaysEmptyUntilAPointIsMerged) {
  kor::FBox box;
  EXPECT_TRUE(box.IsEmpty());
  EXPECT_EQ(box.min.x, 3.4028235e38f);
  EXPECT_EQ(box.max.z, -3.4028235e38f);
  kor::FVector p(1, -2, 3);
  // The empty box holds min above and max below every finite point, so the first merge needs no
  // special case: fmin(3.4028235e38, 1) = 1.
  box.min.Set(std::fmin(box.min.x, p.x), std::fmin(box.min.y, p.y), std::fmin(box.min.z, p.z));
  box.max.Set(std::fmax(box.max.x, p.x), std::fmax(box.max.y, p.y), std::fmax(box.max.z, p.z));
  EXPECT_FALSE(box.IsEmpty());
  EXPECT_EQ(box.min, p);
  box.SetEmpty();
  EXPECT_TRUE(box.IsEmpty());
}

}  // namespace
