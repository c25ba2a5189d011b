// Taking and dropping texture references through the cache, alone and from several
// threads at once (the cache's own lock is the shared point): lookups per second.
#include <benchmark/benchmark.h>

#include "core/texture/txt_cache.h"

namespace {

kor::TxtCache& SharedCache() {
  static kor::TxtCache* cache = new kor::TxtCache();
  return *cache;
}

void BM_GetAndDrop(benchmark::State& state) {
  kor::TxtCache& cache = SharedCache();
  // A long-lived holder per id, as the mesh objects are, so lookups find live records.
  static kor::RefPtr<kor::TxtInfo> keep[64];
  static const bool kept = [&] {
    for (int32_t i = 0; i < 64; ++i) keep[i] = cache.GetOrCreate(i);
    return true;
  }();
  benchmark::DoNotOptimize(kept);
  int32_t id = int32_t(state.thread_index());
  for (auto _ : state) {
    kor::RefPtr<kor::TxtInfo> t = cache.GetOrCreate(id);
    benchmark::DoNotOptimize(t.Get());
    id = (id + 7) & 63;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetAndDrop)->Threads(1)->Threads(4)->UseRealTime();

// Every drop is the last reference: the record dies and the next lookup makes it anew.
void BM_CreateAndDie(benchmark::State& state) {
  kor::TxtCache cache;
  int32_t id = 0;
  for (auto _ : state) {
    kor::RefPtr<kor::TxtInfo> t = cache.GetOrCreate(id);
    benchmark::DoNotOptimize(t.Get());
    id = (id + 1) & 255;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CreateAndDie);

}  // namespace
