/*
 * Checks how a collection of objects behaves as one object with an adjustable level of detail. For
 * level changes, objects built on grids with fake histories go into the member list, a total is
 * set on the collection, and the counts are read back from both. The part of a total above the
 * minimum is a budget shared out in list order, so what one member takes decides what the next is
 * offered. The collection destroys its members unless they are released first, which a counter of
 * destroyed histories shows. Feature counting works on the member list alone and adds up over the
 * bits of a mask.
 */
#include "core/object/du_trans_coll.h"

#include <cstdint>

#include <gtest/gtest.h>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_info.h"
#include "tests/support/fake_history.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::FakeHistory;

// An object whose mesh is a w x h grid (2wh faces) with records fake records (two
// faces and one vertex each) when records >= 0, at record 0.
DuTrans* NewMember(int32_t w, int32_t h, int32_t records, int* destroyed = nullptr) {
  // The object takes over the mesh and the mesh takes over the history, so deleting the object
  // raises the destroyed counter by one.
  DuTriang* mesh = new DuTriang(0, 0, 1000);
  test::BuildMesh(*mesh, test::Grid(w, h));
  if (records >= 0) mesh->SetHistory(new FakeHistory(mesh, records, destroyed), true);
  DuTrans* object = new DuTrans();
  object->SetTriang(mesh);
  return object;
}

TEST(DuTransCollLevels, EmptyCollectionCountsNothing) {
  DuTransColl coll;
  // The outputs start at -1, so a call that left them unwritten for an empty collection would give
  // a sum of -3.
  int32_t lo = -1, cur = -1, hi = -1;
  coll.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  coll.GetRecordRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  EXPECT_EQ(coll.CurFaces(), 0);
  EXPECT_EQ(coll.MaxVertices(), 0);
  EXPECT_EQ(coll.SetFaceCount(500), 0);
  EXPECT_EQ(coll.SetVertexCount(500), 0);
  EXPECT_EQ(coll.SetRecord(5), 0);
}

TEST(DuTransCollLevels, TargetIsSharedInProportionToEachMembersRange) {
  // Face ranges [100, 300] and [50, 250]: 250 is a budget of 100 out of 400, so the
  // first is asked for 150 and the second, with 50 of 200 left, for 100.
  DuTransColl coll;
  coll.Members().PushBack(NewMember(5, 10, 100));
  coll.Members().PushBack(NewMember(5, 5, 100));
  int32_t lo, cur, hi;
  coll.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo, 150);
  EXPECT_EQ(cur, 150);
  EXPECT_EQ(hi, 550);
  EXPECT_EQ(coll.SetFaceCount(250), 250);
  EXPECT_EQ(coll.Members()[0]->CurFaces(), 150);
  EXPECT_EQ(coll.Members()[1]->CurFaces(), 100);
  EXPECT_EQ(coll.CurFaces(), 250);
  // The collection's record is the sum of its members' records. Each member gained 50 faces, which
  // at two faces a record is 25 records.
  EXPECT_EQ(coll.CurRecord(), 25 + 25);
}

TEST(DuTransCollLevels, WhatOneMemberDoesNotTakeIsOfferedToTheNext) {
  // Faces move two at a time: the first member, asked for an odd count, lands one
  // above it, and the last member gets exactly what is left of the budget.
  DuTransColl coll;
  coll.Members().PushBack(NewMember(2, 2, 10));  // [8, 28]
  coll.Members().PushBack(NewMember(2, 2, 10));  // [8, 28]
  // The budget is 30 - 16 = 14 over two ranges of 20, so the first member's share is 14 * 20 / 40
  // = 7. It takes 8, which leaves 6 instead of 7 for the second, and the total still comes out at
  // 30.
  EXPECT_EQ(coll.SetFaceCount(16 + 14), 30);
  EXPECT_EQ(coll.Members()[0]->CurFaces(), 16);  // asked for 8 + 7 = 15
  EXPECT_EQ(coll.Members()[1]->CurFaces(), 14);  // asked for 8 + 6
}

TEST(DuTransCollLevels, TargetsOutsideTheRangeSetEveryMemberToItsLimit) {
  struct Family {
    const char* name;
    int32_t (VirtDynaRes::*set)(int32_t);
    int32_t (VirtDynaRes::*min)();
    int32_t (VirtDynaRes::*max)();
  };
  const Family families[] = {
      {"faces", &VirtDynaRes::SetFaceCount, &VirtDynaRes::MinFaces, &VirtDynaRes::MaxFaces},
      {"vertices", &VirtDynaRes::SetVertexCount, &VirtDynaRes::MinVertices, &VirtDynaRes::MaxVertices},
      {"records", &VirtDynaRes::SetRecord, &VirtDynaRes::MinRecord, &VirtDynaRes::MaxRecord},
  };
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    DuTransColl coll;
    coll.Members().PushBack(NewMember(3, 2, 7));
    coll.Members().PushBack(NewMember(2, 4, 4));
    coll.Members().PushBack(NewMember(1, 1, 9));
    VirtDynaRes& all = coll;
    // The target is far beyond any member's range, and multiplied by a range of 14 faces it would
    // no longer fit in 32 bits. The result must still be the exact maximum, with every member at
    // its last record.
    EXPECT_EQ((all.*family.set)(1 << 30), (all.*family.max)());
    for (DuTrans* m : coll.Members()) EXPECT_EQ(m->CurRecord(), m->MaxRecord());
    EXPECT_EQ((all.*family.set)(-5), (all.*family.min)());
    for (DuTrans* m : coll.Members()) EXPECT_EQ(m->CurRecord(), 0);
  }
}

TEST(DuTransCollLevels, MemberWithoutHistoryCountsButDoesNotMove) {
  DuTransColl coll;
  coll.Members().PushBack(NewMember(5, 5, -1));  // 50 faces, no history
  coll.Members().PushBack(NewMember(5, 5, 20));  // [50, 90]
  coll.Members().PushBack(new DuTrans());        // no mesh at all
  int32_t lo, cur, hi;
  // The range covers only what can move, so the 50 fixed faces are left out of both ends.
  // MinFaces, MaxFaces and CurFaces below do include them, which is why they read 100 and 140
  // where the range reads 50 and 90.
  coll.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo, 50);
  EXPECT_EQ(hi, 90);
  EXPECT_EQ(coll.CurFaces(), 100);
  EXPECT_EQ(coll.MinFaces(), 100);
  EXPECT_EQ(coll.MaxFaces(), 140);
  EXPECT_EQ(coll.MaxRecord(), 20);
  // The whole budget goes to the member that can move; the other keeps its 50 faces
  // and its count is part of the result.
  EXPECT_EQ(coll.SetFaceCount(70), 50 + 70);
  EXPECT_EQ(coll.Members()[0]->CurFaces(), 50);
  EXPECT_EQ(coll.Members()[1]->CurFaces(), 70);
  EXPECT_EQ(coll.SetRecord(4), 4);
  EXPECT_EQ(coll.Members()[1]->CurRecord(), 4);
}

TEST(DuTransCollOwnership, ClearDestroysMembersOnlyWhenAsked) {
  int destroyed = 0;
  DuTrans* kept = NewMember(1, 1, 1, &destroyed);
  {
    DuTransColl coll;
    coll.Members().PushBack(kept);
    coll.Members().PushBack(NewMember(1, 1, 1, &destroyed));
    coll.Members().PushBack(nullptr);
    // Clear(false) empties the list without deleting, so this pointer has to be taken first or the
    // object could no longer be reached. The null entry shows that clearing accepts empty slots.
    DuTrans* second = coll.Members()[1];
    coll.Clear(false);
    EXPECT_EQ(coll.Members().Count(), 0);
    EXPECT_EQ(destroyed, 0);
    coll.Members().PushBack(second);
    coll.Clear(true);
    EXPECT_EQ(destroyed, 1);
    EXPECT_EQ(coll.Members().Count(), 0);
    coll.Members().PushBack(NewMember(1, 1, 1, &destroyed));
  }
  EXPECT_EQ(destroyed, 2);  // the destructor destroyed the last member
  // This member left the list in Clear(false) and was never put back, so it belongs to the test
  // again. Had the collection deleted it as well, this would be a double delete.
  delete kept;
  EXPECT_EQ(destroyed, 3);
}

TEST(DuTransCollFeatures, EachMaskBitCountsItsFeature) {
  // Shared by two crease materials and the third member. Declared before the collection, it is
  // released after the collection has destroyed those members.
  RefPtr<TxtInfo> texture(new TxtInfo());
  DuTrans* full = NewMember(1, 1, 2);
  full->Positions().SetSize(4);
  full->TxtCoords().SetSize(4);
  full->Colors().SetSize(4);
  full->SetVertexColorOffset(16);
  full->SetFaceColorOffset(48);
  full->SetMaterial(new MaterialRecord(), true);
  full->Normals().SetSize(4);
  full->SetProperty("k", "v");
  full->SetName("cube");
  XForm moved;
  moved.translation = FVector(0, 0, 1);
  full->SetXForm(moved);
  full->SetMultiTxtSet(new MultiTxtSet(nullptr), true);

  DuTrans* creased = new DuTrans();
  CreaseTxtSet* txt = new CreaseTxtSet();
  // The first material has a texture and a material record, the second only a texture, the third
  // neither, so textures number two and records one and the counts can't be confused.
  for (int i = 0; i < 3; ++i) {
    CreaseTxtSet::Material m;
    if (i < 2) m.SetTexture(texture.Get());
    if (i == 0) {
      MaterialRecord record;
      record.mask = MaterialRecord::kDiffuse;
      m.SetMaterial(record);
    }
    txt->Materials().PushBack(m);
  }
  creased->SetCreaseTxtSet(txt);
  CreaseNormSet* norm = new CreaseNormSet();
  norm->SetSmoothGroupMode();
  creased->SetCreaseNormSet(norm);
  DuTrans* textured = new DuTrans();
  textured->SetTexture(texture.Get());

  DuTransColl coll;
  coll.Members().PushBack(full);
  coll.Members().PushBack(creased);
  coll.Members().PushBack(textured);
  const Array<DuTrans*>& members = coll.Members();
  struct Case {
    uint32_t mask;
    int32_t count;
  };
  // The single bits add up to 19, the count for the full mask, so the bits not listed contribute
  // nothing here. Combined bits simply add: 0x104200 is 0x100000, 0x4000 and 0x200, giving 2 + 1 +
  // 1 = 4. A bit may count more than once, as 0x100000 does.
  const Case cases[] = {
      {0x1, 1},      {0x2, 1},      {0x4, 1},     {0x8, 1},      {0x10, 1},    {0x20, 1},
      {0x40, 1},     {0x80, 1},     {0x100, 1},   {0x200, 1},    {0x400, 1},   {0x800, 1},
      {0x1000, 1},   {0x4000, 1},   {0x40000, 1}, {0x80000, 1},  {0x100000, 2}, {0x200000, 1},
      {0x2000, 0},   {0x8000, 0},   {0x104200, 4}, {0xFFFFFFFF, 19},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DuTransColl::CountFeatures(members, c.mask), c.count) << std::hex << c.mask;
  }
  Array<DuTrans*> none;
  EXPECT_EQ(DuTransColl::CountFeatures(none, 0xFFFFFFFF), 0);
}

}  // namespace
}  // namespace kor
