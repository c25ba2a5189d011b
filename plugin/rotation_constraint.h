// The rotation locks of the viewer's trackball: axis locks and the align mode that
// keeps a drag turning about one axis.
#pragma once

#include <cstdint>

#include "core/math/quat.h"

namespace kor {

// Axis lock bits and align-axis values.
constexpr int32_t kLockX = 1;
constexpr int32_t kLockY = 2;
constexpr int32_t kLockZ = 4;

// Applies the locks to one rotation step q of a drag. Nothing changes when no axis is
// locked and align is off, or when q is the identity (angle below 1e-7 degrees). Locked
// axes lose their component of q's vector part; with align, the drag's axis is chosen on
// its first step from the larger magnitude (x, then y, strictly; ties go to z), stored
// in align_axis (1, 2 or 4; 0 means none chosen yet) and the other two components go.
// The rest is made a unit quaternion again; nothing left gives the identity.
void ConstrainRotation(Quat& q, int32_t axis_locks, bool align, int32_t& align_axis) noexcept;

}  // namespace kor
