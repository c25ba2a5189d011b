// Affine and projective float matrices and the double 3 x 3 used to invert them.
#pragma once

#include "core/math/fvector.h"
#include "core/math/quat.h"

namespace kor {

// Three rows of four floats, row by row, acting on column vectors: columns 0-2 are the
// linear part, column 3 the translation, a point p maps to M p. The renderers' model-view.
// The default is the identity. A plain value.
struct FMatrix34 {
  float m[12];

  FMatrix34() noexcept { SetIdentity(); }
  void SetIdentity() noexcept;
  float& operator()(int row, int column) noexcept { return m[4 * row + column]; }
  float operator()(int row, int column) const noexcept { return m[4 * row + column]; }
  // M p for a point (the translation applies).
  FVector Apply(const FVector& p) const noexcept;

  // L becomes L x (s Q), Q the matrix of q.Rotate; the translation is unchanged. A point
  // is first rotated by q and scaled by s, then transformed by the old matrix.
  void Rotate(const Quat& q, float s = 1.0f) noexcept;
};

// Four rows of four floats, element (row, column) at 4 x row + column; the projection
// form. The default is the identity. A plain value.
struct FMatrix44 {
  float m[16];

  FMatrix44() noexcept { SetIdentity(); }
  void SetIdentity() noexcept;
  float& operator()(int row, int column) noexcept { return m[4 * row + column]; }
  float operator()(int row, int column) const noexcept { return m[4 * row + column]; }

  // The orthographic projection of the box; a zero extent gives huge finite entries
  // (every entry is finite for finite arguments), never a division by zero.
  void SetOrtho(float left, float right, float bottom, float top, float near_plane, float far_plane) noexcept;
};

// Nine doubles, three rows of three; used to invert the linear part of an FMatrix34.
struct DMatrix33 {
  double m[9];

  // d on the diagonal, 0 elsewhere.
  explicit DMatrix33(double d = 0) noexcept;
  double& operator()(int row, int column) noexcept { return m[3 * row + column]; }
  double operator()(int row, int column) const noexcept { return m[3 * row + column]; }

  // Adjugate over the determinant (nudged away from 0 by the smallest normal double); a
  // determinant of exactly 0 gives DBL_MAX times the identity. A symmetric input gives an
  // exactly symmetric result.
  DMatrix33 Inverse() const noexcept;
};

// out = A x B', B' being B extended by the row (0, 0, 0, 1): projection times model-view.
// out may be A.
void MulMatrix44x34(const FMatrix44& a, const FMatrix34& b, FMatrix44& out) noexcept;
// out = A x B; out may be A or B.
void MulMatrix44(const FMatrix44& a, const FMatrix44& b, FMatrix44& out) noexcept;

// Inverse of an affine matrix. With orthogonal set, M's linear part must be a rotation
// with uniform scale (its transpose over the squared scale is used); otherwise it is
// inverted in double precision. A singular matrix gives huge finite entries, not a trap.
// out may be M.
void InvertMatrix34(const FMatrix34& m, FMatrix34& out, bool orthogonal) noexcept;

}  // namespace kor
