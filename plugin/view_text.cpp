/*
 * Writes a trackball transform as camera text by undoing the arithmetic of
 * QOldStyleViewPoint::Transform, so the two must change together.
 */
#include "plugin/view_text.h"

#include <cmath>
#include <cstdio>

namespace kor {

namespace {

// What "%.3f" shows of v is 0.000 (or -0.000).
bool PrintsAsZero(float v) noexcept { return !(std::fabs(v) >= 0.0005f); }

}  // namespace

String FormatViewText(const XForm& xform, const FVector& eye) {
  const Quat& q = xform.rotation;
  FVector axis(q.x, q.y, q.z);
  const float length = axis.Length();
  // A quaternion holds the sine and cosine of half the angle, hence the doubling: length and w
  // both 0.7071 give 90 degrees, written as 270. atan2 also copes with a w rounded slightly above
  // 1, where acos would give NaN.
  float angle = 2.0f * std::atan2(length, q.w) * 180.0f / 3.1415927f;
  if (PrintsAsZero(axis.x) && PrintsAsZero(axis.y) && PrintsAsZero(axis.z)) {
    axis.Set(0, 1, 0);
    angle = 0;
  }
  const float s = xform.scale;
  // Transform computes t = p + eye - s * R(eye); this is that equation solved for p.
  const FVector p = xform.translation - eye + q.Rotate(eye) * s;
  // The longest finite float prints as 44 characters (sign, 39 digits, ".000"), so eleven with ten
  // blanks need 494 and the terminator.
  char text[512];
  std::snprintf(text, sizeof text, "%.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f %.3f", double(eye.x),
                double(eye.y), double(eye.z), double(axis.x), double(axis.y), double(axis.z),
                double(360.0f - angle), double(p.x), double(p.y), double(p.z), double(s));
  return String(text);
}

}  // namespace kor
