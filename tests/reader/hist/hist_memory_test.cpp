// "hist" histories on the read's memory budget: the mesh a block builds is charged before
// its records are made and given back when it goes; past the budget the tag is lost with
// ("Reader", "Not enough memory") and the object read before stays as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/base/memory_budget.h"
#include "core/mesh/du_triang.h"
#include "core/object/du_trans.h"
#include "tests/support/hist_writer.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

std::vector<std::array<int32_t, 3>> FacesOf(const DuTrans& object) {
  std::vector<std::array<int32_t, 3>> faces;
  for (const DuTriang::Face* f = object.Triang()->FirstFace(); f; f = f->next) faces.push_back({f->vtx[0]->id, f->vtx[1]->id, f->vtx[2]->id});
  std::sort(faces.begin(), faces.end());
  return faces;
}

struct Outcome {
  std::vector<std::string> errors;
  std::vector<std::vector<std::array<int32_t, 3>>> objects;  // the faces of each object
  int64_t peak = 0;
  int64_t after_free = -1;
};

Outcome ReadWithLimit(const std::vector<test::TagSpec>& tags, int64_t limit) {
  Outcome out;
  MemoryBudgetRef budget;
  {
    test::SceneRead<> scene;
    scene.file.SetMemoryLimit(limit);
    budget = &scene.file.Budget();
    scene.ReadInPlace(test::KorScene(tags));
    scene.Walk();
    for (const ErrorX& e : scene.file.Errors()) out.errors.push_back(std::string(e.Where() ? e.Where() : "") + ": " + e.What());
    for (DuTrans* object : scene.finished) {
      if (object->Triang()) out.objects.push_back(FacesOf(*object));
    }
    out.peak = budget->Peak();
  }
  out.after_free = budget->Used();
  return out;
}

test::TagSpec HistTag(const test::IndexedMesh& base, int32_t records, uint32_t seed) {
  test::GeneratedHistory g = test::GenerateHistory(base, records, seed);
  const std::vector<uint8_t> bytes = test::HistBlockBytes(g.block);
  test::BitWriter w;
  w.Bytes(bytes.data(), bytes.size());
  return test::Tag("hist", w);
}

TEST(HistMemory, PastTheBudgetTheHistoryIsLostAndTheObjectBeforeItStays) {
  const test::TagSpec small = HistTag(test::Icosahedron(), 15, 1);
  const test::TagSpec large = HistTag(test::SubdividedSphere(3), 400, 2);
  const Outcome small_alone = ReadWithLimit({small}, kDefaultReadBudget);
  const Outcome large_alone = ReadWithLimit({large}, kDefaultReadBudget);
  ASSERT_EQ(small_alone.objects.size(), 1u);
  ASSERT_EQ(large_alone.objects.size(), 1u);
  EXPECT_EQ(small_alone.after_free, 0);
  // The large mesh alone takes at least its faces' records.
  EXPECT_GE(large_alone.peak, int64_t(large_alone.objects[0].size()) * int64_t(sizeof(DuTriang::Face)));

  const Outcome o = ReadWithLimit({small, large}, small_alone.peak + large_alone.peak / 2);
  EXPECT_EQ(std::count(o.errors.begin(), o.errors.end(), std::string("Reader: Not enough memory")), 1);
  ASSERT_GE(o.objects.size(), 1u);
  EXPECT_EQ(o.objects[0], small_alone.objects[0]) << "the object read before changed";
  if (o.objects.size() > 1) {
    EXPECT_TRUE(o.objects[1].empty());
  }
  EXPECT_LE(o.peak, small_alone.peak + large_alone.peak / 2);
  EXPECT_EQ(o.after_free, 0);
}

}  // namespace
}  // namespace kor
