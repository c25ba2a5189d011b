/*
 * Checks a set that keeps a material index, and on request three corner texture indices, in words
 * it reserves inside each face record of a mesh. Corner words have to be requested before binding,
 * and binding has to come before the mesh makes its pools, because both change the record size.
 * After that, faces are given indices into the material list, and grouping reads those words back
 * to build one face list per material. The tests follow this path, then feed it bad indices,
 * unbound sets and meshes with a history whose faces are partly off the face list.
 */
#include "core/shading/crease_txt_set.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/base/error.h"
#include "core/texture/txt_info.h"
#include "tests/support/fake_history.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::CreaseTxtSet;
using kor::DuTriang;
using kor::FPoint;
using kor::MaterialRecord;
using kor::RefPtr;
using kor::TxtInfo;

// A 3 x 2 grid (12 faces) whose records carry the set's words, with three materials.
class CreaseTxtSetTest : public ::testing::Test {
 protected:
  // The -1 sizes leave the mesh without pools, so the set can still widen the face record.
  // Building the grid before BindMesh would make the binding throw.
  explicit CreaseTxtSetTest(bool cornerCoords = true) : mesh(-1, -1, 1000) {
    if (cornerCoords) set.EnableCornerTexCoords();
    set.BindMesh(&mesh);
    built = kor::test::BuildMesh(mesh, kor::test::Grid(3, 2));
    set.Materials().SetSize(0);
    // Material indices 0 to 2 are valid from here on; SetFaceMaterial checks against this count.
    for (int32_t i = 0; i < 3; ++i) set.Materials().PushBack(CreaseTxtSet::Material());
  }

  // The faces of the material in order.
  std::vector<int32_t> Ids(int32_t m) const {
    std::vector<int32_t> ids;
    for (const DuTriang::Face* f : set.Materials()[m].Faces()) ids.push_back(f->id);
    return ids;
  }

  // The mesh is declared before the set that points to it, so it is destroyed after the set.
  DuTriang mesh;
  CreaseTxtSet set;
  kor::test::BuiltMesh built;
};

TEST(CreaseTxtSetBind, ReservesTheMaterialWordAndCornerWordsOnlyWhenAsked) {
  DuTriang plain(-1, -1, 1000);
  const int32_t bare = plain.FaceRecordSize();
  CreaseTxtSet untextured;
  untextured.BindMesh(&plain);
  EXPECT_EQ(untextured.MaterialOffset(), bare);
  EXPECT_EQ(untextured.CornerOffset(), 0);
  // One 32-bit material word is added behind the bare record.
  EXPECT_EQ(plain.FaceRecordSize(), bare + 4);

  DuTriang textured(-1, -1, 1000);
  CreaseTxtSet corners;
  corners.EnableCornerTexCoords();
  corners.MarkGrouped();
  corners.BindMesh(&textured);
  EXPECT_FALSE(corners.IsGrouped());  // binding makes the lists stale
  EXPECT_EQ(corners.MaterialOffset(), bare);
  EXPECT_EQ(corners.CornerOffset(), bare + 4);
  // 4 bytes for the material plus 3 corners of 4 bytes each make 16.
  EXPECT_EQ(textured.FaceRecordSize(), bare + 16);
}

TEST(CreaseTxtSetBind, BindingAfterThePoolsExistIsRefusedAndLeavesTheSetUnbound) {
  // With sizes of 0 instead of -1 the pools exist from construction, so the record size is already
  // fixed.
  DuTriang mesh(0, 0, 1000);
  CreaseTxtSet set;
  set.EnableCornerTexCoords();
  try {
    set.BindMesh(&mesh);
    FAIL() << "bound after the pools were made";
  } catch (const kor::ErrorX& e) {
    EXPECT_STREQ(e.Where(), "CreaseTxtSet");
  }
  EXPECT_FALSE(set.IsBound());
  EXPECT_EQ(set.MaterialOffset(), 0);
  // With a material in the list, index 0 is in range, so the refusals below can only come from the
  // missing binding.
  set.Materials().PushBack(CreaseTxtSet::Material());
  // Offset 0 would be the face's id: nothing is read or written there.
  DuTriang::Face* f = mesh.AllocFace(0, 7);
  EXPECT_FALSE(set.SetFaceMaterial(f, 0));
  EXPECT_FALSE(set.SetCornerTexIndex(f, 0, 0));
  EXPECT_EQ(set.FaceMaterial(f), CreaseTxtSet::kNoMaterial);
  EXPECT_EQ(f->id, 7);
  set.GroupFacesByMaterial(true);
  EXPECT_TRUE(set.Materials()[0].Faces().Empty());
  mesh.FreeFace(f);
}

TEST(CreaseTxtSetMaterial, RecordAndTextureSetTheirFlags) {
  CreaseTxtSet::Material m;
  EXPECT_FALSE(m.HasMaterial());
  EXPECT_FALSE(m.HasTexture());
  MaterialRecord r;
  // A record counts as a material only if its mask marks at least one member as set.
  m.SetMaterial(r);  // mask 0
  EXPECT_FALSE(m.HasMaterial());
  r.diffuse = 0xFF00FF00u;
  r.mask = MaterialRecord::kDiffuse;
  m.SetMaterial(r);
  EXPECT_TRUE(m.HasMaterial());
  EXPECT_EQ(m.Record().diffuse, 0xFF00FF00u);

  RefPtr<TxtInfo> t(new TxtInfo());
  m.SetTexture(t.Get());
  EXPECT_TRUE(m.HasTexture());
  // One reference is held by t and one by the material.
  EXPECT_EQ(t->RefCount(), 2);
  {
    // A copy takes its own reference and gives it back at the end of the scope.
    CreaseTxtSet::Material copy(m);
    EXPECT_EQ(t->RefCount(), 3);
  }
  EXPECT_EQ(t->RefCount(), 2);
  m.SetTexture(nullptr);
  EXPECT_FALSE(m.HasTexture());
  EXPECT_EQ(t->RefCount(), 1);
}

TEST(CreaseTxtSetMaterial, DestroyingTheSetReleasesEveryTexture) {
  RefPtr<TxtInfo> t(new TxtInfo());
  {
    CreaseTxtSet set;
    for (int32_t i = 0; i < 3; ++i) {
      set.Materials().PushBack(CreaseTxtSet::Material());
      set.Materials().Back().SetTexture(t.Get());
    }
    // t and the three stored materials hold one reference each, even after the array has had to
    // grow.
    EXPECT_EQ(t->RefCount(), 4);
  }
  EXPECT_EQ(t->RefCount(), 1);
}

TEST_F(CreaseTxtSetTest, OutOfRangeMaterialIndicesAreRejectedAndNeverGrouped) {
  EXPECT_FALSE(set.SetFaceMaterial(built.faces[0], 3));
  EXPECT_FALSE(set.SetFaceMaterial(built.faces[0], -1));
  // Face i gets material i % 3, so material 0 expects faces 0, 3, 6 and 9.
  for (size_t i = 0; i < built.faces.size(); ++i) ASSERT_TRUE(set.SetFaceMaterial(built.faces[i], int32_t(i % 3)));
  // A stream may store any word in the face record; grouping must not follow it.
  int32_t bad = 1000;
  // Writing the word directly bypasses the range check in SetFaceMaterial. Face 4 belonged to
  // material 1 and face 5 to material 2, so those two lists end up one face short.
  std::memcpy(DuTriang::FaceData(built.faces[4], set.MaterialOffset()), &bad, sizeof bad);
  bad = -5;
  std::memcpy(DuTriang::FaceData(built.faces[5], set.MaterialOffset()), &bad, sizeof bad);
  EXPECT_EQ(set.FaceMaterialEntry(built.faces[4]), nullptr);
  set.GroupFacesByMaterial(false);
  EXPECT_EQ(Ids(0), (std::vector<int32_t>{0, 3, 6, 9}));
  EXPECT_EQ(Ids(1), (std::vector<int32_t>{1, 7, 10}));
  EXPECT_EQ(Ids(2), (std::vector<int32_t>{2, 8, 11}));
}

TEST_F(CreaseTxtSetTest, CornerCoordinatesOutsideTheListReadAsZero) {
  set.TxtCoords().PushBack(FPoint(0.25f, 0.5f));
  set.TxtCoords().PushBack(FPoint(0.75f, 1.0f));
  EXPECT_TRUE(set.SetCornerTexIndex(built.faces[0], 0, 1));
  // Index 2 equals the current count and is still accepted: only negative indices are refused,
  // since coordinates may be added after the faces. The range is checked again when reading.
  EXPECT_TRUE(set.SetCornerTexIndex(built.faces[0], 1, 2));  // arrives later, maybe
  EXPECT_FALSE(set.SetCornerTexIndex(built.faces[0], 2, -1));
  // Corners run from 0 to 2.
  EXPECT_FALSE(set.SetCornerTexIndex(built.faces[0], 3, 0));
  EXPECT_EQ(set.CornerTexCoord(built.faces[0], 0), FPoint(0.75f, 1.0f));
  EXPECT_EQ(set.CornerTexCoord(built.faces[0], 1), FPoint());
  set.TxtCoords().PushBack(FPoint(0.5f, 0.5f));
  EXPECT_EQ(set.CornerTexCoord(built.faces[0], 1), FPoint(0.5f, 0.5f));
  EXPECT_EQ(set.CornerTexCoord(built.faces[0], 7), FPoint());
}

TEST_F(CreaseTxtSetTest, GroupingListsTheCurrentFacesInCreationOrderThenTheHistorysFaces) {
  // The fake history's records add faces 12.. and 13.. with their material words set.
  kor::test::FakeHistory* history = new kor::test::FakeHistory(&mesh, 3);
  mesh.SetHistory(history, true);
  // At this point the faces of all three records, 12 to 17, are on the free list.
  for (DuTriang::Face* f = history->FreeFaceList(); f; f = f->next) set.SetFaceMaterial(f, 1);
  for (size_t i = 0; i < built.faces.size(); ++i) set.SetFaceMaterial(built.faces[i], i < 6 ? 0 : 1);
  // Moves faces 12 and 13 to the face list and leaves 14 to 17 on the free list, so grouping has
  // to gather from both.
  history->SetRecord(1);
  const int32_t before = history->SetRecordCalls();
  set.GroupFacesByMaterial(false);
  EXPECT_EQ(history->SetRecordCalls(), before);  // a free list needs no level move
  EXPECT_EQ(history->CurRecord(), 1);
  EXPECT_EQ(Ids(0), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // The face list reversed (the base faces, then record 0's faces, which the fake
  // history lists as 12 before 13), then the free list in its order.
  EXPECT_EQ(Ids(1), (std::vector<int32_t>{6, 7, 8, 9, 10, 11, 13, 12, 14, 15, 16, 17}));
  EXPECT_TRUE(set.IsGrouped());
  // Six base faces and six history faces: the list is allocated at exactly its final size.
  EXPECT_EQ(set.Materials()[1].Faces().Capacity(), 12);
}

TEST_F(CreaseTxtSetTest, HistoryWithoutFreeListIsShownWholeAndPutBack) {
  kor::test::FakeHistory* history = new kor::test::FakeHistory(&mesh, 2);
  // In this mode the history offers no free list, so grouping can reach the hidden faces only by
  // moving to the finest level.
  history->SetListInArray(true);
  mesh.SetHistory(history, true);
  {
    // The scope shows faces 12 to 15 while they are marked and returns to record 0 when it ends.
    kor::FinestLevelScope all(history);
    for (DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) set.SetFaceMaterial(f, f->id >= 12 ? 2 : 0);
  }
  ASSERT_EQ(history->CurRecord(), 0);
  set.GroupFacesByMaterial(false);
  EXPECT_EQ(history->CurRecord(), 0);
  // Only the base faces are listed again, although the groups keep pointers to faces of hidden
  // records.
  EXPECT_EQ(mesh.FaceCount(), 12);
  // Every record was on the face list while grouping: all in reversed list order.
  EXPECT_EQ(Ids(2), (std::vector<int32_t>{13, 12, 15, 14}));
  EXPECT_EQ(Ids(0).size(), 12u);
}

TEST_F(CreaseTxtSetTest, GroupingAgainNeedsForceAfterTheFirstTime) {
  for (DuTriang::Face* f : built.faces) set.SetFaceMaterial(f, 0);
  set.GroupFacesByMaterial(false);
  EXPECT_EQ(Ids(0).size(), 12u);
  for (DuTriang::Face* f : built.faces) set.SetFaceMaterial(f, 2);
  // Without force, lists that are already grouped are kept, even though the words in the faces
  // have changed.
  set.GroupFacesByMaterial(false);
  EXPECT_EQ(Ids(0).size(), 12u);
  EXPECT_TRUE(Ids(2).empty());
  // Force empties the old lists before refilling them, so no face stays listed under material 0.
  set.GroupFacesByMaterial(true);
  EXPECT_TRUE(Ids(0).empty());
  EXPECT_EQ(Ids(2).size(), 12u);
}

TEST_F(CreaseTxtSetTest, UnbindForgetsTheMeshAndTheCoordinates) {
  set.TxtCoords().PushBack(FPoint(1, 1));
  set.Unbind();
  EXPECT_EQ(set.Mesh(), nullptr);
  EXPECT_EQ(set.MaterialOffset(), 0);
  EXPECT_EQ(set.CornerOffset(), 0);
  EXPECT_TRUE(set.TxtCoords().Empty());
  // Materials do not depend on the mesh and survive the unbinding.
  EXPECT_EQ(set.MaterialCount(), 3);
}

}  // namespace
