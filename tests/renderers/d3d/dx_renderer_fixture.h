// A Direct3D renderer over a recording port, started, with a 2 x 2 viewport and identity
// matrices, so that a vertex at (x, y, z) lands at screen (x + 1, 1 - y) with depth
// (z + 1) / 2 and rhw 1: a test reads its vertices back from the screen position.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "renderers/d3d/dx_renderer.h"
#include "tests/support/d3d_recording_port.h"

namespace kor::test {

class DXRendererTest : public ::testing::Test {
 protected:
  // The port can be configured before Start.
  DXRendererTest() {
    auto port = std::make_unique<D3dRecordingPort>();
    port_ = port.get();
    renderer_ = std::make_unique<DXRenderer>(std::move(port));
  }

  void Start(bool small_viewport = true) {
    renderer_->Init(&context_);
    renderer_->BeginScene();
    if (small_viewport) renderer_->SetViewport(0, 0, 2, 2);
    const float identity44[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float identity34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    renderer_->SetProjection(identity44);
    renderer_->SetModelView(identity34);
    port_->ClearLog();
    port_->ClearDraws();
  }

  // The x of the position a vertex drawn at screen sx came from (the fixture's mapping).
  static float SourceX(const TLVertex& v) { return v.sx - 1.0f; }

  // The source x of every vertex of draw k.
  std::vector<float> DrawnX(size_t k) const {
    std::vector<float> xs;
    for (const TLVertex& v : port_->Draws().at(k).vertices) xs.push_back(SourceX(v));
    return xs;
  }

  // Sends Vertex3fv(x, 0, 0) for each x.
  void Immediate(std::initializer_list<float> xs) {
    for (float x : xs) {
      const float p[3] = {x, 0, 0};
      renderer_->Vertex3fv(p);
    }
  }

  RendererContext context_;
  D3dRecordingPort* port_ = nullptr;
  std::unique_ptr<DXRenderer> renderer_;
};

}  // namespace kor::test
