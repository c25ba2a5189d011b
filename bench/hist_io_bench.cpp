// History-block reader: records per second and megabytes of input per second for a block
// of vertex splits with flip runs, read in place from memory. The block reader copies the
// bits into a stream of its own and checks every split; the aim is to stay within a small
// factor of the checked history application alone (du_history_bench).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "reader/hist/hist_io.h"
#include "reader/hist/kf_hist_object.h"
#include "tests/support/hist_writer.h"
#include "tests/support/test_meshes.h"

namespace {

struct Block {
  std::vector<uint8_t> bytes;
  int32_t records = 0;
};

// A 5,120-face sphere refined by 5,000 accepted splits.
const Block& SphereBlock() {
  static const Block block = [] {
    kor::test::GeneratedHistory g = kor::test::GenerateHistory(kor::test::SubdividedSphere(4), 5000, 17);
    Block b;
    b.bytes = kor::test::HistBlockBytes(g.block);
    b.records = int32_t(g.block.records.size());
    return b;
  }();
  return block;
}

void BM_HistIOReadInPlace(benchmark::State& state) {
  const Block& block = SphereBlock();
  for (auto _ : state) {
    kor::KFHistObject holder(new kor::DuTrans());
    kor::HistIO io;
    kor::MemBitStream stream;
    stream.AttachMemory(block.bytes.data(), 0, int64_t(block.bytes.size()) * 8);
    io.Read(stream, &holder);
    if (io.LastError()) state.SkipWithError("block did not read");
    benchmark::DoNotOptimize(holder.Object()->Triang());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * block.records);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(block.bytes.size()));
  state.counters["records"] = block.records;
  state.counters["bits/record"] = double(block.bytes.size() * 8) / block.records;
}
BENCHMARK(BM_HistIOReadInPlace)->Unit(benchmark::kMillisecond);

}  // namespace
