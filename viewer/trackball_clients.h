// The trackball's two animations of its view transform, both clients of a periodic event
// host ticked on the window thread: the spin that goes on after the user lets go of a
// fast drag (QInertia), and the flight of the camera to a target transform
// (QTransformSeeker). The trackball creates one of each, attaches them to its host and
// starts, stops and feeds them. Neither tick counts a change or asks for a redraw: the
// owner's post-tick callback of the host does.
#pragma once

#include "core/math/fvector.h"
#include "core/math/quat.h"
#include "viewer/q_periodic_event_host.h"
#include "viewer/trackball_math.h"

namespace kor {

// Seconds on a monotonic clock; the trackball's own clock (Clock::Seconds unless a test
// sets another).
using SecondsFunction = double (*)();

// Keeps the scene turning by the recorded drag step: each tick turns the camera's view
// by the step's angle scaled to the time since the previous tick, about the rotation
// centre, in view or model space as the step was made. The first tick after Setup only
// takes the time. Runs until suspended. Window thread; the camera is borrowed from the
// trackball, which outlives its client registration (its destructor unregisters it).
class QInertia : public QPeriodicEventClient {
 public:
  explicit QInertia(SecondsFunction clock) noexcept : clock_(clock) {}

  // Stores the spin; time_step must be positive (the caller checks), the camera stays
  // borrowed. The next tick only takes the time.
  void Setup(CenterScale* camera, const Quat& step_rotation, double time_step, bool view_space) noexcept;
  // Keeps the step's axis and sets its angle (the cap of the spin's speed).
  void SetStepAngle(float radians) noexcept { step_rotation_.SetAngle(radians); }

  const Quat& StepRotation() const noexcept { return step_rotation_; }
  double TimeStep() const noexcept { return time_step_; }
  // Radians per second of the spin.
  double Speed() const noexcept { return step_rotation_.Angle() / time_step_; }

  void OnEvent() override;

 private:
  SecondsFunction clock_;
  CenterScale* camera_ = nullptr;
  double last_tick_time_ = 0;
  double time_step_ = 1;
  bool view_space_ = true;
  Quat step_rotation_;
};

// Flies the camera's view from a start to a target transform: the scale moves linearly,
// the rotation turns about one axis at a steady rate, and the rotation centre travels in
// reciprocal depth (so an approach slows as it nears, the way a zoom drag feels) with x
// and y keeping pace; the translation follows so that the rotation centre is where the
// path puts it. A seek lasts long enough for the move at 15 units per second and the turn
// at the given angular speed, and never longer than a second; at its end the view is the
// target exactly and the seeker suspends itself. Suspension or removal resets it.
// Window thread; the camera is borrowed as for QInertia.
class QTransformSeeker : public QPeriodicEventClient {
 public:
  explicit QTransformSeeker(SecondsFunction clock) noexcept : clock_(clock) {}

  // Prepares a seek from start to target that began at start_time (seconds on the
  // clock), turning at angular_speed radians per second; shortest takes the shorter way
  // round a turn of more than half a circle. The caller then resumes the seeker.
  void Start(CenterScale* camera, const XForm& start, const XForm& target, bool shortest, double start_time,
             float angular_speed) noexcept;
  void Reset() noexcept {
    active_ = false;
    rotating_ = false;
  }
  // The transform at share s (0..1) of the way, without changing anything.
  XForm At(float share) const noexcept;

  bool IsActive() const noexcept { return active_; }
  bool IsRotating() const noexcept { return rotating_; }
  const XForm& Target() const noexcept { return target_; }
  double Duration() const noexcept { return duration_; }
  // The turn from the start rotation to the target's.
  const Quat& RotationChange() const noexcept { return rotation_change_; }

  void OnSuspend() override { Reset(); }
  void OnRemove() override { Reset(); }
  void OnEvent() override;

 private:
  SecondsFunction clock_;
  double start_time_ = 0;
  double duration_ = 0;
  float start_scale_ = 1;
  Quat start_rotation_;
  FVector start_centre_;
  float scale_change_ = 0;
  Quat rotation_change_;
  FVector centre_change_;
  XForm target_;
  FVector fit_space_centre_;
  bool rotating_ = false;
  bool active_ = false;
  CenterScale* camera_ = nullptr;
};

}  // namespace kor
