#include "core/shading/smooth_normals.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/digest.h"
#include "tests/support/surface_meshes.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::Array;
using kor::DuTriang;
using kor::FVector;
using kor::test::Surface;
using kor::test::Angle;

struct Built {
  explicit Built(const Surface& s) : mesh(0, 0, 1000), positions(kor::test::PositionArray(s)) {
    built = kor::test::BuildMesh(mesh, s.mesh);
  }
  DuTriang mesh;
  Array<FVector> positions;
  Array<FVector> normals;
  kor::test::BuiltMesh built;
};

Surface Triangle() {
  Surface s;
  s.mesh.vertexCount = 3;
  s.mesh.triangles = {{0, 1, 2}};
  s.positions = {FVector(0, 0, 0), FVector(2, 0, 0), FVector(0.5f, 1, 0)};
  return s;
}

TEST(SmoothNormals, MeshWithoutFacesGivesNoNormals) {
  DuTriang mesh(0, 0, 1000);
  Array<FVector> positions;
  positions.PushBack(FVector(1, 2, 3));
  Array<FVector> normals;
  normals.PushBack(FVector(1, 0, 0));
  kor::ComputeSmoothNormals(mesh, positions, normals);
  EXPECT_EQ(normals.Count(), 0);
}

TEST(SmoothNormals, CounterClockwiseTriangleInTheXYPlaneFacesPlusZ) {
  Built b(Triangle());
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  ASSERT_EQ(b.normals.Count(), 3);
  for (const FVector& n : b.normals) {
    EXPECT_NEAR(n.x, 0.0f, 1e-6f);
    EXPECT_NEAR(n.y, 0.0f, 1e-6f);
    EXPECT_NEAR(n.z, 1.0f, 1e-6f);
  }
}

TEST(SmoothNormals, InnerVertexOfAFlatRegionGetsItsNormalHoweverItIsTriangulated) {
  // A tilted plane, triangulated irregularly around the inner vertices by jittering
  // them within the plane.
  const FVector up = FVector(0.2f, -0.3f, 1.0f).Normalized();
  Surface s = kor::test::HeightGrid(4, 4, [](float x, float y) { return -(0.2f * x - 0.3f * y); });
  for (int32_t j = 1; j < 4; ++j)
    for (int32_t i = 1; i < 4; ++i) {
      FVector& p = s.positions[size_t(j * 5 + i)];
      p.x += 0.3f * std::sin(float(7 * i + 3 * j));
      p.y += 0.3f * std::cos(float(5 * i + 11 * j));
      p.z = -(0.2f * p.x - 0.3f * p.y);
    }
  Built b(s);
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  for (int32_t j = 0; j <= 4; ++j)
    for (int32_t i = 0; i <= 4; ++i) EXPECT_LT(Angle(b.normals[j * 5 + i], up), 1e-5f) << i << " " << j;
}

TEST(SmoothNormals, CornerAnglesWeighTheFaces) {
  // The cube's corners: each side adds 90 degrees (one right angle or two halves), so the
  // normal is the diagonal although the sides bring one or two faces each.
  Built b(kor::test::Cube());
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  for (int32_t v = 0; v < 8; ++v) EXPECT_LT(Angle(b.normals[v], b.positions[v]), 1e-3f) << v;
}

TEST(SmoothNormals, SkippedFacesLeaveTheirVerticesAtZero) {
  // Vertex 3 only touches a zero-area face, vertex 4 only a sliver whose smallest angle
  // is below 1e-5, vertex 5 is referenced by no face, vertex 9 has no position.
  Surface s;
  s.mesh.vertexCount = 10;
  s.positions = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(2, 0, 0),
                 FVector(1e6f, 1, 0), FVector(5, 5, 5), FVector(3, 0, 0), FVector(4, 0, 0),
                 FVector(3, 1, 0)};
  s.mesh.triangles = {
      {0, 1, 2},        // a good face
      {1, 3, 6},        // zero area: 1, 3 and 6 on the x axis
      {0, 2, 4},        // sliver: the angle at 4 is about 1e-6
      {6, 7, 8},        // a good face
      {7, 9, 8},        // vertex 9 has no position (the stream described 9 positions)
  };
  Built b(s);
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  ASSERT_EQ(b.normals.Count(), 9);
  EXPECT_EQ(b.normals[3], FVector());
  EXPECT_EQ(b.normals[4], FVector());
  EXPECT_EQ(b.normals[5], FVector());
  EXPECT_LT(Angle(b.normals[0], FVector(0, 0, 1)), 1e-6f);
  EXPECT_LT(Angle(b.normals[7], FVector(0, 0, 1)), 1e-6f);
}

TEST(SmoothNormals, ResultsAreTheSameBitsInEveryBuild) {
  const Surface s = kor::test::Torus(24, 16, 3.0f, 1.0f, 0.1f, 7);
  ASSERT_EQ(kor::test::PositionDigest(s), kor::test::kTorusPositions);
  Built b(s);
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  uint64_t h = kor::test::kDigestStart;
  for (const FVector& n : b.normals) h = kor::test::Digest(h, &n, sizeof n);
  EXPECT_EQ(h, 0xe57111c36adcdcbfull);
}

TEST(SmoothNormals, NegativeVertexIdsAndNonFinitePositionsAreSkipped) {
  Built b(Triangle());
  b.built.vertices[1]->id = -1;
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  ASSERT_EQ(b.normals.Count(), 3);
  for (const FVector& n : b.normals) EXPECT_EQ(n, FVector());
  b.built.vertices[1]->id = 1;
  b.positions[2] = FVector(INFINITY, 0, 0);
  kor::ComputeSmoothNormals(b.mesh, b.positions, b.normals);
  for (const FVector& n : b.normals) EXPECT_EQ(n, FVector());
}

}  // namespace
