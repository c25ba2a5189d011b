// Peak heap of a scene read: the largest fixture (the 204,800-face torus) read in place
// and through the pipe, and a tiny hostile stream whose header alone claims the largest
// mesh the reader accepts. Every allocation of the process goes through the counting
// malloc below, so the peak includes the reader's tables, the mesh and the history.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/record_space.h"
#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/texture/txt_cache.h"
#include "reader/groups/kfi_group_plug.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/reader_limits.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_writer.h"
#include "tests/support/umf_writer.h"

// ---- Counting malloc (glibc) ------------------------------------------------------------

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<int64_t> g_live{0};
std::atomic<int64_t> g_peak{0};

void Count(void* p) {
  if (!p) return;
  const int64_t now = g_live.fetch_add(int64_t(malloc_usable_size(p))) + int64_t(malloc_usable_size(p));
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void Uncount(void* p) {
  if (p) g_live.fetch_sub(int64_t(malloc_usable_size(p)));
}

// The mesh records' blocks come from the record space, past the heap: counted alike.
void CountRecordSpace(long long delta) {
  const int64_t now = g_live.fetch_add(delta) + delta;
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}
const bool g_counts_record_space = (kor::record_space::SetUseObserver(CountRecordSpace), true);

}  // namespace

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  Count(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  Count(p);
  return p;
}
void* realloc(void* old, size_t size) {
  Uncount(old);
  void* p = __libc_realloc(old, size);
  // A failed realloc keeps the old block.
  Count(p ? p : (size ? old : nullptr));
  return p;
}
void free(void* p) {
  Uncount(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  Count(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = memalign(alignment, size);
  return *out ? 0 : 12;  // ENOMEM
}
}

namespace kor {
namespace {

class BenchHistFile : public KFIHistFile {
 public:
  using KFIHistFile::KFIHistFile;

 protected:
  void RegisterTagFactories(KFITagRegistry& registry) override {
    KFIHistFile::RegisterTagFactories(registry);
    if (!registry.Find("grp")) registry.Register("grp", new KFIPlugFactoryTmpl<KFIGroupPlug>());
  }
};

// Reads the scene, hands out and deletes its objects; returns the peak heap above what
// was live before, in bytes.
int64_t PeakOfRead(const std::vector<uint8_t>& scene, bool pipe_read, std::string* first_error = nullptr) {
  const int64_t before = g_live.load();
  g_peak.store(before);
  {
    BytePipe pipe(5120);
    PipeBitStream pipe_stream(&pipe, 256);
    MemBitStream memory;
    memory.AttachMemory(scene.data(), 0, int64_t(scene.size()) * 8);
    BitStream* stream = pipe_read ? static_cast<BitStream*>(&pipe_stream) : &memory;
    TxtCache cache;
    BenchHistFile file(stream);
    file.SetTextureCache(&cache);
    if (pipe_read) {
      pipe.SetWaitAll(false);
      // The host's pipe grows with what arrives: written in network-sized pieces while
      // the reader thread consumes them.
      file.StartRead(true, false);
      for (size_t at = 0; at < scene.size(); at += 16384) {
        pipe.Write(scene.data() + at, int32_t(std::min<size_t>(16384, scene.size() - at)));
      }
      pipe.Close();
    } else {
      file.StartRead(false, true);
    }
    file.WaitRead(false);
    if (first_error && !file.Errors().empty()) {
      const ErrorX e = file.Errors()[0];
      *first_error = std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
    }
    Array<DuTrans*> finished, loading;
    file.CollectScene(finished, loading);
    file.ReleaseScene();
    for (DuTrans* object : finished) delete object;
  }
  return g_peak.load() - before;
}

void Report(benchmark::State& state, int64_t peak, size_t input) {
  state.counters["input_MB"] = double(input) / (1 << 20);
  state.counters["peak_MB"] = double(peak) / (1 << 20);
  state.counters["peak_per_input_byte"] = double(peak) / double(input);
}

const std::vector<uint8_t>& LargeScene() {
  static const std::vector<uint8_t> scene = test::MakeLargeTorusScene();
  return scene;
}

void BM_PeakLargestFixtureInPlace(benchmark::State& state) {
  const std::vector<uint8_t>& scene = LargeScene();
  int64_t peak = 0;
  for (auto _ : state) peak = PeakOfRead(scene, false);
  Report(state, peak, scene.size());
}
BENCHMARK(BM_PeakLargestFixtureInPlace)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_PeakLargestFixtureThroughPipe(benchmark::State& state) {
  const std::vector<uint8_t>& scene = LargeScene();
  int64_t peak = 0;
  for (auto _ : state) peak = PeakOfRead(scene, true);
  Report(state, peak, scene.size());
}
BENCHMARK(BM_PeakLargestFixtureThroughPipe)->Unit(benchmark::kMillisecond)->Iterations(2);

// A "umf" body whose header announces as large a base mesh as its size lets pass: every
// base face needs three bits of the chunk and unused vertices fit beside them, so a
// chunk of n zero bytes may announce 8n / 3 faces and about 16n vertices, which the
// builder makes before it reads the first index. What a hostile stream of that size
// can make the reader allocate.
void BM_PeakHostileHeader(benchmark::State& state) {
  const int64_t payload_bits = state.range(0) * 8;
  test::UMFBodyWriter body;
  BitStream& c = body.Chunk();
  test::WriteUMFStart(c, 1, 0);
  test::WriteUMFTable(c, {});
  UMFBaseHeader h;
  h.baseFaces = int32_t(std::min<int64_t>(payload_bits / 3, limits::kObjectFaces));
  h.baseVertices = int32_t(std::min<int64_t>(3 * int64_t(h.baseFaces) + payload_bits, limits::kObjectVertices));
  h.fullVertices = h.baseVertices;
  h.fullFaces = h.baseFaces;
  h.batchSize = 1;
  test::WriteUMFBaseWords(c, h);
  test::UMFCoderSet coders;  // valid coder headers, so the read reaches the base mesh
  coders.WriteHeaders(c);
  for (int64_t i = 0; i < payload_bits; i += 32) c.WriteBits(0, 32);
  body.EndChunk();
  const std::vector<uint8_t> scene = test::KorScene({test::Tag("umf", body.ToBitWriter())});
  int64_t peak = 0;
  std::string error;
  for (auto _ : state) peak = PeakOfRead(scene, false, &error);
  Report(state, peak, scene.size());
  state.counters["base_vertices"] = double(h.baseVertices);
  state.SetLabel(error);
}
BENCHMARK(BM_PeakHostileHeader)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 19);

}  // namespace
}  // namespace kor
