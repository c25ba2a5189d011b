// The spin and the fly-to clients on a periodic host ticked by hand under a fake clock.
#include "viewer/trackball_clients.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/ref_obj.h"

namespace {

using kor::CenterScale;
using kor::FVector;
using kor::QInertia;
using kor::QTransformSeeker;
using kor::Quat;
using kor::XForm;

const float kPi = 3.14159265f;

double g_now = 50.0;
double FakeClock() { return g_now; }

// Degrees between two rotations; q and -q are one rotation.
float AngleBetween(const Quat& a, const Quat& b) {
  float degrees = (a * b.Conjugate()).AngleDegrees();
  return std::fmin(degrees, 360 - degrees);
}

XForm Turned(const FVector& axis, float degrees) {
  XForm x;
  x.rotation = Quat(axis, degrees * kPi / 180);
  return x;
}

class ClientsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 50.0;
    camera_.SetFieldOfView(50);
    camera_.SetFitSphere(FVector(0, 0, 0), 1);
    camera_.rotation_centre = FVector(0, 0, 0);
    seeker_ = new QTransformSeeker(&FakeClock);
    inertia_ = new QInertia(&FakeClock);
    seeker_->Attach(&host_, true);
    inertia_->Attach(&host_, true);
  }
  void TearDown() override {
    seeker_->Unregister();
    inertia_->Unregister();
  }
  void Tick(double seconds_later) {
    g_now += seconds_later;
    host_.Tick();
  }
  void Seek(const XForm& target, bool shortest = true, float speed = kPi) {
    seeker_->Start(&camera_, camera_.view, target, shortest, g_now, speed);
    seeker_->Resume();
  }

  CenterScale camera_;
  kor::QPeriodicEventHost host_;
  kor::RefPtr<QTransformSeeker> seeker_;
  kor::RefPtr<QInertia> inertia_;
};

// How long a seek lasts: the turn at the angular speed, the move at 15 units per second,
// never more than a second; the short way round when asked.
TEST_F(ClientsTest, SeekDurationTable) {
  struct Case {
    const char* name;
    XForm target;
    bool shortest;
    double duration;
    float turn_degrees;
  };
  XForm far_away;
  far_away.translation = FVector(0, 0, -100);
  XForm short_move;
  short_move.translation = FVector(3, 0, -4);  // 5 units: 1/3 s
  const Case cases[] = {
      {"90 degrees", Turned(FVector(0, 1, 0), 90), true, 0.5, 90},
      {"300 degrees the short way", Turned(FVector(0, 1, 0), 300), true, 1.0 / 3, 60},
      {"300 degrees the long way, held to a second", Turned(FVector(0, 1, 0), 300), false, 1.0, 300},
      {"a long move, held to a second", far_away, true, 1.0, 0},
      {"a move of 5 units", short_move, true, 5 * 0.06666667, 0},
      {"to where it is", XForm(), true, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    seeker_->Start(&camera_, XForm(), c.target, c.shortest, 0, kPi);
    EXPECT_NEAR(seeker_->Duration(), c.duration, 1e-6);
    EXPECT_EQ(seeker_->IsRotating(), c.turn_degrees != 0);
    if (c.turn_degrees != 0) {
      EXPECT_NEAR(seeker_->RotationChange().AngleDegrees(), c.turn_degrees, 1e-3f);
    }
    // Either way round, the path ends at the target's rotation.
    EXPECT_NEAR(AngleBetween(seeker_->At(1).rotation, c.target.rotation), 0, 2e-3f);
  }
}

TEST_F(ClientsTest, SeekTurnsSteadilyAndEndsExactlyOnTheTarget) {
  XForm target = Turned(FVector(1, 0, 0), 90);
  target.scale = 2;
  Seek(target);
  ASSERT_TRUE(seeker_->IsRunning());
  Tick(0.125);
  EXPECT_NEAR(camera_.view.rotation.AngleDegrees(), 22.5f, 1e-3f);
  EXPECT_NEAR(camera_.view.scale, 1.25f, 1e-6f);
  Tick(0.375);
  EXPECT_EQ(camera_.view.scale, 2);
  EXPECT_EQ(camera_.view.rotation.x, target.rotation.x);
  EXPECT_EQ(camera_.view.rotation.w, target.rotation.w);
  EXPECT_FALSE(seeker_->IsRunning());
  EXPECT_FALSE(seeker_->IsActive());
}

// A seek to where the camera is lasts no time: its next tick sets the exact target; a
// tick with no time passed (0 over 0) holds the start.
TEST_F(ClientsTest, SeekOfNoDurationEndsAtTheNextTick) {
  camera_.view.translation = FVector(0.25f, 0, 0);
  XForm target = camera_.view;
  Seek(target);
  EXPECT_EQ(seeker_->Duration(), 0);
  Tick(0);
  EXPECT_FALSE(std::isnan(camera_.view.translation.x));
  EXPECT_NEAR(camera_.view.translation.x, 0.25f, 1e-6f);
  Tick(0.001);
  EXPECT_EQ(camera_.view.translation, target.translation);
  EXPECT_FALSE(seeker_->IsRunning());
}

// The rotation centre approaches in reciprocal depth: from depth -2 to -4, halfway in
// time it is at 1 / ((-1/2 - 1/4) / 2) = -8/3, and x keeps the same share of its way.
TEST_F(ClientsTest, SeekMovesTheCentreLinearlyInReciprocalDepth) {
  camera_.view.translation = FVector(0, 0, -2 - camera_.view_centre.z);  // centre at depth -2
  XForm target;
  target.translation = FVector(1, 0, -4 - camera_.view_centre.z);  // centre at (1, 0, -4)
  Seek(target);
  double duration = seeker_->Duration();
  Tick(duration / 2);
  FVector centre = camera_.ViewPoint(camera_.rotation_centre);
  EXPECT_NEAR(centre.z, -8.0f / 3, 1e-4f);
  float share = (centre.z + 2) / -2;  // of the depth change
  EXPECT_NEAR(centre.x, share, 1e-4f);
  // Through the eye plane there is no reciprocal: all three move linearly.
  XForm behind;
  behind.translation = FVector(0, 0, 5);
  seeker_->Start(&camera_, XForm(), behind, true, 0, kPi);
  EXPECT_NEAR(seeker_->At(0.5f).translation.z, 2.5f, 1e-5f);
}

TEST_F(ClientsTest, SuspendingOrRemovingResetsTheSeeker) {
  Seek(Turned(FVector(0, 1, 0), 90));
  EXPECT_TRUE(seeker_->IsActive());
  seeker_->Suspend();
  EXPECT_FALSE(seeker_->IsActive());
  EXPECT_FALSE(seeker_->IsRotating());
  Seek(Turned(FVector(0, 1, 0), 90));
  seeker_->Unregister();
  EXPECT_FALSE(seeker_->IsActive());
  // A seeker left alone by its host no longer moves the camera.
  XForm before = camera_.view;
  host_.Tick();
  EXPECT_EQ(camera_.view.rotation.w, before.rotation.w);
}

TEST_F(ClientsTest, InertiaTurnsByTheStepPerTimeStepInItsSpace) {
  for (bool view_space : {true, false}) {
    SCOPED_TRACE(view_space);
    camera_.view = Turned(FVector(1, 0, 0), 30);
    XForm before = camera_.view;
    FVector centre_before = camera_.ViewPoint(camera_.rotation_centre);
    Quat step(FVector(0, 0, 1), 5 * kPi / 180);
    inertia_->Setup(&camera_, step, 0.02, view_space);
    inertia_->Resume();
    Tick(0.5);  // takes the time only
    EXPECT_EQ(camera_.view.rotation.x, before.rotation.x);
    Tick(0.04);  // two steps' worth: 10 degrees
    Quat turn = view_space ? camera_.view.rotation * before.rotation.Conjugate()
                           : before.rotation.Conjugate() * camera_.view.rotation;
    EXPECT_NEAR(turn.AngleDegrees(), 10, 1e-3f);
    EXPECT_NEAR(std::fabs(turn.z), std::sin(5 * kPi / 180), 1e-4f);
    FVector centre = camera_.ViewPoint(camera_.rotation_centre);
    EXPECT_NEAR(centre.y, centre_before.y, 1e-4f);
    EXPECT_NEAR(centre.z, centre_before.z, 1e-4f);
    inertia_->Suspend();
  }
}

}  // namespace
