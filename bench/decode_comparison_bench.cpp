// Mesh decoding side by side with Draco, the best-kept single-rate mesh decoder: the same
// meshes (the bunny, subdivided spheres of 81,920 and 327,680 faces) are encoded once with
// this tree's progressive encoder (positions on a 2^12 grid, as tlmencode writes them) and
// with Draco's encoder (12-bit positions, its command line's default level 7), then
// decoded in-process from memory, the two alternately, 21 times each. Printed per mesh:
// the medians in ms and ns per face, their ratio, and the peak heap growth of one more
// decode each (measured apart from the timed ones, whose heap calls are not counted) per
// face. A ratio below 1 means this reader is faster. Without Draco (every build but the
// native release one) only this reader's figures are printed.
//
// This reader decodes the whole "umf" body: connectivity, the history of every record (so
// the level can move later without decoding again) and the positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/stream/bit_stream.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "reader/umf/umf_coord_plug.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"

#if defined(KOR_HAVE_DRACO)
#include "draco/compression/decode.h"
#include "draco/compression/encode.h"
#include "draco/core/decoder_buffer.h"
#include "draco/core/encoder_buffer.h"
#include "draco/mesh/mesh.h"
#endif

// ---- Heap accounting ----------------------------------------------------------------------
// While a decode is measured, every allocation and free moves a running total of usable
// bytes; its highest point above the start is the decode's peak heap growth. glibc's own
// entry points are wrapped (not under the address sanitizer, which owns them).

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#define KOR_TRACKS_HEAP 1
namespace {
std::atomic<bool> g_tracking{false};
std::atomic<long long> g_current{0};
std::atomic<long long> g_peak{0};

inline void Grew(void* p) {
  if (!p || !g_tracking.load(std::memory_order_relaxed)) return;
  const long long now = g_current.fetch_add((long long)malloc_usable_size(p), std::memory_order_relaxed) +
                        (long long)malloc_usable_size(p);
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
inline void Shrank(void* p) {
  if (p && g_tracking.load(std::memory_order_relaxed))
    g_current.fetch_sub((long long)malloc_usable_size(p), std::memory_order_relaxed);
}
// The mesh records' blocks come from the record space, past the heap: counted alike.
void RecordSpaceMoved(long long delta) {
  if (!g_tracking.load(std::memory_order_relaxed)) return;
  const long long now = g_current.fetch_add(delta, std::memory_order_relaxed) + delta;
  long long peak = g_peak.load(std::memory_order_relaxed);
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}
const bool g_counts_record_space = (kor::record_space::SetUseObserver(RecordSpaceMoved), true);
}  // namespace

extern "C" {
void* __libc_malloc(size_t);
void* __libc_realloc(void*, size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Grew(p);
  return p;
}
void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  Grew(p);
  return p;
}
void* realloc(void* old, size_t n) {
  Shrank(old);
  void* p = __libc_realloc(old, n);
  // A failed realloc keeps the old block.
  Grew(p ? p : (n ? old : nullptr));
  return p;
}
void free(void* p) {
  Shrank(p);
  __libc_free(p);
}
void* aligned_alloc(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  Grew(p);
  return p;
}
void* memalign(size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  Grew(p);
  return p;
}
int posix_memalign(void** out, size_t alignment, size_t n) {
  void* p = __libc_memalign(alignment, n);
  if (!p) return 12;  // ENOMEM
  Grew(p);
  *out = p;
  return 0;
}
}
#else
#define KOR_TRACKS_HEAP 0
#endif

namespace {

struct HeapWindow {
  explicit HeapWindow(bool on) : on_(on) {
#if KOR_TRACKS_HEAP
    if (!on_) return;
    g_current = 0;
    g_peak = 0;
    g_tracking = true;
#endif
  }
  ~HeapWindow() { Stop(); }
  // Peak bytes above the start; -1 when the heap is not tracked.
  long long Stop() {
#if KOR_TRACKS_HEAP
    if (!on_) return -1;
    g_tracking = false;
    return g_peak.load();
#else
    return -1;
#endif
  }

 private:
  bool on_;
};

using Clock = std::chrono::steady_clock;

double Milliseconds(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

struct Subject {
  std::string name;
  int32_t faces = 0;
  std::vector<uint8_t> umf;  // the "umf" body
  int64_t umf_bits = 0;
#if defined(KOR_HAVE_DRACO)
  std::vector<char> draco;
#endif
};

Subject Make(const std::string& name, const kor::test::TriMesh& mesh) {
  Subject s;
  s.name = name;
  s.faces = mesh.FaceCount();
  kor::test::SceneOptions options;
  options.vertexColors = false;
  options.texture = false;
  // tlmencode's default base: a fiftieth of the faces, at least 20.
  const int32_t base = std::max(20, mesh.FaceCount() / 50);
  const kor::test::ProgressiveMesh pm = kor::test::BuildProgressiveMesh(mesh, base);
  s.umf = kor::test::WriteUMFTagBody(mesh, pm, options, &s.umf_bits);
#if defined(KOR_HAVE_DRACO)
  draco::Mesh dm;
  draco::GeometryAttribute position;
  position.Init(draco::GeometryAttribute::POSITION, nullptr, 3, draco::DT_FLOAT32, false, sizeof(float) * 3, 0);
  const int id = dm.AddAttribute(position, true, uint32_t(mesh.VertexCount()));
  for (int32_t i = 0; i < mesh.VertexCount(); ++i)
    dm.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), mesh.positions[size_t(i)].data());
  dm.set_num_points(uint32_t(mesh.VertexCount()));
  dm.SetNumFaces(size_t(mesh.FaceCount()));
  for (int32_t f = 0; f < mesh.FaceCount(); ++f) {
    const auto& t = mesh.faces[size_t(f)];
    dm.SetFace(draco::FaceIndex(f), {draco::PointIndex(t[0]), draco::PointIndex(t[1]), draco::PointIndex(t[2])});
  }
  draco::Encoder encoder;
  encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 12);
  encoder.SetSpeedOptions(3, 3);
  draco::EncoderBuffer out;
  if (!encoder.EncodeMeshToBuffer(dm, &out).ok()) {
    std::fprintf(stderr, "draco could not encode %s\n", name.c_str());
    std::abort();
  }
  s.draco.assign(out.data(), out.data() + out.size());
#endif
  return s;
}

const Subject& Pick(int which) {
  static const Subject bunny = Make("bunny", kor::test::LoadBunny(KOR_TEST_DATA_DIR));
  static const Subject sphere6 = Make("sphere 81,920", kor::test::IcoSphere(6));
  static const Subject sphere7 = Make("sphere 327,680", kor::test::IcoSphere(7));
  return which == 0 ? bunny : which == 1 ? sphere6 : sphere7;
}

// One read of the body as the scene reader does it, from memory: returns the faces of the
// finished mesh and, through peak, the heap growth while it lasted.
int32_t DecodeUMF(const Subject& s, double& ms, long long* peak) {
  kor::MemBitStream source;
  source.AttachMemory(s.umf.data(), 0, s.umf_bits);
  HeapWindow heap(peak != nullptr);
  const Clock::time_point start = Clock::now();
  int32_t faces = 0;
  {
    auto object = std::make_unique<kor::DuTrans>();
    {
      kor::UMFComprReaderImpl reader;
      reader.RegisterPlug(new kor::UMFICoordPlug(object.get()), "c", true);
      std::recursive_mutex lock;
      reader.Read(source, object.get(), &lock);
    }
    ms = Milliseconds(Clock::now() - start);
    if (peak) *peak = heap.Stop();
    faces = object->Triang() ? object->Triang()->FaceCount() : -1;
  }
  return faces;
}

#if defined(KOR_HAVE_DRACO)
int32_t DecodeDraco(const Subject& s, double& ms, long long* peak) {
  draco::DecoderBuffer buffer;
  buffer.Init(s.draco.data(), s.draco.size());
  HeapWindow heap(peak != nullptr);
  const Clock::time_point start = Clock::now();
  draco::Decoder decoder;
  auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
  ms = Milliseconds(Clock::now() - start);
  if (peak) *peak = heap.Stop();
  if (!decoded.ok()) return -1;
  return int32_t(decoded.value()->num_faces());
}
#endif

void BM_DecodeSideBySide(benchmark::State& state) {
  const Subject& s = Pick(int(state.range(0)));
  constexpr int kRounds = 21;
  std::vector<double> ours, theirs;
  long long our_peak = 0;
#if defined(KOR_HAVE_DRACO)
  long long their_peak = 0;
#endif
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      double ms = 0;
      if (DecodeUMF(s, ms, nullptr) != s.faces) state.SkipWithError("the body did not decode to the mesh");
      ours.push_back(ms);
#if defined(KOR_HAVE_DRACO)
      if (DecodeDraco(s, ms, nullptr) != s.faces) state.SkipWithError("draco did not decode the mesh");
      theirs.push_back(ms);
#endif
    }
    double ms = 0;
    DecodeUMF(s, ms, &our_peak);
#if defined(KOR_HAVE_DRACO)
    DecodeDraco(s, ms, &their_peak);
#endif
  }
  const double ours_ms = Median(ours);
  const double per_face = 1e6 / double(s.faces);
  state.counters["faces"] = s.faces;
  state.counters["ns/face"] = ours_ms * per_face;
  state.counters["heap B/face"] = double(our_peak) / double(s.faces);
  state.counters["file B/face"] = double(s.umf.size()) / double(s.faces);
  std::printf("%-16s this reader %8.2f ms %7.1f ns/face (best %7.1f), peak heap %7.1f B/face, %5.2f file B/face\n",
              s.name.c_str(), ours_ms, ours_ms * per_face, *std::min_element(ours.begin(), ours.end()) * per_face,
              double(our_peak) / s.faces, double(s.umf.size()) / s.faces);
#if defined(KOR_HAVE_DRACO)
  const double theirs_ms = Median(theirs);
  state.counters["draco ns/face"] = theirs_ms * per_face;
  state.counters["draco heap B/face"] = double(their_peak) / double(s.faces);
  state.counters["time ratio"] = ours_ms / theirs_ms;
  state.counters["heap ratio"] = their_peak ? double(our_peak) / double(their_peak) : 0.0;
  std::printf("%-16s draco       %8.2f ms %7.1f ns/face (best %7.1f), peak heap %7.1f B/face, %5.2f file B/face\n",
              s.name.c_str(), theirs_ms, theirs_ms * per_face, *std::min_element(theirs.begin(), theirs.end()) * per_face,
              double(their_peak) / s.faces, double(s.draco.size()) / s.faces);
  std::printf("%-16s ratio this reader / draco: time %.2f, peak heap %.2f\n", s.name.c_str(), ours_ms / theirs_ms,
              their_peak ? double(our_peak) / double(their_peak) : 0.0);
#else
  std::printf("%-16s (built without Draco: no side-by-side figures)\n", s.name.c_str());
#endif
  std::fflush(stdout);
}
BENCHMARK(BM_DecodeSideBySide)->DenseRange(0, 2)->ArgName("mesh")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
