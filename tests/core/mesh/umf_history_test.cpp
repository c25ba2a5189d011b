// UMF history: records decoded from scripts, applied, undone and re-applied; roll-back
// of records that fail part way; trimming and stripping.
#include "core/mesh/umf_history.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::DumpMesh;
using test::RingCheckOptions;
using test::SameDump;
using test::UMFScript;
using test::UMFSlot;

bool IsRecordError(const ErrorX& e) {
  if (e.Where() && std::strcmp(e.Where(), "UMF Reader") == 0 && std::strcmp(e.What(), "File is corrupt") == 0)
    return true;
  return !e.Where() && std::strcmp(e.What(), "Invalid UMF Record (degenerate face)") == 0;
}

std::string ErrorText(const ErrorX& e) {
  return std::string(e.Where() ? e.Where() : "(null)") + ": " + e.What();
}

// Every stored corner of the builder names a lead corner of its vertex on a listed
// face: the decoder's view of the fans is the mesh's.
std::string CheckBuilderCorners(UMFMeshBuilder& b) {
  std::vector<DuTriang::CornerRef> corners;
  for (int32_t i = 0; i < b.VertexCount(); ++i) corners.push_back(b.StoredCorner(i));
  return test::CheckCornerTable(*b.Mesh(), corners.data(), int32_t(corners.size()), test::CornerKind::Lead);
}

// A closed tetrahedron, faces counter-clockwise from outside. Around vertex 0 the
// lead corners run (f2,2) -> (f0,2) -> (f1,2), starting at the canonical one on f2.
test::IndexedMesh Tetrahedron() {
  test::IndexedMesh m;
  m.vertexCount = 4;
  m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return m;
}

UMFScript Values(std::initializer_list<test::UMFScriptValue> v) { return UMFScript(v); }

// A mesh under test: builder, history and the dump options that ignore the decoder's
// dirty mark (a cache of which stored corners may be stale, no part of a level).
struct Fixture {
  UMFMeshBuilder builder;
  UMFHistory* history = nullptr;
  test::DumpOptions dump;
  int32_t txtOffset = 0;
  int32_t normOffset = 0;

  explicit Fixture(const test::IndexedMesh& m, bool cornerData = false) {
    if (!cornerData) {
      test::ReadUMFBaseMesh(builder, m);
    } else {
      builder.Init();
      txtOffset = builder.Mesh()->ReserveFaceData(12);
      normOffset = builder.Mesh()->ReserveFaceData(12);
      builder.Mesh()->EnsurePools();
      builder.CreateHistory();
      UMFBaseHeader h;
      h.baseVertices = m.vertexCount;
      h.baseFaces = int32_t(m.triangles.size());
      test::ScriptedUMFReader base(test::BaseMeshScript(m));
      builder.ReadBaseMesh(base, h);
      builder.History()->SetLimits(h);
    }
    history = builder.History();
    dump.vertexFlagMask = ~builder.DirtyMask();
  }
  DuTriang& Mesh() { return *builder.Mesh(); }
  std::string Dump() { return DumpMesh(*builder.Mesh(), dump); }
  // Faces by id, base mesh and records: the builder's table keeps the base mesh's only.
  DuTriang::Face* F(int32_t id) { return test::FacesById(*builder.Mesh()).at(size_t(id)); }
  DuTriang::CornerRef C(int32_t id, int32_t k) { return MakeCorner(F(id), k); }
  int32_t Vid(DuTriang::Face* f, int k) { return f->vtx[k]->id; }
  std::array<int32_t, 3> Tri(int32_t id) { return {Vid(F(id), 0), Vid(F(id), 1), Vid(F(id), 2)}; }
  // Decodes one record; returns "ok" or the error text.
  std::string Decode(test::ScriptedUMFReader& reader, UMFRecordWork& work) {
    try {
      history->DecodeRecord(reader, builder, work);
    } catch (const ErrorX& e) {
      return ErrorText(e);
    }
    return "ok";
  }
};

// Splitting vertex 0 of the tetrahedron so that the new vertex 4 takes face 0:
//   compact: P = 0 (ring (f2,2) (f0,2) (f1,2), m = 3); first position 0 steps: x1 =
//   (f2,2), A1 = (f2,1) holding (f0,2), mutual; second 0 steps from (f0,2): x2 = (f0,2),
//   A2 = (f0,1) holding (f1,2), mutual; Q1 = f2.vtx[2] = 2, Q2 = f0.vtx[2] = 1.
//   fa = f4 = (0, 4, 1) links (f0,1) (f1,2) (f5,1); fb = f5 = (0, 2, 4) links (f0,2)
//   (f4,2) (f2,1); back links f2.nbr[1] = (f5,2), f0.nbr[2] = (f5,0), f1.nbr[2] = (f4,1),
//   f0.nbr[1] = (f4,0); the fan walk from (f0,2) to (f4,0) gives f0 corner 0 to V:
//   f0 = (4, 2, 1). Every link ends mutual.
const UMFScript kCompactSplit = Values({{UMFSlot::CompactFlag, -1, 1},
                                        {UMFSlot::FlipCount, -1, 0},
                                        {UMFSlot::Index, 4, 0},
                                        {UMFSlot::RingStep, 3, 0},
                                        {UMFSlot::CompactRingStep, 2, 0}});

// The same split as a general record:
//   C = E = 0, fan cut, P = 0; palette from the ring faces' vertices 1 and 2: {1, 2, 3}.
//   a = 0: xa = (f2,2), A = (f2,1); b = 1: xb = (f0,2), B = (f0,1). A's slot takes
//   (f1,2), B's slot (f0,2): the walk from (f0,2) round to itself gives f0 to V.
//   F = 2, T = 1. Face 4 = (P, V, 1) (palette index 0): at 0 after (f2,2) (ring f2 f1,
//   step 0), at 4 after (f0,2) (ring of one, step 0), at 1 after (f1,0) (ring (f3,2)
//   (f1,0) (f0,1), step 1); slots (f0,1) (f1,2) (f2,1). Face 5 = (P, 2, V) (index 1): at
//   0 after (f2,2) (ring f4 f1 f2, step 2), at 2 after (f0,0) (ring (f3,0) (f0,0)
//   (f2,1), step 1), at 4 after (f4,0) (ring f4 f0, step 0); slots (f0,2) (f4,2) (f2,1).
//   The mesh equals the compact split's, link for link.
const UMFScript kGeneralSplit = Values({{UMFSlot::CompactFlag, -1, 0},
                                        {UMFSlot::FlipCount, -1, 0},
                                        {UMFSlot::ContextCount, -1, 0},
                                        {UMFSlot::ExtraVertexCount, -1, 0},
                                        {UMFSlot::FanCutFlag, -1, 1},
                                        {UMFSlot::Index, 4, 0},
                                        {UMFSlot::RingStep, 3, 0},
                                        {UMFSlot::SecondRingStep, 3, 1},
                                        {UMFSlot::NewFaceCount, -1, 2},
                                        {UMFSlot::SideCount, 3, 1},
                                        {UMFSlot::Index, 3, 0},
                                        {UMFSlot::RingStep, 2, 0},
                                        {UMFSlot::RingStep, 1, 0},
                                        {UMFSlot::RingStep, 3, 1},
                                        {UMFSlot::Index, 3, 1},
                                        {UMFSlot::RingStep, 3, 2},
                                        {UMFSlot::RingStep, 3, 1},
                                        {UMFSlot::RingStep, 2, 0}});

void ExpectSplitTetrahedron(Fixture& t) {
  using Tri = std::array<int32_t, 3>;
  EXPECT_EQ(t.Tri(0), (Tri{4, 2, 1}));
  EXPECT_EQ(t.Tri(1), (Tri{0, 1, 3}));
  EXPECT_EQ(t.Tri(2), (Tri{0, 3, 2}));
  EXPECT_EQ(t.Tri(3), (Tri{1, 2, 3}));
  EXPECT_EQ(t.Tri(4), (Tri{0, 4, 1}));
  EXPECT_EQ(t.Tri(5), (Tri{0, 2, 4}));
  EXPECT_EQ(t.F(4)->nbr[0], t.C(0, 1));
  EXPECT_EQ(t.F(4)->nbr[1], t.C(1, 2));
  EXPECT_EQ(t.F(4)->nbr[2], t.C(5, 1));
  EXPECT_EQ(t.F(5)->nbr[0], t.C(0, 2));
  EXPECT_EQ(t.F(5)->nbr[1], t.C(4, 2));
  EXPECT_EQ(t.F(5)->nbr[2], t.C(2, 1));
  EXPECT_RINGS_HOLD(t.Mesh());  // closed and mutual again
}

TEST(UMFRecordDecoding, CompactSplitTracedOnTetrahedron) {
  Fixture t(Tetrahedron());
  const std::string base = t.Dump();
  test::ScriptedUMFReader reader(kCompactSplit);
  UMFRecordWork work;
  ASSERT_EQ(t.Decode(reader, work), "ok");
  EXPECT_TRUE(reader.Mismatches().empty());
  EXPECT_EQ(reader.Remaining(), 0u);
  ExpectSplitTetrahedron(t);
  EXPECT_EQ(t.history->Words().Count(), 1);
  EXPECT_EQ(t.history->Words()[0], UMFHistory::Word(UMFHistory::kCompact));
  ASSERT_EQ(work.fanFaces.Count(), 1);
  EXPECT_EQ(work.fanFaces[0], t.F(0));
  ASSERT_EQ(work.newFaces.Count(), 2);
  EXPECT_EQ(work.newFaces[0], t.F(4));
  EXPECT_EQ(work.newFaces[1], t.F(5));
  EXPECT_EQ(work.v->id, 4);
  const std::string top = t.Dump();
  EXPECT_EQ(t.history->SetRecord(0), 0);
  EXPECT_TRUE(SameDump(base, t.Dump()));
  EXPECT_EQ(t.history->SetRecord(1), 1);
  EXPECT_TRUE(SameDump(top, t.Dump()));
}

TEST(UMFRecordDecoding, GeneralSplitTracedOnTetrahedronEqualsTheCompactOne) {
  Fixture compact(Tetrahedron());
  test::ScriptedUMFReader r1(kCompactSplit);
  UMFRecordWork work;
  ASSERT_EQ(compact.Decode(r1, work), "ok");

  Fixture t(Tetrahedron());
  const std::string base = t.Dump();
  test::ScriptedUMFReader reader(kGeneralSplit);
  std::vector<int32_t> palette;
  reader.onEndRecord = [&](UMFRecordWork& w) {
    for (DuTriang::Vertex* v : w.palette) palette.push_back(v->id);
  };
  ASSERT_EQ(t.Decode(reader, work), "ok");
  EXPECT_TRUE(reader.Mismatches().empty());
  ExpectSplitTetrahedron(t);
  EXPECT_TRUE(SameDump(compact.Dump(), t.Dump()));
  EXPECT_EQ(palette, (std::vector<int32_t>{1, 2, 3}));
  std::vector<int32_t> neighbours;
  for (DuTriang::Vertex* v : work.Neighbours()) neighbours.push_back(v->id);
  EXPECT_EQ(neighbours, (std::vector<int32_t>{0, 1, 2}));
  const std::vector<UMFHistory::Word> expected = {UMFHistory::kFanCut, t.C(2, 1), t.C(0, 1), 2,
                                           t.C(0, 1), t.C(1, 2), t.C(2, 1),
                                           t.C(0, 2), t.C(4, 2), t.C(2, 1)};
  EXPECT_EQ(std::vector<UMFHistory::Word>(t.history->Words().begin(), t.history->Words().end()), expected);
  const std::string top = t.Dump();
  EXPECT_EQ(t.history->SetRecord(0), 0);
  EXPECT_TRUE(SameDump(base, t.Dump()));
  EXPECT_EQ(t.history->SetRecord(1), 1);
  EXPECT_TRUE(SameDump(top, t.Dump()));
}

// Every value of both traced scripts replaced by out-of-range ones, and every
// truncation: the decoder refuses without crashing, and the mesh, the words and the
// counts are those of before the record.
TEST(UMFRecordDecoding, CorruptValuesAtEverySlotLeaveTheLastCompleteRecord) {
  for (const UMFScript* script : {&kCompactSplit, &kGeneralSplit}) {
    for (size_t i = 0; i <= script->size(); ++i) {
      for (int32_t bad : {-1, 0x7fffffff, -0x7fffffff - 1, 1000, 3, 4}) {
        UMFScript s(script->begin(), script->begin() + long(i));
        if (i < script->size()) {
          test::UMFScriptValue v = (*script)[i];
          if (v.value == bad) continue;
          v.value = bad;
          s.push_back(v);
          s.insert(s.end(), script->begin() + long(i) + 1, script->end());
        }
        SCOPED_TRACE("value " + std::to_string(i) + " = " + std::to_string(bad));
        Fixture t(Tetrahedron());
        const std::string base = t.Dump();
        test::ScriptedUMFReader reader(s, false);
        UMFRecordWork work;
        std::string result = t.Decode(reader, work);
        if (result == "ok") {
          // A changed count or flag may still make a sound record.
          EXPECT_RINGS_HOLD_WITH(t.Mesh(), RingCheckOptions::UMF());
          EXPECT_EQ(t.history->MaxRecord(), 1);
          t.history->SetRecord(0);
          EXPECT_TRUE(SameDump(base, t.Dump()));
          continue;
        }
        EXPECT_EQ(t.history->MaxRecord(), 0);
        EXPECT_EQ(t.history->CurRecord(), 0);
        EXPECT_EQ(t.history->Words().Count(), 0);
        EXPECT_TRUE(SameDump(base, t.Dump()));
        EXPECT_RINGS_HOLD(t.Mesh());
      }
    }
  }
}

struct FaultCase {
  const char* name;
  test::IndexedMesh mesh;
  UMFScript first;   // a record that must decode
  UMFScript faulty;  // the record that must be refused
  const char* error;
};

// Vertex 0's whole fan to the new vertex 4, no new faces.
const UMFScript kWholeFanOfVertex0 = Values({{UMFSlot::CompactFlag, -1, 0},
                                             {UMFSlot::FlipCount, -1, 0},
                                             {UMFSlot::ContextCount, -1, 0},
                                             {UMFSlot::ExtraVertexCount, -1, 0},
                                             {UMFSlot::FanCutFlag, -1, 1},
                                             {UMFSlot::Index, 4, 0},
                                             {UMFSlot::RingStep, 3, 1},
                                             {UMFSlot::SecondRingStep, 3, 0},
                                             {UMFSlot::NewFaceCount, -1, 0},
                                             {UMFSlot::SideCount, 1, 0}});

TEST(UMFRecordDecoding, OpenCasesAreCorruptAndTakenBack) {
  test::IndexedMesh single;
  single.vertexCount = 3;
  single.triangles = {{0, 1, 2}};
  // The last value of each faulty script is one the decoder must refuse to ask for.
  const FaultCase cases[] = {
      // A ring of one has no second position: the step bound would be 0.
      {"compact on a ring of one", single, {},
       Values({{UMFSlot::CompactFlag, -1, 1}, {UMFSlot::FlipCount, -1, 0}, {UMFSlot::Index, 3, 0},
               {UMFSlot::RingStep, 1, 0}, {UMFSlot::CompactRingStep, 0, 0}}),
       "UMF Reader: File is corrupt"},
      // The split vertex is the record's own extra vertex (index 4 of 4 + 1): no fan.
      {"fan cut on a new P", Tetrahedron(), {},
       Values({{UMFSlot::CompactFlag, -1, 0}, {UMFSlot::FlipCount, -1, 0}, {UMFSlot::ContextCount, -1, 0},
               {UMFSlot::ExtraVertexCount, -1, 1}, {UMFSlot::FanCutFlag, -1, 1}, {UMFSlot::Index, 5, 4},
               {UMFSlot::RingStep, 1, 0}}),
       "UMF Reader: File is corrupt"},
      // No cut and no faces: V has no corner, so its flips have no edge.
      {"flips on a V without corner", Tetrahedron(), {},
       Values({{UMFSlot::CompactFlag, -1, 0}, {UMFSlot::FlipCount, -1, 1}, {UMFSlot::ContextCount, -1, 0},
               {UMFSlot::ExtraVertexCount, -1, 0}, {UMFSlot::FanCutFlag, -1, 0}, {UMFSlot::Index, 4, 0},
               {UMFSlot::NewFaceCount, -1, 0}, {UMFSlot::SideCount, 1, 0}, {UMFSlot::FlipStep, 1, 0}}),
       "UMF Reader: File is corrupt"},
      // After the whole fan of 0 went to 4, vertex 0 has no ring and the palette is
      // empty: the index bound would be 0.
      {"empty palette", Tetrahedron(), kWholeFanOfVertex0,
       Values({{UMFSlot::CompactFlag, -1, 0}, {UMFSlot::FlipCount, -1, 0}, {UMFSlot::ContextCount, -1, 0},
               {UMFSlot::ExtraVertexCount, -1, 0}, {UMFSlot::FanCutFlag, -1, 0}, {UMFSlot::Index, 5, 0},
               {UMFSlot::NewFaceCount, -1, 1}, {UMFSlot::SideCount, 2, 0}, {UMFSlot::Index, 0, 0}}),
       "UMF Reader: File is corrupt"},
      // Context indices that run past the vertex count.
      {"context past the vertices", Tetrahedron(), {},
       Values({{UMFSlot::CompactFlag, -1, 0}, {UMFSlot::FlipCount, -1, 0}, {UMFSlot::ContextCount, -1, 1000000},
               {UMFSlot::ExtraVertexCount, -1, 0}, {UMFSlot::FanCutFlag, -1, 0}, {UMFSlot::Index, 4, 3},
               {UMFSlot::Index, 0, 0}}),
       "UMF Reader: File is corrupt"},
      // Counts far beyond what any mesh may hold are refused before anything is made.
      {"huge extra count", Tetrahedron(), {},
       Values({{UMFSlot::CompactFlag, -1, 0}, {UMFSlot::FlipCount, -1, 0}, {UMFSlot::ContextCount, -1, 0},
               {UMFSlot::ExtraVertexCount, -1, 0x7fffffff}, {UMFSlot::FanCutFlag, -1, 0}}),
       "UMF Reader: File is corrupt"},
      // The new face's third vertex is P (a palette index naming it is well in range:
      // the face's vertices 1 and 2 of a ring face holding P at corner 1).
      {"degenerate face", Tetrahedron(), {},
       Values({{UMFSlot::CompactFlag, -1, 0}, {UMFSlot::FlipCount, -1, 0}, {UMFSlot::ContextCount, -1, 0},
               {UMFSlot::ExtraVertexCount, -1, 0}, {UMFSlot::FanCutFlag, -1, 0}, {UMFSlot::Index, 4, 1},
               {UMFSlot::NewFaceCount, -1, 1}, {UMFSlot::SideCount, 2, 0}, {UMFSlot::Index, 3, 0}}),
       "(null): Invalid UMF Record (degenerate face)"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture t(c.mesh);
    UMFRecordWork work;
    if (!c.first.empty()) {
      test::ScriptedUMFReader first(c.first);
      ASSERT_EQ(t.Decode(first, work), "ok");
    }
    const std::string before = t.Dump();
    const int32_t records = t.history->MaxRecord();
    const int32_t words = t.history->Words().Count();
    test::ScriptedUMFReader reader(c.faulty);
    EXPECT_EQ(t.Decode(reader, work), c.error);
    EXPECT_GE(reader.SmallestBound(), 1) << "a slot was asked for a value below 0";
    EXPECT_TRUE(SameDump(before, t.Dump()));
    EXPECT_EQ(t.history->MaxRecord(), records);
    EXPECT_EQ(t.history->Words().Count(), words);
    EXPECT_RINGS_HOLD_WITH(t.Mesh(), RingCheckOptions::UMF());
  }
}

TEST(UMFHistory, WholeFanCutWithoutFacesIsUndoneToItsSplitVertex) {
  Fixture t(Tetrahedron());
  const std::string base = t.Dump();
  test::ScriptedUMFReader reader(kWholeFanOfVertex0);
  UMFRecordWork work;
  ASSERT_EQ(t.Decode(reader, work), "ok");
  EXPECT_EQ(work.a, 0u);
  EXPECT_EQ(work.fanFaces.Count(), 3);
  EXPECT_EQ(t.builder.VertexCorner(t.builder.VertexAt(0)), 0u);
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(t.Tri(f)[0], 4);
  const std::string top = t.Dump();
  t.history->SetRecord(0);
  EXPECT_TRUE(SameDump(base, t.Dump()));
  t.history->SetRecord(1);
  EXPECT_TRUE(SameDump(top, t.Dump()));
}

// The stored split vertex names a vertex of the mesh it belongs to: the copy's undo hands
// the fan back to the destination's vertex 0, never to the source's, which stays split.
TEST(UMFHistory, WholeFanCutCopyIsUndoneToTheDestinationsSplitVertex) {
  Fixture src(Tetrahedron());
  Fixture dst(Tetrahedron());
  const std::string base = dst.Dump();
  UMFRecordWork work;
  test::ScriptedUMFReader r1(kWholeFanOfVertex0);
  test::ScriptedUMFReader r2(kWholeFanOfVertex0);
  ASSERT_EQ(src.Decode(r1, work), "ok");
  ASSERT_EQ(dst.Decode(r2, work), "ok");
  const std::string top = src.Dump();
  std::vector<DuTriang::Face*> map = test::FacesById(dst.Mesh());
  HistoryCopyContext context;
  context.faceMap = map.data();
  context.faceMapCount = int32_t(map.size());
  ASSERT_TRUE(src.history->CopyTo(dst.Mesh(), context, false, false, nullptr, 0, nullptr, 0));
  auto* copy = static_cast<UMFHistory*>(dst.Mesh().History());
  DuTriang::Vertex* dst_p = dst.builder.VertexAt(0);
  ASSERT_NE(dst_p, src.builder.VertexAt(0));
  EXPECT_EQ(copy->SetRecord(0), 0);
  EXPECT_TRUE(SameDump(base, dst.Dump()));
  for (int32_t f = 0; f < 3; ++f) EXPECT_EQ(static_cast<DuTriang::Vertex*>(dst.F(f)->vtx[0]), dst_p) << f;
  EXPECT_TRUE(SameDump(top, src.Dump()));
  EXPECT_EQ(copy->SetRecord(1), 1);
  EXPECT_TRUE(SameDump(top, dst.Dump()));
}

TEST(UMFHistory, DecodingAfterTheLevelWasMovedDownContinuesAtTheTop) {
  Fixture t(Tetrahedron());
  UMFRecordWork work;
  test::ScriptedUMFReader r1(kCompactSplit);
  ASSERT_EQ(t.Decode(r1, work), "ok");
  const std::string top = t.Dump();
  t.history->SetRecord(0);
  // The second record splits vertex 4 again: it needs record 1 applied.
  test::ScriptedUMFReader r2(Values({{UMFSlot::CompactFlag, -1, 1},
                                     {UMFSlot::FlipCount, -1, 0},
                                     {UMFSlot::Index, 5, 4},
                                     {UMFSlot::RingStep, 3, 0},
                                     {UMFSlot::CompactRingStep, 2, 1}}));
  ASSERT_EQ(t.Decode(r2, work), "ok");
  EXPECT_EQ(t.history->CurRecord(), 2);
  EXPECT_EQ(t.Mesh().FaceCount(), 8);
  t.history->SetRecord(1);
  EXPECT_TRUE(SameDump(top, t.Dump()));
}

// Stand-ins for the crease sets: the history only keeps the pointers and the offsets.
CreaseTxtSet* const kTxtSet = reinterpret_cast<CreaseTxtSet*>(uintptr_t(0x1000));
CreaseNormSet* const kNormSet = reinterpret_cast<CreaseNormSet*>(uintptr_t(0x2000));

// The compact split with what plugs hand back: a counted texture payload for the moved
// corner (it now holds 50, the record keeps 5) and a swap list giving V's fan normal 30
// (the record keeps 20).
struct PayloadSplit : Fixture {
  PayloadSplit() : Fixture(Tetrahedron(), true) {
    history->SetCreaseTxtSet(kTxtSet, txtOffset);
    history->SetCreaseNormSet(kNormSet, normOffset);
    for (int32_t f = 0; f < 4; ++f) {
      for (int k = 0; k < 3; ++k) {
        DuTriang::CornerWord(F(f), txtOffset, k) = 5;
        DuTriang::CornerWord(F(f), normOffset, k) = 20;
      }
    }
  }
  std::string DecodeWithPlugs(bool consistent) {
    test::ScriptedUMFReader reader(kCompactSplit);
    reader.onEndRecord = [&](UMFRecordWork& w) {
      DuTriang::Face* moved = w.fanFaces[0];
      const int k = moved->vtx[0] == w.v ? 0 : moved->vtx[1] == w.v ? 1 : 2;
      DuTriang::CornerWord(moved, txtOffset, k) = 50;
      w.payloadPresent = true;
      w.payloadWords.PushBack(1);
      w.payloadWords.PushBack(5);
      DuTriang::CornerRef x = builder.VertexCorner(w.v);
      LeadCornerValue(x, normOffset) = 30;
      if (consistent) DuTriang::CornerWord(moved, normOffset, k) = 30;
      w.swapsPresent = true;
      w.swapWords.PushBack(2);
      w.swapWords.PushBack(20);
      w.swapWords.PushBack(x);
    };
    UMFRecordWork work;
    return Decode(reader, work);
  }
};

TEST(UMFHistory, PayloadAndSwapListAreExchangedBackAndForthByLevelMoves) {
  PayloadSplit t;
  const std::string base = t.Dump();
  ASSERT_EQ(t.DecodeWithPlugs(true), "ok");
  const uint32_t flags = uint32_t(t.history->Words()[0]);
  EXPECT_EQ(flags, UMFHistory::kCompact | UMFHistory::kCountedPayload | UMFHistory::kSwaps);
  EXPECT_EQ(t.history->Words().Count(), 1 + 2 + 3);
  const std::string top = t.Dump();
  const std::vector<UMFHistory::Word> words(t.history->Words().begin(), t.history->Words().end());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(t.history->SetRecord(0), 0);
    EXPECT_TRUE(SameDump(base, t.Dump()));
    ASSERT_EQ(t.history->SetRecord(1), 1);
    EXPECT_TRUE(SameDump(top, t.Dump()));
    EXPECT_EQ(words, std::vector<UMFHistory::Word>(t.history->Words().begin(), t.history->Words().end()));
  }
  // Dropping the payload keeps the swap list usable, and the texture set is forgotten.
  t.history->StripOptionalParts(false, true);
  EXPECT_EQ(t.history->GetCreaseTxtSet(), nullptr);
  EXPECT_EQ(t.history->Words().Count(), 1 + 3);
  EXPECT_EQ(uint32_t(t.history->Words()[0]), UMFHistory::kCompact | UMFHistory::kSwaps);
  ASSERT_EQ(t.history->SetRecord(0), 0);
  ASSERT_EQ(t.history->SetRecord(1), 1);
  EXPECT_RINGS_HOLD(t.Mesh());
  t.history->StripOptionalParts(true, false);
  EXPECT_EQ(t.history->Words().Count(), 1);
  EXPECT_FALSE(t.history->KeepsCreaseNormals());
}

TEST(UMFHistory, SwapListThatDoesNotFitTheMeshIsRefusedWhenDecoded) {
  PayloadSplit t;
  const std::string before = DumpMesh(t.Mesh(), [&] {
    test::DumpOptions o = t.dump;
    o.extraData = false;  // the stand-in plug changed corner words it owns
    return o;
  }());
  EXPECT_EQ(t.DecodeWithPlugs(false), "UMF Reader: File is corrupt");
  EXPECT_EQ(t.history->MaxRecord(), 0);
  EXPECT_EQ(t.Mesh().FaceCount(), 4);
  test::DumpOptions o = t.dump;
  o.extraData = false;
  EXPECT_TRUE(SameDump(before, DumpMesh(t.Mesh(), o)));
}

TEST(UMFHistory, LevelTargetsAreClampedAndTrimMakesTheCurrentLevelTheFinest) {
  Fixture t(test::SubdividedSphere(1));
  EXPECT_EQ(t.history->SetRecord(5), 0);  // empty history
  EXPECT_EQ(t.history->SetFaceCount(1000), 80);
  test::RecordingUMFReader reader(42);
  UMFRecordWork work;
  while (t.history->MaxRecord() < 6) {
    try {
      t.history->DecodeRecord(reader, t.builder, work);
    } catch (const ErrorX&) {
    }
  }
  const int32_t topFaces = t.Mesh().FaceCount();
  EXPECT_EQ(t.history->MaxFaces(), topFaces);
  EXPECT_EQ(t.history->SetRecord(-3), 0);
  EXPECT_EQ(t.Mesh().FaceCount(), 80);
  EXPECT_EQ(t.history->SetFaceCount(0), 80);  // never below the base
  EXPECT_EQ(t.history->SetRecord(1000), 6);
  EXPECT_EQ(t.history->SetFaceCount(topFaces + 50), topFaces);
  t.history->SetRecord(3);
  const std::string at3 = t.Dump();
  const int32_t kept = t.history->RecordStarts()[3];
  t.history->Trim();
  EXPECT_EQ(t.history->MaxRecord(), 3);
  EXPECT_EQ(t.history->MaxFaces(), t.Mesh().FaceCount());
  EXPECT_EQ(t.history->FreeFaceList(), nullptr);
  EXPECT_EQ(t.history->FreeVertexList(), nullptr);
  EXPECT_EQ(t.history->Words().Count(), kept);
  t.history->Trim();  // at the finest level: nothing to do
  EXPECT_EQ(t.history->SetRecord(1000), 3);
  EXPECT_TRUE(SameDump(at3, t.Dump()));
  t.history->SetRecord(0);
  t.history->SetRecord(3);
  EXPECT_TRUE(SameDump(at3, t.Dump()));
}

TEST(UMFHistory, CopyOntoAnEqualMeshReplaysTheSameLevels) {
  const test::IndexedMesh sphere = test::SubdividedSphere(1);
  Fixture src(sphere);
  test::RecordingUMFReader reader(7);
  UMFRecordWork work;
  while (src.history->MaxRecord() < 20) {
    try {
      src.history->DecodeRecord(reader, src.builder, work);
    } catch (const ErrorX&) {
    }
  }
  // The destination: the same records replayed, giving an equal mesh with its own
  // faces; then its history is replaced by the copy.
  Fixture dst(sphere);
  test::ScriptedUMFReader replay(reader.Recorded(), false);
  while (dst.history->MaxRecord() < 20) {
    try {
      dst.history->DecodeRecord(replay, dst.builder, work);
    } catch (const ErrorX&) {
    }
  }
  ASSERT_TRUE(SameDump(src.Dump(), dst.Dump()));
  std::vector<DuTriang::Face*> map = test::FacesById(*dst.builder.Mesh());
  HistoryCopyContext context;
  context.faceMap = map.data();
  context.faceMapCount = int32_t(map.size());
  ASSERT_TRUE(src.history->CopyTo(dst.Mesh(), context, false, false, nullptr, 0, nullptr, 0));
  auto* copy = static_cast<UMFHistory*>(dst.Mesh().History());
  ASSERT_NE(copy, dst.history);
  for (int32_t r : {0, 7, 20, 3, 20}) {
    src.history->SetRecord(r);
    copy->SetRecord(r);
    EXPECT_TRUE(SameDump(src.Dump(), dst.Dump())) << "record " << r;
  }
}

// Valid scripts with random values overwritten (anything from far below 0 to far
// above the bounds), replayed record by record: no crash and no hang; each record
// decodes or is refused and taken back, the rings hold throughout, and the levels
// still move between the base and the top exactly.
TEST(UMFRecordDecoding, CorruptedRandomScriptsNeverLeaveAnUndrawableMesh) {
  const test::IndexedMesh sphere = test::SubdividedSphere(2);
  test::UMFScript script;
  {
    Fixture t(sphere);
    test::RecordingUMFReader reader(5);
    UMFRecordWork work;
    for (int i = 0; i < 150; ++i) {
      try {
        t.history->DecodeRecord(reader, t.builder, work);
      } catch (const ErrorX&) {
      }
    }
    script = reader.Recorded();
  }
  std::mt19937 random(11);
  const int32_t wild[] = {-1, -2, 0x7fffffff, -0x7fffffff - 1, 1 << 20, 0, 1, 2, 3, 7};
  for (int trial = 0; trial < 25; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    test::UMFScript bad = script;
    for (int k = 0; k < 1 + trial % 5; ++k) {
      test::UMFScriptValue& v = bad[random() % bad.size()];
      v.value = random() % 2 ? wild[random() % 10] : (v.bound > 0 ? v.bound + int32_t(random() % 3) : v.value + 5);
    }
    Fixture t(sphere);
    const std::string base = t.Dump();
    test::ScriptedUMFReader reader(bad, false);
    UMFRecordWork work;
    for (int record = 0; reader.Remaining() > 0; ++record) {
      try {
        t.history->DecodeRecord(reader, t.builder, work);
      } catch (const ErrorX& e) {
        if (std::strcmp(e.What(), "script exhausted") != 0) {
          ASSERT_TRUE(IsRecordError(e)) << ErrorText(e);
        }
      }
      if (record % 2 == 0) {
        ASSERT_RINGS_HOLD_WITH(t.Mesh(), RingCheckOptions::UMF());
      }
    }
    ASSERT_RINGS_HOLD_WITH(t.Mesh(), RingCheckOptions::UMF());
    const std::string top = t.Dump();
    t.history->SetRecord(0);
    EXPECT_TRUE(SameDump(base, t.Dump()));
    t.history->SetRecord(t.history->MaxRecord());
    EXPECT_TRUE(SameDump(top, t.Dump()));
  }
}

struct PropertyCase {
  const char* name;
  test::IndexedMesh mesh;
  int32_t records;
};

// Seeded random records on meshes of 100 to 10,000 faces: every record either fails
// with a record error and is taken back whole, or leaves sound rings; moving the level
// to 0 and back restores the mesh and the record words exactly.
TEST(UMFHistoryProperty, RandomRecordsKeepRingsAndLevelMovesRestoreMeshAndWords) {
  const PropertyCase cases[] = {
      {"sphere320", test::SubdividedSphere(2), 600},
      {"grid200", test::Grid(10, 10), 600},
      {"sphere1280", test::SubdividedSphere(3), 1500},
      {"grid5000", test::Grid(50, 50), 1000},
      {"sphere5120", test::SubdividedSphere(4), 1000},
  };
  const RingCheckOptions umf = RingCheckOptions::UMF();
  int32_t applied = 0, refused = 0;
  std::map<std::string, int> reasons;
  for (const PropertyCase& pc : cases) {
    for (uint64_t seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(std::string(pc.name) + " seed " + std::to_string(seed));
      UMFMeshBuilder builder;
      test::ReadUMFBaseMesh(builder, pc.mesh);
      DuTriang& mesh = *builder.Mesh();
      UMFHistory& history = *builder.History();
      ASSERT_RINGS_HOLD_WITH(mesh, umf);
      // The dirty mark is the decoder's cache of which stored corners may be stale; it is
      // no part of a level's state.
      test::DumpOptions dump;
      dump.vertexFlagMask = ~builder.DirtyMask();
      const std::string base = DumpMesh(mesh, dump);
      test::RecordingUMFReader reader(seed * 7919 + uint64_t(pc.records));
      if (seed % 2) reader.SetStreamFlags(UMFComprCommon::kExactRingNeighbours);
      UMFRecordWork work;
      const bool small = mesh.FaceCount() < 1000;
      for (int32_t r = 0; r < pc.records; ++r) {
        // A record taken back gives back the dirty marks too, which must agree with the
        // builder's ring entries: the full dump and the entries are compared as well.
        std::string before, beforeMarked;
        std::vector<DuTriang::CornerRef> cornersBefore;
        std::vector<int32_t> lengthsBefore;
        if ((small && r % 3 == 0) || r % 50 == 0) {
          before = DumpMesh(mesh, dump);
          beforeMarked = DumpMesh(mesh);
          for (int32_t i = 0; i < builder.VertexCount(); ++i) {
            cornersBefore.push_back(builder.StoredCorner(i));
            lengthsBefore.push_back(builder.RingLength(i));
          }
        }
        int32_t recordsBefore = history.MaxRecord();
        try {
          history.DecodeRecord(reader, builder, work);
          ++applied;
          ASSERT_EQ(history.MaxRecord(), recordsBefore + 1);
        } catch (const ErrorX& e) {
          ASSERT_TRUE(IsRecordError(e)) << ErrorText(e);
          ++refused;
          ++reasons[e.What()];
          ASSERT_EQ(history.MaxRecord(), recordsBefore);
          if (!before.empty()) {
            ASSERT_TRUE(SameDump(before, DumpMesh(mesh, dump))) << "failed record not taken back";
            ASSERT_TRUE(SameDump(beforeMarked, DumpMesh(mesh))) << "dirty marks not taken back";
            ASSERT_EQ(builder.VertexCount(), int32_t(cornersBefore.size()));
            for (int32_t i = 0; i < builder.VertexCount(); ++i) {
              ASSERT_EQ(builder.StoredCorner(i), cornersBefore[size_t(i)]) << "vertex " << i;
              ASSERT_EQ(builder.RingLength(i), lengthsBefore[size_t(i)]) << "vertex " << i;
            }
          }
        }
        if (small || r % 100 == 0) {
          SCOPED_TRACE("after record " + std::to_string(r));
          ASSERT_RINGS_HOLD_WITH(mesh, umf);
          ASSERT_EQ(CheckBuilderCorners(builder), "") << "after record " << r;
        }
      }
      const std::string top = DumpMesh(mesh, dump);
      const std::vector<UMFHistory::Word> words(history.Words().begin(), history.Words().end());
      ASSERT_EQ(history.SetRecord(0), 0);
      ASSERT_RINGS_HOLD_WITH(mesh, umf);
      EXPECT_TRUE(SameDump(base, DumpMesh(mesh, dump)));
      ASSERT_EQ(history.SetRecord(history.MaxRecord()), history.MaxRecord());
      EXPECT_TRUE(SameDump(top, DumpMesh(mesh, dump)));
      EXPECT_EQ(words, std::vector<UMFHistory::Word>(history.Words().begin(), history.Words().end()));
      // Random level moves, repeated: every level is reached with sound rings and the
      // top is restored each time.
      std::mt19937 levels{uint32_t(seed)};
      for (int i = 0; i < 20; ++i) {
        int32_t target = int32_t(levels() % uint32_t(history.MaxRecord() + 1));
        ASSERT_EQ(history.SetRecord(target), target);
        if (i % 5 == 0) {
          ASSERT_RINGS_HOLD_WITH(mesh, umf);
        }
      }
      history.SetRecord(history.MaxRecord());
      EXPECT_TRUE(SameDump(top, DumpMesh(mesh, dump)));
    }
  }
  // The generator must produce mostly usable records, or the test proves little.
  EXPECT_GT(applied, refused);
  std::printf("records applied %d, refused %d\n", applied, refused);
  for (const auto& [text, n] : reasons) std::printf("  %s: %d\n", text.c_str(), n);
}

}  // namespace
}  // namespace kor
