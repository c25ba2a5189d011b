/*
 * Sets up, multiplies and inverts row-major matrices that act on column vectors. Projection
 * entries and inverses are computed in double and stored through ToFiniteFloat, so overflow ends
 * at the float limits. InvertMatrix34 inverts the linear part by a transpose or by DMatrix33, then
 * derives the translation from it. The products and the inverse fill a local matrix and copy it
 * out last, which lets the output alias an input.
 */
#include "core/math/matrix.h"

#include <cfloat>
#include <cmath>

namespace kor {

namespace {

constexpr float kFloatEpsilon = 1.1920929e-7f;

// Keeps a double within float range so that a huge value is stored finite.
float ToFiniteFloat(double v) noexcept {
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return float(v);
}

// The nudge takes d's sign so that it cannot cancel a small negative d. A d of 0 gives about
// 8.5e37, which still fits a float after SetOrtho doubles it.
double Reciprocal(double d) noexcept { return 1.0 / (d + std::copysign(double(kFloatTiny), d)); }

}  // namespace

void FMatrix34::SetIdentity() noexcept {
  for (int i = 0; i < 12; ++i) m[i] = 0;
  m[0] = m[5] = m[10] = 1;
}

FVector FMatrix34::Apply(const FVector& p) const noexcept {
  return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
          m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

void FMatrix34::Rotate(const Quat& q, float s) noexcept {
  FVector r[3];
  q.ToColumns(r[0], r[1], r[2], s);
  for (int row = 0; row < 3; ++row) {
    // The old values are saved because the row is overwritten in place; r holds the rows of the
    // scaled rotation matrix.
    float l0 = m[4 * row], l1 = m[4 * row + 1], l2 = m[4 * row + 2];
    m[4 * row + 0] = l0 * r[0].x + l1 * r[1].x + l2 * r[2].x;
    m[4 * row + 1] = l0 * r[0].y + l1 * r[1].y + l2 * r[2].y;
    m[4 * row + 2] = l0 * r[0].z + l1 * r[1].z + l2 * r[2].z;
  }
}

void FMatrix44::SetIdentity() noexcept {
  for (int i = 0; i < 16; ++i) m[i] = 0;
  m[0] = m[5] = m[10] = m[15] = 1;
}

// Maps each range onto [-1, 1]: left 0 and right 200 give m[0] = 0.01 and m[3] = -1, so x = 200
// lands on 1. The view looks down -z: z = -near_plane maps to -1.
void FMatrix44::SetOrtho(float left, float right, float bottom, float top, float near_plane,
                         float far_plane) noexcept {
  double rl = Reciprocal(double(right) - left);
  double tb = Reciprocal(double(top) - bottom);
  double fn = Reciprocal(double(far_plane) - near_plane);
  SetIdentity();
  m[0] = ToFiniteFloat(2 * rl);
  m[3] = ToFiniteFloat(-(double(right) + left) * rl);
  m[5] = ToFiniteFloat(2 * tb);
  m[7] = ToFiniteFloat(-(double(top) + bottom) * tb);
  m[10] = ToFiniteFloat(-2 * fn);
  m[11] = ToFiniteFloat(-(double(far_plane) + near_plane) * fn);
}

DMatrix33::DMatrix33(double d) noexcept {
  for (int i = 0; i < 9; ++i) m[i] = 0;
  m[0] = m[4] = m[8] = d;
}

DMatrix33 DMatrix33::Inverse() const noexcept {
  const double* a = m;
  double c00 = a[4] * a[8] - a[5] * a[7];
  double c01 = a[5] * a[6] - a[3] * a[8];
  double c02 = a[3] * a[7] - a[4] * a[6];
  double det = a[0] * c00 + a[1] * c01 + a[2] * c02;
  if (det == 0) return DMatrix33(DBL_MAX);
  double inv = 1.0 / (det + std::copysign(DBL_MIN, det));
  DMatrix33 r;
  // The inverse is the transposed cofactor matrix over the determinant.
  r.m[0] = c00 * inv;
  r.m[1] = (a[2] * a[7] - a[1] * a[8]) * inv;
  r.m[2] = (a[1] * a[5] - a[2] * a[4]) * inv;
  r.m[3] = c01 * inv;
  r.m[4] = (a[0] * a[8] - a[2] * a[6]) * inv;
  r.m[5] = (a[2] * a[3] - a[0] * a[5]) * inv;
  r.m[6] = c02 * inv;
  r.m[7] = (a[1] * a[6] - a[0] * a[7]) * inv;
  r.m[8] = (a[0] * a[4] - a[1] * a[3]) * inv;
  // Copying the upper triangle over the lower keeps mirrored entries equal to the last bit,
  // however each expression was rounded.
  if (a[1] == a[3] && a[5] == a[7] && a[2] == a[6]) {
    r.m[3] = r.m[1];
    r.m[6] = r.m[2];
    r.m[7] = r.m[5];
  }
  return r;
}

void MulMatrix44x34(const FMatrix44& a, const FMatrix34& b, FMatrix44& out) noexcept {
  FMatrix44 r;
  for (int i = 0; i < 4; ++i) {
    const float* row = a.m + 4 * i;
    for (int j = 0; j < 4; ++j) {
      float sum = row[0] * b.m[j] + row[1] * b.m[4 + j] + row[2] * b.m[8 + j];
      // The implied last row of b adds row[3] to the last column only.
      if (j == 3) sum += row[3];
      r.m[4 * i + j] = sum;
    }
  }
  out = r;
}

void MulMatrix44(const FMatrix44& a, const FMatrix44& b, FMatrix44& out) noexcept {
  FMatrix44 r;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      r.m[4 * i + j] = a.m[4 * i] * b.m[j] + a.m[4 * i + 1] * b.m[4 + j] + a.m[4 * i + 2] * b.m[8 + j] +
                       a.m[4 * i + 3] * b.m[12 + j];
    }
  }
  out = r;
}

void InvertMatrix34(const FMatrix34& m, FMatrix34& out, bool orthogonal) noexcept {
  double inv[9];
  if (orthogonal) {
    double k = double(m.m[0]) * m.m[0] + double(m.m[1]) * m.m[1] + double(m.m[2]) * m.m[2];
    // k is the squared scale, taken from the first row: scale 2 gives k = 4 and f = 0.25, so an
    // entry 2 becomes 0.5. Near 1 the factor is exactly 1, so rounding noise does not rescale a
    // pure rotation.
    double f = std::fabs(k - 1) < kFloatEpsilon ? 1.0 : 1.0 / (k + double(kFloatTiny));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) inv[3 * i + j] = m.m[4 * j + i] * f;
    }
  } else {
    DMatrix33 l;
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) l.m[3 * i + j] = m.m[4 * i + j];
    }
    DMatrix33 r = l.Inverse();
    for (int i = 0; i < 9; ++i) inv[i] = r.m[i];
  }
  double t[3] = {m.m[3], m.m[7], m.m[11]};
  FMatrix34 r;
  for (int i = 0; i < 3; ++i) {
    double moved = 0;
    for (int j = 0; j < 3; ++j) {
      r.m[4 * i + j] = ToFiniteFloat(inv[3 * i + j]);
      // Uses the double inverse before clamping; with scale 2, a translation of 6 becomes -3.
      moved += inv[3 * i + j] * t[j];
    }
    r.m[4 * i + 3] = ToFiniteFloat(-moved);
  }
  out = r;
}

}  // namespace kor
