// Cost of building and probing string-keyed tables, and of pool allocation, per item.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/base/block_pool.h"
#include "core/base/str_hash_map.h"

namespace {

std::vector<std::string> MakeKeys(int n) {
  std::vector<std::string> keys;
  keys.reserve(size_t(n));
  char buffer[32];
  for (int i = 0; i < n; ++i) {
    std::snprintf(buffer, sizeof buffer, "vertex_attr_%d", i);
    keys.emplace_back(buffer);
  }
  return keys;
}

// Growth from the default 31 buckets: includes every rehash on the way.
void BM_StrHashMapInsert(benchmark::State& state) {
  auto keys = MakeKeys(int(state.range(0)));
  for (auto _ : state) {
    kor::StrHashMap<int> map;
    int v = 0;
    for (const auto& k : keys) map.Insert(k.c_str(), v++);
    benchmark::DoNotOptimize(map.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrHashMapInsert)->Arg(1000)->Arg(100000);

void BM_StrHashMapFind(benchmark::State& state) {
  auto keys = MakeKeys(int(state.range(0)));
  kor::StrHashMap<int> map;
  int v = 0;
  for (const auto& k : keys) map.Insert(k.c_str(), v++);
  for (auto _ : state) {
    int64_t sum = 0;
    for (const auto& k : keys) sum += map.Find(k.c_str())->value;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrHashMapFind)->Arg(1000)->Arg(100000);

// One heap call per block of 32 items, then pointer bumps; FreeAll in one pass.
void BM_BlockPoolAllocFreeAll(benchmark::State& state) {
  for (auto _ : state) {
    kor::BlockPool pool(24, 32);
    for (int64_t i = 0; i < state.range(0); ++i) benchmark::DoNotOptimize(pool.Alloc());
    pool.FreeAll();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BlockPoolAllocFreeAll)->Arg(100000);

}  // namespace
