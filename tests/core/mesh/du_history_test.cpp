/*
 * Appends vertex-split records to a DuHistory by hand and checks that refining and coarsening
 * reproduce each level of the mesh. AddSplit fills two unlisted faces and the flip bits;
 * RefineChecked then applies the record or throws. Dumps taken after each refine are the expected
 * levels when SetRecord later moves back and forth. Record number, bit cursor and links have to
 * move together, so the tests look at the cursor and the rings besides the dumps. A refused record
 * must be trimmed before another is added. The copy tests pair the faces of two equally built
 * meshes by id.
 */
#include "core/mesh/du_history.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/object/du_history_copier.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "tests/support/ring_checker.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::BuildMesh;
using test::DumpMesh;
using test::DumpOptions;
using test::SameDump;
using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;
using CornerRef = DuTriang::CornerRef;

// The history marks the faces it touches in the low flag byte; the dumps compare the
// rest.
DumpOptions NoChangeMarks() {
  DumpOptions o;
  o.faceFlagMask = ~uint32_t(0xFF);
  return o;
}

std::string Dump(const DuTriang& mesh) { return DumpMesh(mesh, NoChangeMarks()); }

// Appends one record the way the history-block reader does: a new vertex and two new
// faces (FB, then FC) split off corner a of the existing face fa, and the flip runs at
// the history's cursor (one count of flips per run). The cursor is put back, the fill
// set after the bits. Returns the record word (FC, c).
CornerRef AddSplit(DuTriang& mesh, DuHistory& history, Face* fa, int32_t a, int32_t b, int32_t c,
                   const std::vector<int>& runs, int32_t vertexId) {
  // Nothing on the mesh's lists changes here: fa and the faces around it keep their vertices and
  // links until the refine. That is why a dump taken before the split can be compared with one
  // taken after a refusal.
  Vertex* v = mesh.AllocVertex(0, vertexId);
  Face* fb = mesh.AllocFace(0, mesh.FaceCount());
  // The first new face is not listed yet and so not counted, hence the 1: with 20 faces listed the
  // new ids are 20 and 21.
  Face* fc = mesh.AllocFace(0, mesh.FaceCount() + 1);
  // The refine checks this chain and refuses a record whose FC does not lead to FB.
  fc->next = fb;
  // nbr[k] leads across the edge opposite corner k. FC takes over fa's edge from a to the next
  // corner, which is the link at PrevCorner(a); FB takes the edge from a to the previous corner,
  // the link at NextCorner(a).
  fc->nbr[c] = fa->nbr[PrevCorner(a)];
  // The edge shared by FC and FB runs from the new vertex to the vertex fa still has at corner a.
  fc->nbr[PrevCorner(c)] = MakeCorner(fb, NextCorner(b));
  // Links to fa are written for the state after the split, when fa's corner a holds the new
  // vertex.
  fc->nbr[NextCorner(c)] = MakeCorner(fa, PrevCorner(a));
  fb->nbr[b] = fa->nbr[NextCorner(a)];
  fb->nbr[PrevCorner(b)] = MakeCorner(fa, NextCorner(a));
  fb->nbr[NextCorner(b)] = MakeCorner(fc, PrevCorner(c));
  fc->vtx[c] = v;
  fc->vtx[PrevCorner(c)] = fa->vtx[NextCorner(a)];
  fc->vtx[NextCorner(c)] = fa->vtx[a];
  fb->vtx[b] = v;
  fb->vtx[PrevCorner(b)] = fa->vtx[a];
  fb->vtx[NextCorner(b)] = fa->vtx[PrevCorner(a)];
  const CornerRef r = MakeCorner(fc, c);
  history.AddRecord(r);
  BitBuffer& bits = history.FlipBits();
  const int64_t start = bits.Cursor();
  // A run of n flips is n one bits closed by a 0, so {2, 0} is written as 1 1 0 0. A complete
  // record has 3 runs and one more for each flip.
  for (int n : runs) {
    for (int i = 0; i < n; ++i) bits.WriteBits(1, 1);
    bits.WriteBits(0, 1);
  }
  // The fill marks where the readable bits end, so it is taken while the cursor still stands
  // behind the last run. A record that needs more runs than this is refused.
  bits.SetFill(bits.Cursor());
  bits.SetCursor(start);
  return r;
}

// Listed faces in list order, for picking a face by position.
std::vector<Face*> ListedFaces(const DuTriang& mesh) {
  // Returns a copy, so a caller can keep splitting while it walks the faces, although each refine
  // puts new ones at the front of the mesh's list.
  std::vector<Face*> faces;
  for (Face* f = mesh.FirstFace(); f; f = f->next) faces.push_back(f);
  return faces;
}

int32_t FacesAt(CornerRef r) {
  int32_t n = CornerRingLength(r, 1000);
  return n;
}

struct Mesh {
  DuTriang mesh{-1, -1, 1000};
  DuHistory* history = nullptr;
  int32_t nextVertex = 0;

  explicit Mesh(const test::IndexedMesh& indexed, test::OpenEdges open = test::OpenEdges::Null) {
    mesh.EnsurePools();
    BuildMesh(mesh, indexed, open);
    nextVertex = indexed.vertexCount;
    // Created after the mesh is built, so that the whole mesh is record 0, with 20 faces and 12
    // vertices for the icosahedron.
    history = new DuHistory(&mesh, true, true);
  }
  CornerRef Split(Face* fa, int32_t a, const std::vector<int>& runs, int32_t b = 1, int32_t c = 2) {
    // The vertex id is used up even if the record is refused later.
    return AddSplit(mesh, *history, fa, a, b, c, runs, nextVertex++);
  }
};

TEST(DuHistoryRecords, NewHistoryHoldsTheLeadingZeroAndReportsTheMesh) {
  Mesh m(test::Icosahedron());
  // The buffer begins with a single 0 bit, so record 0 sits at cursor 1 and later cursor values
  // include that bit.
  EXPECT_EQ(m.history->FlipBits().Cursor(), 1);
  EXPECT_EQ(m.history->FlipBits().Fill(), 1);
  EXPECT_EQ(m.history->FlipBits().PeekBits(0, 1), 0u);
  EXPECT_EQ(m.mesh.GetDuHistory(), m.history);
  int32_t lo, cur, hi;
  m.history->GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(cur, 20);
  EXPECT_EQ(hi, 20);
  m.history->GetRecordRange(lo, cur, hi);
  EXPECT_EQ(lo, 0);
  EXPECT_EQ(cur, 0);
  EXPECT_EQ(hi, 0);
  // Targets are clamped to the records present, and there are none yet.
  EXPECT_EQ(m.history->SetRecord(5), 0);
}

TEST(DuHistoryRecords, RecordWithoutFlipsGivesTheNewVertexExactlyThreeFaces) {
  Mesh m(test::Icosahedron());
  Face* fa = ListedFaces(m.mesh)[3];
  Vertex* x = fa->vtx[0];
  const CornerRef r = m.Split(fa, 0, {0, 0, 0});
  m.history->RefineChecked(1);
  EXPECT_EQ(m.history->CurRecord(), 1);
  // The leading bit plus three empty runs of one bit each: 1 + 3 = 4.
  EXPECT_EQ(m.history->FlipBits().Cursor(), 4);
  EXPECT_EQ(m.mesh.FaceCount(), 22);
  EXPECT_EQ(m.mesh.VertexCount(), 13);
  // FC goes to the front of the list with FB behind it, so positions in ListedFaces shift by 2
  // with each record.
  EXPECT_EQ(m.mesh.FirstFace(), CornerFace(r));
  EXPECT_EQ(m.mesh.FirstVertex(), CornerVertex(r));
  EXPECT_EQ(FacesAt(r), 3);
  EXPECT_EQ(fa->vtx[0], CornerVertex(r));  // h now uses v in place of X
  EXPECT_EQ(CornerFace(r)->vtx[0], x);
  EXPECT_RINGS_HOLD(m.mesh);
}

TEST(DuHistoryRecords, EachFlipAddsOneFaceAroundTheNewVertex) {
  // One flip at the first position and one at the second: five positions in all.
  Mesh m(test::SubdividedSphere(1));
  const CornerRef r = m.Split(ListedFaces(m.mesh)[10], 1, {1, 1, 0, 0, 0});
  m.history->RefineChecked(1);
  EXPECT_EQ(FacesAt(r), 5);
  // Two flips give two 1 bits and 3 + 2 = 5 runs give five 0 bits, 7 after the leading bit.
  EXPECT_EQ(m.history->FlipBits().Cursor(), 1 + 7);
  EXPECT_RINGS_HOLD(m.mesh);
}

TEST(DuHistoryLevels, RefineThenCoarsenRestoresTheMeshAndTheCursor) {
  Mesh m(test::SubdividedSphere(1));
  const std::string base = Dump(m.mesh);
  // The records have 0, 1, 2 and 3 flips and so 3, 4, 5 and 6 runs. Their 3, 5, 7 and 9 bits put
  // the cursor at 4, 9, 16 and 25.
  const std::vector<std::vector<int>> runs = {{0, 0, 0}, {1, 0, 0, 0}, {0, 2, 0, 0, 0}, {1, 1, 1, 0, 0, 0}};
  std::vector<std::string> levels{base};
  std::vector<int64_t> cursors{1};
  for (size_t i = 0; i < runs.size(); ++i) {
    m.Split(ListedFaces(m.mesh)[5 + 7 * i], int32_t(i % 3), runs[i]);
    m.history->RefineChecked(1);
    ASSERT_EQ(m.history->CurRecord(), int32_t(i + 1));
    ASSERT_RINGS_HOLD(m.mesh);
    levels.push_back(Dump(m.mesh));
    cursors.push_back(m.history->FlipBits().Cursor());
  }
  for (int round = 0; round < 2; ++round) {
    // The targets mix single steps with jumps over several records in both directions. The second
    // round starts after everything has been undone once.
    for (int32_t target : {0, 4, 2, 3, 1, 4, 0}) {
      EXPECT_EQ(m.history->SetRecord(target), target);
      EXPECT_TRUE(SameDump(levels[target], Dump(m.mesh))) << "record " << target;
      EXPECT_EQ(m.history->FlipBits().Cursor(), cursors[target]);
      EXPECT_RINGS_HOLD(m.mesh);
    }
  }
}

TEST(DuHistoryLevels, SplitsNextToOpenEdgesKeepThemOpenAtEveryLevel) {
  Mesh m(test::Grid(3, 2));
  std::vector<std::string> levels{Dump(m.mesh)};
  int splits = 0;
  // The faces are collected before the first split, so only faces of the original grid are
  // visited.
  for (Face* f : ListedFaces(m.mesh)) {
    for (int32_t a = 0; a < 3; ++a) {
      // These two links are the ones that pass to FC and FB. A corner is used only if at least one
      // of them is null, so the open edge has to move to a new face.
      if (f->nbr[PrevCorner(a)] && f->nbr[NextCorner(a)]) continue;
      m.Split(f, a, {0, 0, 0});
      m.history->RefineChecked(1);
      ASSERT_RINGS_HOLD(m.mesh);
      levels.push_back(Dump(m.mesh));
      ++splits;
      break;
    }
  }
  ASSERT_GT(splits, 4);
  for (int32_t target : {0, splits, 2, splits - 1, 0}) {
    EXPECT_EQ(m.history->SetRecord(target), target);
    EXPECT_TRUE(SameDump(levels[size_t(target)], Dump(m.mesh))) << "record " << target;
  }
}

TEST(DuHistoryLevels, FaceAndVertexTargetsMoveWholeRecords) {
  Mesh m(test::Icosahedron());
  for (int i = 0; i < 3; ++i) {
    m.Split(ListedFaces(m.mesh)[2 * i + 1], 0, {0, 0, 0});
    m.history->RefineChecked(1);
  }
  m.history->SetRecord(1);
  EXPECT_EQ(m.history->CurFaces(), 22);
  // The target counts from the current 22 faces and the step rounds toward zero: 21 - 22 = -1
  // gives no record, so the mesh stays at 22 and does not drop to 20.
  EXPECT_EQ(m.history->SetFaceCount(22 - 1), 22);  // (1) / 2 = 0 records
  EXPECT_EQ(m.history->SetFaceCount(22 + 3), 24);  // one record
  EXPECT_EQ(m.history->CurRecord(), 2);
  // Clamped to the last record: 20 + 3 x 2 = 26 faces.
  EXPECT_EQ(m.history->SetFaceCount(1000), 26);
  // Each record adds one vertex, so 13 is record 1.
  EXPECT_EQ(m.history->SetVertexCount(13), 13);
  EXPECT_EQ(m.history->SetVertexCount(-5), 12);
  int32_t lo, cur, hi;
  m.history->GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(cur, 20);
  EXPECT_EQ(hi, 26);
  m.history->GetVertexRange(lo, cur, hi);
  EXPECT_EQ(lo, 12);
  EXPECT_EQ(hi, 15);
  EXPECT_EQ(m.history->SetRecord(-1), 0);
  EXPECT_EQ(m.history->SetRecord(99), 3);
}

// Bad records: each must throw "illegal flip sequence" and leave everything as it was.
struct BadCase {
  const char* name;
  std::vector<int> runs;
  int32_t corner;  // corner of the existing face that is split
  // When set, the test looks for a face with an open edge itself and the corner given in the case
  // is not used.
  bool openMesh;
};

class DuHistoryBadRecord : public ::testing::TestWithParam<BadCase> {};

TEST_P(DuHistoryBadRecord, FailsAndLeavesTheMeshUnchanged) {
  const BadCase& bc = GetParam();
  Mesh m(bc.openMesh ? test::Grid(3, 3) : test::SubdividedSphere(1));
  // A good record first, so the failed one does not sit at record 0.
  m.Split(ListedFaces(m.mesh)[4], 1, {0, 0, 0});
  m.history->RefineChecked(1);
  Face* fa = ListedFaces(m.mesh)[9];
  int32_t corner = bc.corner;
  if (bc.openMesh) {
    // A face whose edge from corner a to the next is open: the first position's flip
    // would cross it.
    fa = nullptr;
    for (Face* f : ListedFaces(m.mesh)) {
      for (int32_t a = 0; a < 3 && !fa; ++a) {
        if (!f->nbr[PrevCorner(a)]) {
          fa = f;
          corner = a;
        }
      }
      if (fa) break;
    }
    ASSERT_NE(fa, nullptr);
  }
  // This dump includes the change marks, so a refused record may not even leave a mark behind. The
  // one without marks is for comparing levels, since the steps between them mark faces.
  const std::string before = DumpMesh(m.mesh);
  const std::string level = Dump(m.mesh);
  const int64_t cursor = m.history->FlipBits().Cursor();
  m.Split(fa, corner, bc.runs);
  try {
    m.history->RefineChecked(1);
    FAIL() << "accepted";
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.Where(), "fliploop");
    EXPECT_STREQ(e.What(), "illegal flip sequence");
  }
  EXPECT_TRUE(SameDump(before, DumpMesh(m.mesh)));
  EXPECT_EQ(m.history->FlipBits().Cursor(), cursor);
  EXPECT_EQ(m.history->CurRecord(), 1);
  // The refused record stays listed, and a further refine would meet it again until Trim removes
  // it.
  EXPECT_EQ(m.history->MaxRecord(), 2);
  EXPECT_RINGS_HOLD(m.mesh);
  // The reader trims the failed record away; what was applied keeps working.
  m.history->Trim();
  EXPECT_EQ(m.history->MaxRecord(), 1);
  // Trim cuts records and bits at the same place, so the next record's bits follow directly on the
  // last applied one.
  EXPECT_EQ(m.history->FlipBits().Fill(), cursor);
  EXPECT_EQ(m.history->SetRecord(0), 0);
  EXPECT_EQ(m.history->SetRecord(1), 1);
  EXPECT_TRUE(SameDump(level, Dump(m.mesh)));
  EXPECT_RINGS_HOLD(m.mesh);
}

// A record begins with 3 positions; each run uses up one and each flip adds one. {0, 0, 1, 0}
// flips when a single position is left. {2, 0, 0, 0, 1, 0} goes from 3 to 3 - 1 + 2 = 4, then 3,
// 2, 1, and flips at that last one. {0, 0} leaves a position without a run.
INSTANTIATE_TEST_SUITE_P(
    Cases, DuHistoryBadRecord,
    ::testing::Values(BadCase{"FlipAtTheLastPosition", {0, 0, 1, 0}, 0, false},
                      BadCase{"FlipsThenFlipAtTheLastPosition", {2, 0, 0, 0, 1, 0}, 2, false},
                      BadCase{"RunsEndBeforeTheRecord", {0, 0}, 0, false},
                      BadCase{"FlipAcrossAnOpenEdge", {1, 0, 0, 0}, 0, true}),
    [](const ::testing::TestParamInfo<BadCase>& info) { return std::string(info.param.name); });

TEST(DuHistoryChecks, RecordsThatDoNotDescribeASplitAreRefusedBeforeAnythingChanges) {
  // The record word and the new faces' links come from the block: a corner of 3, a
  // missing link or faces that disagree must not be followed.
  struct Damage {
    const char* name;
    // Gets the history's own record word by reference, so it can change the word itself or follow
    // it into the new faces.
    void (*apply)(CornerRef& r);
  };
  const Damage damages[] = {
      {"corner 3", [](CornerRef& r) { r = (r & ~uintptr_t(3)) | 3; }},
      {"null second face", [](CornerRef& r) { CornerFace(r)->nbr[PrevCorner(CornerIndex(r))] = 0; }},
      {"null existing face", [](CornerRef& r) { CornerFace(r)->nbr[NextCorner(CornerIndex(r))] = 0; }},
      {"faces not chained", [](CornerRef& r) { CornerFace(r)->next = nullptr; }},
      {"vertex disagrees", [](CornerRef& r) { CornerFace(r)->vtx[NextCorner(CornerIndex(r))] = CornerFace(r)->vtx[CornerIndex(r)]; }},
      {"null record", [](CornerRef& r) { r = 0; }},
  };
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Each damage gets a new mesh, because a refused record would stay in the history and be met
    // again by the next case.
    Mesh m(test::Icosahedron());
    const std::string before = DumpMesh(m.mesh);
    m.Split(ListedFaces(m.mesh)[6], 2, {0, 0, 0});
    damage.apply(m.history->Records()[0]);
    EXPECT_THROW(m.history->RefineChecked(1), ErrorX);
    EXPECT_TRUE(SameDump(before, DumpMesh(m.mesh)));
    EXPECT_EQ(m.history->CurRecord(), 0);
    EXPECT_EQ(m.history->FlipBits().Cursor(), 1);
  }
}

TEST(DuHistoryChecks, BitsThatEndInsideTheRecordAreRefused) {
  Mesh m(test::Icosahedron());
  m.Split(ListedFaces(m.mesh)[6], 2, {1, 0});  // two runs written, a record needs four
  const std::string before = DumpMesh(m.mesh);
  EXPECT_THROW(m.history->RefineChecked(1), ErrorX);
  EXPECT_TRUE(SameDump(before, DumpMesh(m.mesh)));
}

// Random runs on a sphere: every record is either applied with the rings intact or
// refused with the mesh unchanged, and the accepted ones replay exactly.
TEST(DuHistoryChecks, RandomFlipSequencesAreAppliedSoundlyOrRefusedCleanly) {
  std::mt19937 random(20261227);
  Mesh m(test::SubdividedSphere(2));
  std::vector<std::string> levels{Dump(m.mesh)};
  int refused = 0;
  int flipped = 0;
  // Ends at 60 applied records or after 300 attempts, whichever comes first, since refused
  // attempts do not advance the record.
  for (int attempt = 0; attempt < 300 && m.history->CurRecord() < 60; ++attempt) {
    std::vector<Face*> faces = ListedFaces(m.mesh);
    Face* fa = faces[random() % faces.size()];
    std::vector<int> runs;
    // Pending counts the positions left, as the refine does. A flip drawn when it is 1 makes a
    // record that must be refused, and so does a sequence cut off at 40 runs.
    for (int pending = 3; pending > 0 && runs.size() < 40; --pending) {
      // One or two flips come up with a chance of 1/9 each, on average 1/3 flip for each position
      // used, so the sequences tend to end soon.
      int n = int(random() % 3) == 0 ? int(random() % 3) : 0;
      runs.push_back(n);
      pending += n;
    }
    const std::string before = DumpMesh(m.mesh);
    const int64_t cursor = m.history->FlipBits().Cursor();
    m.Split(fa, int32_t(random() % 3), runs, int32_t(random() % 3), int32_t(random() % 3));
    try {
      m.history->RefineChecked(1);
    } catch (const ErrorX& e) {
      ASSERT_STREQ(e.What(), "illegal flip sequence");
      ASSERT_TRUE(SameDump(before, DumpMesh(m.mesh)));
      ASSERT_EQ(m.history->FlipBits().Cursor(), cursor);
      // Without this the next refine would read the refused record again instead of the new one.
      m.history->Trim();
      ++refused;
      // No level is stored for a refused record, so levels[i] remains the mesh at record i.
      continue;
    }
    ASSERT_RINGS_HOLD(m.mesh);
    levels.push_back(Dump(m.mesh));
    for (int n : runs) flipped += n;
  }
  const int32_t records = m.history->MaxRecord();
  // These counts make sure that the run really applied, refused and flipped enough to mean
  // something.
  ASSERT_GT(records, 20);
  EXPECT_GT(refused, 0);
  EXPECT_GT(flipped, 20);
  for (int i = 0; i < 20; ++i) {
    const int32_t target = int32_t(random() % (records + 1));
    ASSERT_EQ(m.history->SetRecord(target), target);
    ASSERT_TRUE(SameDump(levels[target], Dump(m.mesh))) << "record " << target;
  }
}

TEST(DuHistoryChecks, FlipAllowedRefusesOpenDegenerateAndDoublingFlips) {
  struct Case {
    const char* name;
    test::IndexedMesh mesh;
    bool allowed;
  };
  test::IndexedMesh pillow;
  pillow.vertexCount = 3;
  // Two triangles glued along all three edges. Across any edge both have the same third vertex, so
  // a flip would join that vertex to itself.
  pillow.triangles = {{0, 1, 2}, {0, 2, 1}};
  const Case cases[] = {
      {"icosahedron edge", test::Icosahedron(), true},
      {"same vertex on both sides", pillow, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DuTriang mesh(0, 0, 100);
    test::BuiltMesh built = BuildMesh(mesh, c.mesh);
    EXPECT_EQ(FlipAllowed(MakeCorner(built.faces[0], 0)), c.allowed);
  }
  // Links that make the two faces neighbours across a second edge: the flip would put
  // the face next to itself.
  for (int side = 0; side < 2; ++side) {
    SCOPED_TRACE(side);
    DuTriang mesh(0, 0, 100);
    test::BuiltMesh built = BuildMesh(mesh, test::Icosahedron());
    Face* f = built.faces[0];
    const CornerRef across = f->nbr[0];
    Face* g = CornerFace(across);
    // The extra link sits on the far face for side 0 and on the near face for side 1, so the links
    // of both faces have to be looked at.
    if (side == 0) {
      g->nbr[NextCorner(CornerIndex(across))] = MakeCorner(f, 2);
    } else {
      f->nbr[NextCorner(0)] = MakeCorner(g, 0);
    }
    EXPECT_FALSE(FlipAllowed(MakeCorner(f, 0)));
  }
  DuTriang grid(0, 0, 100);
  test::BuiltMesh built = BuildMesh(grid, test::Grid(1, 1));
  int open = 0;
  for (int k = 0; k < 3; ++k) {
    if (!built.faces[0]->nbr[k]) {
      EXPECT_FALSE(FlipAllowed(MakeCorner(built.faces[0], k)));
      ++open;
    }
  }
  EXPECT_GT(open, 0);
  // A null corner is refused too, so callers may pass on an open link unchecked.
  EXPECT_FALSE(FlipAllowed(0));
}

TEST(DuHistoryListeners, StepsNotifyWithTheirRecordAndFillTheRing) {
  Mesh m(test::SubdividedSphere(1));
  struct Seen {
    std::vector<CornerRef> refined, coarsened;
  } seen;
  m.history->RefineListeners().Add(
      [](void* sender, void* context, const Callback*) {
        // LastRecord() is read inside the callback. On a coarsening step it still names the record
        // being undone, as the checks below require.
        static_cast<Seen*>(context)->refined.push_back(static_cast<DuHistory*>(sender)->LastRecord());
        return true;
      },
      &seen);
  m.history->CoarsenListeners().Add(
      [](void* sender, void* context, const Callback*) {
        static_cast<Seen*>(context)->coarsened.push_back(static_cast<DuHistory*>(sender)->LastRecord());
        return true;
      },
      &seen);
  // Switches on filling the ring of corners around the new vertex, which the checks below read.
  m.history->SetCollect(1);
  const CornerRef r = m.Split(ListedFaces(m.mesh)[8], 0, {1, 0, 0, 0});
  m.history->RefineChecked(1);
  ASSERT_EQ(seen.refined.size(), 1u);
  EXPECT_EQ(seen.refined[0], r);
  // One flip adds one face to the three of a plain split.
  EXPECT_EQ(m.history->Ring().Count(), 4);
  EXPECT_EQ(m.history->Ring()[0], r);
  m.history->SetRecord(0);
  ASSERT_EQ(seen.coarsened.size(), 1u);
  EXPECT_EQ(seen.coarsened[0], r);
  m.history->SetRecord(1);
  ASSERT_EQ(seen.refined.size(), 2u);
  // Still 4 and not 8: the ring is filled afresh at each refine, not appended to.
  ASSERT_EQ(m.history->Ring().Count(), 4);
  for (CornerRef x : m.history->Ring()) EXPECT_EQ(CornerVertex(x), CornerVertex(r));
}

TEST(DuHistoryCornerTable, EveryStepKeepsTheTableOnItsVertices) {
  Mesh m(test::SubdividedSphere(1));
  Array<CornerRef>& table = m.history->CornerTableEntries();
  // The table is indexed by vertex id, so it needs room for the four vertices added below.
  table.SetSize(m.nextVertex + 8);
  for (int32_t i = 0; i < table.Count(); ++i) table[i] = 0;
  for (Face* f = m.mesh.FirstFace(); f; f = f->next) {
    // Any corner at the vertex will do as its entry, so the last face visited may overwrite the
    // earlier ones.
    for (int k = 0; k < 3; ++k) table[f->vtx[k]->id] = MakeCorner(f, k);
  }
  for (int i = 0; i < 4; ++i) {
    m.Split(ListedFaces(m.mesh)[3 * i + 2], i % 3, i % 2 ? std::vector<int>{1, 0, 0, 0} : std::vector<int>{0, 0, 0});
    m.history->RefineChecked(1);
    ASSERT_EQ(test::CheckCornerTable(m.mesh, table.Data(), table.Count()), "");
  }
  for (int32_t target : {2, 0, 4, 1}) {
    // Vertex ids follow the record order, so limiting the count keeps to those on the mesh: 46 - 4
    // + 2 = 44 entries at record 2.
    m.history->SetRecord(target);
    // Vertices off the mesh may keep stale entries; the listed ones must be right.
    EXPECT_EQ(test::CheckCornerTable(m.mesh, table.Data(), m.nextVertex - 4 + target), "");
  }
}

TEST(DuHistoryOperations, TrimAndSetCurrentAsMinimumKeepTheRestWorking) {
  Mesh m(test::SubdividedSphere(1));
  std::vector<std::string> levels{Dump(m.mesh)};
  for (int i = 0; i < 5; ++i) {
    m.Split(ListedFaces(m.mesh)[4 * i + 1], i % 3, i % 2 ? std::vector<int>{0, 1, 0, 0} : std::vector<int>{0, 0, 0});
    m.history->RefineChecked(1);
    levels.push_back(Dump(m.mesh));
  }
  Array<Face*> faces;
  m.history->CollectFaces(faces);
  // Two faces and one vertex for each of the five records.
  EXPECT_EQ(faces.Count(), 10);
  Array<Vertex*> vertices;
  m.history->CollectVertices(vertices);
  EXPECT_EQ(vertices.Count(), 5);

  m.history->SetRecord(4);
  // Drops record 5, which is not applied at this point, along with its bits.
  m.history->Trim();
  EXPECT_EQ(m.history->MaxRecord(), 4);
  EXPECT_EQ(m.history->FlipBits().Fill(), m.history->FlipBits().Cursor());

  m.history->SetRecord(2);
  // Records 1 and 2 become part of the base mesh and the rest are renumbered, so old record 4 is
  // now record 2. The remaining bits again start behind a single 0 bit.
  m.history->SetCurrentAsMinimum();
  EXPECT_EQ(m.history->CurRecord(), 0);
  EXPECT_EQ(m.history->MinRecord(), 0);
  EXPECT_EQ(m.history->MaxRecord(), 2);
  EXPECT_EQ(m.history->FlipBits().Cursor(), 1);
  EXPECT_EQ(m.history->FlipBits().PeekBits(0, 1), 0u);
  EXPECT_EQ(m.history->SetRecord(2), 2);
  // The dumps keep their old numbers: new record 2 is levels[4] and new record 0 is levels[2].
  EXPECT_TRUE(SameDump(levels[4], Dump(m.mesh)));
  EXPECT_EQ(m.history->SetRecord(0), 0);
  EXPECT_TRUE(SameDump(levels[2], Dump(m.mesh)));
}

TEST(DuHistoryOperations, QualityCurveIsCopiedOrTakenOver) {
  Mesh m(test::Icosahedron());
  HistQualCurve* curve = new HistQualCurve();
  curve->quality.PushBack(1.5f);
  curve->records.PushBack(7);
  // With false the history takes over the object itself, so it has to come from new; with true it
  // makes a copy.
  m.history->SetQualCurve(curve, false);
  EXPECT_EQ(m.history->QualCurve(), curve);
  // Passing the curve already held must not delete it first, or the history would keep a dead
  // pointer.
  m.history->SetQualCurve(curve, false);  // the same curve again is kept
  EXPECT_EQ(m.history->QualCurve()->records[0], 7);
  // The copy has to be made before the old curve is given up. From here on the test reads through
  // QualCurve(), as the object behind curve has been replaced.
  m.history->SetQualCurve(m.history->QualCurve(), true);  // a copy of itself
  ASSERT_NE(m.history->QualCurve(), nullptr);
  EXPECT_EQ(m.history->QualCurve()->quality[0], 1.5f);
  m.history->SetQualCurve(nullptr, false);
  EXPECT_EQ(m.history->QualCurve(), nullptr);
}

TEST(DuHistoryCopy, RecordFacesMissingFromTheMapLeaveNoHistory) {
  auto build = [](DuTrans& object, std::vector<std::string>* levels) {
    DuTriang* mesh = new DuTriang(-1, -1, 1000);
    mesh->EnsurePools();
    object.SetTriang(mesh);
    BuildMesh(*mesh, test::SubdividedSphere(1));
    DuHistory* history = mesh->CreateDuHistory();
    if (levels) levels->push_back(Dump(*mesh));
    // The sphere has 42 vertices, so ids 42 to 45 go to the new ones.
    int32_t next = 42;
    for (int i = 0; i < 4; ++i) {
      AddSplit(*mesh, *history, ListedFaces(*mesh)[3 * i + 5], i % 3, 1, 2,
               i % 2 ? std::vector<int>{1, 0, 0, 0} : std::vector<int>{0, 0, 0}, next++);
      history->RefineChecked(1);
      if (levels) levels->push_back(Dump(*mesh));
    }
  };
  auto mapOf = [](DuTrans& object) {
    // The map is indexed by face id. The sphere's 80 faces and 2 from each of four records make
    // 88, well within 200 slots.
    std::vector<Face*> map(200, nullptr);
    for (Face* f = object.Triang()->FirstFace(); f; f = f->next) map[size_t(f->id)] = f;
    return map;
  };
  DuTrans source;
  std::vector<std::string> levels;
  build(source, &levels);
  HistoryCopyContext context;
  context.source = &source;

  // Off-list record faces are missing from a map of the listed faces: refused.
  DuTrans partial;
  build(partial, nullptr);
  // Takes the four faces of records 3 and 4 off the list, so the map made next has null in their
  // places.
  partial.SetRecord(2);
  std::vector<Face*> partialMap = mapOf(partial);
  // The destination's own history goes first, so that one found after the copy could only have
  // come from the copier.
  partial.Triang()->ReleaseHistory();
  context.destination = &partial;
  context.faceMap = partialMap.data();
  context.faceMapCount = int32_t(partialMap.size());
  VirtHistoryCopier* copier = source.Triang()->History()->NewCopier();
  copier->Copy(context);
  EXPECT_EQ(partial.History(), nullptr);

  // The copier from NewCopier belongs to the caller.
  delete copier;
}

TEST(DuHistoryCopy, CopyAtTheSameLevelReplaysEveryLevel) {
  auto build = [](DuTrans& object, std::vector<std::string>* levels) {
    DuTriang* mesh = new DuTriang(-1, -1, 1000);
    mesh->EnsurePools();
    object.SetTriang(mesh);
    BuildMesh(*mesh, test::SubdividedSphere(1));
    DuHistory* history = mesh->CreateDuHistory();
    if (levels) levels->push_back(Dump(*mesh));
    int32_t next = 42;
    for (int i = 0; i < 4; ++i) {
      AddSplit(*mesh, *history, ListedFaces(*mesh)[3 * i + 5], i % 3, 1, 2,
               i % 2 ? std::vector<int>{1, 0, 0, 0} : std::vector<int>{0, 0, 0}, next++);
      history->RefineChecked(1);
      if (levels) levels->push_back(Dump(*mesh));
    }
  };
  DuTrans source, destination;
  std::vector<std::string> levels;
  build(source, &levels);
  build(destination, nullptr);
  HistQualCurve curve;
  curve.records.PushBack(3);
  // The curve is a local variable, so it must be copied and not taken over.
  source.Triang()->GetDuHistory()->SetQualCurve(&curve, true);
  std::vector<Face*> map(200, nullptr);
  // All four records are applied, so every record face is listed and the map has no gap that would
  // make the copy fail.
  for (Face* f = destination.Triang()->FirstFace(); f; f = f->next) map[size_t(f->id)] = f;
  destination.Triang()->ReleaseHistory();
  HistoryCopyContext context;
  context.source = &source;
  context.destination = &destination;
  context.faceMap = map.data();
  context.faceMapCount = int32_t(map.size());
  DuHistoryCopier copier;
  copier.Copy(context);
  DuHistory* copy = destination.Triang()->GetDuHistory();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->CurRecord(), 4);
  // The copy starts at the source's level, so its bit cursor must match for the next coarsening
  // step to read the right bits.
  EXPECT_EQ(copy->FlipBits().Cursor(), source.Triang()->GetDuHistory()->FlipBits().Cursor());
  ASSERT_NE(copy->QualCurve(), nullptr);
  EXPECT_EQ(copy->QualCurve()->records[0], 3);
  // The curve is duplicated, so each history has its own.
  EXPECT_NE(copy->QualCurve(), source.Triang()->GetDuHistory()->QualCurve());
  for (int32_t target : {1, 3, 0, 4, 2}) {
    EXPECT_EQ(destination.SetRecord(target), target);
    EXPECT_TRUE(SameDump(levels[size_t(target)], Dump(*destination.Triang()))) << "record " << target;
  }
}

}  // namespace
}  // namespace kor
