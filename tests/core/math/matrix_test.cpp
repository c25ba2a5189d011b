/*
 * Checks inversion, products, rotation and orthographic projection of matrices stored row by row.
 * Inverses are mostly judged by multiplying back: Compose forms the product and ExpectIdentity
 * compares it with the identity, so no second inversion routine is needed. Cases whose entries are
 * exact in floating point are compared with EXPECT_EQ instead. Some calls pass one matrix as both
 * input and output, so the functions must have read an entry before they overwrite it.
 */
#include "core/math/matrix.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>

namespace {

// Fills the entries in storage order, four to a row with the translation last. The list must not
// be longer than 12 values, because the index is not checked.
kor::FMatrix34 FromRows(std::initializer_list<float> values) {
  kor::FMatrix34 m;
  int i = 0;
  for (float v : values) m.m[i++] = v;
  return m;
}

// M x N for two affine matrices, as 4 x 4 with the implied last row.
kor::FMatrix34 Compose(const kor::FMatrix34& a, const kor::FMatrix34& b) {
  kor::FMatrix34 r;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
      // The implied last row of b is (0, 0, 0, 1), so a's translation enters the fourth column
      // alone.
      if (j == 3) sum += a(i, 3);
      r(i, j) = sum;
    }
  }
  return r;
}

void ExpectIdentity(const kor::FMatrix34& m, float tolerance) {
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(m(i, j), i == j ? 1.0f : 0.0f, tolerance) << i << "," << j;
  }
}

kor::FMatrix34 RotationWithTranslation(const kor::Quat& q, float s, const kor::FVector& t) {
  kor::FMatrix34 m;
  // Rotate multiplies onto what the matrix already holds, so it runs while m is still the identity
  // it starts as.
  m.Rotate(q, s);
  m(0, 3) = t.x;
  m(1, 3) = t.y;
  m(2, 3) = t.z;
  return m;
}

TEST(InvertMatrix34, OrthogonalRotationGivesTransposeAndMovedTranslation) {
  // With all components 0.5 in size the rotation's entries are exactly 0, 1 or -1, so the
  // transpose below can be compared without a tolerance.
  kor::Quat q(0.5f, -0.5f, 0.5f, 0.5f);
  kor::FVector t(1, 2, 3);
  kor::FMatrix34 m = RotationWithTranslation(q, 1, t);
  kor::FMatrix34 inv;
  kor::InvertMatrix34(m, inv, true);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(inv(i, j), m(j, i));
    float moved = -(m(0, i) * t.x + m(1, i) * t.y + m(2, i) * t.z);  // -(L^T t)
    EXPECT_NEAR(inv(i, 3), moved, 1e-6f);
  }
  ExpectIdentity(Compose(m, inv), 1e-6f);
  ExpectIdentity(Compose(inv, m), 1e-6f);
}

TEST(InvertMatrix34, OrthogonalFormHandlesUniformScale) {
  // At scale 2 each row has squared length 4, so the inverse is the transpose divided by 4. A
  // plain transpose would give 4 on the diagonal of the product.
  kor::FMatrix34 m = RotationWithTranslation(kor::Quat(0, 0, 0.70710678f, 0.70710678f), 2, kor::FVector(4, 0, -1));
  kor::FMatrix34 inv;
  kor::InvertMatrix34(m, inv, true);
  ExpectIdentity(Compose(m, inv), 1e-6f);
}

// diag(2, 4, 0.5) with t = (2, 4, 1): inverse diag(0.5, 0.25, 2) and
// t' = -(0.5 x 2, 0.25 x 4, 2 x 1) = (-1, -1, -2), all exact in floats.
TEST(InvertMatrix34, GeneralFormOfAHandWorkedMatrix) {
  kor::FMatrix34 m = FromRows({2, 0, 0, 2, 0, 4, 0, 4, 0, 0, 0.5f, 1});
  kor::InvertMatrix34(m, m, false);  // in place
  kor::FMatrix34 want = FromRows({0.5f, 0, 0, -1, 0, 0.25f, 0, -1, 0, 0, 2, -2});
  for (int i = 0; i < 12; ++i) EXPECT_EQ(m.m[i], want.m[i]) << i;
}

TEST(InvertMatrix34, GeneralFormInvertsShearedMatrices) {
  // The fixed seed repeats the same matrices on each run, so a failure can be reproduced.
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-2, 2);
  for (int n = 0; n < 30; ++n) {
    kor::FMatrix34 m;
    for (float& v : m.m) v = u(rng);
    for (int i = 0; i < 3; ++i) m(i, i) += 5;  // keep it well conditioned
    kor::FMatrix34 inv;
    kor::InvertMatrix34(m, inv, false);
    ExpectIdentity(Compose(m, inv), 1e-5f);
  }
}

TEST(InvertMatrix34, SingularMatrixGivesFiniteEntries) {
  // The 3 x 3 part is all zeros, so the determinant and the squared row lengths are both 0. No
  // inverse exists, and finite entries are all that can be asked for.
  kor::FMatrix34 zero = FromRows({0, 0, 0, 1, 0, 0, 0, -2, 0, 0, 0, 3});
  for (bool orthogonal : {false, true}) {
    kor::FMatrix34 inv;
    kor::InvertMatrix34(zero, inv, orthogonal);
    for (float v : inv.m) EXPECT_TRUE(std::isfinite(v)) << orthogonal;
  }
}

TEST(DMatrix33, InverseOfZeroIsDblMaxOnTheDiagonal) {
  // A default DMatrix33 is the zero matrix, while the float matrices here start as the identity.
  // The constructor with one value puts it on the diagonal.
  kor::DMatrix33 zero;
  kor::DMatrix33 inv = zero.Inverse();
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_EQ(inv(i, j), i == j ? DBL_MAX : 0.0) << i << "," << j;
  }
  kor::DMatrix33 three(3);
  EXPECT_EQ(three(1, 1), 3);
  EXPECT_EQ(three(0, 1), 0);
}

// [[1, 2, 0], [0, 1, 0], [0, 0, 1]] has determinant 1 and inverse [[1, -2, 0], [0, 1, 0], [0, 0, 1]].
TEST(DMatrix33, InverseOfAHandWorkedShear) {
  kor::DMatrix33 a(1);
  a(0, 1) = 2;
  kor::DMatrix33 inv = a.Inverse();
  const double want[9] = {1, -2, 0, 0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(inv.m[i], want[i]) << i;
}

TEST(DMatrix33, SymmetricInputGivesAnExactlySymmetricInverse) {
  kor::DMatrix33 a;
  const double values[9] = {4, 1.1, 2.3, 1.1, 3, 0.7, 2.3, 0.7, 5};
  for (int i = 0; i < 9; ++i) a.m[i] = values[i];
  kor::DMatrix33 inv = a.Inverse();
  // Compared exactly: mirrored entries have to round in the same way, which a tolerance would not
  // show.
  EXPECT_EQ(inv(1, 0), inv(0, 1));
  EXPECT_EQ(inv(2, 0), inv(0, 2));
  EXPECT_EQ(inv(2, 1), inv(1, 2));
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      double sum = a(i, 0) * inv(0, j) + a(i, 1) * inv(1, j) + a(i, 2) * inv(2, j);
      EXPECT_NEAR(sum, i == j ? 1.0 : 0.0, 1e-12);
    }
  }
}

// (0, 800, 0, 600, -1, 1): 2/800, -(800)/800, 2/600, -(600)/600, -2/2, -(0)/2.
TEST(FMatrix44, OrthoOfAWindow) {
  kor::FMatrix44 p;
  p.SetOrtho(0, 800, 0, 600, -1, 1);
  EXPECT_FLOAT_EQ(p(0, 0), 0.0025f);
  EXPECT_FLOAT_EQ(p(0, 3), -1);
  EXPECT_FLOAT_EQ(p(1, 1), 2.0f / 600);
  EXPECT_FLOAT_EQ(p(1, 3), -1);
  EXPECT_FLOAT_EQ(p(2, 2), -1);
  EXPECT_EQ(p(2, 3), 0);
  EXPECT_EQ(p(3, 3), 1);
  EXPECT_EQ(p(3, 0), 0);
  EXPECT_EQ(p(0, 1), 0);
}

TEST(FMatrix44, OrthoWithAZeroExtentStaysFinite) {
  // Left equals right and near equals far, so two extents are 0. The edge 1e30 also tests the
  // translation: its numerator is 2e30, and multiplied by a reciprocal above 1e37 it would leave
  // the float range.
  for (float edge : {0.0f, 1.0f, -3.0f, 1e30f}) {
    kor::FMatrix44 p;
    p.SetOrtho(edge, edge, 0, 1, edge, edge);
    for (float v : p.m) EXPECT_TRUE(std::isfinite(v)) << edge;
    EXPECT_GT(p(0, 0), 1e37f) << edge;
  }
}

// A = identity with m(0,3) = 5, m(1,1) = 2 and last row (0, 0, -1, 0); B = translation (1, 2, 3):
// row 0 = (1, 0, 0, 1 + 5), row 1 = (0, 2, 0, 2 x 2), row 2 = (0, 0, 1, 3), row 3 = (0, 0, -1, -3).
TEST(MulMatrix44x34, ExtendsTheModelViewByTheUnitRow) {
  kor::FMatrix44 a;
  a(0, 3) = 5;
  a(1, 1) = 2;
  a(3, 2) = -1;
  a(3, 3) = 0;
  kor::FMatrix34 b;
  b(0, 3) = 1;
  b(1, 3) = 2;
  b(2, 3) = 3;
  kor::MulMatrix44x34(a, b, a);  // out may be the projection
  const float want[16] = {1, 0, 0, 6, 0, 2, 0, 4, 0, 0, 1, 3, 0, 0, -1, -3};
  for (int i = 0; i < 16; ++i) EXPECT_EQ(a.m[i], want[i]) << i;
}

// [[1,2],[0,1]] x [[1,0],[3,1]] in the top-left corner: [[7, 2], [3, 1]].
TEST(MulMatrix44, MultipliesRowsByColumnsAndAllowsAliasing) {
  kor::FMatrix44 a, b;
  a(0, 1) = 2;
  b(1, 0) = 3;
  kor::MulMatrix44(a, b, b);
  EXPECT_EQ(b(0, 0), 7);
  EXPECT_EQ(b(0, 1), 2);
  EXPECT_EQ(b(1, 0), 3);
  EXPECT_EQ(b(1, 1), 1);
  EXPECT_EQ(b(2, 2), 1);
  EXPECT_EQ(b(3, 3), 1);
  EXPECT_EQ(b(0, 2), 0);
}

TEST(FMatrix34, RotateAppliesTheRotationBeforeTheOldMatrix) {
  kor::FMatrix34 m;
  m(0, 3) = 5;
  m(1, 3) = 6;
  m(2, 3) = 7;
  m.Rotate(kor::Quat(0, 0, 0.70710678f, 0.70710678f), 2);
  // 2 x (0, -1, 0) + (5, 6, 7)
  kor::FVector p = m.Apply(kor::FVector(1, 0, 0));
  EXPECT_NEAR(p.x, 5, 1e-6f);
  EXPECT_NEAR(p.y, 4, 1e-6f);
  EXPECT_NEAR(p.z, 7, 1e-6f);
  // The rotation acts before the old matrix, so the old translation is neither turned nor scaled
  // and stays exact.
  EXPECT_EQ(m(0, 3), 5);

  kor::Quat q(0.5f, -0.5f, 0.5f, 0.5f);
  // A sheared matrix does not commute with the rotation, so multiplying in the wrong order would
  // give a different point.
  kor::FMatrix34 sheared = FromRows({1, 2, 0, 1, 0, 1, 3, 0, 2, 0, 1, -1});
  kor::FMatrix34 before = sheared;
  sheared.Rotate(q, 0.5f);
  kor::FVector x(0.2f, -1, 3);
  kor::FVector want = before.Apply(q.Rotate(x) * 0.5f);
  kor::FVector got = sheared.Apply(x);
  EXPECT_NEAR(got.x, want.x, 1e-5f);
  EXPECT_NEAR(got.y, want.y, 1e-5f);
  EXPECT_NEAR(got.z, want.z, 1e-5f);
}

}  // namespace
