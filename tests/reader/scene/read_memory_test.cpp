// The memory budget of a scene read: what the read builds is charged to it and given back
// when freed; past it the tag that asked is lost with ("Reader", "Not enough memory") and
// what was read before stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory_budget.h"
#include "core/mesh/du_triang.h"
#include "core/object/du_trans.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/tri_mesh.h"

namespace kor {
namespace {

const char kNotEnoughMemory[] = "Reader: Not enough memory";

// What an object shows: its counts, faces and positions.
struct Snapshot {
  int32_t vertices = 0;
  int32_t faces = 0;
  std::vector<std::array<int32_t, 3>> faceList;
  std::vector<uint8_t> positions;
  bool operator==(const Snapshot& o) const {
    return vertices == o.vertices && faces == o.faces && faceList == o.faceList && positions == o.positions;
  }
};

Snapshot Snap(const DuTrans& object) {
  Snapshot s;
  const DuTriang* mesh = object.Triang();
  s.vertices = mesh->VertexCount();
  s.faces = mesh->FaceCount();
  for (const DuTriang::Face* f = mesh->FirstFace(); f; f = f->next) s.faceList.push_back({f->vtx[0]->id, f->vtx[1]->id, f->vtx[2]->id});
  std::sort(s.faceList.begin(), s.faceList.end());
  const auto* p = reinterpret_cast<const uint8_t*>(object.Positions().Data());
  s.positions.assign(p, p + size_t(object.Positions().Count()) * sizeof(object.Positions()[0]));
  return s;
}

struct Outcome {
  std::vector<std::string> errors;  // "where: what"
  std::vector<Snapshot> objects;    // the objects the walk handed out
  int64_t peak = 0;                 // the most the read held at once
  int64_t held = 0;                 // what it held with its objects still alive
  int64_t afterFree = -1;           // what it held once they were gone
  int32_t Count(const std::string& error) const { return int32_t(std::count(errors.begin(), errors.end(), error)); }
};

// Reads bytes in place with the budget's limit (below 0: the default) and walks once.
Outcome ReadWithLimit(const std::vector<uint8_t>& bytes, int64_t limit = -1) {
  Outcome out;
  MemoryBudgetRef budget;
  {
    test::SceneRead<> scene;
    if (limit >= 0) scene.file.SetMemoryLimit(limit);
    budget = &scene.file.Budget();
    scene.ReadInPlace(bytes);
    scene.Walk();
    for (const ErrorX& e : scene.file.Errors()) out.errors.push_back(std::string(e.Where() ? e.Where() : "") + ": " + e.What());
    for (DuTrans* object : scene.finished) out.objects.push_back(Snap(*object));
    out.peak = budget->Peak();
    out.held = budget->Used();
  }
  out.afterFree = budget->Used();
  return out;
}

test::TagSpec SphereTag(int32_t levels) {
  const test::TriMesh mesh = test::IcoSphere(levels);
  const test::ProgressiveMesh pm = test::BuildProgressiveMesh(mesh, 20);
  test::SceneOptions options;
  options.texture = false;
  const std::vector<uint8_t> body = test::WriteUMFTagBody(mesh, pm, options);
  test::BitWriter w;
  w.Bytes(body.data(), body.size());
  return test::Tag("umf", w);
}

// A small object first, then what is to run into the budget.
struct Fixture {
  test::TagSpec small = SphereTag(1);
  test::TagSpec large = SphereTag(4);
  Outcome smallAlone = ReadWithLimit(test::KorScene({small}));
  Outcome largeAlone = ReadWithLimit(test::KorScene({large}));
};

const Fixture& Fixtures() {
  static const Fixture* fixture = new Fixture();
  return *fixture;
}

TEST(ReadMemory, ObjectsAreChargedWhileTheyLiveAndGiveEverythingBack) {
  const Fixture& f = Fixtures();
  for (const Outcome* o : {&f.smallAlone, &f.largeAlone}) {
    EXPECT_TRUE(o->errors.empty());
    ASSERT_EQ(o->objects.size(), 1u);
    EXPECT_GT(o->held, 0);
    // The builder's tables go at the end of the read; the mesh stays charged.
    EXPECT_GT(o->peak, o->held);
    EXPECT_EQ(o->afterFree, 0);
  }
  // The charge follows the mesh: at least its face records.
  EXPECT_GE(f.largeAlone.held, int64_t(f.largeAlone.objects[0].faces) * int64_t(sizeof(DuTriang::Face)));
  EXPECT_GT(f.largeAlone.held, f.smallAlone.held);
}

// Each kind of charge past the budget, after an object that fits: the error in the tag's
// place, the earlier object as it was, the rest given back.
TEST(ReadMemory, PastTheBudgetTheTagIsLostAndTheObjectBeforeItStays) {
  const Fixture& f = Fixtures();
  const std::vector<uint8_t> both = test::KorScene({f.small, f.large});
  struct Case {
    const char* name;
    int64_t room;            // bytes allowed beyond what the small object needs
    size_t objects;          // objects handed out
  };
  // While read, the small object also holds its builder's tables (what its peak has
  // beyond what it keeps), which the second object may then use.
  const int64_t tables = f.smallAlone.peak - f.smallAlone.held;
  const Case cases[] = {
      // The second object's bookkeeping fits, its base mesh and tables do not: no mesh,
      // nothing to draw.
      {"base mesh", 8192 + 1000, 1},
      // Half of what it needs: it stops at a record and is drawable there.
      {"records", f.largeAlone.peak / 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t limit = f.smallAlone.peak + c.room;
    const Outcome o = ReadWithLimit(both, limit);
    EXPECT_EQ(o.errors, std::vector<std::string>{kNotEnoughMemory});
    ASSERT_EQ(o.objects.size(), c.objects);
    EXPECT_TRUE(o.objects[0] == f.smallAlone.objects[0]) << "the object read before changed";
    if (c.objects == 2) {
      EXPECT_GT(o.objects[1].faces, 20);
      EXPECT_LT(o.objects[1].faces, f.largeAlone.objects[0].faces);
    }
    EXPECT_LE(o.peak, limit);
    EXPECT_EQ(o.afterFree, 0);
  }
  EXPECT_GT(tables, 0);
}

// An empty "umf" tag costs little once read, and a stream of them runs into the budget
// without costing the object before them.
TEST(ReadMemory, EmptyObjectTagsKeepLittleAndEndAtTheBudget) {
  const Fixture& f = Fixtures();
  constexpr int kTags = 5000;
  std::vector<test::TagSpec> tags{f.small};
  for (int i = 0; i < kTags; ++i) tags.push_back(test::Tag("umf", test::BitWriter()));
  const std::vector<uint8_t> bytes = test::KorScene(tags);

  const Outcome all = ReadWithLimit(bytes);
  EXPECT_EQ(all.Count("UMF Reader: Incomplete data"), kTags);
  EXPECT_LT(all.held - f.smallAlone.held, int64_t(kTags) * 4096) << "an empty tag keeps what it needed while read";

  const int64_t limit = f.smallAlone.peak + (all.held - f.smallAlone.held) / 2;
  const Outcome cut = ReadWithLimit(bytes, limit);
  EXPECT_GT(cut.Count(kNotEnoughMemory), 0);
  EXPECT_EQ(cut.Count(kNotEnoughMemory) + cut.Count("UMF Reader: Incomplete data"), kTags);
  ASSERT_EQ(cut.objects.size(), 1u);
  EXPECT_TRUE(cut.objects[0] == f.smallAlone.objects[0]);
  EXPECT_LE(cut.peak, limit);
  EXPECT_EQ(cut.afterFree, 0);
}

// A parallel group of many sub-streams (a size field of 5 bits each): every context is
// charged, and the group past the budget is lost whole.
TEST(ReadMemory, SubStreamContextsOfAGroupEndAtTheBudget) {
  const Fixture& f = Fixtures();
  constexpr int kSubStreams = 100000;
  test::BitWriter group;
  group.UInt(kSubStreams);
  group.UInt(1);  // flags: pieces of a fixed size
  group.UInt(0);  // the piece size (no sub-stream has bytes)
  for (int i = 0; i < kSubStreams; ++i) group.UInt(0);
  const std::vector<uint8_t> bytes = test::KorScene({f.small, test::Tag("pargrp", group)});

  const Outcome all = ReadWithLimit(bytes);
  EXPECT_EQ(all.Count(kNotEnoughMemory), 0);
  EXPECT_GT(all.peak - f.smallAlone.held, int64_t(kSubStreams) * 64) << "the contexts were not charged";

  const int64_t limit = f.smallAlone.peak + (all.peak - f.smallAlone.held) / 2;
  const Outcome cut = ReadWithLimit(bytes, limit);
  EXPECT_EQ(cut.Count(kNotEnoughMemory), 1);
  ASSERT_EQ(cut.objects.size(), 1u);
  EXPECT_TRUE(cut.objects[0] == f.smallAlone.objects[0]);
  EXPECT_LE(cut.peak, limit);
  EXPECT_EQ(cut.afterFree, 0);
}

}  // namespace
}  // namespace kor
