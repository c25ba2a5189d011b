// Camera view points on a real trackball without a window: the transform the eleven
// numbers give, the centre handed over, and the counted life of a view point.
#include "plugin/view_point.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plugin/plug_params.h"
#include "viewer/q_trackball.h"

namespace {

using kor::FVector;
using kor::QOldStyleViewPoint;

const float kPi = 3.14159265f;

void ExpectNear(const FVector& a, const FVector& b, float tolerance = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

kor::XForm Applied(const char* camera) {
  kor::IRefPtr view_point;
  EXPECT_EQ(kor::ApplyCameraText(camera, view_point), kor::CameraTextResult::kSet) << camera;
  kor::IRefPtr holder(kor::QTrackballImpl::Create(nullptr));
  auto* trackball = holder.As<kor::QTrackball>();
  view_point.As<kor::VirtViewPoint>()->Apply(trackball, false);
  ExpectNear(*trackball->GetEyeDirection(), view_point.As<QOldStyleViewPoint>()->centre);
  kor::XForm view;
  trackball->GetXForm(view);
  return view;
}

TEST(ViewPoint, FullTurnIsTheIdentity) {
  kor::XForm view = Applied("0 0 0 0 1 0 360 0 0 0 1");
  EXPECT_TRUE(view.rotation.IsIdentity());
  EXPECT_EQ(view.scale, 1);
  ExpectNear(view.translation, FVector(0, 0, 0));
}

TEST(ViewPoint, AngleTwoSeventyIsAQuarterTurnAboutY) {
  kor::XForm view = Applied("0 0 0 0 1 0 270 0 0 0 1");
  EXPECT_NEAR(view.rotation.AngleDegrees(), 90, 1e-3);
  EXPECT_NEAR(view.rotation.y, std::sin(kPi / 4), 1e-6);
  // The quarter turn about y takes x to -z in this convention's matrix.
  FVector expected = kor::Quat(FVector(0, 1, 0), kPi / 2).Rotate(FVector(1, 0, 0));
  ExpectNear(view.Apply(FVector(1, 0, 0)), expected);
}

// Turning about the centre keeps the centre, then the translation shifts it.
TEST(ViewPoint, TurnsAndScalesAboutTheCentre) {
  kor::XForm view = Applied("1 0 0 0 0 1 180 0 0 0 1");
  ExpectNear(view.translation, FVector(2, 0, 0));
  ExpectNear(view.Apply(FVector(1, 0, 0)), FVector(1, 0, 0));

  kor::XForm shifted = Applied("1 2 3 1 1 0 40 0.5 0 -1 2");
  ExpectNear(shifted.Apply(FVector(1, 2, 3)), FVector(1.5f, 2, 2), 1e-4f);
  EXPECT_EQ(shifted.scale, 2);
}

TEST(ViewPoint, NullTrackballDoesNothing) {
  kor::irefobj_del<QOldStyleViewPoint> view_point;
  view_point.Apply(nullptr, true);
}

TEST(ViewPoint, LastReleaseDeletesOnlyCountedViewPoints) {
  static int alive = 0;
  struct Tracked : QOldStyleViewPoint {
    Tracked() { ++alive; }
    ~Tracked() override { --alive; }
  };
  auto* counted = new kor::irefobj_del<Tracked>();
  EXPECT_EQ(counted->AddRef(), 1);
  EXPECT_EQ(counted->AddRef(), 2);
  EXPECT_EQ(counted->Release(), 1);
  EXPECT_EQ(alive, 1);
  EXPECT_EQ(counted->Release(), 0);
  EXPECT_EQ(alive, 0);

  Tracked plain;  // the base count counts nothing and deletes nothing
  EXPECT_EQ(plain.AddRef(), 2);
  EXPECT_EQ(plain.Release(), 1);
  EXPECT_EQ(alive, 1);
}

}  // namespace
