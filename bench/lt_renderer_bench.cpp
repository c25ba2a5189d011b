// Software renderer frame time: a lit sphere of 1k, 10k, 50k and 100k faces in each
// drawing mode at 640 x 480, cleared and drawn through the renderer interface, with the
// same frame through the OpenGL renderer on Mesa's llvmpipe (one thread) in the same
// run. The reported time is the software renderer's; the counters give both frame times
// in milliseconds and llvmpipe_over_pixum (at least 1 means Pixum is as fast).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/rasterizer/renderer/lt_renderer_fixture.h"
#include "tests/support/gl_pixel_target.h"

namespace {

using kor::test::SphereMesh;
using kor::test::SphereMode;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

const SphereMesh& SphereOf(int faces) {
  static std::map<int, SphereMesh> spheres;
  auto found = spheres.find(faces);
  if (found != spheres.end()) return found->second;
  int stacks = 4;
  while (4 * stacks * stacks < faces) ++stacks;
  return spheres.emplace(faces, kor::test::MakeSphere(2 * stacks, stacks)).first->second;
}

// One software renderer over a memory window and one llvmpipe target, for all runs.
struct Renderers {
  Renderers() {
    host.SetClientSize(kWidth, kHeight);
    CLT_SetPresentHost(&host);
    kor::RendererContext context;
    pixum.reset(static_cast<kor::LTRenderer*>(kor::LTRenderer::Create(&context)));
    pixum->SetViewport(0, 0, kWidth, kHeight);
    setenv("LP_NUM_THREADS", "1", 1);
    std::string why;
    mesa = kor::test::GLPixelTarget::Create(kWidth, kHeight, &why);
    if (!mesa) std::fprintf(stderr, "lt_renderer_bench: no llvmpipe (%s); Pixum alone\n", why.c_str());
    checker = kor::test::MakeChecker();
  }
  CLT_MemoryPresentHost host;
  std::unique_ptr<kor::LTRenderer> pixum;
  std::unique_ptr<kor::test::GLPixelTarget> mesa;
  std::unique_ptr<kor::Image> checker;
};

Renderers& Shared() {
  static Renderers renderers;
  return renderers;
}

double FrameSeconds(kor::VirtRenderer* renderer, SphereMode mode, const SphereMesh& sphere, const kor::Image* texture,
                    kor::LTRenderer* pixum) {
  const auto start = std::chrono::steady_clock::now();
  if (pixum) pixum->ForceRenderMode(mode == SphereMode::kIntensity ? CLT_Context3d::kIntensity : -1);
  kor::test::DrawSphere(renderer, mode, sphere, texture, kWidth, kHeight);
  renderer->Finish();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_Frame(benchmark::State& state) {
  const SphereMode mode = SphereMode(state.range(0));
  const SphereMesh& sphere = SphereOf(int(state.range(1)));
  Renderers& renderers = Shared();
  double pixum_total = 0, mesa_total = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const double pixum = FrameSeconds(renderers.pixum.get(), mode, sphere, renderers.checker.get(), renderers.pixum.get());
    state.SetIterationTime(pixum);
    pixum_total += pixum;
    if (renderers.mesa && mode != SphereMode::kIntensity) {
      mesa_total += FrameSeconds(renderers.mesa->Renderer(), mode, sphere, renderers.checker.get(), nullptr);
    }
    ++frames;
  }
  state.counters["faces"] = double(sphere.triangles.size() / 3);
  state.counters["pixum_ms"] = 1e3 * pixum_total / double(frames);
  if (mesa_total > 0) {
    state.counters["llvmpipe_ms"] = 1e3 * mesa_total / double(frames);
    state.counters["llvmpipe_over_pixum"] = mesa_total / pixum_total;
  }
  state.SetLabel(kor::test::kSphereModes[int(mode)].name);
}

void Modes(benchmark::internal::Benchmark* bench) {
  for (const auto& mode : kor::test::kSphereModes) {
    for (int faces : {1000, 10000, 50000, 100000}) bench->Args({int64_t(mode.mode), faces});
  }
}

BENCHMARK(BM_Frame)->Apply(Modes)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
