// The drawing pass over a coloured torus of 10,000 and 100,000 faces against a renderer
// that keeps its state and draws nothing: ns per face and renderer calls per face,
// smooth (arrays, the renderer culls), smooth with the pass's own back-face marking,
// flat and wire frame. Beside each pass, in the same iterations, runs the floor: a bare
// loop over the face list that sends three ArrayElement per face through the same
// renderer; "x floor" is the pass's time over the floor's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>

#include "core/object/du_trans.h"
#include "tests/support/draw_test_objects.h"
#include "tests/support/state_only_renderer.h"
#include "tests/support/tri_mesh.h"
#include "viewer/draw_settings.h"
#include "viewer/render_trans.h"

namespace {

using F = kor::RenderFlags;
using Clock = std::chrono::steady_clock;

// w x h quads of two faces each.
kor::test::DrawObject& Torus(int32_t faces) {
  static std::map<int32_t, std::unique_ptr<kor::test::DrawObject>> made;
  std::unique_ptr<kor::test::DrawObject>& object = made[faces];
  if (!object) {
    const int32_t h = faces == 10000 ? 50 : 200;
    const int32_t w = faces / (2 * h);
    object = std::make_unique<kor::test::DrawObject>(kor::test::TorusMesh(w, h, 1.0f, 0.35f, true));
    object->Object().UpdateNormals(true);
  }
  return *object;
}

double FloorLoop(kor::test::StateOnlyRenderer& renderer, kor::DuTrans& object) {
  const auto start = Clock::now();
  renderer.SetVertexArray(&object.Positions()[0].x, object.Positions().Count());
  renderer.BeginTriangles();
  for (kor::DuTriang::Face* face = object.Triang()->FirstFace(); face; face = face->next) {
    renderer.ArrayElement(face->vtx[0]->id);
    renderer.ArrayElement(face->vtx[1]->id);
    renderer.ArrayElement(face->vtx[2]->id);
  }
  renderer.EndTriangles();
  renderer.DisableArrays();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_RenderTrans(benchmark::State& state, uint32_t flags) {
  const int32_t faces = int32_t(state.range(0));
  kor::DuTrans& object = Torus(faces).Object();
  kor::test::StateOnlyRenderer renderer;
  renderer.EnableLighting();
  const float view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5};
  renderer.SetModelView(view);

  // One pass to count: the calls of a pass do not depend on timing.
  renderer.ResetCounts();
  kor::DrawSettings counted;
  kor::RenderDuTrans(&renderer, &object, &counted, flags);
  const double calls = double(renderer.Calls());
  const double elements = double(renderer.ArrayElements());

  double pass_seconds = 0, floor_seconds = 0;
  for (auto _ : state) {
    kor::DrawSettings settings;
    const auto start = Clock::now();
    kor::RenderDuTrans(&renderer, &object, &settings, flags);
    const double pass = std::chrono::duration<double>(Clock::now() - start).count();
    floor_seconds += FloorLoop(renderer, object);
    pass_seconds += pass;
    state.SetIterationTime(pass);
    benchmark::DoNotOptimize(settings.faceCount);
  }
  benchmark::DoNotOptimize(renderer.Checksum());
  const double iterations = double(state.iterations());
  state.counters["faces"] = double(faces);
  state.counters["ns/face"] = pass_seconds / iterations / double(faces) * 1e9;
  state.counters["floor ns/face"] = floor_seconds / iterations / double(faces) * 1e9;
  state.counters["x floor"] = pass_seconds / floor_seconds;
  state.counters["calls/face"] = calls / double(faces);
  state.counters["ArrayElement/face"] = elements / double(faces);
  state.counters["calls - 3 x faces"] = calls - 3.0 * double(faces);
  state.SetItemsProcessed(state.iterations() * faces);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(BM_RenderTrans, smooth, uint32_t(F::RendererCulls))->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RenderTrans, smooth_marking_back_faces, uint32_t(0))->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RenderTrans, flat, uint32_t(F::RendererCulls | F::FlatShade))->Apply(Sizes);
BENCHMARK_CAPTURE(BM_RenderTrans, wire_frame, uint32_t(F::RendererCulls | F::WireFrame))->Apply(Sizes);

}  // namespace
