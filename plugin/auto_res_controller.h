// Automatic resolution: keeps the frame time near a target by moving the scene's level of
// detail (its refinement-record index) in proportion to the measured frame-time error.
#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace kor {

class VirtDynaRes;

// One controller per viewer instance, driven from its frame drawing: every drawn frame
// hands a sample (RecordFrameSample), then Evaluate may move the scene. An adjustment
// needs four fresh samples and at least kMinInterval seconds since the last evaluation
// that passed the time test; a change of fewer than kMinChange records is not made.
// Window thread only; the caller holds the scene's mesh lock around Evaluate.
class AutoResController {
 public:
  // Seconds on a monotonic clock (Clock::Seconds unless a test sets another).
  using SecondsFunction = double (*)();

  struct Sample {
    double frameTime;       // seconds the frame took
    double facesPerSecond;  // faces drawn over the time drawing them took
  };

  static constexpr int32_t kSampleCount = 4;
  static constexpr double kMinInterval = 0.4;  // seconds between adjustments
  static constexpr float kDeadBand = 0.001f;   // frame-time errors below this are ignored
  static constexpr double kGain = 0.3;         // share of the error's faces taken per step
  static constexpr int32_t kMinChange = 100;   // smaller record changes are not worth a jump

  // Target 0.1 s (10 frames per second), minimum record 0, enabled (the instance
  // switches it off at once), no samples. MemErrorX when the ring cannot be allocated.
  explicit AutoResController(SecondsFunction clock = nullptr);
  AutoResController(const AutoResController&) = delete;
  AutoResController& operator=(const AutoResController&) = delete;

  // The wanted frame rate: the target frame time becomes 1 / fps, or 1 s when fps is at
  // most 1. A NaN or infinite rate is refused (false) and the previous one stays.
  bool SetMinFps(float fps) noexcept;
  float MinFps() const noexcept { return min_fps_; }
  double TargetTime() const noexcept { return target_time_; }

  // The lowest record index the controller may choose (the level at which the scene
  // shows its minimum face count); it raises the scene's own minimum, never lowers it.
  void SetMinimumRecord(int32_t record) noexcept { min_record_ = record; }
  int32_t MinimumRecord() const noexcept { return min_record_; }

  // Switching on or off forgets the samples when the flag actually changes.
  void SetEnabled(bool enabled) noexcept;
  bool IsEnabled() const noexcept { return enabled_; }

  // Forgets the samples: four new ones are needed before the next adjustment.
  void Reset() noexcept;

  // Stores one frame's sample in the ring. A rate that is not finite or not positive (a
  // frame whose drawing took no measurable time) or a frame time that is not finite is
  // refused (false) and counts for nothing.
  bool RecordFrameSample(double frame_time, double faces_per_second) noexcept;
  int32_t Recorded() const noexcept { return recorded_; }

  // Moves the scene's record index when the mean frame time of the last four samples
  // is off the target by more than the dead band; true when it moved it, with record the
  // index the scene reached. False (record untouched) when disabled, with too few
  // samples, too soon after the last adjustment or for a change too small. A mean frame
  // time that is not at least 0 forgets the samples. The step is capped at half the
  // record range and never takes the index below the minimum record.
  bool Evaluate(VirtDynaRes& scene, int32_t& record);

 private:
  SecondsFunction clock_;
  double target_time_ = 0.1;
  int32_t min_record_ = 0;
  float min_fps_ = 10.0f;
  bool enabled_ = true;
  double last_adjustment_ = 0;
  Array<Sample> samples_;
  int32_t recorded_ = 0;
  int32_t ring_index_ = 0;
};

}  // namespace kor
