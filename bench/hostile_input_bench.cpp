// The cost of hostile scene streams per input byte: every kind of tests/support's
// hostile-input generator at full size, read in place as a scene file; for each the peak
// heap beyond a fixed 64 MB floor per input byte and the read time per input byte, and
// at the end the worst of each over all kinds. Aims: under 1,000 bytes of heap and
// under 10 microseconds per input byte.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/heap_count.h"
#include "core/base/array.h"
#include "core/base/error.h"
#include "core/object/du_trans.h"
#include "core/stream/bit_stream.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/groups/kfi_group_plug.h"
#include "reader/scene/kfi_hist_file.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/scene_read.h"

namespace kor {
namespace {

constexpr double kHeapFloor = 64.0 * (1 << 20);

void RegisterGroups(KFITagRegistry& registry) {
  if (!registry.Find("grp")) registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
}
using BenchHistFile = test::SceneFileWith<RegisterGroups>;

struct ReadCost {
  int64_t peak = 0;     // heap bytes above what was live before the read
  double seconds = 0;
  size_t errors = 0;
  std::string first_error;
};

// Reads the scene in place, hands out and deletes its objects, as a frame would.
ReadCost ReadScene(const std::vector<uint8_t>& scene) {
  ReadCost cost;
  const int64_t before = bench::StartHeapPeak();
  const auto start = std::chrono::steady_clock::now();
  {
    MemBitStream memory;
    memory.AttachMemory(scene.data(), 0, int64_t(scene.size()) * 8);
    TxtCache cache;
    BenchHistFile file(&memory);
    file.SetTextureCache(&cache);
    file.StartRead(false, true);
    file.WaitRead(false);
    const auto errors = file.Errors();
    cost.errors = errors.size();
    if (!errors.empty()) {
      const ErrorX& e = errors[0];
      cost.first_error = std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
    }
    Array<DuTrans*> finished, loading;
    file.CollectScene(finished, loading);
    file.ReleaseScene();
    for (DuTrans* object : finished) delete object;
  }
  cost.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  cost.peak = bench::HeapPeak() - before;
  return cost;
}

struct Worst {
  double heap_per_byte = 0;
  std::string heap_kind;
  double us_per_byte = 0;
  std::string time_kind;
};

Worst& TheWorst() {
  static Worst worst;
  return worst;
}

void BM_HostileInput(benchmark::State& state, const test::HostileInput* input) {
  const double bytes = double(input->bytes.size());
  ReadCost cost;
  double best_seconds = 1e30;
  for (auto _ : state) {
    cost = ReadScene(input->bytes);
    best_seconds = std::min(best_seconds, cost.seconds);
    state.SetIterationTime(cost.seconds);
  }
  const double heap_per_byte = std::max(0.0, double(cost.peak) - kHeapFloor) / bytes;
  const double us_per_byte = best_seconds * 1e6 / bytes;
  state.counters["input_KB"] = bytes / 1024;
  state.counters["peak_MB"] = double(cost.peak) / (1 << 20);
  state.counters["heap_B_per_byte"] = heap_per_byte;
  state.counters["us_per_byte"] = us_per_byte;
  state.counters["errors"] = double(cost.errors);
  state.SetLabel(cost.first_error);
  Worst& worst = TheWorst();
  if (heap_per_byte >= worst.heap_per_byte) {
    worst.heap_per_byte = heap_per_byte;
    worst.heap_kind = input->name;
  }
  if (us_per_byte >= worst.us_per_byte) {
    worst.us_per_byte = us_per_byte;
    worst.time_kind = input->name;
  }
}

}  // namespace
}  // namespace kor

int main(int argc, char** argv) {
  static const std::vector<kor::test::HostileInput> inputs = kor::test::HostileInputs(true);
  for (const kor::test::HostileInput& input : inputs) {
    benchmark::RegisterBenchmark(("BM_HostileInput/" + input.name).c_str(), kor::BM_HostileInput, &input)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const kor::Worst& worst = kor::TheWorst();
  std::printf("worst heap beyond 64 MB: %.1f bytes per input byte (%s); aim: under 1000\n", worst.heap_per_byte,
              worst.heap_kind.c_str());
  std::printf("worst time: %.2f us per input byte (%s); aim: under 10\n", worst.us_per_byte, worst.time_kind.c_str());
  return 0;
}
