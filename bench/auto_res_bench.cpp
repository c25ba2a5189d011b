// Automatic resolution on the benchmark torus (204,800 faces refined from about 2,000)
// drawn by the software renderer at 640 x 480: how long the controller takes to bring
// the frame time to a wanted frame rate, and the frame time it then holds. Frames run
// back to back, each a clear, the whole mesh at the current level and a present into
// memory; the controller's clock is the sum of the measured frame times, so times are
// what a viewer would see, without idle waits. Printed per case: convergence_s (clock
// time at which the mean of the last four frames first came within 10 % of the target,
// or below it with the full torus), steady_ms and steady_faces (means over the frames
// after that), target_ms, changes (moves of the record index) and changes_after (those
// after convergence: the hunting that frame-time noise causes). With the default 10
// frames per second a fast machine keeps the full torus at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/object/du_trans.h"
#include "core/object/du_trans_coll.h"
#include "plugin/auto_res_controller.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/renderer/lt_renderer.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/groups/kfi_group_plug.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/scene_read.h"
#include "viewer/draw_settings.h"
#include "viewer/render_trans.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr double kRunSeconds = 6.0;  // of frames per case
constexpr double kTolerance = 0.1;   // converged: the four-frame mean within 10 % of the target

double g_clock = 0;  // the controller's clock: seconds of frames drawn so far
double SimulatedClock() { return g_clock; }

void RegisterGroups(kor::KFITagRegistry& registry) {
  if (!registry.Find("grp")) registry.Register("grp", new kor::KFIPlugFactoryTmpl<kor::KFIGroupPlug>());
}

// The torus read once, and the renderer over a memory window, for all cases.
struct Stage {
  Stage() : read(kor::test::MakeLargeTorusScene()) {
    if (!read.file.Errors().empty() || read.finished.Count() != 1) {
      std::fprintf(stderr, "auto_res_bench: the torus did not read back\n");
      return;
    }
    read.owns_objects = false;  // the collection owns the torus now
    scene.Members().PushBack(read.finished[0]);
    CLT_KeepOSBackendForTesting();
    host.SetClientSize(kWidth, kHeight);
    CLT_SetPresentHost(&host);
    kor::RendererContext context;
    renderer.reset(static_cast<kor::LTRenderer*>(kor::LTRenderer::Create(&context)));
    renderer->SetViewport(0, 0, kWidth, kHeight);
  }
  kor::test::SceneRead<kor::test::SceneFileWith<RegisterGroups>> read;
  kor::DuTransColl scene;
  CLT_MemoryPresentHost host;
  std::unique_ptr<kor::LTRenderer> renderer;
};

Stage& Shared() {
  static Stage stage;
  return stage;
}

// One frame: the faces drawn, with the seconds the whole frame took.
int32_t DrawFrame(Stage& stage, double* seconds) {
  kor::LTRenderer* renderer = stage.renderer.get();
  const auto start = std::chrono::steady_clock::now();
  float projection[16] = {};
  const float f = 1.0f / 0.36397f;  // 40 degrees vertical
  projection[0] = f * kHeight / kWidth;
  projection[5] = f;
  projection[10] = -10.5f / 9.5f;
  projection[11] = -10.0f / 9.5f;
  projection[14] = -1.0f;
  renderer->SetProjection(projection);
  // The torus (radius 1.3 across) tipped 60 degrees towards the eye, 4 units away.
  const float model_view[12] = {1, 0, 0, 0, 0, 0.5f, -0.866f, 0, 0, 0.866f, 0.5f, -4.0f};
  renderer->SetModelView(model_view);
  renderer->SetColor3f(0.1f, 0.1f, 0.3f);
  renderer->ClearAll();
  renderer->SetCullMode(2);
  renderer->EnableLighting();
  renderer->SetColor3f(0.9f, 0.6f, 0.3f);
  int32_t faces = 0;
  for (kor::DuTrans* mesh : stage.scene.Members()) {
    kor::DrawSettings settings(nullptr);
    kor::RenderDuTrans(renderer, mesh, &settings, 0);
    faces += settings.faceCount;
  }
  renderer->Finish();
  renderer->Present();
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return faces;
}

// range(0): wanted frames per second; range(1): 1 to start from the full torus, 0 from
// its coarsest level. Each case runs kRunSeconds of frames.
void BM_AutoResolutionSettles(benchmark::State& state) {
  Stage& stage = Shared();
  if (!stage.renderer || stage.scene.Members().Count() == 0) {
    state.SkipWithError("no torus or no renderer");
    return;
  }
  const float fps = float(state.range(0));
  const bool from_full = state.range(1) != 0;
  const double target = 1.0 / fps;
  double convergence = -1, steady_seconds = 0, steady_faces = 0;
  int64_t steady_frames = 0;
  int32_t changes = 0, changes_after = 0;
  for (auto _ : state) {
    int32_t min = 0, cur = 0, max = 0;
    stage.scene.GetRecordRange(min, cur, max);
    stage.scene.SetRecord(from_full ? max : min);
    g_clock = 0;
    kor::AutoResController controller(&SimulatedClock);
    controller.SetMinFps(fps);
    convergence = -1;
    steady_seconds = steady_faces = 0;
    steady_frames = 0;
    changes = changes_after = 0;
    double ring[kor::AutoResController::kSampleCount] = {};
    int64_t frame = 0;
    while (g_clock < kRunSeconds) {
      double seconds = 0;
      const int32_t faces = DrawFrame(stage, &seconds);
      g_clock += seconds;
      ring[frame++ % kor::AutoResController::kSampleCount] = seconds;
      if (convergence >= 0) {
        steady_seconds += seconds;
        steady_faces += faces;
        ++steady_frames;
      }
      controller.RecordFrameSample(seconds, seconds > 0 ? faces / seconds : 0.0);
      // At the top (or bottom) of the range the controller still asks for a step the
      // scene cannot take; only a step that moved the record index counts.
      int32_t record = 0;
      const int32_t before = stage.scene.CurRecord();
      if (controller.Evaluate(stage.scene, record) && record != before) {
        ++changes;
        if (convergence >= 0) ++changes_after;
      }
      if (convergence < 0 && frame >= kor::AutoResController::kSampleCount) {
        double mean = 0;
        for (double sample : ring) mean += sample / kor::AutoResController::kSampleCount;
        // Near the target, or as fast as the full torus allows.
        const bool near = mean >= target * (1 - kTolerance) && mean <= target * (1 + kTolerance);
        const bool at_top = stage.scene.CurRecord() >= max && mean < target;
        if (near || at_top) convergence = g_clock;
      }
    }
    state.SetIterationTime(convergence > 0 ? convergence : 1e-9);
  }
  state.counters["convergence_s"] = convergence;
  state.counters["steady_ms"] = steady_frames ? 1e3 * steady_seconds / double(steady_frames) : 0;
  state.counters["target_ms"] = 1e3 * target;
  state.counters["steady_faces"] = steady_frames ? steady_faces / double(steady_frames) : 0;
  state.counters["changes"] = changes;
  state.counters["changes_after"] = changes_after;
  state.SetLabel(from_full ? "from full torus" : "from coarsest level");
}

BENCHMARK(BM_AutoResolutionSettles)
    ->Args({10, 1})
    ->Args({30, 1})
    ->Args({60, 1})
    ->Args({60, 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
