// The platter: the periodic client that turns the scene about a fixed axis (a steady
// spin, or a swing to and fro), running exactly while every condition bound to it holds.
#pragma once

#include <cstdint>

#include "core/math/fvector.h"
#include "core/math/quat.h"
#include "plugin/bound_value.h"
#include "viewer/q_periodic_event_host.h"
#include "viewer/trackball_clients.h"

namespace kor {

class QTrackball;

// An axis a rotation can be made about: finite, and long enough to normalise (squared
// length at least 1e-24 and finite). Zero or non-finite axes give no rotation at all.
bool IsUsableAxis(const FVector& axis) noexcept;

// What the agent asks of the instance it turns for: whether the user holds the view
// (a drag runs), in which case the platter waits. The instance implements it.
class PlugAnimInstance {
 public:
  virtual bool IsDragging() const = 0;

 protected:
  ~PlugAnimInstance() = default;
};

// The platter animation. A counted periodic client: the owner holds a RefPtr, adds the
// agent suspended to its event host and wires it:
//   agent->TrackballValue().SetValue(trackball);   // the trackball to turn, not owned
//   agent->Plug().SetValue(instance);              // a PlugAnimInstance, not owned
//   flag.Connect(&agent->AnimEnable());            // each of the owner's conditions
//   agent->BBoxComputed().SetValue(true);          // once the scene's bounds are known
// AnimEnable is true exactly while it has sources and all of them are true; every change
// of it resumes or suspends the agent at once on the thread that made the change. The
// owner clears the trackball value before its trackball goes. Window thread only.
class PlugAnimAgent : public QPeriodicEventClient {
 public:
  // True exactly while there is a source and every source is true; its changes start
  // and stop the agent.
  class AnimEnableFlag : public BoundValue<bool>, public BoundField<PlugAnimAgent> {
   public:
    AnimEnableFlag() : BoundValue<bool>(false) {}
    void SourceAdded(BoundValue<bool>* source) override;
    void SourceRemoved(BoundValue<bool>* source) override;
    void SourceChanged(BoundValue<bool>* source) override;
    void OnChanged() override;

   private:
    void Recompute();
  };

  // The trackball to turn, and a flag (a source of AnimEnableFlag) that is true while
  // there is one.
  class TrackballField : public BoundValue<QTrackball*>, public BoundField<PlugAnimAgent> {
   public:
    TrackballField() : BoundValue<QTrackball*>(nullptr), present_(false) {}
    void OnChanged() override { present_.SetValue(Value() != nullptr); }
    BoundValue<bool>& Present() noexcept { return present_; }

   private:
    BoundValue<bool> present_;
  };

  // The axis of the platter. A zero or non-finite axis is refused (the previous one
  // stays): it would make every step a shrinking, not a rotation.
  class RotAxis : public BoundValue<FVector>, public BoundField<PlugAnimAgent> {
   public:
    RotAxis() : BoundValue<FVector>(FVector(0, 1, 0)) {}
    void Set(const FVector* value) override;
  };

  // Degrees per second. Negative speeds are stored as 0, and so are NaN and infinities,
  // which would turn the view into NaN at the next tick.
  class DegPerSec : public BoundValue<float>, public BoundField<PlugAnimAgent> {
   public:
    DegPerSec() : BoundValue<float>(120.0f) {}
    void Set(const float* value) override;
  };

  // The swing's amplitude in degrees; a non-finite amplitude is refused (the previous
  // one stays).
  class YawAngle : public BoundValue<float>, public BoundField<PlugAnimAgent> {
   public:
    YawAngle() : BoundValue<float>(60.0f) {}
    void Set(const float* value) override;
  };

  using BBoxComputedFlag = BoundMember<bool, PlugAnimAgent>;
  using PlugField = BoundMember<PlugAnimInstance*, PlugAnimAgent>;
  using YawModeFlag = BoundMember<bool, PlugAnimAgent>;

  // clock: seconds for the steps (null: Clock::Seconds). The agent is not registered with
  // any host yet and AnimEnable is false.
  explicit PlugAnimAgent(SecondsFunction clock = nullptr);
  ~PlugAnimAgent() override;

  // Resumes the client while AnimEnable is true, else suspends it (nothing while it is
  // not registered with a host).
  void UpdateRunning();

  // The first tick after a resume only takes the time.
  void OnSuspend() override { last_tick_ = 0; }
  // One step of the spin or the swing, turned through the trackball without animation;
  // nothing (and the next tick starts afresh) while AnimEnable is false, without an
  // instance or while the instance reports a drag.
  void OnEvent() override;

  AnimEnableFlag& AnimEnable() noexcept { return anim_enable_; }
  BBoxComputedFlag& BBoxComputed() noexcept { return bbox_computed_; }
  TrackballField& TrackballValue() noexcept { return trackball_; }
  PlugField& Plug() noexcept { return plug_; }
  RotAxis& Axis() noexcept { return rot_axis_; }
  DegPerSec& Speed() noexcept { return deg_per_sec_; }
  YawModeFlag& YawMode() noexcept { return yaw_mode_; }
  YawAngle& YawAmplitude() noexcept { return yaw_angle_; }

  // The last step (radians) and the rotation handed to the trackball with it.
  float StepAngle() const noexcept { return step_angle_; }
  const Quat& LastRotation() const noexcept { return rotation_; }

 private:
  SecondsFunction clock_;
  bool ending_ = false;  // the destructor runs: the flags' last changes start nothing
  float step_angle_ = 0;
  Quat rotation_;
  double last_tick_ = 0;
  float yaw_phase_ = 0;
  float previous_yaw_ = 0;
  AnimEnableFlag anim_enable_;
  BBoxComputedFlag bbox_computed_{false};
  TrackballField trackball_;
  PlugField plug_{nullptr};
  RotAxis rot_axis_;
  DegPerSec deg_per_sec_;
  YawModeFlag yaw_mode_{false};
  YawAngle yaw_angle_;
};

// The instance's mouse-over mode: while it is true, the pointer-inside flag is one more
// source of the platter's running condition, so the platter turns only while the
// pointer is over the picture. Bind it once both flags exist; it follows later changes
// (the current value is applied when bound). Neither flag is owned. Window thread.
class MouseOverModeFlag : public BoundValue<bool> {
 public:
  MouseOverModeFlag() : BoundValue<bool>(false) {}
  void Bind(BoundValue<bool>* mouse_in_window, BoundValue<bool>* anim_enable);
  void OnChanged() override;

 private:
  BoundValue<bool>* mouse_in_window_ = nullptr;
  BoundValue<bool>* anim_enable_ = nullptr;
};

}  // namespace kor
