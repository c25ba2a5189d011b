#include "core/shading/crease_norm_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "core/base/error.h"
#include "core/shading/normal_table.h"
#include "tests/support/fake_history.h"
#include "tests/support/digest.h"
#include "tests/support/surface_meshes.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::Array;
using kor::CreaseNormSet;
using kor::DuTriang;
using kor::FVector;
using kor::test::Surface;
using kor::test::kTorusPositions;
using kor::test::Angle;
using kor::test::PositionDigest;

// A mesh whose records carry the set's words, built from a surface.
struct Bound {
  explicit Bound(const Surface& s, bool smooth_groups = false,
                 kor::test::OpenEdges open = kor::test::OpenEdges::Null)
      : mesh(-1, -1, 1000), positions(kor::test::PositionArray(s)) {
    if (smooth_groups) set.SetSmoothGroupMode();
    set.BindMesh(&mesh);
    built = kor::test::BuildMesh(mesh, s.mesh, open);
  }

  FVector FaceNormal(const DuTriang::Face* f) const {
    const FVector& p0 = positions[f->vtx[0]->id];
    return (positions[f->vtx[1]->id] - p0).Cross(positions[f->vtx[2]->id] - p0).Normalized();
  }

  int32_t DistinctIndices() const {
    std::set<uint32_t> seen;
    for (const DuTriang::Face* f = mesh.FirstFace(); f; f = f->next)
      for (int32_t k = 0; k < 3; ++k) seen.insert(set.CornerIndex(f, k));
    return int32_t(seen.size());
  }

  DuTriang mesh;
  CreaseNormSet set;
  Array<FVector> positions;
  kor::test::BuiltMesh built;
};

TEST(CreaseNormSet, ConstructionDefaults) {
  CreaseNormSet set;
  EXPECT_EQ(set.CreaseAngle(), 60.0f);
  EXPECT_EQ(set.Tolerance(), 2.0f);
  EXPECT_TRUE(set.IsAngleMode());
  EXPECT_FALSE(set.IsSmoothGroupMode());
  EXPECT_EQ(set.Mesh(), nullptr);
  EXPECT_EQ(set.CornerOffset(), 0);
  set.SetSmoothGroupMode();
  EXPECT_FALSE(set.IsAngleMode());
  EXPECT_TRUE(set.IsSmoothGroupMode());
}

TEST(CreaseNormSet, BindReservesCornerWordsAndGroupWordOnlyInSmoothGroupMode) {
  DuTriang plain(-1, -1, 1000);
  const int32_t bare = plain.FaceRecordSize();
  CreaseNormSet angle;
  EXPECT_EQ(angle.BindMesh(&plain), bare);
  EXPECT_EQ(angle.CornerOffset(), bare);
  EXPECT_EQ(plain.FaceRecordSize(), bare + 12);

  DuTriang grouped(-1, -1, 1000);
  CreaseNormSet smooth;
  smooth.SetSmoothGroupMode();
  EXPECT_EQ(smooth.BindMesh(&grouped), bare + 12);
  EXPECT_EQ(smooth.CornerOffset(), bare);
  EXPECT_EQ(smooth.GroupOffset(), bare + 12);
  EXPECT_EQ(grouped.FaceRecordSize(), bare + 16);
}

TEST(CreaseNormSet, BindingAfterThePoolsExistFailsAndLeavesTheSetUnbound) {
  DuTriang mesh(0, 0, 1000);  // pools made at once
  CreaseNormSet set;
  EXPECT_THROW(set.BindMesh(&mesh), kor::ErrorX);
  EXPECT_EQ(set.Mesh(), nullptr);
  EXPECT_FALSE(set.IsBound());
  // An unbound set reads no words out of face records.
  DuTriang::Face* f = mesh.AllocFace(0, 0);
  EXPECT_EQ(set.CornerIndex(f, 0), CreaseNormSet::kUnassigned);
  set.SetCornerIndex(f, 0, 5);  // ignored
  EXPECT_EQ(f->id, 0);
  Array<FVector> none;
  set.ComputeNormals(none);
  EXPECT_TRUE(set.Normals().Empty());
  mesh.FreeFace(f);
}

TEST(CreaseNormSet, UnbindingForgetsTheMeshAndTheTable) {
  // What unbinding does to a UMF history's swap lists is tested with the creasers.
  Bound b(kor::test::Cube());
  kor::test::FakeHistory* history = new kor::test::FakeHistory(&b.mesh, 2);
  b.mesh.SetHistory(history, true);
  b.set.ComputeNormals(b.positions);
  EXPECT_FALSE(b.set.Normals().Empty());
  b.set.Unbind();
  EXPECT_EQ(b.set.Mesh(), nullptr);
  EXPECT_EQ(b.set.CornerOffset(), 0);
  EXPECT_TRUE(b.set.Normals().Empty());
}

TEST(CreaseNormSet, FacesTheHistoryKeepsOffTheMeshKeepTheirIndices) {
  Bound b(kor::test::Cube());
  kor::test::FakeHistory* history = new kor::test::FakeHistory(&b.mesh, 2);
  b.mesh.SetHistory(history, true);
  for (DuTriang::Face* f = history->FreeFaceList(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) b.set.SetCornerIndex(f, k, 77);
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 6);
  for (DuTriang::Face* f = history->FreeFaceList(); f; f = f->next) {
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(b.set.CornerIndex(f, k), 77u);
    EXPECT_EQ(f->flags & ~DuTriang::kReservedFaceBits, 0u);
  }
}

TEST(CreaseNormSet, CubeCreasedAtSixtyDegreesHasOneEntryPerSide) {
  Bound b(kor::test::Cube());
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 6);
  EXPECT_EQ(b.DistinctIndices(), 6);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(b.set.CornerNormal(f, k), b.FaceNormal(f)), 1e-4f) << f->id;
}

TEST(CreaseNormSet, CubeWithWideCreaseAngleHasOneEntryPerVertex) {
  Bound b(kor::test::Cube());
  b.set.SetCreaseAngle(100.0f);
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 8);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) {
      // Each side adds 90 degrees of weight at a cube corner: the diagonal, within the
      // quantisation tolerance.
      EXPECT_LT(Angle(b.set.CornerNormal(f, k), b.positions[f->vtx[k]->id]), 0.035f);
    }
}

TEST(CreaseNormSet, RecomputingReplacesTheTable) {
  Bound b(kor::test::Cube());
  b.set.ComputeNormals(b.positions);
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 6);
  b.set.SetCreaseAngle(100.0f);
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 8);
}

// Two faces folded at 90 degrees along their shared edge (vertices 1 and 2).
Surface Fold() {
  Surface s;
  s.mesh.vertexCount = 4;
  s.positions = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0, 0, 1)};
  // Face 0 lies in z = 0, face 1 has the normal -(1, 1, 1) / sqrt(3): the normals enclose
  // 125 degrees. Both shared vertices weigh the faces 45 : 60, so smooth blends agree.
  s.mesh.triangles = {{0, 1, 2}, {2, 1, 3}};
  return s;
}

TEST(CreaseNormSet, SmoothingGroupsDecideAloneWhetherAnEdgeIsACrease) {
  struct Case {
    uint32_t a, b;
    int32_t entries;  // 2 = creased apart, 3 = smooth across the edge
  };
  // Fold's faces enclose more than 60 degrees, which the smoothing-group mode ignores.
  const Case cases[] = {{0x1, 0x3, 3}, {0x1, 0x2, 2}, {0x0, 0x0, 2}, {0x80000000u, 0xFFFFFFFFu, 3}};
  for (const Case& c : cases) {
    Bound b(Fold(), true);
    b.set.SetGroupMask(b.built.faces[0], c.a);
    b.set.SetGroupMask(b.built.faces[1], c.b);
    b.set.ComputeNormals(b.positions);
    // Creased: the two face normals. Smooth: also the blend at the shared vertices.
    EXPECT_EQ(b.set.Normals().Count(), c.entries) << std::hex << c.a << " " << c.b;
  }
}

TEST(CreaseNormSet, AngleModeCreasesTheFoldOnlyBelowItsAngle) {
  Bound creased(Fold());
  creased.set.ComputeNormals(creased.positions);
  EXPECT_EQ(creased.set.Normals().Count(), 2);
  Bound smooth(Fold());
  smooth.set.SetCreaseAngle(150.0f);
  smooth.set.ComputeNormals(smooth.positions);
  EXPECT_EQ(smooth.set.Normals().Count(), 3);
}

// A 2 x 1 grid folded along x = 1: the faces left of the fold lie in z = 0, those right
// of it rise at 72 degrees, so the vertices on the fold (1 and 4, both on the border)
// have two groups each.
Surface FoldedGrid() {
  return kor::test::HeightGrid(2, 1, [](float x, float) { return x > 1.5f ? 3.0f : 0.0f; });
}

TEST(CreaseNormSet, BorderVertexGroupsRunFromOneOpenEdgeToTheOther) {
  {
    Bound flat(kor::test::HeightGrid(3, 2, [](float, float) { return 0.0f; }));
    flat.set.ComputeNormals(flat.positions);
    ASSERT_EQ(flat.set.Normals().Count(), 1);
    EXPECT_LT(Angle(flat.set.Normals()[0], FVector(0, 0, 1)), 1e-4f);
  }
  Bound b(FoldedGrid());
  b.set.ComputeNormals(b.positions);
  // The border vertices 1 and 4 on the fold: left faces and right faces each form one
  // group ending at the open edges.
  EXPECT_EQ(b.set.Normals().Count(), 2);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(b.set.CornerNormal(f, k), b.FaceNormal(f)), 1e-4f);
}

TEST(CreaseNormSet, OneWayLinksOfUMFMeshesAreCreases) {
  // The same folded grid with its fans closed by one-way links and ordered ids, as the
  // UMF builder leaves meshes: the walk must not smooth across the closing links.
  Bound b(FoldedGrid(), false, kor::test::OpenEdges::CloseFans);
  b.mesh.SetUnorderedIds(false);
  Bound reference(FoldedGrid());
  b.set.ComputeNormals(b.positions);
  reference.set.ComputeNormals(reference.positions);
  // Same groups as with null links on the open edges.
  EXPECT_EQ(b.set.Normals().Count(), reference.set.Normals().Count());
  for (size_t i = 0; i < b.built.faces.size(); ++i)
    for (int32_t k = 0; k < 3; ++k)
      EXPECT_LT(Angle(b.set.CornerNormal(b.built.faces[i], k), reference.set.CornerNormal(reference.built.faces[i], k)),
                1e-3f);
}

TEST(CreaseNormSet, ZeroAreaFaceContributesAZeroNormal) {
  // A flat grid whose vertex 7 is pulled onto the segment from 3 to 4, so that face
  // (3, 4, 7) has zero area and a zero face normal. In angle mode its edges are creases
  // (dot 0 is below cos 60), so its corners form groups of their own, whose normal is
  // the zero vector; with a crease angle past 90 degrees it joins its neighbours' groups
  // and adds nothing to them.
  Surface s = kor::test::HeightGrid(2, 2, [](float, float) { return 0.0f; });
  s.positions[7] = FVector(0.5f, 1.0f, 0.0f);
  Bound creased(s);
  creased.set.ComputeNormals(creased.positions);
  const DuTriang::Face* zero = creased.built.faces[4];  // (3, 4, 7)
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(creased.set.CornerNormal(zero, k), FVector()) << k;
  const DuTriang::Face* other = creased.built.faces[0];
  for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(creased.set.CornerNormal(other, k), FVector(0, 0, 1)), 1e-4f);

  Bound wide(s);
  wide.set.SetCreaseAngle(120.0f);
  wide.set.ComputeNormals(wide.positions);
  for (const DuTriang::Face* f = wide.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(wide.set.CornerNormal(f, k), FVector(0, 0, 1)), 1e-4f) << f->id;
}

TEST(CreaseNormSet, VerticesWithoutPositionsCountAsZeroAreaFaces) {
  // The stream described positions for only some of the vertices.
  Bound b(kor::test::Cube());
  b.positions.SetSize(5);
  b.set.ComputeNormals(b.positions);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next) {
    bool complete = f->vtx[0]->id < 5 && f->vtx[1]->id < 5 && f->vtx[2]->id < 5;
    for (int32_t k = 0; k < 3; ++k) {
      ASSERT_LT(b.set.CornerIndex(f, k), uint32_t(b.set.Normals().Count()));
      if (!complete) {
        EXPECT_EQ(b.set.CornerNormal(f, k), FVector());
      }
    }
  }
  Array<FVector> empty;
  b.set.ComputeNormals(empty);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(b.set.CornerNormal(f, k), FVector());
}

TEST(CreaseNormSet, FaceIdsBeyondTheFaceCountStillGetTheirOwnNormals) {
  // A mesh without ordered ids: the ids of the current level run far past the face
  // count (one huge, two sharing an id, one negative as NewSplit leaves them).
  Bound b(kor::test::Cube());
  b.built.faces[0]->id = 1000000;
  b.built.faces[1]->id = 0x7FFFFFFF;
  b.built.faces[2]->id = 3;  // shared with face 3
  b.built.faces[4]->id = -1;
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 6);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(b.set.CornerNormal(f, k), b.FaceNormal(f)), 1e-4f);
}

TEST(CreaseNormSet, WithoutFreeMarkBitsEveryVertexIsOneSmoothGroup) {
  Bound b(kor::test::Cube());
  std::vector<uint32_t> taken;
  for (uint32_t m; (m = b.mesh.AllocFaceMark(1)) != 0;) taken.push_back(m);
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.set.Normals().Count(), 8);
  for (uint32_t m : taken) b.mesh.FreeFaceMark(m, false, false);
}

TEST(CreaseNormSet, MarkBitsAreGivenBackCleared) {
  Bound b(kor::test::Cube());
  const uint32_t before = b.mesh.FaceMarksInUse();
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(b.mesh.FaceMarksInUse(), before);
  for (const DuTriang::Face* f = b.mesh.FirstFace(); f; f = f->next)
    EXPECT_EQ(f->flags & ~DuTriang::kReservedFaceBits, 0u);
}

TEST(CreaseNormSet, ResultsAreTheSameBitsInEveryBuild) {
  const Surface s = kor::test::Torus(24, 16, 3.0f, 1.0f, 0.1f, 7);
  ASSERT_EQ(PositionDigest(s), kTorusPositions);
  Bound b(s, false, kor::test::OpenEdges::CloseFans);
  b.mesh.SetUnorderedIds(false);
  b.set.SetCreaseAngle(25.0f);
  b.set.ComputeNormals(b.positions);
  EXPECT_EQ(kor::test::CornerNormalDigest(b.set, b.built.faces), 0x33031602a59f1b4cull);
}

TEST(CreaseNormSet, CornerNormalOutsideTheTableIsZero) {
  Bound b(kor::test::Cube());
  b.set.ComputeNormals(b.positions);
  b.set.SetCornerIndex(b.built.faces[0], 1, 999);
  EXPECT_EQ(b.set.CornerNormal(b.built.faces[0], 1), FVector());
  EXPECT_EQ(b.set.CornerIndex(b.built.faces[0], 3), CreaseNormSet::kUnassigned);
}

}  // namespace
