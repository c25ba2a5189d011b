/*
 * Exercises DuTrans, a scene object that holds a triangle mesh together with positions, normals,
 * texture forms, a material, properties, bounds and a transform. Most mesh tests hand it an
 * icosahedron of 20 faces and 12 vertices, whose fake history adds 2 faces and 1 vertex per
 * record, and then watch counts, flags and pointers. Two concerns run through the tests: cached
 * results guarded by flag bits such as NormalsValid and BoundsValid, and who deletes a member that
 * is replaced or detached. Several ownership checks have no expectation of their own and show up
 * only when the tests run under the address and leak sanitizers.
 */
#include "core/object/du_trans.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_info.h"
#include "tests/support/fake_history.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::FakeHistory;

// A history that keeps crease normals itself, so level changes leave normals valid.
class CreaseKeepingHistory : public FakeHistory {
 public:
  using FakeHistory::FakeHistory;
  bool KeepsCreaseNormals() override { return true; }
};

// A new owned mesh of the indexed mesh, with the given history (owned by the mesh).
template <typename History = FakeHistory>
DuTriang* NewMesh(const test::IndexedMesh& indexed, int32_t records, int* destroyed = nullptr) {
  // Zero sizes make the pools at once, so a crease normal set can no longer be bound to this mesh.
  // Tests that need a bound set construct the mesh with -1, -1 instead.
  DuTriang* mesh = new DuTriang(0, 0, 1000);
  test::BuildMesh(*mesh, indexed);
  // A negative count leaves the mesh without a history, whereas 0 installs one that has no
  // records.
  if (records >= 0) mesh->SetHistory(new History(mesh, records, destroyed), true);
  return mesh;
}

TEST(DuTransLevels, NewObjectReportsNothingAndIgnoresTargets) {
  DuTrans object;
  // Starting at -1 exposes outputs that are not written: if GetFaceRange did nothing, the sum
  // would be -3 instead of 0.
  int32_t lo = -1, cur = -1, hi = -1;
  object.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  object.GetVertexRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  object.GetRecordRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  EXPECT_EQ(object.SetFaceCount(100), 0);
  EXPECT_EQ(object.SetVertexCount(100), 0);
  EXPECT_EQ(object.SetRecord(100), 0);
  EXPECT_EQ(object.MaxFaces(), 0);
  EXPECT_EQ(object.CurVertices(), 0);
  EXPECT_EQ(object.Flags(), 0u);
  EXPECT_TRUE(object.Transform().IsIdentity());
  EXPECT_TRUE(object.Bounds().IsEmpty());
  EXPECT_EQ(object.Extension(), 0);
}

TEST(DuTransLevels, MeshWithoutHistoryReportsItsOwnCounts) {
  DuTrans object;
  object.SetTriang(NewMesh(test::Icosahedron(), -1));
  int32_t lo, cur, hi;
  object.GetFaceRange(lo, cur, hi);
  EXPECT_EQ(lo, 20);
  EXPECT_EQ(cur, 20);
  EXPECT_EQ(hi, 20);
  object.GetVertexRange(lo, cur, hi);
  EXPECT_EQ(hi, 12);
  object.GetRecordRange(lo, cur, hi);
  EXPECT_EQ(lo + cur + hi, 0);
  // With no history there is no level to move to, so the targets 3 and 300 are ignored and the
  // calls return the mesh's fixed counts.
  EXPECT_EQ(object.SetFaceCount(3), 20);
  EXPECT_EQ(object.SetVertexCount(300), 12);
  EXPECT_EQ(object.SetRecord(4), 0);
  EXPECT_EQ(object.MinFaces(), 20);
  EXPECT_EQ(object.MaxVertices(), 12);
}

// Each family's Set is forwarded to the history and returns what it reached; a real
// change marks normals stale, staying put does not.
TEST(DuTransLevels, SetOperationsForwardAndMarkNormalsStaleOnlyOnAChange) {
  struct Family {
    const char* name;
    int32_t (DuTrans::*set)(int32_t);
    int32_t (DuTrans::*cur)();
    int32_t perRecord;  // faces, vertices or records per record
    // The count at record 0; at record r a family stands at base + r * perRecord.
    int32_t base;
  };
  const Family families[] = {
      {"faces", &DuTrans::SetFaceCount, &DuTrans::CurFaces, 2, 20},
      {"vertices", &DuTrans::SetVertexCount, &DuTrans::CurVertices, 1, 12},
      {"records", &DuTrans::SetRecord, &DuTrans::CurRecord, 1, 0},
  };
  for (const Family& family : families) {
    SCOPED_TRACE(family.name);
    DuTrans object;
    object.SetTriang(NewMesh(test::Icosahedron(), 10));
    // The flag is set by hand without computing anything, because the test follows the flag and
    // not the normals themselves.
    object.Normals().SetSize(12);
    object.SetFlags(DuTrans::NormalsValid);
    EXPECT_EQ((object.*family.set)(family.base), family.base);  // no change
    EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid));
    // Three records up means 26 faces, 15 vertices or record 3. CurRecord is 3 for each family
    // because all three setters move the same history.
    EXPECT_EQ((object.*family.set)(family.base + 3 * family.perRecord), family.base + 3 * family.perRecord);
    EXPECT_EQ(object.CurRecord(), 3);
    EXPECT_EQ((object.*family.cur)(), family.base + 3 * family.perRecord);
    EXPECT_FALSE(object.HasFlags(DuTrans::NormalsValid));
    // A target far past the finest level stops at the last of the 10 records: 40 faces, 22
    // vertices or record 10.
    EXPECT_EQ((object.*family.set)(1 << 30), family.base + 10 * family.perRecord);
    int32_t lo, cur, hi;
    object.GetRecordRange(lo, cur, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(cur, 10);
    EXPECT_EQ(hi, 10);
  }
}

TEST(DuTransLevels, HistoryThatKeepsCreaseNormalsLeavesThemValid) {
  DuTrans object;
  object.SetTriang(NewMesh<CreaseKeepingHistory>(test::Icosahedron(), 4));
  // Attaching a crease set raises NormalsValid by itself, so no normals have to be computed before
  // the level change.
  object.SetCreaseNormSet(new CreaseNormSet());
  ASSERT_TRUE(object.HasFlags(DuTrans::NormalsValid));
  EXPECT_EQ(object.SetRecord(4), 4);
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid));
  // The same change with a history that does not keep them.
  DuTrans plain;
  plain.SetTriang(NewMesh(test::Icosahedron(), 4));
  plain.SetCreaseNormSet(new CreaseNormSet());
  EXPECT_EQ(plain.SetRecord(4), 4);
  EXPECT_FALSE(plain.HasFlags(DuTrans::NormalsValid));
}

TEST(DuTransMesh, DetachDeletesTheMeshItsHistoryAndTheSetsBoundToIt) {
  int destroyed = 0;
  DuTrans object;
  // Binding a crease normal set reserves words in the face record and throws once the pools exist.
  // The order is therefore fixed: construct with -1, bind the sets, call EnsurePools, then build
  // the faces.
  DuTriang* mesh = new DuTriang(-1, -1, 1000);
  CreaseNormSet* normals = new CreaseNormSet();
  normals->BindMesh(mesh);
  CreaseTxtSet* textures = new CreaseTxtSet();
  textures->BindMesh(mesh);
  MultiTxtSet* multi = new MultiTxtSet(mesh);
  mesh->EnsurePools();
  test::BuildMesh(*mesh, test::Icosahedron());
  mesh->SetHistory(new FakeHistory(mesh, 2, &destroyed), true);
  object.SetTriang(mesh);
  object.SetCreaseNormSet(normals);
  object.SetCreaseTxtSet(textures);
  object.SetMultiTxtSet(multi, true);
  // Nonzero offsets make their reset to 0 by the detach visible.
  object.SetFaceColorOffset(40);
  object.SetVertexColorOffset(24);
  object.DetachTriang();
  EXPECT_EQ(destroyed, 1);
  EXPECT_EQ(object.Triang(), nullptr);
  EXPECT_FALSE(object.TriangOwned());
  EXPECT_EQ(object.GetCreaseNormSet(), nullptr);
  EXPECT_EQ(object.GetCreaseTxtSet(), nullptr);
  EXPECT_EQ(object.GetMultiTxtSet(), nullptr);
  EXPECT_EQ(object.FaceColorOffset(), 0);
  EXPECT_EQ(object.VertexColorOffset(), 0);
  object.DetachTriang();  // nothing attached: nothing happens
  // The sets were deleted with the mesh; LeakSanitizer checks that nothing is left.
}

TEST(DuTransMesh, SetsBoundElsewhereOrNotOwnedSurviveTheDetach) {
  // Declared before the object, so this mesh outlives both the object and the set that is bound to
  // it.
  DuTriang other(-1, -1, 1000);
  CreaseNormSet* normals = new CreaseNormSet();
  normals->BindMesh(&other);
  other.EnsurePools();
  DuTrans object;
  DuTriang* mesh = NewMesh(test::Icosahedron(), -1);
  // A set on the stack must not be deleted by the object. It is also destroyed before the object,
  // which therefore has to have dropped its pointer by then.
  MultiTxtSet borrowed(mesh);
  object.SetTriang(mesh);
  object.SetCreaseNormSet(normals);
  object.SetMultiTxtSet(&borrowed, false);
  // Handing over a second mesh detaches the first, and each set's fate depends on which mesh it is
  // bound to.
  object.SetTriang(NewMesh(test::Icosahedron(), -1));
  EXPECT_EQ(object.GetCreaseNormSet(), normals);  // bound to another mesh: kept
  EXPECT_FALSE(object.HasFlags(DuTrans::NormalsValid));  // and no longer current
  EXPECT_EQ(object.GetMultiTxtSet(), nullptr);    // bound to the old mesh: forgotten, not deleted
  // Compares the pointer value alone; the old mesh is already deleted and must not be
  // dereferenced.
  EXPECT_EQ(borrowed.Mesh(), mesh);
  object.SetCreaseNormSet(nullptr);
}

TEST(DuTransMesh, HandingOverTheSameMeshAgainKeepsIt) {
  DuTrans object;
  DuTriang* mesh = NewMesh(test::Icosahedron(), 3);
  EXPECT_TRUE(object.SetTriang(mesh));
  // The same pointer has to be recognised. Deleting the old mesh before storing the new one would
  // leave the object with a freed mesh, which the counts below would then read.
  EXPECT_TRUE(object.SetTriang(mesh));
  EXPECT_EQ(object.Triang(), mesh);
  EXPECT_EQ(object.CurFaces(), 20);
  EXPECT_EQ(object.MaxRecord(), 3);
  // Null detaches the current mesh, and the result tells that none is attached now.
  EXPECT_FALSE(object.SetTriang(nullptr));
  EXPECT_EQ(object.Triang(), nullptr);
}

TEST(DuTransAttributes, OwnedMembersAreDeletedOnlyWhenOwnedAndReplaced) {
  DuTrans object;
  MaterialRecord kept;
  object.SetMaterial(&kept, false);
  object.SetMaterial(new MaterialRecord(), true);  // the borrowed one is left alone
  MaterialRecord* owned = object.Material();
  object.SetMaterial(owned, true);                 // the same one again is kept
  EXPECT_EQ(object.Material(), owned);
  owned->shininess = 5;                            // still alive (ASan checks)
  object.SetMaterial(nullptr, false);              // owned and replaced: deleted

  // SetProperty writes through to a borrowed table, so the entry is still there for the caller
  // after the object lets the table go.
  DuTrans::PropertyTable table;
  object.SetProperties(&table, false);
  object.SetProperty("a", "b");
  object.SetProperties(nullptr, false);
  EXPECT_STREQ(table.Get("a"), "b");

  // Each set below is handed over twice in a row, to check that an owned pointer is not deleted
  // when it replaces itself.
  MultiTxtSet* multi = new MultiTxtSet(nullptr);
  object.SetMultiTxtSet(multi, true);
  object.SetMultiTxtSet(multi, true);
  EXPECT_EQ(object.GetMultiTxtSet(), multi);
  object.SetTexture(nullptr);  // drops the multi-texture set
  EXPECT_EQ(object.GetMultiTxtSet(), nullptr);

  CreaseNormSet* normals = new CreaseNormSet();
  object.SetCreaseNormSet(normals);
  object.SetCreaseNormSet(normals);
  EXPECT_EQ(object.GetCreaseNormSet(), normals);
  CreaseTxtSet* textures = new CreaseTxtSet();
  object.SetCreaseTxtSet(textures);
  object.SetCreaseTxtSet(textures);
  EXPECT_EQ(object.GetCreaseTxtSet(), textures);
}

TEST(DuTransAttributes, CreaseNormalSetReplacesVertexNormals) {
  DuTrans object;
  // Vertex normals and a crease set are alternative forms, so attaching the set has to empty this
  // array.
  object.Normals().SetSize(5);
  object.SetCreaseNormSet(new CreaseNormSet());
  EXPECT_TRUE(object.Normals().Empty());
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid | DuTrans::NormalsUnit));
  object.SetCreaseNormSet(nullptr);
  // Masking the raw flags proves that both bits are clear, not just one of them.
  EXPECT_EQ(object.Flags() & (DuTrans::NormalsValid | DuTrans::NormalsUnit), 0u);
  EXPECT_EQ(object.GetCreaseNormSet(), nullptr);

  object.SetCreaseNormSet(new CreaseNormSet());
  // Having no normals counts as up to date, since nothing is left to compute. Switching the choice
  // off again clears NoNormals but leaves NormalsValid as it was.
  object.SetNoNormals(true);
  EXPECT_EQ(object.GetCreaseNormSet(), nullptr);
  EXPECT_TRUE(object.HasFlags(DuTrans::NoNormals | DuTrans::NormalsValid));
  object.SetNoNormals(false);
  EXPECT_FALSE(object.HasFlags(DuTrans::NoNormals));
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid));
}

TEST(DuTransAttributes, CreaseTextureSetRemovesTheOtherTextureForms) {
  RefPtr<TxtInfo> texture(new TxtInfo());
  DuTrans object;
  object.SetTexture(texture.Get());
  // The test's own RefPtr holds one reference, so 2 means the object took another and 1 further
  // down means it gave that one back.
  EXPECT_EQ(texture->RefCount(), 2);
  object.TxtCoords().SetSize(4);
  object.SetMultiTxtSet(new MultiTxtSet(nullptr), true);
  object.SetCreaseTxtSet(nullptr);  // null removes nothing
  EXPECT_NE(object.GetMultiTxtSet(), nullptr);
  object.SetCreaseTxtSet(new CreaseTxtSet());
  EXPECT_EQ(object.Texture(), nullptr);
  EXPECT_EQ(texture->RefCount(), 1);
  EXPECT_EQ(object.GetMultiTxtSet(), nullptr);
  EXPECT_TRUE(object.TxtCoords().Empty());
}

TEST(DuTransAttributes, DestructionReleasesEveryTextureReference) {
  RefPtr<TxtInfo> single(new TxtInfo());
  RefPtr<TxtInfo> material(new TxtInfo());
  {
    // Created on the heap so that the destructor runs at a chosen point, while the test still
    // holds references to count.
    DuTrans* object = new DuTrans();
    object->SetTexture(single.Get());
    CreaseTxtSet* set = new CreaseTxtSet();
    set->Materials().SetSize(0);
    // This local holds a reference of its own until the block ends. That is why the material's
    // count is checked for exactly 1 after the block and not right after the delete.
    CreaseTxtSet::Material m;
    m.SetTexture(material.Get());
    set->Materials().PushBack(m);
    object->SetCreaseTxtSet(set);
    // Attaching the crease set released the texture, so it is set once more to give the destructor
    // a reference to release.
    object->SetTexture(single.Get());
    EXPECT_EQ(single->RefCount(), 2);
    EXPECT_GE(material->RefCount(), 2);
    delete object;
  }
  EXPECT_EQ(single->RefCount(), 1);
  EXPECT_EQ(material->RefCount(), 1);
}

TEST(DuTransProperties, SecondValueReplacesTheFirstAndNullTextsOnlyMakeTheTable) {
  DuTrans object;
  EXPECT_EQ(object.Properties(), nullptr);
  // A null value stores no entry, yet the call still creates the table with its 31 buckets.
  object.SetProperty("colour", nullptr);
  ASSERT_NE(object.Properties(), nullptr);
  EXPECT_EQ(object.Properties()->Count(), 0);
  EXPECT_EQ(object.Properties()->BucketCount(), 31);
  object.SetProperty("colour", "red");
  object.SetProperty("colour", "blue");
  EXPECT_EQ(object.Properties()->Count(), 1);
  EXPECT_STREQ(object.Properties()->Get("colour"), "blue");
  char name[16];
  // The 100 names and "colour" make 101 entries, enough to grow the table. The buffer is
  // overwritten on each pass, so finding "p57" afterwards also shows that the table keeps copies
  // of its texts.
  for (int i = 0; i < 100; ++i) {
    std::snprintf(name, sizeof name, "p%d", i);
    object.SetProperty(name, name);
  }
  EXPECT_EQ(object.Properties()->Count(), 101);
  EXPECT_GT(object.Properties()->BucketCount(), 31);
  EXPECT_STREQ(object.Properties()->Get("p57"), "p57");
  EXPECT_EQ(object.Properties()->Get("missing"), nullptr);
}

TEST(DuTransBounds, BoxCoversEveryPositionAndStaysUntilForced) {
  DuTrans object;
  // An object without positions has an empty box, and that counts as a valid result.
  object.UpdateBounds(false);
  EXPECT_TRUE(object.HasFlags(DuTrans::BoundsValid));
  EXPECT_TRUE(object.Bounds().IsEmpty());
  FBox box;
  box.min.Set(-1, -1, -1);
  box.max.Set(1, 1, 1);
  // Merging an empty box must leave the target as it was.
  object.ExtendBounds(box);
  EXPECT_EQ(box.min, FVector(-1, -1, -1));
  EXPECT_EQ(box.max, FVector(1, 1, 1));

  // Adding positions does not clear BoundsValid, so code that changes them has to force the next
  // update.
  object.Positions().PushBack(FVector(0, 5, -2));
  object.Positions().PushBack(FVector(1, -3, 4));
  object.UpdateBounds(false);  // still valid: the old (empty) box stays
  EXPECT_TRUE(object.Bounds().IsEmpty());
  object.UpdateBounds(true);
  EXPECT_EQ(object.Bounds().min, FVector(0, -3, -2));
  EXPECT_EQ(object.Bounds().max, FVector(1, 5, 4));
}

TEST(DuTransBounds, TwoObjectsMergeIntoOneSceneBox) {
  DuTrans a, b;
  a.Positions().PushBack(FVector(0, 0, 0));
  a.Positions().PushBack(FVector(1, 0, 0));
  b.Positions().PushBack(FVector(2, 0, 0));
  b.Positions().PushBack(FVector(3, 0, 0));
  FBox scene;
  // The boxes are brought up to date by ExtendBounds itself, as UpdateBounds is not called here.
  // The empty scene box first becomes 0 to 1 in x, then 0 to 3.
  a.ExtendBounds(scene);
  b.ExtendBounds(scene);
  EXPECT_EQ(scene.min.x, 0.0f);
  EXPECT_EQ(scene.max.x, 3.0f);
}

TEST(DuTransNormals, UpdateComputesSmoothNormalsOnceUntilTheLevelChanges) {
  DuTrans object;
  object.UpdateNormals(false);  // no mesh: only marked current
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid));
  EXPECT_TRUE(object.Normals().Empty());

  DuTrans sphere;
  sphere.SetTriang(NewMesh(test::Icosahedron(), 2));
  // A unit icosahedron around the origin, vertex i on the direction of its index.
  const float t = 1.618034f;
  // The order must match the vertex ids of the test mesh, because positions are looked up by id.
  // The corners lie about 1.9 from the origin, so a normal of length 1 cannot be a copied
  // position.
  const FVector corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                               {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
  for (const FVector& c : corners) sphere.Positions().PushBack(c);
  sphere.UpdateNormals(false);
  ASSERT_EQ(sphere.Normals().Count(), 12);
  EXPECT_TRUE(sphere.HasFlags(DuTrans::NormalsValid | DuTrans::NormalsUnit));
  EXPECT_NEAR(sphere.Normals()[0].Length(), 1.0f, 1e-5f);
  // The zero vector is a marker: it survives while the normals count as current, and a forced
  // update overwrites it.
  sphere.Normals()[0].Set(0, 0, 0);
  sphere.UpdateNormals(false);  // current: not recomputed
  EXPECT_EQ(sphere.Normals()[0], FVector(0, 0, 0));
  sphere.UpdateNormals(true);
  EXPECT_NEAR(sphere.Normals()[0].Length(), 1.0f, 1e-5f);
}

TEST(DuTransNormals, UpdateWithACreaseSetFillsTheSetNotTheVertexNormals) {
  DuTrans object;
  DuTriang* mesh = new DuTriang(-1, -1, 1000);
  CreaseNormSet* set = new CreaseNormSet();
  set->BindMesh(mesh);
  mesh->EnsurePools();
  test::BuildMesh(*mesh, test::Grid(2, 2));
  object.SetTriang(mesh);
  object.SetCreaseNormSet(set);
  // Three rows of three vertices, so vertex 3 * j + i lies at (i, j, 0).
  for (int32_t j = 0; j <= 2; ++j) {
    for (int32_t i = 0; i <= 2; ++i) object.Positions().PushBack(FVector(float(i), float(j), 0));
  }
  // Attaching the set marked the normals valid, and without this reset the unforced update would
  // compute nothing.
  object.ClearFlags(DuTrans::NormalsValid | DuTrans::NormalsUnit);
  object.UpdateNormals(false);
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid | DuTrans::NormalsUnit));
  EXPECT_TRUE(object.Normals().Empty());
  ASSERT_FALSE(set->Normals().Empty());
  const FVector n = set->CornerNormal(mesh->FirstFace(), 0);
  // The absolute value accepts either winding of the flat grid's faces.
  EXPECT_NEAR(std::fabs(n.z), 1.0f, 1e-5f);
}

TEST(DuTransNormals, NormalizeScalesFileNormalsOnce) {
  DuTrans object;
  object.Normals().PushBack(FVector(3, 0, 4));
  object.Normals().PushBack(FVector(0, 0, 0));
  object.NormalizeNormals();  // not valid yet: nothing
  EXPECT_EQ(object.Normals()[0], FVector(3, 0, 4));
  object.SetFlags(DuTrans::NormalsValid);
  object.NormalizeNormals();
  // The vector (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8). The zero vector has no direction
  // and stays zero.
  EXPECT_NEAR(object.Normals()[0].x, 0.6f, 1e-6f);
  EXPECT_NEAR(object.Normals()[0].z, 0.8f, 1e-6f);
  EXPECT_EQ(object.Normals()[1], FVector(0, 0, 0));
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsUnit));
}

TEST(DuTransTransform, SetAndGetCopyTheWholeTransform) {
  DuTrans object;
  XForm x;
  x.scale = 2.5f;
  // A unit quaternion, since 0.36 + 0.64 = 1.
  x.rotation = Quat{0, 0, 0.6f, 0.8f};
  x.translation = FVector(1, 2, 3);
  // Calling through the base reference tests the virtual interface as well as the stored values.
  VirtXFormOwner& owner = object;
  owner.SetXForm(x);
  XForm out;
  EXPECT_EQ(owner.GetXForm(out), &out);
  EXPECT_EQ(out.scale, 2.5f);
  EXPECT_EQ(out.rotation.z, 0.6f);
  EXPECT_EQ(out.translation, FVector(1, 2, 3));
  EXPECT_FALSE(object.Transform().IsIdentity());
  // The level-of-detail interface is the object's first base.
  EXPECT_EQ(static_cast<void*>(static_cast<VirtDynaRes*>(&object)), static_cast<void*>(&object));
}

}  // namespace
}  // namespace kor
