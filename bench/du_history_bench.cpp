// The vertex-split history: the checked first application of each record as a block is
// read, and the per-record cost of moving the level afterwards.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "core/mesh/du_history.h"
#include "core/mesh/du_triang.h"
#include "core/base/error.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::DuHistory;
using kor::DuTriang;
using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;
using CornerRef = DuTriang::CornerRef;

// A sphere of 20 x 4^5 faces with records split off random faces as the history-block
// reader makes them: about one record in three carries flips.
struct History {
  std::unique_ptr<DuTriang> mesh;
  DuHistory* history = nullptr;
  std::vector<Face*> faces;
  int32_t nextVertex = 0;
  std::mt19937 random{7};

  History() : mesh(new DuTriang(-1, -1, 1000)) {
    mesh->EnsurePools();
    kor::test::IndexedMesh sphere = kor::test::SubdividedSphere(5);
    kor::test::BuiltMesh built = kor::test::BuildMesh(*mesh, sphere);
    faces = built.faces;
    nextVertex = sphere.vertexCount;
    history = mesh->CreateDuHistory();
  }

  // Appends one record; returns false when its flips were refused (it is trimmed).
  bool AddRecord(bool apply) {
    Face* fa = faces[random() % faces.size()];
    const int32_t a = int32_t(random() % 3);
    std::vector<int> runs;
    for (int pending = 3; pending > 0;) {
      const int n = (random() % 3 == 0 && pending > 1) ? 1 : 0;
      runs.push_back(n);
      pending += n - 1;
    }
    Vertex* v = mesh->AllocVertex(0, nextVertex++);
    Face* fb = mesh->AllocFace(0, mesh->FaceCount());
    Face* fc = mesh->AllocFace(0, mesh->FaceCount() + 1);
    const int32_t b = 1, c = 2;
    fc->next = fb;
    fc->nbr[c] = fa->nbr[kor::PrevCorner(a)];
    fc->nbr[kor::PrevCorner(c)] = kor::MakeCorner(fb, kor::NextCorner(b));
    fc->nbr[kor::NextCorner(c)] = kor::MakeCorner(fa, kor::PrevCorner(a));
    fb->nbr[b] = fa->nbr[kor::NextCorner(a)];
    fb->nbr[kor::PrevCorner(b)] = kor::MakeCorner(fa, kor::NextCorner(a));
    fb->nbr[kor::NextCorner(b)] = kor::MakeCorner(fc, kor::PrevCorner(c));
    fc->vtx[c] = v;
    fc->vtx[kor::PrevCorner(c)] = fa->vtx[kor::NextCorner(a)];
    fc->vtx[kor::NextCorner(c)] = fa->vtx[a];
    fb->vtx[b] = v;
    fb->vtx[kor::PrevCorner(b)] = fa->vtx[a];
    fb->vtx[kor::NextCorner(b)] = fa->vtx[kor::PrevCorner(a)];
    history->AddRecord(kor::MakeCorner(fc, c));
    kor::BitBuffer& bits = history->FlipBits();
    const int64_t start = bits.Cursor();
    for (int n : runs) {
      for (int i = 0; i < n; ++i) bits.WriteBits(1, 1);
      bits.WriteBits(0, 1);
    }
    bits.SetFill(bits.Cursor());
    bits.SetCursor(start);
    if (!apply) return true;
    try {
      history->RefineChecked(1);
    } catch (const kor::ErrorX&) {
      history->Trim();
      return false;
    }
    faces.push_back(fb);
    faces.push_back(fc);
    return true;
  }
};

// The checked first application, per record, as the reader runs it.
void BM_RefineCheckedPerRecord(benchmark::State& state) {
  const int64_t records = state.range(0);
  int64_t applied = 0;
  for (auto _ : state) {
    state.PauseTiming();
    History h;
    state.ResumeTiming();
    for (int64_t i = 0; i < records; ++i) applied += h.AddRecord(true) ? 1 : 0;
    state.PauseTiming();
    h = History();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(applied);
  state.counters["records/iteration"] = double(applied) / double(state.iterations());
}
BENCHMARK(BM_RefineCheckedPerRecord)->Arg(5000)->Unit(benchmark::kMillisecond);

// Coarsening all the way and refining back, per record moved.
void BM_LevelMovePerRecord(benchmark::State& state) {
  History h;
  for (int64_t i = 0; i < state.range(0); ++i) h.AddRecord(true);
  const int32_t max = h.history->MaxRecord();
  for (auto _ : state) {
    h.history->SetRecord(0);
    h.history->SetRecord(max);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 2 * max);
  state.counters["records"] = max;
}
BENCHMARK(BM_LevelMovePerRecord)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
