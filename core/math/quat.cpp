/*
 * Builds, combines and applies rotation quaternions. ToColumns fixes the rotation convention:
 * ToRows transposes its result, and Rotate dots its vectors with the point. That conversion relies
 * on unit length, which the product restores through Normalize. FromTrackballPoints turns a drag
 * between two points into a rotation, with SphereLift giving them depth.
 */
#include "core/math/quat.h"

#include <cmath>

namespace kor {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

void Quat::Normalize() noexcept {
  float length = std::sqrt(x * x + y * y + z * z + w * w);
  if (length < kFloatEpsilon) {
    SetIdentity();
    return;
  }
  float inv = 1.0f / length;
  x *= inv;
  y *= inv;
  z *= inv;
  w *= inv;
}

// The cross product is subtracted to match ToColumns: (a * b).Rotate(p) applies b first, then a.
Quat Quat::operator*(const Quat& b) const noexcept {
  FVector av(x, y, z), bv(b.x, b.y, b.z);
  FVector v = av * b.w + bv * w - av.Cross(bv);
  Quat q(v.x, v.y, v.z, w * b.w - av.Dot(bv));
  q.Normalize();
  return q;
}

// The diagonal terms hold for unit length only. With z = w = 0.707, row0 is (0, 1, 0) and row1 is
// (-1, 0, 0), so Rotate takes (1, 0, 0) to (0, -1, 0).
void Quat::ToColumns(FVector& row0, FVector& row1, FVector& row2, float s) const noexcept {
  row0.Set(s * (2 * (x * x + w * w) - 1), s * (2 * (x * y + w * z)), s * (2 * (x * z - w * y)));
  row1.Set(s * (2 * (x * y - w * z)), s * (2 * (y * y + w * w) - 1), s * (2 * (y * z + w * x)));
  row2.Set(s * (2 * (x * z + w * y)), s * (2 * (y * z - w * x)), s * (2 * (z * z + w * w) - 1));
}

void Quat::ToRows(FVector& row0, FVector& row1, FVector& row2, float s) const noexcept {
  FVector c0, c1, c2;
  ToColumns(c0, c1, c2, s);
  row0.Set(c0.x, c1.x, c2.x);
  row1.Set(c0.y, c1.y, c2.y);
  row2.Set(c0.z, c1.z, c2.z);
}

FVector Quat::Rotate(const FVector& p) const noexcept {
  FVector r0, r1, r2;
  ToColumns(r0, r1, r2, 1.0f);
  return {r0.Dot(p), r1.Dot(p), r2.Dot(p)};
}

void Quat::SetAxisAngle(const FVector& axis, float radians) noexcept {
  float half = radians * 0.5f;
  FVector v = axis.Normalized(1.0f) * std::sin(half);
  Set(v.x, v.y, v.z, std::cos(half));
}

void Quat::SetAngle(float radians) noexcept { SetAxisAngle(FVector(x, y, z), radians); }

float Quat::AngleDegrees() const noexcept {
  return float(std::atan2(double(Axis().Length()), double(w)) * 360.0 / kPi);
}

float Quat::Angle() const noexcept { return float(2.0 * std::atan2(double(Axis().Length()), double(w))); }

bool Quat::IsIdentity() const noexcept { return std::fabs(AngleDegrees()) < 1e-7f; }

float SphereLift(float r, const FPoint& p) noexcept {
  double d = std::sqrt(double(p.x) * p.x + double(p.y) * p.y);
  double rr = double(r) * r;
  if (d < 0.9 * r) return float(std::sqrt(rr - d * d));
  if (d <= 0) return 0.0f;  // only reachable with r <= 0
  // A hyperbola continues the sphere without a step: for r = 1 both give 0.436 at d = 0.9, and the
  // lift falls to 0.218 at d = 1.8.
  return float(std::sqrt(0.19) * 0.9 * rr / d);
}

Quat Quat::FromTrackballPoints(const FPoint& a, const FPoint& b, float r) noexcept {
  if (a.x == b.x && a.y == b.y) return Quat();
  FVector a3(a.x, a.y, SphereLift(r, a));
  FVector b3(b.x, b.y, SphereLift(r, b));
  float lengths = a3.Length() * b3.Length();
  float cosine = a3.Dot(b3) / (lengths + std::copysign(kFloatTiny, lengths));
  // Rounding can push the cosine just past either end; past -1 the square root below
  // would give NaN.
  if (cosine > 1.0f) cosine = 1.0f;
  if (cosine < -1.0f) cosine = -1.0f;
  // Half-angle formulas: cosine 0, a quarter turn, gives 0.707 for both the axis length and w. The
  // order b3 x a3 makes Rotate carry a3's direction to b3's.
  FVector axis = b3.Cross(a3).Normalized(1.0f) * std::sqrt((1.0f - cosine) * 0.5f);
  return Quat(axis.x, axis.y, axis.z, std::sqrt((1.0f + cosine) * 0.5f));
}

}  // namespace kor
