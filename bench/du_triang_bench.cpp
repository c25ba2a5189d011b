// Building meshes through the record pools, memory per record, and edge-flip speed.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/base/block_pool.h"
#include "core/mesh/du_triang.h"
#include "tests/support/ring_checker.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::DuTriang;
using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;

// A w x h grid with mutual links computed from the grid layout, so that the benchmark
// measures the pools and the record writes rather than an edge lookup.
void BuildGrid(DuTriang& mesh, int32_t w, int32_t h, std::vector<Vertex*>& vertices, std::vector<Face*>& faces) {
  vertices.clear();
  faces.clear();
  for (int32_t i = 0; i < (w + 1) * (h + 1); ++i) vertices.push_back(mesh.AddVertex(0, i));
  for (int32_t i = 0; i < 2 * w * h; ++i) faces.push_back(mesh.AllocFace(0, i));
  auto lower = [&](int32_t i, int32_t j) { return faces[size_t(2 * (j * w + i))]; };
  auto upper = [&](int32_t i, int32_t j) { return faces[size_t(2 * (j * w + i) + 1)]; };
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      Vertex* v00 = vertices[size_t(j * (w + 1) + i)];
      Vertex* v10 = vertices[size_t(j * (w + 1) + i + 1)];
      Vertex* v01 = vertices[size_t((j + 1) * (w + 1) + i)];
      Vertex* v11 = vertices[size_t((j + 1) * (w + 1) + i + 1)];
      Face* l = lower(i, j);
      Face* u = upper(i, j);
      l->vtx[0] = v00; l->vtx[1] = v10; l->vtx[2] = v11;
      u->vtx[0] = v00; u->vtx[1] = v11; u->vtx[2] = v01;
      l->nbr[0] = i + 1 < w ? kor::MakeCorner(upper(i + 1, j), 1) : 0;
      l->nbr[1] = kor::MakeCorner(u, 2);
      l->nbr[2] = j > 0 ? kor::MakeCorner(upper(i, j - 1), 0) : 0;
      u->nbr[0] = j + 1 < h ? kor::MakeCorner(lower(i, j + 1), 2) : 0;
      u->nbr[1] = i > 0 ? kor::MakeCorner(lower(i - 1, j), 0) : 0;
      u->nbr[2] = kor::MakeCorner(l, 1);
    }
  }
  for (Face* f : faces) mesh.PushFace(f);
}

double BytesPerItem(const kor::BlockPool* pool) {
  // One link word per block, spread over its items.
  return double(pool->ItemSize()) + double(sizeof(void*)) / double(pool->ItemsPerBlock());
}

// A mesh of 2 x 1000 x 500 = 1M faces the way the readers make one: pools after the
// reservations (here 12 bytes of per-corner words per face, 4 per vertex).
void BM_BuildMillionFaceMesh(benchmark::State& state) {
  const int32_t w = 1000, h = 500;
  std::vector<Vertex*> vertices;
  std::vector<Face*> faces;
  {
    DuTriang check(-1, -1, 1000);
    check.EnsurePools();
    BuildGrid(check, 7, 5, vertices, faces);
    std::string problem = kor::test::CheckRings(check);
    if (!problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
  }
  vertices.reserve(size_t((w + 1) * (h + 1)));
  faces.reserve(size_t(2 * w * h));
  double faceBytes = 0, vertexBytes = 0;
  for (auto _ : state) {
    auto* mesh = new DuTriang(-1, -1, 1000);
    mesh->ReserveFaceData(12);
    mesh->ReserveVertexData(4);
    mesh->EnsurePools();
    BuildGrid(*mesh, w, h, vertices, faces);
    benchmark::DoNotOptimize(mesh->FirstFace());
    state.PauseTiming();
    faceBytes = BytesPerItem(mesh->FacePool());
    vertexBytes = BytesPerItem(mesh->VertexPool());
    delete mesh;
    state.ResumeTiming();
  }
  state.counters["faces/s"] = benchmark::Counter(double(2 * w * h), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["bytes/face"] = faceBytes;
  state.counters["bytes/vertex"] = vertexBytes;
  state.counters["bare_face_bytes"] = double(sizeof(Face));
  state.counters["bare_vertex_bytes"] = double(sizeof(Vertex));
}
BENCHMARK(BM_BuildMillionFaceMesh)->Unit(benchmark::kMillisecond);

// Taking and returning records alone: the pool's fast path.
void BM_AllocAndFreeFaces(benchmark::State& state) {
  DuTriang mesh(-1, -1, 1000);
  mesh.EnsurePools();
  std::vector<Face*> faces(4096);
  for (auto _ : state) {
    for (Face*& f : faces) f = mesh.AllocFace(0, 0);
    for (Face* f : faces) mesh.FreeFace(f);
  }
  state.counters["faces/s"] = benchmark::Counter(double(faces.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AllocAndFreeFaces);

// A flip and its undo on random edges of a closed 20480-face sphere.
void BM_FlipAndUnflip(benchmark::State& state) {
  DuTriang mesh(-1, -1, 1000);
  mesh.EnsurePools();
  kor::test::BuiltMesh built = kor::test::BuildMesh(mesh, kor::test::SubdividedSphere(5));
  std::vector<DuTriang::CornerRef> table = built.corners;
  kor::CornerTable corners{table.data(), int32_t(table.size()), true};
  std::mt19937 random(9);
  std::vector<DuTriang::CornerRef> edges(1024);
  for (auto& r : edges) r = kor::MakeCorner(built.faces[random() % built.faces.size()], int32_t(random() % 3));
  for (auto _ : state) {
    for (DuTriang::CornerRef r : edges) {
      kor::FlipEdge(r, corners);
      kor::UnflipEdge(kor::MakeCorner(kor::CornerFace(r), kor::NextCorner(kor::CornerIndex(r))), corners);
    }
  }
  state.counters["flip_pairs/s"] = benchmark::Counter(double(edges.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FlipAndUnflip);

}  // namespace
