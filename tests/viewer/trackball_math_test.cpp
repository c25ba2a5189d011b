#include "viewer/trackball_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using kor::CenterScale;
using kor::FPoint;
using kor::FVector;
using kor::Quat;
using kor::Rect;
using kor::XForm;

const float kPi = 3.14159265f;

void ExpectNear(const FVector& got, const FVector& want, float tolerance) {
  EXPECT_NEAR(got.x, want.x, tolerance);
  EXPECT_NEAR(got.y, want.y, tolerance);
  EXPECT_NEAR(got.z, want.z, tolerance);
}

Quat RandomRotation(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1, 1);
  Quat q(u(rng), u(rng), u(rng), u(rng));
  q.Normalize();
  return q;
}

FVector RandomVector(std::mt19937& rng, float extent) {
  std::uniform_real_distribution<float> u(-extent, extent);
  return FVector(u(rng), u(rng), u(rng));
}

// The trackball's own set-up: a 50-degree field of view and a unit fit sphere at the
// origin.
CenterScale UnitSphereCamera() {
  CenterScale camera;
  camera.SetFieldOfView(50);
  camera.SetFitSphere(FVector(0, 0, 0), 1);
  camera.scene_radius = 1;
  camera.rotation_centre = FVector(0, 0, 0);
  return camera;
}

// projection x view matrix x (p, 1) in device coordinates, and the clip w.
struct Projected {
  float x, y, z, w;
};
Projected ProjectScenePoint(const CenterScale& camera, const FVector& p) {
  FVector v = camera.view_matrix.Apply(p);
  const kor::FMatrix44& m = camera.projection;
  float clip[4];
  for (int row = 0; row < 4; ++row) clip[row] = m(row, 0) * v.x + m(row, 1) * v.y + m(row, 2) * v.z + m(row, 3);
  return {clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3], clip[3]};
}

TEST(CenterScale, ConstructedRecordHasTheFortyFiveDegreeFitOfTheUnitBox) {
  CenterScale camera;
  EXPECT_FLOAT_EQ(camera.field_of_view, 45);
  EXPECT_NEAR(camera.cotangent, 1 / std::tan(22.5 * 3.14159265358979323846 / 180), 1e-5);
  EXPECT_NEAR(camera.view_centre.z, -1 / std::sin(22.5 * 3.14159265358979323846 / 180), 1e-5);
  EXPECT_NEAR(camera.inverse_radius, 1 / (0.5 * std::sqrt(2.0)), 1e-6);
  // F(c) = v: the fit centre lands on the view centre.
  ExpectNear(camera.FitPoint(camera.fit_centre), camera.view_centre, 1e-6f);
  EXPECT_FLOAT_EQ(camera.near_plane, 0.01f);
  EXPECT_FLOAT_EQ(camera.far_plane, 1.0f);
}

// fov 50: the unit sphere sits at depth -1 / sin 25 deg and ct = 1 / tan 25 deg; with an
// identity view its silhouette fills the smaller window dimension exactly.
TEST(CenterScale, FiftyDegreesFitTheUnitSphereIntoTheSmallerDimension) {
  CenterScale camera = UnitSphereCamera();
  EXPECT_NEAR(camera.view_centre.z, -2.366f, 5e-4f);
  EXPECT_NEAR(camera.cotangent, 2.1445f, 5e-4f);

  for (auto [w, h] : {std::pair{300, 300}, {400, 200}, {200, 400}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    camera.UpdateMatrices(w, h);
    // The tangent points of the eye's cone about the sphere: 25 degrees off the axis.
    float distance = -camera.view_centre.z;
    float reach = distance * std::cos(25 * kPi / 180);
    float side = reach * std::sin(25 * kPi / 180);
    float depth = -reach * std::cos(25 * kPi / 180);
    // Scene point = view point - v (identity view, F(p) = p + v).
    FVector top(0, side, depth - camera.view_centre.z);
    FVector right(side, 0, depth - camera.view_centre.z);
    EXPECT_NEAR(top.Length(), 1, 1e-5f);
    Projected top_p = ProjectScenePoint(camera, top);
    Projected right_p = ProjectScenePoint(camera, right);
    if (w >= h) {
      EXPECT_NEAR(top_p.y, 1, 1e-5f);
      EXPECT_NEAR(right_p.x, float(h) / float(w), 1e-5f);
    } else {
      EXPECT_NEAR(right_p.x, 1, 1e-5f);
      EXPECT_NEAR(top_p.y, float(w) / float(h), 1e-5f);
    }
  }
}

TEST(CenterScale, AspectFollowsTheSmallerViewportDimension) {
  struct Case {
    int w, h;
    float ax, ay;
  };
  for (const Case& c : {Case{400, 200, 0.5f, 1}, Case{200, 400, 1, 0.5f}, Case{300, 300, 1, 1},
                        Case{640, 480, 0.75f, 1}, Case{0, 0, 1, 0}}) {
    CenterScale camera;
    camera.UpdateMatrices(c.w, c.h);
    EXPECT_FLOAT_EQ(camera.aspect_x, c.ax) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(camera.aspect_y, c.ay) << c.w << "x" << c.h;
    for (float value : camera.projection.m) EXPECT_TRUE(std::isfinite(value));
  }
}

// The view matrix gives E(p) / K and the projection is the standard perspective of the
// true view position with the computed near and far planes, for any view transform.
TEST(CenterScale, MatricesAreThePerspectiveOfTheViewPosition) {
  std::mt19937 rng(19);
  for (int i = 0; i < 200; ++i) {
    CenterScale camera;
    camera.SetFieldOfView(30 + float(i % 60));
    camera.SetFitSphere(RandomVector(rng, 10), 0.5f + float(i % 7));
    camera.scene_radius = camera.fit_radius * 1.5f;
    camera.scale_2d = 0.5f + float(i % 3);
    camera.view.scale = 0.25f + float(i % 5) * 0.5f;
    camera.view.rotation = RandomRotation(rng);
    camera.view.translation = RandomVector(rng, 0.5f);
    camera.UpdateMatrices(400 + i, 300);
    float k = camera.view.scale * camera.inverse_radius;

    FVector p = camera.fit_centre + RandomVector(rng, camera.fit_radius);
    FVector e = camera.ViewPoint(p);
    ExpectNear(camera.view_matrix.Apply(p) * k, e, 1e-3f * (1 + e.Length()));

    Projected got = ProjectScenePoint(camera, p);
    float n = camera.near_plane, f = camera.far_plane;
    float kct = camera.scale_2d * camera.cotangent;
    EXPECT_NEAR(got.w, -e.z, 1e-3f * (1 + std::fabs(e.z)));
    float want_x = kct * camera.aspect_x * e.x / -e.z;
    float want_y = kct * camera.aspect_y * e.y / -e.z;
    EXPECT_NEAR(got.x, want_x, 1e-4f * (1 + std::fabs(want_x)));
    EXPECT_NEAR(got.y, want_y, 1e-4f * (1 + std::fabs(want_y)));
    float want_z = ((f + n) / (n - f) * e.z + 2 * f * n / (n - f)) / -e.z;
    EXPECT_NEAR(got.z, want_z, 1e-3f * (1 + std::fabs(want_z)));
    // The sphere centre lies halfway between the planes (margin 0.01 aside).
    float d = -camera.ViewPoint(camera.fit_centre).z;
    if (d - k * camera.scene_radius > 0.02f) {
      EXPECT_NEAR(n, d - k * camera.scene_radius - 0.01f, 1e-3f * (1 + d));
      EXPECT_NEAR(f, d + k * camera.scene_radius + 0.01f, 1e-3f * (1 + d));
    }
  }
}

TEST(CenterScale, DepthRangeNeverReachesTheEye) {
  CenterScale camera = UnitSphereCamera();
  camera.scene_radius = 5;  // reaches behind the eye at 2.366
  camera.UpdateMatrices(100, 100);
  EXPECT_FLOAT_EQ(camera.near_plane, 0.01f);
  EXPECT_GT(camera.far_plane, 7);

  camera.view.translation.z = 10;  // the whole sphere behind the eye
  camera.scene_radius = 1;
  camera.UpdateMatrices(100, 100);
  EXPECT_FLOAT_EQ(camera.near_plane, 0.01f);
  EXPECT_FLOAT_EQ(camera.far_plane, 0.02f);
  for (float value : camera.projection.m) EXPECT_TRUE(std::isfinite(value));
}

// Before the first resize the viewport has no area; drags and frames then still see
// finite numbers.
TEST(CenterScale, ViewportWithoutAreaGivesFiniteMatrices) {
  CenterScale camera = UnitSphereCamera();
  camera.UpdateMatrices(0, 0);
  for (float value : camera.view_matrix.m) EXPECT_TRUE(std::isfinite(value));
  for (float value : camera.projection.m) EXPECT_TRUE(std::isfinite(value));
  FPoint g = camera.ScreenToFit(FPoint(1, 1));
  EXPECT_TRUE(std::isfinite(g.x));
  EXPECT_TRUE(std::isfinite(g.y));
}

TEST(TrackballMath, PixelFormsOfAWindowPoint) {
  struct Case {
    int px, py, w, h;
    FPoint unit, device;
  };
  const Case cases[] = {
      {0, 0, 200, 100, {0, 1}, {-1, 1}},
      {200, 100, 200, 100, {1, 0}, {1, -1}},
      {100, 50, 200, 100, {0.5f, 0.5f}, {0, 0}},
      {50, 75, 200, 100, {0.25f, 0.25f}, {-0.5f, -0.5f}},
      {-20, 120, 200, 100, {-0.1f, -0.2f}, {-1.2f, -1.4f}},  // outside during a capture
      {30, 40, 0, 100, {0, 0}, {0, 0}},                        // no area yet
      {30, 40, 200, 0, {0, 0}, {0, 0}},
  };
  for (const Case& c : cases) {
    FPoint unit = kor::UnitPoint(c.px, c.py, c.w, c.h);
    FPoint device = kor::DevicePoint(c.px, c.py, c.w, c.h);
    EXPECT_NEAR(unit.x, c.unit.x, 1e-6f) << c.px << "," << c.py;
    EXPECT_NEAR(unit.y, c.unit.y, 1e-6f) << c.px << "," << c.py;
    EXPECT_NEAR(device.x, c.device.x, 1e-6f) << c.px << "," << c.py;
    EXPECT_NEAR(device.y, c.device.y, 1e-6f) << c.px << "," << c.py;
  }
}

TEST(TrackballMath, RotationsAboutTheCentreKeepItsViewPosition) {
  std::mt19937 rng(7);
  for (int i = 0; i < 200; ++i) {
    CenterScale camera;
    camera.SetFitSphere(RandomVector(rng, 5), 2);
    camera.rotation_centre = RandomVector(rng, 5);
    XForm y;
    y.scale = 0.5f + float(i % 4);
    y.rotation = RandomRotation(rng);
    y.translation = RandomVector(rng, 3);
    Quat dq = RandomRotation(rng);
    FVector centre = camera.FitPoint(camera.rotation_centre);
    FVector before = y.Apply(centre);

    XForm in_view = y;
    camera.RotateInViewSpace(in_view, dq);
    ExpectNear(in_view.Apply(centre), before, 2e-4f * (1 + before.Length()));
    // View space: dq acts on the view positions after y.
    FVector other = camera.FitPoint(camera.rotation_centre + FVector(1, 0, 0));
    ExpectNear(in_view.Apply(other) - before, dq.Rotate(y.Apply(other) - before), 2e-4f * (1 + y.scale));

    XForm in_model = y;
    camera.RotateInModelSpace(in_model, dq);
    ExpectNear(in_model.Apply(centre), before, 2e-4f * (1 + before.Length()));
    // Model space: dq acts on the fit-space offsets before y's rotation.
    ExpectNear(in_model.Apply(other) - before, y.rotation.Rotate(dq.Rotate(other - centre)) * y.scale,
               2e-4f * (1 + y.scale));
  }
}

// A drag from the window centre straight right with the scene centred turns about the
// view's y axis and carries the front of the sphere to the right.
TEST(TrackballMath, FreeDragToTheRightTurnsAboutTheViewYAxis) {
  CenterScale camera = UnitSphereCamera();
  Quat q = kor::FreeDragRotation(camera, FPoint(0, 0), FPoint(0.5f, 0), 0.8f, 300, 300);
  EXPECT_NEAR(q.x, 0, 1e-6f);
  EXPECT_NEAR(q.z, 0, 1e-6f);
  EXPECT_GT(q.AngleDegrees(), 10);
  FVector front = q.Rotate(FVector(0, 0, 1));
  EXPECT_GT(front.x, 0.2f);
  EXPECT_NEAR(front.y, 0, 1e-6f);
}

// The ball is centred on the fit centre's tangent position: a scene moved aside turns
// about its own centre, so a drag through that centre to the right still turns about y.
TEST(TrackballMath, FreeDragBallFollowsTheSceneCentre) {
  CenterScale camera = UnitSphereCamera();
  camera.view.translation = FVector(0.5f, 0.25f, 0);
  FVector centre = camera.ViewPoint(camera.fit_centre);
  FPoint tangent(centre.x / -centre.z, centre.y / -centre.z);
  Quat q = kor::FreeDragRotation(camera, tangent, FPoint(tangent.x + 0.3f, tangent.y), 0.8f, 300, 300);
  EXPECT_NEAR(q.x, 0, 1e-6f);
  EXPECT_NEAR(q.z, 0, 1e-6f);
  EXPECT_GT(q.AngleDegrees(), 5);
}

// Shift drag: the scene moves right by the drag's share of the view width at the centre's
// depth (a drag over half the window moves it by half the view width there).
TEST(TrackballMath, PanMovesTheSceneByTheDragsShareOfTheViewWidth) {
  for (auto [w, h] : {std::pair{300, 300}, {400, 200}}) {
    CenterScale camera = UnitSphereCamera();
    float depth = -camera.ViewPoint(camera.fit_centre).z;
    kor::PanDrag(camera, FPoint(1, 0.5f), w, h);  // device offset: half the width, a quarter of the height
    float half_width = depth / (camera.cotangent * camera.aspect_x);
    float half_height = depth / (camera.cotangent * camera.aspect_y);
    EXPECT_NEAR(camera.view.translation.x, half_width, 1e-5f) << w << "x" << h;
    EXPECT_NEAR(camera.view.translation.y, 0.5f * half_height, 1e-5f) << w << "x" << h;
    EXPECT_EQ(camera.view.translation.z, 0);
    // The centre now projects half the window to the right.
    camera.UpdateMatrices(w, h);
    Projected p = ProjectScenePoint(camera, camera.fit_centre);
    EXPECT_NEAR(p.x, 1, 1e-5f);
    EXPECT_NEAR(p.y, 0.5f, 1e-5f);
  }
}

TEST(TrackballMath, PanDepthIsAtLeastOneHundredth) {
  CenterScale camera = UnitSphereCamera();
  camera.view.translation.z = 5;  // the fit centre behind the eye
  kor::PanDrag(camera, FPoint(1, 0), 300, 300);
  EXPECT_NEAR(camera.view.translation.x, 0.01f / camera.cotangent, 1e-7f);
}

// The reference point one fit radius behind the rotation centre: at depth -2, a drag
// with g.y = 0.25 takes 1/z from -0.5 to -0.25, so depth -4; down drags stop at -0.1
// and up drags at -1000.
TEST(TrackballMath, ZoomMovesInReciprocalDepthBetweenItsStops) {
  struct Case {
    float start_depth, g_y, end_depth;
  };
  const Case cases[] = {
      {-2, 0.25f, -4},   {-4, -0.25f, -2},  {-2, -100, -0.1f},
      {-2, 100, -1000},  {-0.5f, 0, -0.5f}, {-50, 0.0195f, -1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start_depth << " by " << c.g_y);
    CenterScale camera = UnitSphereCamera();
    // E(rc).z - 1 = start depth.
    camera.view.translation.z = c.start_depth + 1 - camera.view_centre.z;
    camera.UpdateMatrices(300, 300);
    float dy = c.g_y * camera.cotangent * camera.aspect_y;
    kor::ZoomDrag(camera, FPoint(0.5f, 0.5f), FPoint(0.5f, 0.5f + dy), 300, 300);
    EXPECT_NEAR(camera.ViewPoint(camera.rotation_centre).z - 1, c.end_depth, 1e-4f * (1 - c.end_depth));
  }
}

// Level with or behind the eye there is no reciprocal depth: the translation moves by g.y.
TEST(TrackballMath, ZoomNearTheEyeMovesLinearly) {
  CenterScale camera = UnitSphereCamera();
  camera.view.translation.z = 1 - camera.view_centre.z;  // reference point at depth 0
  float before = camera.view.translation.z;
  camera.UpdateMatrices(300, 300);
  float dy = 0.3f * camera.cotangent;
  kor::ZoomDrag(camera, FPoint(0, 0), FPoint(0, dy), 300, 300);
  EXPECT_NEAR(camera.view.translation.z - before, 0.3f, 1e-5f);
}

TEST(TrackballMath, AlignedDragTurnsAboutBothAxes) {
  CenterScale camera = UnitSphereCamera();
  // e.y = 1: a quarter turn about axis 1 (x) in view space.
  Quat second = kor::AlignedDrag(camera, FPoint(0, 1), FVector(1, 0, 0), FVector(0, 1, 0), 300, 300);
  EXPECT_TRUE(second.IsIdentity());
  ExpectNear(camera.view.rotation.Rotate(FVector(0, 0, 1)), Quat(FVector(1, 0, 0), kPi / 2).Rotate(FVector(0, 0, 1)),
             1e-6f);
  ExpectNear(camera.ViewPoint(camera.rotation_centre), camera.view_centre, 1e-5f);

  // e.x = 0.5: -45 degrees about axis 2 (y), in model space, returned for inertia.
  CenterScale other = UnitSphereCamera();
  second = kor::AlignedDrag(other, FPoint(0.5f, 0), FVector(1, 0, 0), FVector(0, 1, 0), 300, 300);
  EXPECT_NEAR(second.AngleDegrees(), 45, 1e-4f);
  EXPECT_NEAR(second.y, -std::sin(kPi / 8), 1e-6f);
  ExpectNear(other.ViewPoint(other.rotation_centre), other.view_centre, 1e-5f);
}

// A dragged point follows the pointer across the screen at its own depth, or moves along
// the view direction with Ctrl; nothing of the view changes.
TEST(TrackballMath, DraggedScenePointFollowsThePointer) {
  CenterScale camera = UnitSphereCamera();
  camera.view.rotation = Quat(FVector(1, 2, 3), 0.7f);
  camera.view.scale = 1.5f;
  XForm view_before = camera.view;
  FVector p(0.3f, -0.2f, 0.4f);
  camera.UpdateMatrices(400, 200);
  Projected before = ProjectScenePoint(camera, p);

  FVector moved = kor::DragScenePoint(camera, p, FPoint(0.25f, -0.125f), false, true, 400, 200);
  Projected after = ProjectScenePoint(camera, moved);
  EXPECT_NEAR(after.x - before.x, 0.5f, 1e-4f);  // a quarter of the unit width is half the device width
  EXPECT_NEAR(after.y - before.y, -0.25f, 1e-4f);
  EXPECT_NEAR(after.w, before.w, 1e-4f);
  EXPECT_EQ(camera.view.scale, view_before.scale);
  EXPECT_EQ(camera.view.rotation.x, view_before.rotation.x);

  // Ctrl: up moves it away along the view's z axis.
  FVector deeper = kor::DragScenePoint(camera, p, FPoint(0, 0.25f), true, true, 400, 200);
  FVector view_p = camera.view_matrix.Apply(p), view_deeper = camera.view_matrix.Apply(deeper);
  EXPECT_NEAR(view_deeper.x, view_p.x, 1e-5f);
  EXPECT_NEAR(view_deeper.y, view_p.y, 1e-5f);
  EXPECT_LT(view_deeper.z, view_p.z - 0.1f);

  FVector still = kor::DragScenePoint(camera, p, FPoint(0.25f, 0.25f), false, false, 400, 200);
  ExpectNear(still, p, 1e-5f);
}

TEST(TrackballMath, WindowDragRotationWithoutAreaOrMovementIsTheIdentity) {
  EXPECT_TRUE(kor::WindowDragRotation(10, 10, 50, 60, 0, 0).IsIdentity());
  EXPECT_TRUE(kor::WindowDragRotation(10, 10, 10, 10, 200, 100).IsIdentity());
  // Centre to the right: about the view's y axis.
  Quat q = kor::WindowDragRotation(100, 50, 150, 50, 200, 100);
  EXPECT_NEAR(q.x, 0, 1e-6f);
  EXPECT_NEAR(q.z, 0, 1e-6f);
  EXPECT_LT(q.y, 0);
}

TEST(TrackballMath, EventTimeDifferencesSurviveTheCounterWrap) {
  EXPECT_DOUBLE_EQ(kor::EventSeconds(1050, 1000), 0.05);
  EXPECT_DOUBLE_EQ(kor::EventSeconds(0x00000020u, 0xFFFFFFF0u), 0.048);
  EXPECT_DOUBLE_EQ(kor::EventSeconds(1000, 1000), 0);
}

// The first step after the button went down (counter moved by two: the press and the
// step) records no rotation; the second records the step and its duration.
TEST(DragStepRecord, FirstStepAfterAPauseRecordsNoRotation) {
  kor::DragStepRecord record;
  Quat step(FVector(0, 1, 0), 0.2f);
  int counter = -1;
  ++counter;  // button down
  record.Record(++counter, step, true, 5000);
  EXPECT_TRUE(record.rotation.IsIdentity());
  EXPECT_EQ(record.time_ms, 5000u);
  record.Record(++counter, step, false, 5040);
  EXPECT_NEAR(record.rotation.Angle(), 0.2f, 1e-6f);
  EXPECT_DOUBLE_EQ(record.time_step, 0.04);
  EXPECT_FALSE(record.view_space);
  // A zoom step in between moves the counter without a record: a pause again.
  counter += 2;
  record.Record(++counter, step, true, 5060);
  EXPECT_TRUE(record.rotation.IsIdentity());
  // Across the wrap of the event clock.
  record.Record(++counter, step, true, 0xFFFFFFF8u);
  record.Record(++counter, step, true, 0x00000010u);
  EXPECT_DOUBLE_EQ(record.time_step, 0.024);
}

TEST(RedrawRegion, BoxRectangleGrowsByTwoPixelsInsideTheViewport) {
  struct Case {
    Rect box, grown;
  };
  const Case cases[] = {
      {Rect(100, 100, 150, 150), Rect(98, 98, 152, 152)},
      {Rect(0, 1, 639, 479), Rect(0, 0, 640, 480)},
      {Rect(639, 479, 639, 479), Rect(637, 477, 640, 480)},
  };
  for (const Case& c : cases) {
    Rect grown = kor::GrowIntoViewport(c.box, 0, 0, 640, 480);
    EXPECT_EQ(grown, c.grown) << grown.left << "," << grown.top << "," << grown.right << "," << grown.bottom;
  }
  EXPECT_EQ(kor::GrowIntoViewport(Rect(10, 10, 20, 20), 11, 12, 100, 100), Rect(11, 12, 22, 22));
}

TEST(RedrawRegion, ClearAndPresentAreasFollowTheOldRegions) {
  kor::RedrawRegion region;
  region.redraw = Rect(0, 0, 640, 480);  // after a resize
  EXPECT_EQ(region.ClearArea(true), Rect(0, 0, 640, 480));
  region.Advance(Rect(98, 98, 152, 152));
  EXPECT_EQ(region.redraw, Rect(98, 98, 152, 152));
  EXPECT_EQ(region.present, Rect(0, 0, 640, 480));

  kor::RedrawRegion moving;
  moving.redraw = Rect(100, 100, 200, 200);
  moving.dirty = Rect(100, 100, 200, 200);
  moving.Advance(Rect(150, 120, 260, 210));
  EXPECT_EQ(moving.dirty, Rect(100, 100, 200, 200));
  EXPECT_EQ(moving.present, Rect(100, 100, 260, 210));
  // A kept back buffer needs only the last region cleared; a swapped one the older too.
  moving.dirty = Rect(50, 60, 120, 130);
  EXPECT_EQ(moving.ClearArea(true), Rect(150, 120, 260, 210));
  EXPECT_EQ(moving.ClearArea(false), Rect(50, 60, 260, 210));
}

TEST(RedrawRegion, EmptinessOfYUpRectangles) {
  EXPECT_TRUE(kor::IsEmptyYUp(Rect(0, 0, 0, 0)));
  EXPECT_TRUE(kor::IsEmptyYUp(Rect(10, 40, 5, 80)));
  EXPECT_TRUE(kor::IsEmptyYUp(Rect(10, 80, 50, 80)));
  EXPECT_FALSE(kor::IsEmptyYUp(Rect(10, 40, 50, 80)));
}

}  // namespace
