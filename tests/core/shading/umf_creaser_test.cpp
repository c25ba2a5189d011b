#include "core/shading/umf_creaser.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/shading/crease_norm_set.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/mesh/umf_record_ops.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/digest.h"
#include "tests/support/surface_meshes.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::Surface;

constexpr float kTolerance = 2.0f * 3.1415927f / 180.0f;
using test::kTorusPositions;
using test::PositionDigest;

float Angle(const FVector& a, const FVector& b) {
  float c = a.Dot(b) / (a.Length() * b.Length() + 1e-30f);
  return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c));
}

// A UMF-like mesh built directly (fans closed by one-way links, ordered ids) with a
// bound crease-normal set and a creaser set up on it.
struct Direct {
  explicit Direct(const Surface& s, uint32_t group_mask_base = 0) : mesh(-1, -1, 1000), positions(test::PositionArray(s)) {
    if (group_mask_base) set.SetSmoothGroupMode();
    set.BindMesh(&mesh);
    built = test::BuildMesh(mesh, s.mesh, test::OpenEdges::CloseFans);
    mesh.SetUnorderedIds(false);
    if (group_mask_base) {
      creaser.reset(new UMFSmoothGroupCreaser(set.GroupOffset()));
    } else {
      creaser.reset(new UMFAngleCreaser());
    }
    creaser->Setup(&positions, &set, &mesh, kTolerance);
  }

  // The lead corners of the fan around vertex v, starting at its first corner.
  std::vector<DuTriang::CornerRef> Fan(int32_t v) const {
    std::vector<DuTriang::CornerRef> fan;
    const DuTriang::CornerRef x0 = LeadCorner(built.corners[size_t(v)]);
    DuTriang::CornerRef x = x0;
    do {
      fan.push_back(x);
      x = LeadSuccessor(x);
    } while (x != x0 && fan.size() < 100);
    return fan;
  }

  FVector FaceNormal(const DuTriang::Face* f) const {
    const FVector& p0 = positions[f->vtx[0]->id];
    return (positions[f->vtx[1]->id] - p0).Cross(positions[f->vtx[2]->id] - p0).Normalized();
  }

  DuTriang mesh;
  Array<FVector> positions;
  CreaseNormSet set;
  test::BuiltMesh built;
  std::unique_ptr<UMFCreaser> creaser;
};

TEST(UMFCreaser, CubeCornersTakeTheirSidesNormalsAtSixtyDegrees) {
  Direct d(test::Cube());
  d.creaser->ComputeAll();
  EXPECT_EQ(d.set.Normals().Count(), 6);
  for (const DuTriang::Face* f = d.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(d.set.CornerNormal(f, k), d.FaceNormal(f)), 1e-4f);

  Direct wide(test::Cube());
  static_cast<UMFAngleCreaser*>(wide.creaser.get())->SetCosCrease(std::cos(100.0f * 3.1415927f / 180.0f));
  wide.creaser->ComputeAll();
  EXPECT_EQ(wide.set.Normals().Count(), 8);
}

// A 2 x 2 grid folded along x = 1: left flat, right rising at 72 degrees. Vertex 4 is
// the inner vertex on the fold, with six faces.
Surface FoldedGrid() {
  return test::HeightGrid(2, 2, [](float x, float) { return x > 1.5f ? 3.0f : 0.0f; });
}

TEST(UMFCreaser, TwoFlatSidesMeetingAtACreaseGiveTwoGroupsAndAClosedBoundList) {
  Direct d(FoldedGrid());
  d.creaser->Crease(d.built.corners[4]);
  ASSERT_EQ(d.creaser->GroupNormals().Count(), 2);
  ASSERT_EQ(d.creaser->Bounds().Count(), 3);
  EXPECT_EQ(d.creaser->Bounds()[2], d.creaser->Bounds()[0]);
  EXPECT_LT(Angle(d.creaser->GroupNormals()[0], d.FaceNormal(CornerFace(d.creaser->Bounds()[0]))), 1e-4f);
  EXPECT_LT(Angle(d.creaser->GroupNormals()[1], d.FaceNormal(CornerFace(d.creaser->Bounds()[1]))), 1e-4f);
  // Each group's faces share its side's normal.
  for (int32_t g = 0; g < 2; ++g) {
    DuTriang::CornerRef x = d.creaser->Bounds()[g];
    for (int32_t steps = 0; x != d.creaser->Bounds()[g + 1] && steps < 10; ++steps, x = LeadSuccessor(x))
      EXPECT_LT(Angle(d.FaceNormal(CornerFace(x)), d.creaser->GroupNormals()[g]), 1e-4f) << g;
  }
}

TEST(UMFCreaser, SmoothingGroupsSplitWhereNeighboursShareNoBit) {
  struct Case {
    std::vector<uint32_t> masks;  // in walk order around vertex 4 of a flat 2 x 2 grid
    int32_t groups;
    bool merged;                  // the last group runs on into the first
  };
  const Case cases[] = {
      {{0x1, 0x1, 0x2, 0x2, 0x2, 0x2}, 2, false},
      {{0x1, 0x1, 0x2, 0x2, 0x2, 0x1}, 2, true},
      {{0x1, 0x3, 0x1, 0x3, 0x1, 0x3}, 1, false},  // 0x1 and 0x3 share a bit
      {{0x1, 0x2, 0x1, 0x2, 0x1, 0x2}, 6, false},
  };
  for (const Case& c : cases) {
    Direct d(test::HeightGrid(2, 2, [](float, float) { return 0.0f; }), 1);
    std::vector<DuTriang::CornerRef> fan = d.Fan(4);
    ASSERT_EQ(fan.size(), 6u);
    for (size_t i = 0; i < fan.size(); ++i) d.set.SetGroupMask(CornerFace(fan[i]), c.masks[i]);
    d.creaser->Crease(MakeCorner(CornerFace(fan[0]), NextCorner(CornerIndex(fan[0]))));
    EXPECT_EQ(d.creaser->GroupNormals().Count(), c.groups) << c.masks[5];
    ASSERT_EQ(d.creaser->Bounds().Count(), c.groups + 1);
    EXPECT_EQ(d.creaser->Bounds()[c.groups], d.creaser->Bounds()[0]);
    EXPECT_EQ(d.creaser->Bounds()[0] == fan[5], c.merged);
  }
}

TEST(UMFCreaser, ThreeFaceFanWithGroupsOneOneTwoHasTwoGroups) {
  Surface s;
  s.mesh.vertexCount = 4;
  s.positions = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0.3f, 0.3f, 0)};
  s.mesh.triangles = {{0, 1, 3}, {1, 2, 3}, {2, 0, 3}};
  Direct d(s, 1);
  std::vector<DuTriang::CornerRef> fan = d.Fan(3);
  ASSERT_EQ(fan.size(), 3u);
  const uint32_t masks[] = {0x1, 0x1, 0x2};
  for (size_t i = 0; i < 3; ++i) d.set.SetGroupMask(CornerFace(fan[i]), masks[i]);
  d.creaser->Crease(MakeCorner(CornerFace(fan[0]), NextCorner(CornerIndex(fan[0]))));
  EXPECT_EQ(d.creaser->GroupNormals().Count(), 2);
  ASSERT_EQ(d.creaser->Bounds().Count(), 3);
  EXPECT_EQ(d.creaser->Bounds()[1], fan[2]);
}

TEST(UMFCreaser, BorderVertexOnAFoldGroupsEachSidesFaces) {
  // Vertex 1 of the folded grid lies on the border and on the fold: its face left of
  // the fold and its two faces right of it form one group each, wherever the walk
  // starts.
  Direct d(FoldedGrid());
  std::vector<DuTriang::CornerRef> fan = d.Fan(1);
  ASSERT_EQ(fan.size(), 3u);
  for (size_t start = 0; start < fan.size(); ++start) {
    d.creaser->Crease(MakeCorner(CornerFace(fan[start]), NextCorner(CornerIndex(fan[start]))));
    const Array<DuTriang::CornerRef>& b = d.creaser->Bounds();
    for (int32_t g = 0; g + 1 < b.Count(); ++g) {
      DuTriang::CornerRef x = b[g];
      int32_t steps = 0;
      do {
        EXPECT_LT(Angle(d.FaceNormal(CornerFace(x)), d.creaser->GroupNormals()[g]), 1e-4f) << start << " " << g;
        x = LeadSuccessor(x);
      } while (x != b[g + 1] && ++steps < 10);
    }
  }
}

TEST(UMFCreaser, OneWayClosingLinkKeepsTheFanEndsApart) {
  // Border vertex 0 with faces A, B, C: B is folded over (facing -z), A faces +z and C
  // is tilted 13 degrees from A. A and C meet only through the one-way link that closes
  // the fan across the open edge; smoothing across it would merge them into one group.
  // The boundary lies where the walk crosses that link (from C on to A), not one face
  // earlier at C: testing C's own onward link instead would crease B from C and join C to A.
  Surface s;
  s.mesh.vertexCount = 5;
  s.positions = {FVector(0, 0, 0), FVector(1, 0, 0), FVector(0, 1, 0), FVector(0.5f, 1, 0), FVector(-1, 0, 0.2f)};
  s.mesh.triangles = {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}};
  Direct d(s);
  for (DuTriang::Face* f : d.built.faces) {
    int32_t k = 0;
    while (f->vtx[k]->id != 0) ++k;
    d.creaser->Crease(MakeCorner(f, k));
    EXPECT_EQ(d.creaser->GroupNormals().Count(), 3) << f->id;
  }
  d.creaser->ComputeAll();
  EXPECT_EQ(d.set.CornerIndex(d.built.faces[0], 0) == d.set.CornerIndex(d.built.faces[2], 0), false);
}

TEST(UMFCreaser, SliverWeighsAllItsCornersAlike) {
  Surface s;
  s.mesh.vertexCount = 3;
  s.mesh.triangles = {{0, 1, 2}};
  s.positions = {FVector(0, 0, 0), FVector(1e6f, 0, 0), FVector(0, 1, 0)};
  Direct d(s);
  const UMFCreaser::FaceRecord& r = d.creaser->Record(d.built.faces[0]);
  EXPECT_EQ(r.angle[0], 1.0f);
  EXPECT_EQ(r.angle[1], 1.0f);
  EXPECT_EQ(r.angle[2], 1.0f);
  EXPECT_NEAR(r.normal[2], 1.0f, 1e-6f);
}

// A flat 2 x 2 grid mapped into the plane of (a, b), with vertex 7 pulled onto the
// segment from 3 to 4 so that face 4 = (3, 4, 7) has zero area.
Surface FlatWithZeroAreaFace(bool in_xz) {
  Surface s = test::HeightGrid(2, 2, [](float, float) { return 0.0f; });
  s.positions[7] = FVector(0.5f, 1.0f, 0.0f);
  if (in_xz)
    for (FVector& p : s.positions) p = FVector(p.x, 0.0f, p.y);
  return s;
}

TEST(UMFCreaser, ZeroAreaFaceHasNormalPlusZAndWeightZero) {
  // The creasers' own rule: unlike the crease-normal set, which gives such a face a zero
  // normal, a degenerate face counts as facing +z with no weight. In the z = 0 plane it
  // therefore joins its neighbours and changes nothing; in the y = 0 plane it is creased
  // off (its normal is 90 degrees away) and its lone groups have a zero sum, which
  // becomes (1, 0, 0).
  {
    Direct d(FlatWithZeroAreaFace(false));
    const UMFCreaser::FaceRecord& r = d.creaser->Record(d.built.faces[4]);
    EXPECT_EQ(FVector(r.normal[0], r.normal[1], r.normal[2]), FVector(0, 0, 1));
    EXPECT_EQ(r.angle[0] + r.angle[1] + r.angle[2], 0.0f);
    d.creaser->ComputeAll();
    EXPECT_EQ(d.set.Normals().Count(), 1);
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(d.set.CornerNormal(d.built.faces[4], k), FVector(0, 0, 1)), 1e-4f);
  }
  Direct d(FlatWithZeroAreaFace(true));
  d.creaser->ComputeAll();
  EXPECT_EQ(d.set.Normals().Count(), 2);
  for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(d.set.CornerNormal(d.built.faces[4], k), FVector(1, 0, 0));
  const FVector side = d.FaceNormal(d.built.faces[0]);
  for (int32_t k = 0; k < 3; ++k) EXPECT_LT(Angle(d.set.CornerNormal(d.built.faces[0], k), side), 1e-4f);
}

TEST(UMFCreaser, VerticesWithoutPositionsGiveDegenerateRecords) {
  Direct d(test::Cube());
  d.positions.SetSize(3);
  for (const DuTriang::Face* f = d.mesh.FirstFace(); f; f = f->next) {
    const UMFCreaser::FaceRecord& r = d.creaser->Record(f);
    EXPECT_EQ(r.normal[2], 1.0f);
    EXPECT_EQ(r.angle[0] + r.angle[1] + r.angle[2], 0.0f);
  }
  d.creaser->ComputeAll();  // must not read past the three positions
  for (const DuTriang::Face* f = d.mesh.FirstFace(); f; f = f->next)
    for (int32_t k = 0; k < 3; ++k) EXPECT_LT(d.set.CornerIndex(f, k), uint32_t(d.set.Normals().Count()));
}

TEST(UMFCreaser, ComputeAllAgreesWithTheCreaseNormalSetOnASoundMesh) {
  const Surface s = test::Torus(16, 10, 3.0f, 1.0f, 0.2f, 7);
  Direct d(s);
  d.creaser->ComputeAll();
  std::vector<FVector> by_creaser;
  for (DuTriang::Face* f : d.built.faces)
    for (int32_t k = 0; k < 3; ++k) by_creaser.push_back(d.set.CornerNormal(f, k));
  d.set.ComputeNormals(d.positions);
  size_t i = 0;
  for (DuTriang::Face* f : d.built.faces)
    for (int32_t k = 0; k < 3; ++k, ++i) EXPECT_LT(Angle(by_creaser[i], d.set.CornerNormal(f, k)), 2.5f * kTolerance);
}

TEST(UMFCreaser, ResultsAreTheSameBitsInEveryBuild) {
  const Surface s = test::Torus(24, 16, 3.0f, 1.0f, 0.1f, 7);
  ASSERT_EQ(PositionDigest(s), kTorusPositions);
  Direct d(s);
  static_cast<UMFAngleCreaser*>(d.creaser.get())->SetCosCrease(float(std::cos(25.0 * 3.141592653589793 / 180.0)));
  d.creaser->ComputeAll();
  EXPECT_EQ(test::CornerNormalDigest(d.set, d.built.faces), 0x9c35db9621fe53aaull);
}

TEST(UMFCreaser, ReserveFacesCapsTheUpFrontReservation) {
  UMFAngleCreaser c;
  c.ReserveFaces(int64_t(1) << 40);  // a hostile face count
  EXPECT_EQ(c.FaceRecordCapacity(), UMFCreaser::kMaxReserveHint);
  c.ReserveFaces(-5);
  EXPECT_EQ(c.FaceRecordCapacity(), UMFCreaser::kMaxReserveHint);
  UMFAngleCreaser modest;
  modest.ReserveFaces(1000);
  EXPECT_GE(modest.FaceRecordCapacity(), 1000);
}

TEST(UMFCreaser, NullLeadOrMissingSetupAppendsAnEmptyList) {
  Array<UMFRecordWord> swaps;
  UMFAngleCreaser unset;
  EXPECT_FALSE(unset.UpdateAroundVertex(swaps, 0, 0));
  Direct d(test::Cube());
  d.creaser->ComputeAll();
  EXPECT_FALSE(d.creaser->UpdateAroundVertex(swaps, 0, 12));
  EXPECT_EQ(swaps.Count(), 2);
  EXPECT_EQ(swaps[0], 0u);
  EXPECT_EQ(swaps[1], 0u);
}

// ---- With records ----------------------------------------------------------------------

// A UMF mesh read through the builder from a scripted base mesh, a crease-normal set
// kept by a creaser record by record, and a second set that a fresh ComputeAll fills at
// any level for comparison.
class Creased {
 public:
  Creased(const Surface& s, bool smooth_groups, uint64_t seed)
      : positions(test::PositionArray(s)), random(seed), smooth(smooth_groups) {
    builder.Init();
    DuTriang* mesh = builder.Mesh();
    if (smooth) set.SetSmoothGroupMode();
    set.BindMesh(mesh);
    fresh.BindMesh(mesh);
    mesh->EnsurePools();
    builder.CreateHistory();
    UMFBaseHeader header;
    header.baseVertices = s.mesh.vertexCount;
    header.baseFaces = int32_t(s.mesh.triangles.size());
    test::ScriptedUMFReader base(test::BaseMeshScript(s.mesh));
    builder.ReadBaseMesh(base, header);
    builder.History()->SetLimits(header);
    if (smooth)
      for (DuTriang::Face* f = mesh->FirstFace(); f; f = f->next) set.SetGroupMask(f, RandomMask());
    creaser = NewCreaser(&set);
    creaser->ReserveFaces(1 << 30);
    builder.History()->SetCreaseNormSet(&set, set.CornerOffset());
    creaser->ComputeAll();
  }

  std::unique_ptr<UMFCreaser> NewCreaser(CreaseNormSet* target) {
    std::unique_ptr<UMFCreaser> c;
    if (smooth) {
      c.reset(new UMFSmoothGroupCreaser(set.GroupOffset()));
    } else {
      c.reset(new UMFAngleCreaser());
    }
    c->Setup(&positions, target, builder.Mesh(), kTolerance);
    return c;
  }

  uint32_t RandomMask() {
    static const uint32_t masks[] = {0x1, 0x1, 0x1, 0x3, 0x2, 0x2, 0x4};
    return masks[random() % 7];
  }

  // What the crease-normal plug does after the decoder: positions and masks for the new
  // vertices and faces, then the creaser's update as the record's swap list.
  void OnEndRecord(UMFRecordWork& work) {
    DuTriang* mesh = builder.Mesh();
    std::uniform_real_distribution<float> jitter(-0.15f, 0.15f);
    const int32_t had = positions.Count();
    if (had < builder.VertexCount()) {
      FVector centre;
      int32_t n = 0;
      for (DuTriang::Vertex* v : work.Neighbours())
        if (v->id < had) centre += positions[v->id], ++n;
      if (n) centre = centre * (1.0f / float(n));
      positions.SetSize(builder.VertexCount());
      for (int32_t i = had; i < positions.Count(); ++i)
        positions[i] = centre + FVector(jitter(random), jitter(random), jitter(random));
    }
    if (smooth)
      for (DuTriang::Face* f : work.newFaces) set.SetGroupMask(f, RandomMask());
    const int32_t limit = mesh->FaceCount() - work.newFaces.Count();
    const DuTriang::CornerRef lead = work.v ? builder.VertexCorner(work.v) : 0;
    work.swapsPresent = creaser->UpdateAroundVertex(work.swapWords, lead, limit);
    if (work.swapsPresent) ++listsStored;
  }

  // Differences between the kept indices and a fresh ComputeAll at the current level:
  // corners whose normals differ by more than the quantisation allows, and vertices
  // whose corners are grouped differently.
  std::string CompareWithFresh() {
    std::unique_ptr<UMFCreaser> again = NewCreaser(&fresh);
    fresh.Normals().Clear();
    again->ComputeAll();
    std::map<const DuTriang::Vertex*, std::vector<std::pair<uint32_t, uint32_t>>> by_vertex;
    int32_t bad = 0;
    std::string first;
    for (const DuTriang::Face* f = builder.Mesh()->FirstFace(); f; f = f->next) {
      for (int32_t k = 0; k < 3; ++k) {
        const uint32_t kept = set.CornerIndex(f, k);
        if (kept >= uint32_t(set.Normals().Count())) return "corner index outside the table";
        const float a = Angle(set.CornerNormal(f, k), fresh.CornerNormal(f, k));
        if (a > 2.0f * kTolerance + 1e-3f) {
          if (!bad++) first = "face " + std::to_string(f->id) + " corner " + std::to_string(k) + " off by " + std::to_string(a);
        }
        by_vertex[f->vtx[k]].push_back({kept, fresh.CornerIndex(f, k)});
      }
    }
    int32_t regrouped = 0;
    for (const auto& [v, pairs] : by_vertex)
      for (size_t i = 0; i < pairs.size(); ++i)
        for (size_t j = i + 1; j < pairs.size(); ++j)
          if ((pairs[i].first == pairs[j].first) != (pairs[i].second == pairs[j].second)) ++regrouped;
    if (!bad && !regrouped) return "";
    return std::to_string(bad) + " corners off, " + std::to_string(regrouped) + " corner pairs regrouped; " + first;
  }

  UMFMeshBuilder builder;  // first: the sets below unbind from its mesh before it goes
  Array<FVector> positions;
  CreaseNormSet set;
  CreaseNormSet fresh;
  std::unique_ptr<UMFCreaser> creaser;
  std::mt19937 random;
  bool smooth;
  int32_t listsStored = 0;
};

bool IsRecordError(const ErrorX& e) {
  if (e.Where() && std::strcmp(e.Where(), "UMF Reader") == 0 && std::strcmp(e.What(), "File is corrupt") == 0)
    return true;
  return !e.Where() && std::strcmp(e.What(), "Invalid UMF Record (degenerate face)") == 0;
}

struct RecordCase {
  const char* name;
  Surface surface;
  bool smoothGroups;
  int32_t records;
};

TEST(UMFCreaserRecords, KeptIndicesEqualAFreshComputeAllAfterEveryRecordAndEveryLevelMove) {
  const RecordCase cases[] = {
      {"torus angle", test::Torus(12, 8, 3.0f, 1.0f, 0.25f, 3), false, 250},
      {"bumpy grid angle", test::HeightGrid(8, 8, [](float x, float y) { return 1.5f * std::sin(x) * std::cos(0.7f * y); }),
       false, 250},
      {"torus groups", test::Torus(12, 8, 3.0f, 1.0f, 0.1f, 5), true, 250},
  };
  for (const RecordCase& rc : cases) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(rc.name) + " seed " + std::to_string(seed));
      Creased c(rc.surface, rc.smoothGroups, seed);
      UMFHistory& history = *c.builder.History();
      ASSERT_EQ(c.CompareWithFresh(), "") << "after the base mesh";
      test::RecordingUMFReader reader(seed * 104729u + uint64_t(rc.records));
      reader.onEndRecord = [&c](UMFRecordWork& work) { c.OnEndRecord(work); };
      UMFRecordWork work;
      int32_t applied = 0;
      for (int32_t r = 0; r < rc.records; ++r) {
        try {
          history.DecodeRecord(reader, c.builder, work);
          ++applied;
        } catch (const ErrorX& e) {
          ASSERT_TRUE(IsRecordError(e)) << e.What();
        }
        ASSERT_EQ(c.CompareWithFresh(), "") << "after record " << r;
      }
      // The generator must give enough usable records for the comparison to mean much.
      EXPECT_GT(applied, rc.records / 4);
      EXPECT_GT(c.listsStored, 0);
      std::mt19937 levels{uint32_t(seed)};
      for (int i = 0; i < 25; ++i) {
        const int32_t target = int32_t(levels() % uint32_t(history.MaxRecord() + 1));
        ASSERT_EQ(history.SetRecord(target), target);
        ASSERT_EQ(c.CompareWithFresh(), "") << "at record " << target;
      }
      ASSERT_EQ(history.SetRecord(0), 0);
      ASSERT_EQ(c.CompareWithFresh(), "") << "at the base level";
      ASSERT_EQ(history.SetRecord(history.MaxRecord()), history.MaxRecord());
      ASSERT_EQ(c.CompareWithFresh(), "") << "back at the top";
    }
  }
}

TEST(UMFCreaserRecords, SplittingAFlatVertexKeepsTheIndicesAndStoresNoSwapList) {
  // A compact split of the inner vertex 40 of a flat grid, the new vertex placed inside
  // the part of the fan it takes over: every face still faces +z, so every vertex keeps
  // its one flat group. The old corners keep their index, the two new faces get it
  // written directly, and the record needs no swap list.
  Creased c(test::HeightGrid(8, 8, [](float, float) { return 0.0f; }), false, 11);
  ASSERT_EQ(c.set.Normals().Count(), 1);
  using test::UMFSlot;
  for (int32_t step = 0; step < 3; ++step) {
    SCOPED_TRACE("second position " + std::to_string(step));
    const int32_t p = 40 + step;  // a fresh flat vertex each time
    test::ScriptedUMFReader reader({{UMFSlot::CompactFlag, -1, 1},
                                    {UMFSlot::FlipCount, -1, 0},
                                    {UMFSlot::Index, -1, p},
                                    {UMFSlot::RingStep, -1, 1},
                                    {UMFSlot::CompactRingStep, -1, step}});
    bool result = true;
    std::vector<UMFHistory::Word> words;
    reader.onEndRecord = [&](UMFRecordWork& work) {
      FVector centre;
      for (DuTriang::Face* f : work.fanFaces)
        for (DuTriang::Vertex* v : f->vtx) centre += c.positions[v == work.v ? work.p->id : v->id];
      centre = centre * (1.0f / float(3 * work.fanFaces.Count()));
      c.positions.SetSize(c.builder.VertexCount());
      c.positions[work.v->id] = c.positions[p] + (centre - c.positions[p]) * 0.5f;
      const int32_t limit = c.builder.Mesh()->FaceCount() - work.newFaces.Count();
      result = c.creaser->UpdateAroundVertex(work.swapWords, c.builder.VertexCorner(work.v), limit);
      work.swapsPresent = result;
      words.assign(work.swapWords.begin(), work.swapWords.end());
    };
    UMFRecordWork work;
    c.builder.History()->DecodeRecord(reader, c.builder, work);
    for (const DuTriang::Face* f = c.builder.Mesh()->FirstFace(); f; f = f->next) {
      const FVector& p0 = c.positions[f->vtx[0]->id];
      ASSERT_GT((c.positions[f->vtx[1]->id] - p0).Cross(c.positions[f->vtx[2]->id] - p0).z, 0.0f) << "fixture";
    }
    EXPECT_FALSE(result);
    EXPECT_EQ(words, std::vector<UMFHistory::Word>{0});
    EXPECT_EQ(c.set.Normals().Count(), 1);
    for (const DuTriang::Face* f = c.builder.Mesh()->FirstFace(); f; f = f->next)
      for (int32_t k = 0; k < 3; ++k) ASSERT_EQ(c.set.CornerIndex(f, k), 0u) << f->id;
    EXPECT_EQ(c.CompareWithFresh(), "");
  }
}

TEST(UMFCreaserRecords, UnbindingStripsTheHistorysSwapsOnlyForTheSetItKeeps) {
  Creased c(test::Torus(12, 8, 3.0f, 1.0f, 0.25f, 3), false, 2);
  UMFHistory& history = *c.builder.History();
  test::RecordingUMFReader reader(99);
  reader.onEndRecord = [&c](UMFRecordWork& work) { c.OnEndRecord(work); };
  UMFRecordWork work;
  for (int32_t r = 0; r < 60; ++r) {
    try {
      history.DecodeRecord(reader, c.builder, work);
    } catch (const ErrorX& e) {
      ASSERT_TRUE(IsRecordError(e)) << e.What();
    }
  }
  ASSERT_GT(c.listsStored, 0);
  const std::vector<UMFHistory::Word> words(history.Words().begin(), history.Words().end());
  c.fresh.Unbind();  // a set the history does not keep
  EXPECT_TRUE(history.KeepsCreaseNormals());
  EXPECT_EQ(words, std::vector<UMFHistory::Word>(history.Words().begin(), history.Words().end()));
  // The swap lists still restore the kept indices after a move down and back.
  auto indices = [&c] {
    std::vector<uint32_t> all;
    for (const DuTriang::Face* f = c.builder.Mesh()->FirstFace(); f; f = f->next)
      for (int32_t k = 0; k < 3; ++k) all.push_back(c.set.CornerIndex(f, k));
    return all;
  };
  const std::vector<uint32_t> top = indices();
  history.SetRecord(0);
  history.SetRecord(history.MaxRecord());
  EXPECT_EQ(indices(), top);
  c.set.Unbind();
  EXPECT_FALSE(history.KeepsCreaseNormals());
  EXPECT_EQ(history.GetCreaseNormSet(), nullptr);
}

}  // namespace
}  // namespace kor
