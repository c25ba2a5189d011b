// UMF history: records decoded and applied per second from scripted values on a mesh of
// about 100k faces, and the cost of moving the level from the base to the top and back.
// Level moves must not allocate: every heap call is counted while they run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

// ---- Allocation counting ----------------------------------------------------------------

namespace {
std::atomic<bool> g_counting{false};
std::atomic<long long> g_allocations{0};
inline void CountOne() {
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
}  // namespace

void* operator new(std::size_t n) {
  CountOne();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  CountOne();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

// The engine's arrays and pools allocate with malloc and realloc: on glibc those are
// interposed here too (not under the address sanitizer, which owns them).
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t n) {
  CountOne();
  return __libc_malloc(n);
}
void* realloc(void* p, std::size_t n) {
  CountOne();
  return __libc_realloc(p, n);
}
void* calloc(std::size_t a, std::size_t b) {
  CountOne();
  return __libc_calloc(a, b);
}
void free(void* p) { __libc_free(p); }
}
#define KOR_COUNTS_MALLOC 1
#else
#define KOR_COUNTS_MALLOC 0
#endif

namespace {

using kor::UMFHistory;
using kor::UMFMeshBuilder;
using kor::UMFRecordWork;
using kor::test::UMFScript;

// A 224 x 224 grid: 100,352 faces with open boundary fans.
const kor::test::IndexedMesh& BaseMesh() {
  static const kor::test::IndexedMesh mesh = kor::test::Grid(224, 224);
  return mesh;
}

// The values of records that decode, found once with the recording reader; records it
// generated that the decoder refused are left out (they were taken back whole, so the
// rest replays exactly).
const UMFScript& Script(int32_t* records) {
  static int32_t count = 0;
  static const UMFScript script = [] {
    UMFMeshBuilder builder;
    kor::test::ReadUMFBaseMesh(builder, BaseMesh());
    // Real records split a vertex among its own neighbours: no far context vertices,
    // so each record stays local as a stream's would.
    kor::test::UMFRecordPolicy policy;
    policy.maxContext = 0;
    kor::test::RecordingUMFReader reader(2024, policy);
    UMFRecordWork work;
    UMFScript kept;
    for (int i = 0; i < 60000; ++i) {
      size_t before = reader.Recorded().size();
      try {
        builder.History()->DecodeRecord(reader, builder, work);
        kept.insert(kept.end(), reader.Recorded().begin() + long(before), reader.Recorded().end());
        ++count;
      } catch (const kor::ErrorX&) {
      }
    }
    return kept;
  }();
  *records = count;
  return script;
}

void BM_DecodeAndApplyRecords(benchmark::State& state) {
  int32_t records = 0;
  const UMFScript& script = Script(&records);
  int64_t total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto* builder = new UMFMeshBuilder();
    kor::test::ReadUMFBaseMesh(*builder, BaseMesh());
    builder->History()->Reserve(records);
    kor::test::ScriptedUMFReader reader(script, false);
    UMFRecordWork work;
    state.ResumeTiming();
    for (int32_t r = 0; r < records; ++r) builder->History()->DecodeRecord(reader, *builder, work);
    state.PauseTiming();
    total += records;
    delete builder;
    state.ResumeTiming();
  }
  state.counters["records/s"] = benchmark::Counter(double(total), benchmark::Counter::kIsRate);
  state.counters["records"] = records;
  state.counters["base faces"] = double(BaseMesh().triangles.size());
}
BENCHMARK(BM_DecodeAndApplyRecords)->Unit(benchmark::kMillisecond);

void BM_LevelMoveBaseToTopAndBack(benchmark::State& state) {
  int32_t records = 0;
  const UMFScript& script = Script(&records);
  UMFMeshBuilder builder;
  kor::test::ReadUMFBaseMesh(builder, BaseMesh());
  kor::test::ScriptedUMFReader reader(script, false);
  UMFRecordWork work;
  for (int32_t r = 0; r < records; ++r) builder.History()->DecodeRecord(reader, builder, work);
  UMFHistory* history = builder.History();
  long long allocations = 0;
  int64_t moved = 0;
  for (auto _ : state) {
    g_allocations = 0;
    g_counting = true;
    history->SetRecord(0);
    history->SetRecord(history->MaxRecord());
    g_counting = false;
    allocations += g_allocations.load();
    moved += 2 * int64_t(records);
  }
  state.counters["records moved/s"] = benchmark::Counter(double(moved), benchmark::Counter::kIsRate);
  state.counters["allocations"] = double(allocations);
  state.counters["top faces"] = builder.Mesh()->FaceCount();
  std::printf("level moves: %lld heap allocations over %lld record steps (malloc %s)\n", allocations,
              static_cast<long long>(moved), KOR_COUNTS_MALLOC ? "counted" : "not interposed");
}
BENCHMARK(BM_LevelMoveBaseToTopAndBack)->Unit(benchmark::kMillisecond);

}  // namespace
