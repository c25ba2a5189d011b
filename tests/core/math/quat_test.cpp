#include "core/math/quat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

const float kHalfRoot2 = 0.70710678f;  // sin(pi/4) = cos(pi/4)
const float kPi = 3.14159265f;

void ExpectNear(const kor::FVector& got, const kor::FVector& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

void ExpectNear(const kor::Quat& got, const kor::Quat& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
  EXPECT_NEAR(got.w, want.w, tolerance);
}

kor::Quat RandomUnit(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1, 1);
  kor::Quat q(u(rng), u(rng), u(rng), u(rng));
  q.Normalize();
  return q;
}

TEST(Quat, NormalizeOfANearZeroQuaternionGivesTheIdentity) {
  kor::Quat q(0, 0, 0, 1e-8f);
  q.Normalize();
  EXPECT_EQ(q.w, 1);
  EXPECT_EQ(q.x, 0);
  kor::Quat r(0, 3, 0, 4);
  r.Normalize();
  EXPECT_FLOAT_EQ(r.y, 0.6f);
  EXPECT_FLOAT_EQ(r.w, 0.8f);
}

// z axis, pi/2: x = y = 0, z = w = sqrt(1/2). Q's first column is
// (2(0 + 1/2) - 1, 2(0 - 1/2), 2(0 + 0)) = (0, -1, 0), its second (1, 0, 0).
TEST(Quat, RotateUsesTheFixedRowConvention) {
  kor::Quat q(0, 0, kHalfRoot2, kHalfRoot2);
  ExpectNear(q.Rotate(kor::FVector(1, 0, 0)), kor::FVector(0, -1, 0), 1e-6f);
  ExpectNear(q.Rotate(kor::FVector(0, 1, 0)), kor::FVector(1, 0, 0), 1e-6f);
  ExpectNear(q.Rotate(kor::FVector(0, 0, 1)), kor::FVector(0, 0, 1), 1e-6f);
  kor::Quat built(kor::FVector(0, 0, 5), kPi / 2);  // the axis is normalised
  ExpectNear(built, q, 1e-6f);
  EXPECT_NEAR(q.AngleDegrees(), 90.0f, 1e-4f);
  EXPECT_NEAR(q.Angle(), kPi / 2, 1e-6f);
}

// a = z by pi/2, b = x by pi/2 (s = c = sqrt(1/2)):
//   a.v x b.v = (0, 0, s) x (s, 0, 0) = (0, s^2, 0) = (0, 1/2, 0)
//   vector = (0, 0, 1/2) + (1/2, 0, 0) - (0, 1/2, 0) = (1/2, -1/2, 1/2)
//   scalar = c^2 - 0 = 1/2, already of length 1.
TEST(Quat, ProductHasTheMinusBeforeTheCrossProduct) {
  kor::Quat a(0, 0, kHalfRoot2, kHalfRoot2);
  kor::Quat b(kHalfRoot2, 0, 0, kHalfRoot2);
  kor::Quat ab = a * b;
  ExpectNear(ab, kor::Quat(0.5f, -0.5f, 0.5f, 0.5f), 1e-6f);
  kor::Quat in_place = a;
  in_place *= b;
  ExpectNear(in_place, ab, 0);
  ExpectNear(ab.Rotate(kor::FVector(1, 0, 0)), kor::FVector(0, -1, 0), 1e-6f);
}

// With this convention rotating by a x b is rotating by b, then by a.
TEST(Quat, ProductComposesRotationsRightToLeft) {
  std::mt19937 rng(1234);
  for (int i = 0; i < 50; ++i) {
    kor::Quat a = RandomUnit(rng), b = RandomUnit(rng);
    kor::FVector p(0.3f, -1.2f, 2.0f);
    ExpectNear((a * b).Rotate(p), a.Rotate(b.Rotate(p)), 2e-5f);
  }
}

TEST(Quat, ProductWithTheConjugateIsTheIdentity) {
  std::mt19937 rng(99);
  for (int i = 0; i < 50; ++i) {
    kor::Quat q = RandomUnit(rng);
    kor::Quat c = q.Conjugate();
    EXPECT_EQ(c.x, -q.x);
    EXPECT_EQ(c.w, q.w);
    kor::Quat product = q * c;
    ExpectNear(product, kor::Quat(), 1e-6f);
  }
  kor::Quat axis_x(1, 0, 0, 0);
  EXPECT_TRUE((axis_x * axis_x.Conjugate()).IsIdentity());
  EXPECT_TRUE(kor::kIdentityQuat.IsIdentity());
  EXPECT_FALSE(kor::Quat(0, 0, kHalfRoot2, kHalfRoot2).IsIdentity());
}

TEST(Quat, ToRowsIsTheTransposeOfToColumns) {
  kor::Quat q(0.5f, -0.5f, 0.5f, 0.5f);
  kor::FVector c0, c1, c2, r0, r1, r2;
  q.ToColumns(c0, c1, c2, 2);
  q.ToRows(r0, r1, r2, 2);
  EXPECT_EQ(r0, kor::FVector(c0.x, c1.x, c2.x));
  EXPECT_EQ(r1, kor::FVector(c0.y, c1.y, c2.y));
  EXPECT_EQ(r2, kor::FVector(c0.z, c1.z, c2.z));
  // Scaled rows of Q: Q (1, 0, 0) = (0, -1, 0), doubled.
  EXPECT_NEAR(c1.x, -2, 1e-6f);
}

TEST(Quat, SetAngleKeepsTheAxis) {
  kor::Quat q(kor::FVector(0, 0, 2), kPi);
  q.SetAngle(kPi / 2);
  ExpectNear(q, kor::Quat(0, 0, kHalfRoot2, kHalfRoot2), 1e-6f);
  ExpectNear(q.Axis(), kor::FVector(0, 0, kHalfRoot2), 1e-6f);
}

TEST(SphereLift, SphereAndSheetMeetAtNineTenthsOfTheRadius) {
  const float r = 2;
  const float meet = std::sqrt(0.19f) * r;  // 0.871779...
  EXPECT_NEAR(kor::SphereLift(r, kor::FPoint(1.8f - 1e-5f, 0)), meet, 1e-4f);
  EXPECT_NEAR(kor::SphereLift(r, kor::FPoint(1.8f + 1e-5f, 0)), meet, 1e-4f);
  EXPECT_NEAR(kor::SphereLift(1, kor::FPoint(0.6f, 0)), 0.8f, 1e-6f);  // sqrt(1 - 0.36)
  // d = 5: sqrt(0.19) x 0.9 x 1 / 5 = 0.43588989 x 0.18 = 0.07846018
  EXPECT_NEAR(kor::SphereLift(1, kor::FPoint(3, 4)), 0.07846018f, 1e-6f);
  EXPECT_EQ(kor::SphereLift(0, kor::FPoint(0, 0)), 0.0f);  // no 0 / 0
}

// r = 1, a = (0, 0), b = (0.5, 0): a3 = (0, 0, 1), b3 = (0.5, 0, sqrt(0.75)), both of
// length 1, cos = sqrt(0.75) = cos 30 deg; b3 x a3 = (0, -0.5, 0), normalised (0, -1, 0).
// Result: (0, -sin 15, 0, cos 15) = (0, -0.25881904, 0, 0.96592583).
TEST(Quat, TrackballRotationOfAHandWorkedDrag) {
  kor::Quat q = kor::Quat::FromTrackballPoints(kor::FPoint(0, 0), kor::FPoint(0.5f, 0), 1);
  ExpectNear(q, kor::Quat(0, -0.25881904f, 0, 0.96592583f), 1e-6f);
  kor::Quat none = kor::Quat::FromTrackballPoints(kor::FPoint(0.3f, 0.2f), kor::FPoint(0.3f, 0.2f), 1);
  EXPECT_EQ(none.w, 1);
  EXPECT_EQ(none.x, 0);
}

// The rotation takes the lifted start point's direction onto the lifted end point's,
// inside the ball and far outside it.
TEST(Quat, TrackballRotationCarriesTheLiftedStartOntoTheEnd) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-3, 3);
  for (int i = 0; i < 100; ++i) {
    kor::FPoint a(u(rng), u(rng)), b(u(rng), u(rng));
    const float r = 1.5f;
    kor::Quat q = kor::Quat::FromTrackballPoints(a, b, r);
    ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x));
    kor::FVector a3 = kor::FVector(a.x, a.y, kor::SphereLift(r, a)).Normalized(1);
    kor::FVector b3 = kor::FVector(b.x, b.y, kor::SphereLift(r, b)).Normalized(1);
    ExpectNear(q.Rotate(a3), b3, 2e-3f);
  }
}

TEST(Quat, NearlyOppositeLiftsStayFinite) {
  // Far out on the sheet both heights are tiny, so the lifted points are nearly opposite.
  // These two make the rounded cosine fall just below -1.
  kor::Quat q = kor::Quat::FromTrackballPoints(kor::FPoint(-80.7251816f, 116.693787f),
                                               kor::FPoint(80.7251434f, -116.693886f), 0.804279566f);
  EXPECT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z) && std::isfinite(q.w));
}

TEST(XForm, AppliesScaleRotationThenTranslation) {
  kor::XForm identity;
  EXPECT_TRUE(identity.IsIdentity());
  ExpectNear(identity.Apply(kor::FVector(1, 2, 3)), kor::FVector(1, 2, 3), 0);
  kor::XForm xf;
  xf.scale = 2;
  xf.rotation = kor::Quat(0, 0, kHalfRoot2, kHalfRoot2);
  xf.translation = kor::FVector(1, 2, 3);
  // 2 x (0, -1, 0) + (1, 2, 3)
  ExpectNear(xf.Apply(kor::FVector(1, 0, 0)), kor::FVector(1, 0, 3), 1e-6f);
  EXPECT_FALSE(xf.IsIdentity());
  kor::XForm moved;
  moved.translation.x = 1e-30f;
  EXPECT_FALSE(moved.IsIdentity());
}

}  // namespace
