/*
 * Turns the scene a little on each periodic tick while a set of bound conditions holds. A change
 * in a source reaches AnimEnableFlag, which recomputes the conjunction; its OnChanged then has the
 * agent resume or suspend itself. While running, OnEvent turns the time since the previous tick
 * into an angle and passes the rotation to the trackball. MouseOverModeFlag joins in from outside
 * by adding or removing the pointer flag as one more source.
 */
#include "plugin/plug_anim_agent.h"

#include <cmath>

#include "core/threads/clock.h"
#include "viewer/q_trackball.h"

namespace kor {

namespace {

bool IsFinite(const FVector& v) noexcept {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

}  // namespace

bool IsUsableAxis(const FVector& axis) noexcept {
  if (!IsFinite(axis)) return false;
  // Normalising adds a tiny bias to the squared length, so an axis near that size would
  // come out shorter than one; an overflowing square cannot be normalised at all.
  float length2 = axis.Dot(axis);
  return length2 >= 1e-24f && std::isfinite(length2);
}

void PlugAnimAgent::AnimEnableFlag::SourceAdded(BoundValue<bool>* /*source*/) { Recompute(); }
void PlugAnimAgent::AnimEnableFlag::SourceRemoved(BoundValue<bool>* /*source*/) { Recompute(); }
void PlugAnimAgent::AnimEnableFlag::SourceChanged(BoundValue<bool>* /*source*/) { Recompute(); }

void PlugAnimAgent::AnimEnableFlag::Recompute() {
  // Without the count test, an empty set of sources would count as all true.
  bool all = SourceCount() > 0;
  for (int32_t i = 0; all && i < SourceCount(); ++i) all = Source(i)->Value();
  Set(&all);
}

void PlugAnimAgent::AnimEnableFlag::OnChanged() {
  if (GetOwner() != nullptr) GetOwner()->UpdateRunning();
}

void PlugAnimAgent::RotAxis::Set(const FVector* value) {
  if (value == nullptr || !IsFinite(*value)) return;
  if (!IsUsableAxis(*value)) return;
  BoundValue<FVector>::Set(value);
}

void PlugAnimAgent::DegPerSec::Set(const float* value) {
  if (value == nullptr) return;
  float speed = (std::isfinite(*value) && *value > 0) ? *value : 0.0f;
  BoundValue<float>::Set(&speed);
}

void PlugAnimAgent::YawAngle::Set(const float* value) {
  if (value == nullptr || !std::isfinite(*value)) return;
  BoundValue<float>::Set(value);
}

PlugAnimAgent::PlugAnimAgent(SecondsFunction clock) : clock_(clock ? clock : &Clock::Seconds) {
  anim_enable_.SetOwner(this);
  bbox_computed_.SetOwner(this);
  trackball_.SetOwner(this);
  plug_.SetOwner(this);
  rot_axis_.SetOwner(this);
  deg_per_sec_.SetOwner(this);
  yaw_mode_.SetOwner(this);
  yaw_angle_.SetOwner(this);
  // Both built-in sources start false, so conditions the owner connects cannot start the agent
  // before a trackball is set and the bounds are reported.
  trackball_.Present().Connect(&anim_enable_);
  bbox_computed_.Connect(&anim_enable_);
}

PlugAnimAgent::~PlugAnimAgent() { ending_ = true; }

void PlugAnimAgent::UpdateRunning() {
  if (ending_ || Host() == nullptr) return;
  if (anim_enable_.Value()) {
    Resume();
  } else {
    Suspend();
  }
}

void PlugAnimAgent::OnEvent() {
  PlugAnimInstance* instance = plug_.Value();
  if (!anim_enable_.Value() || instance == nullptr || instance->IsDragging()) {
    // Zero means no previous tick. Otherwise a 10 s drag at 120 degrees per second would end in a
    // 1200 degree jump.
    last_tick_ = 0;
    return;
  }
  double now = clock_();
  QTrackball* trackball = trackball_.Value();
  if (last_tick_ > 0 && trackball != nullptr) {
    // Degrees to radians: 0.02 s at 120 degrees per second is 2.4 degrees, about 0.042.
    step_angle_ = float(now - last_tick_) * 3.1415927f * deg_per_sec_.Value() * 0.0055555557f;
    if (!yaw_mode_.Value()) {
      rotation_.SetAxisAngle(rot_axis_.Value(), step_angle_);
    } else {
      yaw_phase_ += step_angle_;
      // Drops whole turns, which leaves the sine unchanged and keeps the float phase small and
      // precise: 6.30 becomes about 0.017.
      yaw_phase_ -= std::trunc(yaw_phase_ * 0.15915494f) * 6.2831855f;
      float yaw = std::sin(yaw_phase_) * 3.1415927f * yaw_angle_.Value() * 0.0055555557f;
      // The trackball gets only the difference from the last yaw. Phase and previous yaw survive a
      // pause, so the swing continues where it stopped.
      rotation_.SetAxisAngle(rot_axis_.Value(), yaw - previous_yaw_);
      previous_yaw_ = yaw;
    }
    trackball->Rotate(rotation_, false);
  }
  last_tick_ = now;
}

void MouseOverModeFlag::Bind(BoundValue<bool>* mouse_in_window, BoundValue<bool>* anim_enable) {
  // The old pair is parted before its pointers are overwritten; afterwards the old pointer flag
  // could no longer be removed as a source.
  if (mouse_in_window_ != nullptr && anim_enable_ != nullptr) mouse_in_window_->Disconnect(anim_enable_);
  mouse_in_window_ = mouse_in_window;
  anim_enable_ = anim_enable;
  OnChanged();
}

void MouseOverModeFlag::OnChanged() {
  if (mouse_in_window_ == nullptr || anim_enable_ == nullptr) return;
  if (Value()) {
    mouse_in_window_->Connect(anim_enable_);
  } else {
    mouse_in_window_->Disconnect(anim_enable_);
  }
}

}  // namespace kor
