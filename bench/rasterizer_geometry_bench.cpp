// The software rasterizer's geometry stage: vertices per second through the 4x4 vertex
// transform, on the four-wide path and the scalar one, for the renderer's batch of 2550
// vertices and for a client array of 60,000; with positions off 16-byte alignment (the
// chunked path); with a vertex behind the near limit (the eye form); and through the
// 3x4 transform. The side-by-side case runs both paths on the same batch in turns and
// reports how many times faster the four-wide path is ("four_wide_speedup").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "rasterizer/base/clt_globals.h"
#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/geometry/clt_transform_sse.h"

namespace {

const float kScale[3] = {320.0f, -240.0f, 1.0f};
const float kOffset[3] = {320.0f, 240.0f, 0.0f};

// A perspective projection of an object 3 units in front of the eye (column-major).
const float kProjection[16] = {1.5f, 0.1f, 0.0f, 0.0f,  0.05f, 2.0f, 0.0f, 0.0f,
                               0.2f, 0.3f, -1.0f, 1.0f, 0.0f,  0.0f, -0.1f, 3.0f};

// Positions in the unit cube, starting misalign floats past a 16-byte boundary.
struct Positions {
  std::vector<float> storage;
  float* data;
  Positions(uint32_t count, int misalign) : storage(3 * size_t(count) + 8) {
    const uintptr_t start = (reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15);
    data = reinterpret_cast<float*>(start) + misalign;
    std::mt19937 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (size_t i = 0; i < 3 * size_t(count); ++i) data[i] = unit(random);
  }
};

// The calling thread attached, with a context whose work arrays are sized already.
struct Stage {
  bool attached = CLT_Attach(0, 0);
  CLT_Context3d context;
  ~Stage() {
    CLT_SetFourWideEnabled(true);
  }
};

void Transform4x4(benchmark::State& state, bool four_wide, int misalign, bool one_behind) {
  Stage stage;
  const uint32_t count = uint32_t(state.range(0));
  Positions positions(count, misalign);
  if (one_behind) positions.data[3 * (count / 2) + 2] = -10.0f;
  stage.context.SetPositionArray(positions.data, 3, count);
  CLT_SetFourWideEnabled(four_wide);
  if (four_wide && !CLT_FourWideEnabled()) {
    state.SkipWithError("no four-wide instructions here");
    return;
  }
  for (auto _ : state) {
    stage.context.TransformVertices4x4(kProjection, kScale, kOffset);
    benchmark::DoNotOptimize(stage.context.projected[0]);
  }
  state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate);
}

void BM_Transform4x4Scalar(benchmark::State& state) { Transform4x4(state, false, 0, false); }
void BM_Transform4x4FourWide(benchmark::State& state) { Transform4x4(state, true, 0, false); }
void BM_Transform4x4FourWideUnaligned(benchmark::State& state) { Transform4x4(state, true, 1, false); }
void BM_Transform4x4ScalarOneBehind(benchmark::State& state) { Transform4x4(state, false, 0, true); }
void BM_Transform4x4FourWideOneBehind(benchmark::State& state) { Transform4x4(state, true, 0, true); }
BENCHMARK(BM_Transform4x4Scalar)->Arg(2550)->Arg(60000);
BENCHMARK(BM_Transform4x4FourWide)->Arg(2550)->Arg(60000);
BENCHMARK(BM_Transform4x4FourWideUnaligned)->Arg(2550);
BENCHMARK(BM_Transform4x4ScalarOneBehind)->Arg(2550);
BENCHMARK(BM_Transform4x4FourWideOneBehind)->Arg(2550);

void BM_Transform3x4(benchmark::State& state) {
  Stage stage;
  const uint32_t count = uint32_t(state.range(0));
  Positions positions(count, 0);
  stage.context.SetPositionArray(positions.data, 3, count);
  const float model_view[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.1f, 0.2f, 3.0f};
  for (auto _ : state) {
    stage.context.TransformVertices3x4(model_view, kScale, kOffset);
    benchmark::DoNotOptimize(stage.context.projected[0]);
  }
  state.counters["vertices/s"] = benchmark::Counter(double(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Transform3x4)->Arg(2550);

// Both paths on one batch in turns, timed separately, so that a noisy machine slows both.
void BM_Transform4x4SideBySide(benchmark::State& state) {
  Stage stage;
  if (!CLT_FourWideAvailable()) {
    state.SkipWithError("no four-wide instructions here");
    return;
  }
  const uint32_t count = uint32_t(state.range(0));
  Positions positions(count, 0);
  stage.context.SetPositionArray(positions.data, 3, count);
  double seconds[2] = {0.0, 0.0};
  for (auto _ : state) {
    for (int path = 0; path < 2; ++path) {
      CLT_SetFourWideEnabled(path == 1);
      const auto start = std::chrono::steady_clock::now();
      stage.context.TransformVertices4x4(kProjection, kScale, kOffset);
      benchmark::DoNotOptimize(stage.context.projected[0]);
      seconds[path] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
  }
  const double vertices = double(state.iterations()) * count;
  state.counters["scalar_vertices/s"] = vertices / seconds[0];
  state.counters["four_wide_vertices/s"] = vertices / seconds[1];
  state.counters["four_wide_speedup"] = seconds[0] / seconds[1];
}
BENCHMARK(BM_Transform4x4SideBySide)->Arg(2550);

}  // namespace
