// The antialiased still frame's cost at 640 x 480: a lit 10k-face sphere drawn as a
// still frame of 4 and 16 passes on the software renderer and on OpenGL (Mesa's
// llvmpipe, one thread), beside one plain frame of the same scene in the same run. The
// counters give the still frame and the plain frame in milliseconds, passes_over_plain
// (the still frame's cost in plain frames) and readback_ms (what the passes' read-backs,
// sums and write-back add over passes plain frames).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

#include "plugin/antialias_still_frame.h"
#include "tests/rasterizer/renderer/lt_renderer_fixture.h"
#include "tests/support/gl_pixel_target.h"

namespace {

using kor::test::SphereMesh;
using kor::test::SphereMode;

constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct Renderers {
  Renderers() : sphere(kor::test::MakeSphere(100, 50)) {
    CLT_KeepOSBackendForTesting();
    host.SetClientSize(kWidth, kHeight);
    CLT_SetPresentHost(&host);
    kor::RendererContext context;
    pixum.reset(static_cast<kor::LTRenderer*>(kor::LTRenderer::Create(&context)));
    pixum->SetViewport(0, 0, kWidth, kHeight);
    setenv("LP_NUM_THREADS", "1", 1);
    std::string why;
    mesa = kor::test::GLPixelTarget::Create(kWidth, kHeight, &why);
    if (!mesa) std::fprintf(stderr, "still_frame_bench: no llvmpipe (%s); software alone\n", why.c_str());
  }
  SphereMesh sphere;
  CLT_MemoryPresentHost host;
  std::unique_ptr<kor::LTRenderer> pixum;
  std::unique_ptr<kor::test::GLPixelTarget> mesa;
};

Renderers& Shared() {
  static Renderers renderers;
  return renderers;
}

struct SceneDraw {
  kor::VirtRenderer* renderer;
  const SphereMesh* sphere;
  static bool Draw(void* /*params*/, void* context, const kor::Callback* /*record*/) {
    auto* self = static_cast<SceneDraw*>(context);
    kor::test::SetSphereCamera(self->renderer, kWidth, kHeight);
    self->renderer->SetCullMode(2);
    self->renderer->EnableLighting();
    self->renderer->SetColor3f(0.9f, 0.6f, 0.3f);
    self->renderer->SetVertexArray(self->sphere->positions.data(), int(self->sphere->positions.size() / 3));
    self->renderer->SetNormalArray(self->sphere->normals.data(), int(self->sphere->normals.size() / 3));
    self->renderer->DrawIndexedTriangles(self->sphere->triangles.data(), int(self->sphere->triangles.size()));
    self->renderer->DisableArrays();
    self->renderer->Finish();
    return true;
  }
};

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void StillFrame(benchmark::State& state, kor::VirtRenderer* renderer) {
  if (!renderer) {
    state.SkipWithError("renderer not available");
    return;
  }
  const int32_t passes = int32_t(state.range(0));
  SceneDraw scene{renderer, &Shared().sphere};
  const kor::AntialiasParams params(passes, kor::Callback{&SceneDraw::Draw, &scene});
  const float background[3] = {0.1f, 0.1f, 0.3f};
  double still_total = 0, plain_total = 0;
  for (auto _ : state) {
    renderer->SetColor3fv(background);
    renderer->ClearAll();
    auto start = std::chrono::steady_clock::now();
    SceneDraw::Draw(nullptr, &scene, nullptr);
    plain_total += Seconds(start);

    renderer->SetColor3fv(background);
    renderer->ClearAll();
    start = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(kor::RenderAntialiasedFrame(params, renderer, kWidth, kHeight, background));
    const double still = Seconds(start);
    still_total += still;
    state.SetIterationTime(still);
  }
  const double iterations = double(state.iterations());
  const double still_ms = 1000.0 * still_total / iterations;
  const double plain_ms = 1000.0 * plain_total / iterations;
  state.counters["still_ms"] = still_ms;
  state.counters["plain_ms"] = plain_ms;
  state.counters["passes_over_plain"] = plain_ms > 0 ? still_ms / plain_ms : 0;
  state.counters["readback_ms"] = still_ms - params.passes * plain_ms;
}

void BM_StillFrameSoftware(benchmark::State& state) { StillFrame(state, Shared().pixum.get()); }
void BM_StillFrameOpenGL(benchmark::State& state) {
  StillFrame(state, Shared().mesa ? Shared().mesa->Renderer() : nullptr);
}

BENCHMARK(BM_StillFrameSoftware)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StillFrameOpenGL)->Arg(4)->Arg(16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
