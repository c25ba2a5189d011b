// Normals of the current level: smooth vertex normals and the crease-normal set's full
// computation per 100k faces, and the per-record cost of keeping crease normals in step
// with a UMF history while records are decoded.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "core/shading/crease_norm_set.h"
#include "core/mesh/du_triang.h"
#include "core/shading/smooth_normals.h"
#include "core/shading/umf_creaser.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/surface_meshes.h"
#include "tests/support/test_meshes.h"

namespace {

using kor::Array;
using kor::DuTriang;
using kor::FVector;

constexpr float kTolerance = 2.0f * 3.1415927f / 180.0f;

// A jittered torus of 2 x 250 x 200 = 100,000 faces on a mesh whose records carry a
// crease-normal set's words.
struct Torus100k {
  Torus100k() : mesh(-1, -1, 1000) {
    const kor::test::Surface s = kor::test::Torus(250, 200, 3.0f, 1.0f, 0.004f, 9);
    positions = kor::test::PositionArray(s);
    set.BindMesh(&mesh);
    kor::test::BuildMesh(mesh, s.mesh);
  }
  DuTriang mesh;
  kor::CreaseNormSet set;
  Array<FVector> positions;
};

void BM_ComputeSmoothNormals100k(benchmark::State& state) {
  Torus100k t;
  Array<FVector> normals;
  for (auto _ : state) {
    kor::ComputeSmoothNormals(t.mesh, t.positions, normals);
    benchmark::DoNotOptimize(normals.Data());
  }
  state.counters["faces/s"] = benchmark::Counter(double(t.mesh.FaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ComputeSmoothNormals100k)->Unit(benchmark::kMillisecond);

void BM_CreaseNormSetComputeNormals100k(benchmark::State& state) {
  Torus100k t;
  t.set.SetCreaseAngle(float(state.range(0)));
  for (auto _ : state) {
    t.set.ComputeNormals(t.positions);
    benchmark::DoNotOptimize(t.set.Normals().Data());
  }
  state.counters["faces/s"] = benchmark::Counter(double(t.mesh.FaceCount()), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["entries"] = double(t.set.Normals().Count());
}
// 60 degrees creases nothing on the smooth torus; 1 degree creases most edges.
BENCHMARK(BM_CreaseNormSetComputeNormals100k)->Arg(60)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CreaserComputeAll100k(benchmark::State& state) {
  Torus100k t;
  kor::UMFAngleCreaser creaser;
  t.mesh.SetUnorderedIds(false);
  creaser.Setup(&t.positions, &t.set, &t.mesh, kTolerance);
  for (auto _ : state) {
    t.set.Normals().Clear();
    creaser.Table().Clear();
    creaser.ComputeAll();
    benchmark::DoNotOptimize(t.set.Normals().Data());
  }
  state.counters["faces/s"] = benchmark::Counter(double(t.mesh.FaceCount()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CreaserComputeAll100k)->Unit(benchmark::kMillisecond);

// Records decoded one per iteration on a 20k-face torus, with (range 1) or without
// (range 0) the creaser's update; the difference is the cost of keeping the normals.
void BM_DecodeRecordKeepingCreaseNormals(benchmark::State& state) {
  const bool creasing = state.range(0) != 0;
  const kor::test::Surface s = kor::test::Torus(100, 100, 3.0f, 1.0f, 0.02f, 3);
  kor::UMFMeshBuilder builder;
  builder.Init();
  kor::CreaseNormSet set;
  set.BindMesh(builder.Mesh());
  builder.Mesh()->EnsurePools();
  builder.CreateHistory();
  kor::UMFBaseHeader header;
  header.baseVertices = s.mesh.vertexCount;
  header.baseFaces = int32_t(s.mesh.triangles.size());
  kor::test::ScriptedUMFReader base(kor::test::BaseMeshScript(s.mesh));
  builder.ReadBaseMesh(base, header);
  kor::UMFHistory& history = *builder.History();
  history.SetLimits(header);
  Array<FVector> positions = kor::test::PositionArray(s);
  kor::UMFAngleCreaser creaser;
  creaser.Setup(&positions, &set, builder.Mesh(), kTolerance);
  history.SetCreaseNormSet(&set, set.CornerOffset());
  creaser.ComputeAll();

  std::mt19937 random(5);
  std::uniform_real_distribution<float> jitter(-0.01f, 0.01f);
  int64_t lists = 0, refused = 0;
  kor::test::RecordingUMFReader reader(77);
  reader.onEndRecord = [&](kor::UMFRecordWork& work) {
    const int32_t had = positions.Count();
    if (had < builder.VertexCount()) {
      positions.SetSize(builder.VertexCount());
      const FVector at = work.p && work.p->id < had ? positions[work.p->id] : FVector();
      for (int32_t i = had; i < positions.Count(); ++i) positions[i] = at + FVector(jitter(random), jitter(random), jitter(random));
    }
    if (!creasing) return;
    const int32_t limit = builder.Mesh()->FaceCount() - work.newFaces.Count();
    work.swapsPresent = creaser.UpdateAroundVertex(work.swapWords, work.v ? builder.VertexCorner(work.v) : 0, limit);
    lists += work.swapsPresent;
  };
  kor::UMFRecordWork work;
  for (auto _ : state) {
    try {
      history.DecodeRecord(reader, builder, work);
    } catch (const kor::ErrorX&) {
      ++refused;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["swap lists"] = double(lists);
  state.counters["refused"] = double(refused);
  state.counters["faces"] = double(builder.Mesh()->FaceCount());
  // The level moves that the swap lists make exact: all the way down and back up.
  history.SetRecord(0);
  history.SetRecord(history.MaxRecord());
}
BENCHMARK(BM_DecodeRecordKeepingCreaseNormals)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
