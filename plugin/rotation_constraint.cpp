/*
 * Edits one drag step in place: it zeroes parts of the quaternion's vector, then rebuilds the
 * scalar from what is left. The caller keeps align_axis between steps, so the first step's choice
 * holds for the drag.
 */
#include "plugin/rotation_constraint.h"

#include <algorithm>
#include <cmath>

namespace kor {

void ConstrainRotation(Quat& q, int32_t axis_locks, bool align, int32_t& align_axis) noexcept {
  if (axis_locks == 0 && !align) return;
  double w = std::min(1.0, std::max(-1.0, double(q.w)));
  // The absolute value makes w = -1 count as no rotation, just like w = 1.
  double degrees = 2.0 * std::acos(std::fabs(w)) * (180.0 / 3.14159265358979323846);
  if (degrees < 1e-7) return;
  float v[3] = {q.x, q.y, q.z};
  if (axis_locks & kLockX) v[0] = 0;
  if (axis_locks & kLockY) v[1] = 0;
  if (axis_locks & kLockZ) v[2] = 0;
  if (align) {
    // Locked components are already zero here; (0.1, 0.1, 0) ties, picks z and ends as the
    // identity.
    if (align_axis == 0) {
      float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
      if (ax > ay && ax > az) {
        align_axis = kLockX;
      } else if (ay > ax && ay > az) {
        align_axis = kLockY;
      } else {
        align_axis = kLockZ;
      }
    }
    if (align_axis != kLockX) v[0] = 0;
    if (align_axis != kLockY) v[1] = 0;
    if (align_axis != kLockZ) v[2] = 0;
  }
  float length2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (length2 != 0) {
    // A vector part a rounding step longer than 1 leaves no scalar part rather than NaN.
    q.Set(v[0], v[1], v[2], std::sqrt(std::max(0.0f, 1.0f - length2)));
  } else {
    q.SetIdentity();
  }
}

}  // namespace kor
