#include "plugin/rotation_constraint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using kor::ConstrainRotation;
using kor::Quat;

Quat Step(float x, float y, float z) { return Quat(x, y, z, std::sqrt(1 - (x * x + y * y + z * z))); }

TEST(RotationConstraint, LockedAxesLoseTheirComponent) {
  Quat q = Step(0.1f, 0.2f, 0.3f);
  int32_t axis = 0;
  ConstrainRotation(q, kor::kLockX | kor::kLockZ, false, axis);
  EXPECT_FLOAT_EQ(q.x, 0);
  EXPECT_FLOAT_EQ(q.y, 0.2f);
  EXPECT_FLOAT_EQ(q.z, 0);
  EXPECT_FLOAT_EQ(q.w, std::sqrt(1 - 0.04f));
  EXPECT_EQ(axis, 0);
}

TEST(RotationConstraint, NothingChangesWithoutLocksOrForTheIdentity) {
  Quat q = Step(0.1f, 0.2f, 0.3f);
  const Quat before = q;
  int32_t axis = 0;
  ConstrainRotation(q, 0, false, axis);
  EXPECT_EQ(q.x, before.x);
  EXPECT_EQ(q.w, before.w);
  Quat identity;
  ConstrainRotation(identity, kor::kLockX, true, axis);
  EXPECT_EQ(identity.w, 1);
  EXPECT_EQ(axis, 0);
}

// The first step of an align drag chooses the axis; later steps keep it.
TEST(RotationConstraint, AlignChoosesTheAxisOnceAndTiesGoToZ) {
  struct Case {
    float x, y, z;
    int32_t axis;
  };
  const Case cases[] = {
      {0.3f, 0.1f, 0.1f, kor::kLockX}, {0.1f, 0.3f, 0.2f, kor::kLockY}, {0.1f, 0.1f, 0.3f, kor::kLockZ},
      {0.2f, 0.1f, 0.2f, kor::kLockZ},  // x and z equal, y smaller
      {0.2f, 0.2f, 0.1f, kor::kLockZ},  // x and y equal: neither strictly largest
  };
  for (const Case& c : cases) {
    int32_t axis = 0;
    Quat q = Step(c.x, c.y, c.z);
    ConstrainRotation(q, 0, true, axis);
    EXPECT_EQ(axis, c.axis) << c.x << " " << c.y << " " << c.z;
  }
  int32_t axis = 0;
  Quat first = Step(0.05f, 0.3f, 0.1f);
  ConstrainRotation(first, 0, true, axis);
  ASSERT_EQ(axis, kor::kLockY);
  Quat later = Step(0.4f, 0.1f, 0.0f);
  ConstrainRotation(later, 0, true, axis);
  EXPECT_EQ(axis, kor::kLockY);
  EXPECT_FLOAT_EQ(later.x, 0);
  EXPECT_FLOAT_EQ(later.y, 0.1f);
  // The only surviving axis locked away: the step becomes the identity.
  Quat locked = Step(0.1f, 0.3f, 0.1f);
  ConstrainRotation(locked, kor::kLockY, true, axis);
  EXPECT_EQ(locked.w, 1);
  EXPECT_EQ(locked.y, 0);
}

}  // namespace
