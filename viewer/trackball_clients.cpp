#include "viewer/trackball_clients.h"

#include <algorithm>
#include <cmath>

namespace kor {

namespace {

// A turn whose axis part is shorter than this (squared) is no turn.
constexpr float kNoTurn = 1.1920929e-7f;
// Seconds per unit of translation: a move runs at 15 units per second.
constexpr float kSecondsPerUnit = 0.06666667f;
constexpr double kLongestSeek = 1.0;
// Depths nearer the eye than this have no usable reciprocal.
constexpr float kNearDepth = 0.0001f;

}  // namespace

void QInertia::Setup(CenterScale* camera, const Quat& step_rotation, double time_step, bool view_space) noexcept {
  camera_ = camera;
  step_rotation_ = step_rotation;
  time_step_ = time_step;
  view_space_ = view_space;
  last_tick_time_ = 0;
}

void QInertia::OnEvent() {
  double now = clock_();
  if (last_tick_time_ > 0 && camera_ && time_step_ > 0) {
    float angle = float(step_rotation_.Angle() * (now - last_tick_time_) / time_step_);
    Quat turn(step_rotation_.Axis(), angle);
    if (view_space_) {
      camera_->RotateInViewSpace(camera_->view, turn);
    } else {
      camera_->RotateInModelSpace(camera_->view, turn);
    }
  }
  last_tick_time_ = now;
}

void QTransformSeeker::Start(CenterScale* camera, const XForm& start, const XForm& target, bool shortest,
                             double start_time, float angular_speed) noexcept {
  camera_ = camera;
  active_ = true;
  fit_space_centre_ = camera->FitPoint(camera->rotation_centre);
  start_scale_ = start.scale;
  start_rotation_ = start.rotation;
  start_centre_ = start.Apply(fit_space_centre_);
  scale_change_ = target.scale - start.scale;
  centre_change_ = target.Apply(fit_space_centre_) - start_centre_;
  target_ = target;

  rotation_change_ = target.rotation * start.rotation.Conjugate();
  if (shortest && rotation_change_.AngleDegrees() > 180) {
    // -start is the same rotation; the turn to the target from there is the short way.
    Quat negated(-start.rotation.x, -start.rotation.y, -start.rotation.z, -start.rotation.w);
    rotation_change_ = target.rotation * negated.Conjugate();
  }
  FVector axis = rotation_change_.Axis();
  rotating_ = axis.Dot(axis) > kNoTurn;

  start_time_ = start_time;
  duration_ = double((target.translation - start.translation).Length() * kSecondsPerUnit);
  if (rotating_) {
    duration_ = std::max(duration_, double(rotation_change_.Angle()) / double(angular_speed));
  }
  duration_ = std::min(duration_, kLongestSeek);
}

XForm QTransformSeeker::At(float share) const noexcept {
  XForm result;
  result.scale = start_scale_ + share * scale_change_;
  if (rotating_) {
    Quat partial(rotation_change_.Axis(), rotation_change_.Angle() * share);
    result.rotation = partial * start_rotation_;
  } else {
    result.rotation = start_rotation_;
  }

  FVector centre;
  float z0 = start_centre_.z;
  float z1 = z0 + centre_change_.z;
  if (z0 < -kNearDepth && z1 < -kNearDepth && std::fabs(centre_change_.z) > kNearDepth) {
    // The depth moves linearly in 1 / z; x and y keep the same share of their change.
    float z = z0 * z1 / (z1 - share * centre_change_.z);
    float u = (z - z0) / centre_change_.z;
    centre = FVector(start_centre_.x + u * centre_change_.x, start_centre_.y + u * centre_change_.y, z);
  } else {
    centre = start_centre_ + centre_change_ * share;
  }
  result.translation = centre - result.rotation.Rotate(fit_space_centre_) * result.scale;
  return result;
}

void QTransformSeeker::OnEvent() {
  double t = (clock_() - start_time_) / duration_;
  if (t >= 1) {
    if (active_ && camera_) camera_->view = target_;
    Suspend();  // resets the seeker
    return;
  }
  if (!active_ || !camera_) return;
  // A t that is not a number (no time over no duration) counts as the start.
  float share = t > 1 ? 1.0f : (t >= 0 ? float(t) : 0.0f);
  camera_->view = At(share);
}

}  // namespace kor
