// Time from the first byte a host writes into the instance's scene pipe to the first
// frame that draws faces: the bunny scene, written unthrottled and through the throttle
// at 56 kbit/s. Measured over the instance's portable road (pipe, throttle on a real
// periodic server, reader thread, the frame's scene walk and the drawing pass on a
// renderer that keeps only state); the Win32 window and its presentation are left out.
// Also printed: the faces of that first frame and the bytes the reader had by then.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/base/array.h"
#include "core/object/du_trans.h"
#include "core/texture/txt_cache.h"
#include "plugin/plug_pipe.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/state_only_renderer.h"
#include "tests/support/tri_mesh.h"
#include "viewer/draw_settings.h"
#include "viewer/periodic_server.h"
#include "viewer/render_trans.h"

namespace {

const std::vector<uint8_t>& BunnyScene() {
  static const std::vector<uint8_t> scene = [] {
    kor::test::SceneOptions options;
    options.creaseAngle = 40;
    return kor::test::EncodeProgressiveScene(kor::test::LoadBunny(KOR_TEST_DATA_DIR), 73, options);
  }();
  return scene;
}

// One frame's walk and draw of the scene so far; the faces drawn.
int32_t Frame(kor::KFIHistFile& file, kor::Array<kor::DuTrans*>& finished, kor::VirtRenderer& renderer) {
  kor::Array<kor::DuTrans*> loading;
  file.CollectScene(finished, loading);
  int32_t faces = 0;
  for (kor::DuTrans* mesh : loading) {
    kor::DrawSettings settings(nullptr);
    kor::RenderDuTrans(&renderer, mesh, &settings, 0);
    faces += settings.faceCount;
  }
  file.ReleaseScene();
  for (kor::DuTrans* mesh : finished) {
    kor::DrawSettings settings(nullptr);
    kor::RenderDuTrans(&renderer, mesh, &settings, 0);
    faces += settings.faceCount;
  }
  return faces;
}

// bits_per_second 0: unthrottled. The host writes the whole file at once in 4096-byte
// blocks, as a browser with the file at hand does; frames follow every millisecond.
void BM_FirstFrameWithFaces(benchmark::State& state) {
  const std::vector<uint8_t>& scene = BunnyScene();
  const int32_t bits_per_second = int32_t(state.range(0));
  kor::PeriodicServer server;
  kor::test::StateOnlyRenderer renderer;
  int32_t faces = 0;
  for (auto _ : state) {
    kor::RefPtr<kor::PlugPipeTlm> pipe;
    if (bits_per_second > 0) {
      auto* delayed = new kor::PlugPipeTlmDelayedImpl;
      pipe = delayed;
      delayed->SetRate(&server, bits_per_second / 8);
    } else {
      pipe = new kor::PlugPipeTlm;
    }
    kor::TxtCache cache;
    pipe->File().SetTextureCache(&cache);
    pipe->File().StartRead(true, false);
    kor::Array<kor::DuTrans*> finished;
    const auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < scene.size(); at += 4096) {
      pipe->Write(scene.data() + at, int32_t(std::min<size_t>(4096, scene.size() - at)));
    }
    pipe->EndOfData();
    faces = 0;
    for (int frame = 0; frame < 100000 && faces == 0; ++frame) {
      faces = Frame(pipe->File(), finished, renderer);
      if (faces == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    state.counters["first_frame_faces"] = faces;
    state.counters["bytes_read"] = double(pipe->Stream().ConsumedBytes());
    pipe = nullptr;
    for (kor::DuTrans* mesh : finished) delete mesh;
  }
  server.Shutdown();
  state.counters["scene_bytes"] = double(scene.size());
}

BENCHMARK(BM_FirstFrameWithFaces)
    ->Arg(0)
    ->Arg(56000)
    ->ArgName("bits_per_second")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
