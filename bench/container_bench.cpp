// Container parse throughput over generated scenes made mostly of tags nobody registers:
// the cost of tag headers, registry lookups, plug allocations and body skips.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/container/kfi_bbox_plug.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/container/kfi_vers_plug.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_group_plug.h"

namespace {

void Register(kor::KFITagRegistry& registry) {
  registry.Register("kor", new kor::KFIPlugFactoryTmpl<kor::KFIKorPlug>());
  registry.Register("tlm", new kor::KFIPlugFactoryTmpl<kor::KFITlmPlug>());
  registry.Register("bbox", new kor::KFIPlugFactoryTmpl<kor::KFIBBoxPlug>());
  kor::test::RegisterTestGroup(registry);
}

// range(0) tags of range(1) body bytes each, read in place from memory.
void BM_SkipHeavyFromMemory(benchmark::State& state) {
  std::vector<uint8_t> bytes = kor::test::SkipHeavyScene(int(state.range(0)), int(state.range(1)));
  kor::KFITagRegistry registry;
  Register(registry);
  for (auto _ : state) {
    kor::MemBitStream stream;
    stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
    kor::KFIFile file;
    file.SetRegistry(&registry);
    file.SetAcceptedNames("kor", "tlm");
    file.Start(stream, false, false);
    benchmark::DoNotOptimize(file.RootPlug());
    if (file.ErrorCount()) state.SkipWithError("scene read with errors");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
  state.counters["tags/s"] = benchmark::Counter(double(state.iterations()) * double(state.range(0)),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SkipHeavyFromMemory)->Args({20000, 16})->Args({4000, 256})->Args({500, 8192})->Unit(benchmark::kMillisecond);

// The same read through a pipe stream, as the scene arrives: refills, consumed-byte drops
// and the pipe's lock on every refill. The pipe is filled before the clock runs.
void BM_SkipHeavyFromPipe(benchmark::State& state) {
  std::vector<uint8_t> bytes = kor::test::SkipHeavyScene(int(state.range(0)), int(state.range(1)));
  kor::KFITagRegistry registry;
  Register(registry);
  for (auto _ : state) {
    state.PauseTiming();
    kor::BytePipe pipe(int32_t(bytes.size()) + 16);
    pipe.SetWaitAll(false);
    pipe.Write(bytes.data(), int32_t(bytes.size()));
    pipe.Close();
    kor::PipeBitStream stream(&pipe, 256);
    stream.Reset(kor::BitStream::kRead);
    state.ResumeTiming();
    kor::KFIFile file;
    file.SetRegistry(&registry);
    file.SetAcceptedNames("kor", "tlm");
    file.Start(stream, false, false);
    benchmark::DoNotOptimize(file.RootPlug());
    if (file.ErrorCount()) state.SkipWithError("scene read with errors");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_SkipHeavyFromPipe)->Args({20000, 16})->Args({4000, 256})->Args({500, 8192})->Unit(benchmark::kMillisecond);

}  // namespace
