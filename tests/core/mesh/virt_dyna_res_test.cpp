/*
 * Checks a scope that raises a history to its highest record and puts it back, the collectors that
 * list faces and vertices not yet in the mesh, and the corner translation used when a history is
 * copied. The fake history adds two faces and one vertex per record, so expected counts follow
 * from the record number. It works on the mesh through a pointer, so each test declares the mesh
 * first.
 */
#include "core/mesh/virt_dyna_res.h"

#include <gtest/gtest.h>

#include "core/base/error.h"
#include "tests/support/fake_history.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using Face = DuTriang::Face;

TEST(FinestLevelScope, ShowsEveryRecordAndRestoresTheLevel) {
  DuTriang mesh(0, 0, 8);
  test::BuildMesh(mesh, test::Icosahedron());
  test::FakeHistory history(&mesh, 6);
  // Starting at 2 rather than 0 shows that the scope returns to the record it found, not to the
  // lowest one.
  history.SetRecord(2);
  {
    FinestLevelScope all(&history);
    EXPECT_EQ(history.CurRecord(), 6);
    EXPECT_EQ(mesh.FaceCount(), 20 + 12);
  }
  EXPECT_EQ(history.CurRecord(), 2);
  EXPECT_EQ(mesh.FaceCount(), 20 + 4);

  FinestLevelScope none(nullptr);  // nothing to move, nothing to crash on
}

// A history whose records stop fitting the mesh: the next level change throws.
class BrokenHistory : public test::FakeHistory {
 public:
  using FakeHistory::FakeHistory;
  int32_t SetRecord(int32_t target) override {
    if (broken) throw ErrorX("UMF Reader", "File is corrupt", false);
    return FakeHistory::SetRecord(target);
  }
  bool broken = false;
};

TEST(FinestLevelScope, ALevelChangeThatThrowsOnTheWayBackIsNotPassedOnFromTheDestructor) {
  DuTriang mesh(0, 0, 8);
  BrokenHistory history(&mesh, 3);
  {
    FinestLevelScope all(&history);
    EXPECT_EQ(history.CurRecord(), 3);
    // Set only after the scope has risen to 3, so it is the destructor's own move that throws. An
    // exception escaping a destructor would end the program; here it is swallowed and the history
    // stays at 3.
    history.broken = true;
  }
  EXPECT_EQ(history.CurRecord(), 3);
}

TEST(VirtHistoryBase, CollectFacesEmptiesReservesAndKeepsListOrder) {
  DuTriang mesh(0, 0, 8);
  test::FakeHistory history(&mesh, 4);
  // One of four records is applied, so three remain: 3 * 2 = 6 faces and 3 vertices to collect.
  history.SetRecord(1);
  Array<Face*> faces;
  faces.PushBack(nullptr);  // stale content must go
  history.CollectFaces(faces);
  ASSERT_EQ(faces.Count(), 6);
  EXPECT_GE(faces.Capacity(), history.MaxFaces() - history.CurFaces());
  Face* f = history.FreeFaceList();
  for (int32_t i = 0; i < faces.Count(); ++i, f = f->next) EXPECT_EQ(faces[i], f) << i;
  EXPECT_EQ(faces[0]->id, 2);  // the next record's first face comes first

  Array<DuTriang::Vertex*> vertices;
  history.CollectVertices(vertices);
  ASSERT_EQ(vertices.Count(), 3);
  EXPECT_EQ(vertices[0]->id, 1);

  // With all records applied nothing is left to collect, and the six pointers from the earlier
  // call must go.
  history.SetRecord(4);
  history.CollectFaces(faces);
  EXPECT_EQ(faces.Count(), 0);
}

TEST(VirtHistoryBase, DefaultsOfTheOptionalSlots) {
  DuTriang mesh(0, 0, 8);
  test::FakeHistory history(&mesh, 2);
  VirtHistory& base = history;
  EXPECT_FALSE(base.KeepsCreaseNormals());
  EXPECT_EQ(base.NewCopier(), nullptr);
  base.StripOptionalParts(true, true);
  EXPECT_EQ(base.MaxRecord(), 2);
  base.Trim();
  int32_t min = -1, cur = -1, max = -1;
  base.GetFaceRange(min, cur, max);
  EXPECT_EQ(max, cur);
  base.GetRecordRange(min, cur, max);
  EXPECT_EQ(max, cur);
}

TEST(HistoryCopyContext, TranslateMapsByFaceIdAndRefusesFacesOutsideTheMap) {
  DuTriang source(0, 0, 8);
  DuTriang destination(0, 0, 8);
  Face* s0 = source.AllocFace(0, 0);
  Face* s1 = source.AllocFace(0, 1);
  Face* s2 = source.AllocFace(0, 2);
  Face* sHole = source.AllocFace(0, -1);
  Face* d0 = destination.AllocFace(0, 0);
  Face* map[2] = {d0, nullptr};
  HistoryCopyContext context;
  context.faceMap = map;
  context.faceMapCount = 2;

  // Starts non-zero so that the write is visible: a null corner translates successfully to 0,
  // while a refused corner also gives 0 but returns false. Only the return value tells them apart.
  DuTriang::CornerRef out = 1;
  EXPECT_TRUE(context.Translate(0, out));
  EXPECT_EQ(out, 0u);
  EXPECT_TRUE(context.Translate(MakeCorner(s0, 2), out));
  EXPECT_EQ(out, MakeCorner(d0, 2));
  struct Case { Face* face; const char* why; };
  const Case refused[] = {{s1, "maps to null"}, {s2, "id past the map"}, {sHole, "negative id"}};
  for (const Case& c : refused) {
    EXPECT_FALSE(context.Translate(MakeCorner(c.face, 1), out)) << c.why;
    EXPECT_EQ(out, 0u) << c.why;
  }
  HistoryCopyContext empty;
  EXPECT_FALSE(empty.Translate(MakeCorner(s0, 0), out));
}

}  // namespace
}  // namespace kor
