#include "plugin/auto_res_controller.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/mesh/virt_dyna_res.h"
#include "core/threads/clock.h"

namespace kor {

AutoResController::AutoResController(SecondsFunction clock)
    : clock_(clock ? clock : &Clock::Seconds), samples_(kSampleCount, true, Sample{0, 0}) {}

bool AutoResController::SetMinFps(float fps) noexcept {
  if (!std::isfinite(fps)) return false;
  min_fps_ = fps;
  target_time_ = fps <= 1.0f ? 1.0 : 1.0 / double(fps);
  return true;
}

void AutoResController::SetEnabled(bool enabled) noexcept {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  Reset();
}

void AutoResController::Reset() noexcept {
  recorded_ = 0;
  ring_index_ = 0;
}

bool AutoResController::RecordFrameSample(double frame_time, double faces_per_second) noexcept {
  // An infinite rate would swamp the mean for four frames and make the step's
  // conversion to an integer undefined.
  if (!std::isfinite(frame_time) || !std::isfinite(faces_per_second) || faces_per_second <= 0) {
    return false;
  }
  samples_[ring_index_] = Sample{frame_time, faces_per_second};
  ring_index_ = (ring_index_ + 1) % kSampleCount;
  if (recorded_ < kSampleCount) ++recorded_;
  return true;
}

bool AutoResController::Evaluate(VirtDynaRes& scene, int32_t& record) {
  if (!enabled_ || recorded_ < kSampleCount) return false;

  double time_sum = 0, rate_sum = 0;
  for (const Sample& sample : samples_) {
    time_sum += sample.frameTime;
    rate_sum += sample.facesPerSecond;
  }
  const double mean_time = time_sum / kSampleCount;
  const double mean_rate = rate_sum / kSampleCount;
  if (!(mean_time >= 0)) {
    Reset();
    return false;
  }

  const double now = clock_();
  if (now - last_adjustment_ < kMinInterval) return false;
  last_adjustment_ = now;

  // The error is judged in single precision; a time beyond its range counts as infinite.
  const double error_wide = mean_time - target_time_;
  const float error = error_wide < double(std::numeric_limits<float>::max())
                          ? float(error_wide)
                          : std::numeric_limits<float>::infinity();
  if (std::fabs(error) < kDeadBand) return false;

  int32_t scene_min = 0, cur = 0, max = 0;
  scene.GetRecordRange(scene_min, cur, max);
  const int64_t min = scene_min > min_record_ ? scene_min : min_record_;

  // A slow frame (positive error) gives a negative step: fewer records, a coarser mesh.
  // The cap is applied before the conversion so that a huge rate cannot overflow it.
  const int64_t half = (int64_t(max) - min) / 2;
  const double raw_step = double(error) * mean_rate * -kGain;
  int64_t step;
  if (raw_step < double(-half)) {
    step = -half;
  } else if (std::trunc(raw_step) >= double(half)) {
    step = half - 1;
  } else {
    step = int64_t(std::trunc(raw_step));
  }

  int64_t target = int64_t(cur) + step;
  if (target <= min) target = min;
  if (std::llabs(target - cur) < kMinChange) return false;

  record = scene.SetRecord(int32_t(target));
  Reset();
  return true;
}

}  // namespace kor
