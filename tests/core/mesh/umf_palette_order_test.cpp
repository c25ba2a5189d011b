// The palette and neighbour lists of record decoding: gathered in ring order and put in
// order once, they hold exactly what one sorted insertion per vertex would have made, for
// rings whose ids rise, fall, zigzag, wrap round or come in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/umf_history.h"

namespace kor {
namespace {

using Vertex = DuTriang::Vertex;

std::vector<int32_t> Ids(const Array<Vertex*>& list) {
  std::vector<int32_t> out;
  for (Vertex* v : list) out.push_back(v->id);
  return out;
}

// The two orders of the same gathered ids: inserted one by one, and sorted once.
void ExpectSameOrder(std::vector<Vertex>& vertices, const std::vector<int32_t>& gathered) {
  Array<Vertex*> inserted, sorted;
  for (int32_t id : gathered) {
    InsertSortedById(&vertices[size_t(id)], inserted);
    sorted.PushBack(&vertices[size_t(id)]);
  }
  SortUniqueById(sorted);
  EXPECT_EQ(Ids(sorted), Ids(inserted));
}

TEST(UMFPaletteOrder, SortingOnceEqualsInsertingEachVertex) {
  std::vector<Vertex> vertices(64);
  for (size_t i = 0; i < vertices.size(); ++i) vertices[i].id = int32_t(i);
  // A ring of rim vertices a, b, c... gives its pairs (a, b), (b, c), ...: runs with each
  // vertex twice, in either direction, from any start.
  auto pairs = [](const std::vector<int32_t>& rim) {
    std::vector<int32_t> out;
    for (size_t k = 0; k < rim.size(); ++k) {
      out.push_back(rim[k]);
      out.push_back(rim[(k + 1) % rim.size()]);
    }
    return out;
  };
  const struct Case {
    const char* name;
    std::vector<int32_t> gathered;
  } cases[] = {
      {"empty", {}},
      {"one", {7}},
      {"rising", {1, 2, 3, 9, 12}},
      {"falling", {12, 9, 3, 2, 1}},
      {"repeats", {5, 5, 5, 2, 2}},
      {"rising pairs", pairs({1, 2, 3, 4, 5, 6})},
      {"falling pairs", pairs({6, 5, 4, 3, 2, 1})},
      {"zigzag", {2, 1, 3, 2, 4, 3, 5, 4}},
      {"falling zigzag", {5, 6, 4, 5, 3, 4, 2, 3}},
      {"wrapped round", pairs({4, 5, 6, 1, 2, 3})},
      {"context, extras, then a ring", {3, 8, 40, 41, 20, 19, 19, 18, 18, 20}},
      {"five runs", {1, 2, 0, 4, 3, 6, 5, 9, 8, 7}},
      {"falling pairs from the hub's first corner", {1, 8, 8, 7, 7, 6, 6, 5, 5, 4, 4, 3, 3, 2, 2, 1}},
      {"equal ids before a fall", {4, 4, 4, 3, 9, 9, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectSameOrder(vertices, c.gathered);
  }
  std::mt19937 random(30);
  for (int round = 0; round < 500; ++round) {
    std::vector<int32_t> gathered(random() % 40);
    const int32_t range = 1 + int32_t(random() % 63);
    for (int32_t& id : gathered) id = int32_t(random() % uint32_t(range));
    if (round % 3 == 0) std::sort(gathered.begin(), gathered.end());
    if (round % 5 == 0) std::reverse(gathered.begin(), gathered.end());
    SCOPED_TRACE(round);
    ExpectSameOrder(vertices, gathered);
  }
}

}  // namespace
}  // namespace kor
