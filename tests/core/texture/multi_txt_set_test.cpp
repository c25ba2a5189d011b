/*
 * Checks how a texture set sorts a mesh's faces into one list grouped by texture, and how it picks
 * and trims the texture coordinates of vertices. The set keeps a texture index in an extra word of
 * each face and vertex record, so it has to be bound to the mesh before the mesh's pools exist.
 * The fixture does this on a small grid. The grouping tests then write indices and flags and
 * compare the list, counts and starts with fixed numbers or with a slow regrouping of the mesh's
 * own face list.
 */
#include "core/texture/multi_txt_set.h"

#include <gtest/gtest.h>

#include <climits>
#include <random>
#include <vector>

#include "core/base/error.h"
#include "core/texture/txt_info.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::DuTriang;
using kor::FPoint;
using kor::MultiTxtSet;
using kor::RefPtr;
using kor::TxtInfo;

// A 3 x 2 grid (12 faces, 12 vertices) on a mesh whose records carry the set's words.
class MultiTxtSetTest : public ::testing::Test {
 protected:
  MultiTxtSetTest() : mesh(-1, -1, 1000), set(&mesh) {
    // Binding comes before BuildMesh because it widens the face and vertex records; once the pools
    // exist, BindMesh throws.
    set.BindMesh(&mesh);
    built = kor::test::BuildMesh(mesh, kor::test::Grid(3, 2));
  }

  void AddTextures(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      // The fixture keeps its own reference beside the set's. Repeated calls append, so the next
      // texture's index is the set's current count.
      textures.push_back(RefPtr<TxtInfo>(new TxtInfo()));
      set.AddTexture(textures.back().Get());
    }
  }

  // The faces in list order, as GroupFaces walks them.
  std::vector<DuTriang::Face*> ListOrder() const {
    std::vector<DuTriang::Face*> out;
    for (DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) out.push_back(f);
    return out;
  }

  // What grouping must give, computed the slow way: group g holds the unmasked faces of
  // index g - 1 in the reverse of list order; other indices are in no group.
  std::vector<std::vector<DuTriang::Face*>> ExpectedGroups(uint32_t mask) const {
    std::vector<std::vector<DuTriang::Face*>> groups(size_t(set.TextureCount()) + 1);
    std::vector<DuTriang::Face*> list = ListOrder();
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
      if ((*it)->flags & mask) continue;
      int32_t t = set.FaceTexture(*it);
      // The range test comes before the addition, so INT32_MAX is dropped and never overflows in t
      // + 1. With 3 textures the accepted indices are -1 to 2, which land in groups 0 to 3.
      if (t >= -1 && t < set.TextureCount()) groups[size_t(t + 1)].push_back(*it);
    }
    return groups;
  }

  // Walks one running position through the grouped list and checks each group against
  // ExpectedGroups. It returns void because the ASSERT macros return from the function they stand
  // in; a failure ends this check, not the calling test body.
  void ExpectGrouping(uint32_t mask) {
    std::vector<std::vector<DuTriang::Face*>> expected = ExpectedGroups(mask);
    const kor::Array<DuTriang::Face*>& grouped = set.GroupFaces(mask);
    const kor::Array<int32_t>& counts = set.GetGroupCounts();
    const kor::Array<DuTriang::Face**>& starts = set.GetGroupStarts();
    ASSERT_EQ(counts.Count(), set.TextureCount() + 1);
    ASSERT_EQ(starts.Count(), set.TextureCount() + 1);
    int32_t at = 0;
    for (size_t g = 0; g < expected.size(); ++g) {
      ASSERT_EQ(counts[int32_t(g)], int32_t(expected[g].size())) << "group " << g;
      // Empty groups are checked too: their start is where the next group begins. Counts of 2, 0
      // and 3 mean starts at offsets 0, 2 and 2.
      EXPECT_EQ(starts[int32_t(g)], grouped.Data() + at) << "group " << g;
      for (DuTriang::Face* f : expected[g]) ASSERT_EQ(grouped[at++], f) << "group " << g;
    }
    // Catches extra faces after the last group, which the loop does not look at.
    EXPECT_EQ(grouped.Count(), at);
  }

  // Members are built in this order and destroyed in reverse, so the mesh exists before the set
  // that points to it and outlives it.
  DuTriang mesh;
  MultiTxtSet set;
  kor::test::BuiltMesh built;
  std::vector<RefPtr<TxtInfo>> textures;
};

TEST_F(MultiTxtSetTest, AllFacesOfTextureZeroFormOneGroupInReverseListOrder) {
  AddTextures(1);
  for (DuTriang::Face* f : built.faces) set.SetFaceTexture(f, 0);
  const kor::Array<DuTriang::Face*>& grouped = set.GroupFaces(0);
  const kor::Array<int32_t>& counts = set.GetGroupCounts();
  // One texture gives two counts, since group 0 for untextured faces is there even when it is
  // empty.
  ASSERT_EQ(counts.Count(), 2);
  EXPECT_EQ(counts[0], 0);
  EXPECT_EQ(counts[1], 12);
  std::vector<DuTriang::Face*> list = ListOrder();
  ASSERT_EQ(grouped.Count(), 12);
  for (int32_t i = 0; i < 12; ++i) EXPECT_EQ(grouped[i], list[size_t(11 - i)]);
}

TEST_F(MultiTxtSetTest, MaskedFacesAreInNoGroup) {
  AddTextures(2);
  for (size_t i = 0; i < built.faces.size(); ++i) {
    set.SetFaceTexture(built.faces[i], int32_t(i % 2));
    // Faces 0, 3, 6 and 9 get the flag: 0 and 6 have texture 0, 3 and 9 have texture 1. That
    // leaves 4 faces in each textured group, 8 together.
    if (i % 3 == 0) built.faces[i]->flags |= 0x100;  // hidden (a hole face)
  }
  ExpectGrouping(0x100);
  EXPECT_EQ(set.GetGroupCounts()[1] + set.GetGroupCounts()[2], 8);
  for (DuTriang::Face* f : set.GroupFaces(0x100)) EXPECT_EQ(f->flags & 0x100, 0u);
}

// Indices come from the stream: -1 (untextured) goes to group 0 in front of the textured
// groups; anything else outside the set is left out instead of being counted past the
// end of the counts or written before the start of the list.
TEST_F(MultiTxtSetTest, OutOfRangeIndicesAreSkippedAndUntexturedFacesLeadTheList) {
  AddTextures(3);
  // With 3 textures the indices 3, INT32_MAX, -2, INT32_MIN and 7 lie outside, so 5 of the 12
  // faces drop out and 7 stay.
  const int32_t indices[12] = {0, -1, 3, 2, INT32_MAX, -2, 1, -1, INT32_MIN, 2, 7, 0};
  for (size_t i = 0; i < built.faces.size(); ++i) set.SetFaceTexture(built.faces[i], indices[i]);
  ExpectGrouping(0);
  const kor::Array<int32_t>& counts = set.GetGroupCounts();
  EXPECT_EQ(counts[0], 2);  // the two untextured faces
  EXPECT_EQ(counts[1], 2);
  EXPECT_EQ(counts[2], 1);
  EXPECT_EQ(counts[3], 2);
  EXPECT_EQ(set.GroupFaces(0).Count(), 7);
}

TEST_F(MultiTxtSetTest, RandomIndicesAndMasksMatchSlowGrouping) {
  std::mt19937 rng(20261227u);
  for (int round = 0; round < 50; ++round) {
    // The set grows to at most 6 textures as the rounds go by, so an index can be out of range
    // early and valid later. Indices -3, -2, 6 and 7 stay outside in every round.
    if (set.TextureCount() < 6 && rng() % 3 == 0) AddTextures(1);
    for (DuTriang::Face* f : built.faces) {
      set.SetFaceTexture(f, int32_t(rng() % 11) - 3);  // -3 .. 7
      // Only bits 12 and 13 are replaced, by a random value from 0 to 3. Mask 0x3000 drops a face
      // with either bit, while 0x1000 must keep a face that has only 0x2000.
      f->flags = (f->flags & ~0x3000u) | ((rng() % 4) << 12);
    }
    ExpectGrouping(round % 2 ? 0x1000u : 0x3000u);
  }
}

TEST_F(MultiTxtSetTest, NothingToGroupGivesEmptyListAndZeroCounts) {
  AddTextures(2);
  for (DuTriang::Face* f : built.faces) {
    set.SetFaceTexture(f, 1);
    f->flags |= 0x1000;
  }
  EXPECT_EQ(set.GroupFaces(0x1000).Count(), 0);
  // The counts keep their full length, 2 textures plus the untextured group, although no face was
  // placed.
  ASSERT_EQ(set.GetGroupCounts().Count(), 3);
  for (int32_t c : set.GetGroupCounts()) EXPECT_EQ(c, 0);

  DuTriang empty(-1, -1, 1000);
  MultiTxtSet empty_set(&empty);
  empty_set.BindMesh(nullptr);
  // A null texture still takes a slot, which is why two counts are expected below.
  empty_set.AddTexture(nullptr);
  EXPECT_EQ(empty_set.GroupFaces(0).Count(), 0);
  ASSERT_EQ(empty_set.GetGroupCounts().Count(), 2);
  EXPECT_EQ(empty_set.GetGroupCounts()[0], 0);
  EXPECT_EQ(empty_set.GetGroupCounts()[1], 0);

  // A set without a mesh has nothing to group either.
  MultiTxtSet no_mesh(nullptr);
  EXPECT_EQ(no_mesh.GroupFaces(0).Count(), 0);
  EXPECT_EQ(no_mesh.GetGroupCounts().Count(), 1);
}

TEST_F(MultiTxtSetTest, SeamVertexHasOwnAndOtherCoordinates) {
  AddTextures(2);
  // Faces 0 and 1 of the grid share the diagonal of the first quad.
  DuTriang::Face* a = built.faces[0];
  DuTriang::Face* b = built.faces[1];
  DuTriang::Vertex* shared = nullptr;
  int32_t corner_a = -1, corner_b = -1;
  // The break leaves only the inner loop; the !shared condition ends the outer one, so the first
  // match and its two corners are kept.
  for (int32_t i = 0; i < 3 && !shared; ++i)
    for (int32_t j = 0; j < 3; ++j)
      if (a->vtx[i] == b->vtx[j]) {
        shared = a->vtx[i];
        corner_a = i;
        corner_b = j;
        break;
      }
  ASSERT_NE(shared, nullptr);
  // The vertex belongs to texture 1. Face a has the same texture and must read the own
  // coordinates; face b has texture 0 and must read the other ones.
  set.SetVertexTexture(shared, 1);
  set.SetFaceTexture(a, 1);
  set.SetFaceTexture(b, 0);
  set.OwnCoords().SetSize(12);
  set.OtherCoords().SetSize(12);
  for (int32_t i = 0; i < 12; ++i) {
    // x holds the vertex id and the sign of y tells the arrays apart, so a wrong index and a wrong
    // array both show.
    set.OwnCoords()[i] = FPoint(float(i), 0.5f);
    set.OtherCoords()[i] = FPoint(float(i), -0.5f);
  }
  EXPECT_EQ(set.CornerTexCoord(a, corner_a), FPoint(float(shared->id), 0.5f));
  EXPECT_EQ(set.CornerTexCoord(b, corner_b), FPoint(float(shared->id), -0.5f));

  // Bad corners and ids outside the arrays give (0, 0) instead of reading past them.
  EXPECT_EQ(set.CornerTexCoord(a, 3), FPoint());
  EXPECT_EQ(set.CornerTexCoord(a, -1), FPoint());
  // The array now ends at index id - 1, so the shared vertex's id is the first one past it.
  set.OwnCoords().SetSize(shared->id);
  EXPECT_EQ(set.CornerTexCoord(a, corner_a), FPoint());
  int32_t id = shared->id;
  // The other array still has its 12 entries, so here the negative id alone must lead to (0, 0).
  // The real id is put back before the fixture destroys the mesh.
  shared->id = -1;  // a hole vertex
  EXPECT_EQ(set.CornerTexCoord(b, corner_b), FPoint());
  shared->id = id;
}

TEST_F(MultiTxtSetTest, TrimOwnCoordinatesKeepsUpToLargestTexturedNonHoleVertex) {
  for (DuTriang::Vertex* v : built.vertices) set.SetVertexTexture(v, -1);
  set.OwnCoords().SetSize(40);
  set.TrimOwnCoordinates();
  EXPECT_EQ(set.OwnCoords().Count(), 0);

  set.SetVertexTexture(built.vertices[4], 0);
  // No texture was added to the set, so an index of 0 or more is enough for a vertex to count.
  // Vertex 11 is ruled out by its flag, which leaves 9 as the largest and 9 + 1 = 10 entries.
  set.SetVertexTexture(built.vertices[9], 2);
  set.SetVertexTexture(built.vertices[11], 1);
  built.vertices[11]->flags |= 1;  // a hole vertex carries no attributes
  set.OwnCoords().SetSize(40);
  set.OwnCoords()[9] = FPoint(1, 2);
  set.TrimOwnCoordinates();
  EXPECT_EQ(set.OwnCoords().Count(), 10);
  EXPECT_EQ(set.OwnCoords().Capacity(), 10);
  EXPECT_EQ(set.OwnCoords()[9], FPoint(1, 2));

  // Growing fills the new entries with (0, 0).
  set.OwnCoords().SetSize(3);
  // Entry 9 held (1, 2) before the array was cut to 3. Grown back to 10, it must read (0, 0) and
  // not the old value.
  set.TrimOwnCoordinates();
  ASSERT_EQ(set.OwnCoords().Count(), 10);
  EXPECT_EQ(set.OwnCoords()[9], FPoint());
}

TEST(MultiTxtSet, HoldsOneReferencePerTextureUntilDestroyed) {
  RefPtr<TxtInfo> t(new TxtInfo());
  {
    DuTriang mesh(-1, -1, 1000);
    MultiTxtSet set(&mesh);
    set.AddTexture(t.Get());
    set.AddTexture(nullptr);
    set.AddTexture(t.Get());
    // One reference is t's own and each of the two slots naming it holds another. The null slot
    // adds only to the texture count.
    EXPECT_EQ(t->RefCount(), 3);
    EXPECT_EQ(set.TextureCount(), 3);
    EXPECT_EQ(set.Texture(0), t.Get());
    EXPECT_EQ(set.Texture(1), nullptr);
    EXPECT_EQ(set.Texture(3), nullptr);
    EXPECT_EQ(set.Texture(-1), nullptr);
  }
  EXPECT_EQ(t->RefCount(), 1);
}

TEST(MultiTxtSet, BindReservesOnceAndOnlyBeforePools) {
  DuTriang mesh(-1, -1, 1000);
  const int32_t face_size = mesh.FaceRecordSize();
  const int32_t vertex_size = mesh.VertexRecordSize();
  MultiTxtSet set(nullptr);
  EXPECT_FALSE(set.IsBound());
  set.BindMesh(&mesh);
  EXPECT_EQ(set.Mesh(), &mesh);
  // The slot is the record size from before binding, so the set's word sits at the old end of the
  // record. Each record grows by 4 bytes, one int32_t, and the second BindMesh adds nothing.
  EXPECT_EQ(set.FaceSlot(), face_size);
  EXPECT_EQ(set.VertexSlot(), vertex_size);
  set.BindMesh(&mesh);
  EXPECT_EQ(mesh.FaceRecordSize(), face_size + 4);
  EXPECT_EQ(mesh.VertexRecordSize(), vertex_size + 4);

  DuTriang built(-1, -1, 1000);
  built.EnsurePools();
  MultiTxtSet late(&built);
  EXPECT_THROW(late.BindMesh(&built), kor::ErrorX);
  EXPECT_FALSE(late.IsBound());
  DuTriang::Face* f = built.AllocFace(0, 0);
  EXPECT_EQ(late.FaceTexture(f), -1);  // nothing reserved: reads as untextured
  late.SetFaceTexture(f, 5);           // and writes nothing
  built.FreeFace(f);
}

}  // namespace
