/*
 * Turns eleven camera numbers into a view and hands it to a trackball. SetFromCamera fills the
 * fields, Transform combines them, and Apply sends the result on.
 */
#include "plugin/view_point.h"

#include "plugin/plug_anim_agent.h"
#include "viewer/q_trackball.h"

namespace kor {

bool QOldStyleViewPoint::SetFromCamera(const float values[kCameraValues]) noexcept {
  FVector axis(values[3], values[4], values[5]);
  // Checked before the first assignment, so a refused text leaves the earlier view whole.
  if (!IsUsableAxis(axis)) return false;
  centre.Set(values[0], values[1], values[2]);
  // An angle of 90 becomes 270 degrees, about 4.712 radians. FormatViewText writes 360 minus the
  // angle, so the two cancel out.
  rotation.SetAxisAngle(axis, (360.0f - values[6]) * 3.1415927f / 180.0f);
  translation.Set(values[7], values[8], values[9]);
  scale = values[10];
  return true;
}

XForm QOldStyleViewPoint::Transform() const noexcept {
  XForm xform;
  xform.scale = scale;
  xform.rotation = rotation;
  // Subtracting the turned and scaled centre keeps it fixed: centre x 1, scale 2 and no rotation
  // or translation give -1, and 2 * 1 - 1 is 1 again.
  xform.translation = translation + centre - rotation.Rotate(centre) * scale;
  return xform;
}

void QOldStyleViewPoint::Apply(QTrackball* trackball, bool animate) {
  if (trackball == nullptr) return;
  trackball->SetEyeDirection(centre);
  trackball->SeekTo(Transform(), animate);
}

}  // namespace kor
