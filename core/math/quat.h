// Rotation quaternions, the scale-rotate-translate transform and the trackball lift.
#pragma once

#include "core/math/fvector.h"

namespace kor {

// A rotation (x, y, z, w): vector part (x, y, z), scalar part w. The product and the
// rotation matrix follow one fixed convention shared by the trackball, the camera fly-to,
// the renderers' rotate operation and the scene formats' transforms. A plain value.
struct Quat {
  float x = 0, y = 0, z = 0, w = 1;

  constexpr Quat() noexcept = default;
  constexpr Quat(float x, float y, float z, float w) noexcept : x(x), y(y), z(z), w(w) {}
  Quat(const FVector& axis, float radians) noexcept { SetAxisAngle(axis, radians); }

  void Set(float nx, float ny, float nz, float nw) noexcept { x = nx; y = ny; z = nz; w = nw; }
  void SetIdentity() noexcept { Set(0, 0, 0, 1); }

  // Divides by the length; a length below 1.1920929e-7 gives the identity.
  void Normalize() noexcept;

  // a x b: vector a.v b.w + b.v a.w - (a.v x b.v), scalar a.w b.w - a.v . b.v, normalised.
  Quat operator*(const Quat& b) const noexcept;
  Quat& operator*=(const Quat& b) noexcept { return *this = *this * b; }

  // Q p for a unit quaternion, Q with rows
  //   (2(x^2 + w^2) - 1, 2(xy + wz),        2(xz - wy))
  //   (2(xy - wz),       2(y^2 + w^2) - 1,  2(yz + wx))
  //   (2(xz + wy),       2(yz - wx),        2(z^2 + w^2) - 1).
  FVector Rotate(const FVector& p) const noexcept;
  // The rows of Q scaled by s.
  void ToColumns(FVector& row0, FVector& row1, FVector& row2, float s = 1.0f) const noexcept;
  // The rows of the transpose of Q scaled by s.
  void ToRows(FVector& row0, FVector& row1, FVector& row2, float s = 1.0f) const noexcept;

  Quat Conjugate() const noexcept { return {-x, -y, -z, w}; }

  // w = cos(a/2), vector = the normalised axis times sin(a/2). A zero axis gives a zero
  // vector part (not a unit quaternion unless a is a multiple of 2 pi).
  void SetAxisAngle(const FVector& axis, float radians) noexcept;
  // Keeps the axis (normalising the vector part in place) and sets the angle.
  void SetAngle(float radians) noexcept;

  float AngleDegrees() const noexcept;  // atan2(|v|, w) x 360 / pi
  float Angle() const noexcept;         // 2 atan2(|v|, w), radians
  FVector Axis() const noexcept { return {x, y, z}; }  // not normalised
  // The angle in degrees is below 1e-7 in magnitude.
  bool IsIdentity() const noexcept;

  // The rotation taking 2-D point a to b on a virtual trackball of radius r centred at the
  // origin; equal points give the identity. Points far outside the ball still rotate
  // smoothly (see SphereLift).
  static Quat FromTrackballPoints(const FPoint& a, const FPoint& b, float r) noexcept;
};

// The identity rotation, constant for the process's life.
inline constexpr Quat kIdentityQuat{0, 0, 0, 1};

// Height of 2-D point p above the trackball's drag area: the sphere sqrt(r^2 - d^2) for
// d = |p| < 0.9 r, else the sheet sqrt(0.19) x 0.9 x r^2 / d that meets it continuously
// at d = 0.9 r. A degenerate ball (r <= 0) at the origin gives 0, not a division by zero.
float SphereLift(float r, const FPoint& p) noexcept;

// scale x rotation(p) + translation; eight floats. The default is the identity.
struct XForm {
  float scale = 1;
  Quat rotation;
  FVector translation;

  XForm() noexcept = default;
  FVector Apply(const FVector& p) const noexcept { return rotation.Rotate(p) * scale + translation; }
  // Scale exactly 1, an identity rotation and exactly zero translation.
  bool IsIdentity() const noexcept {
    return scale == 1.0f && rotation.IsIdentity() && translation == FVector(0, 0, 0);
  }
};

}  // namespace kor
