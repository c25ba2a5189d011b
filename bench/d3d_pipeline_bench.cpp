// The Direct3D renderer's own vertex pipeline (transform, lighting, batching) over a
// port that only counts: a lit sphere-like grid of 10 000 vertices and about 20 000
// triangles drawn from arrays through the cached path (each vertex transformed once) and
// the direct path (once per use), and the same mesh sent vertex by vertex. Vertices per
// second; the cached-to-direct ratio shows what the cache saves.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "renderers/d3d/dx_renderer.h"
#include "tests/support/d3d_recording_port.h"

namespace {

constexpr int kSide = 100;

struct Mesh {
  Mesh() {
    for (int row = 0; row < kSide; ++row) {
      for (int column = 0; column < kSide; ++column) {
        float u = float(column) / (kSide - 1) * 6.2831853f, v = float(row) / (kSide - 1) * 3.1415926f;
        float x = std::cos(u) * std::sin(v), y = std::cos(v), z = std::sin(u) * std::sin(v);
        positions.insert(positions.end(), {0.8f * x, 0.8f * y, 0.8f * z});
        normals.insert(normals.end(), {x, y, z});
        colors.insert(colors.end(), {uint8_t(column * 2), uint8_t(row * 2), 128, 255});
      }
    }
    for (uint32_t row = 0; row + 1 < kSide; ++row) {
      for (uint32_t column = 0; column + 1 < kSide; ++column) {
        uint32_t a = row * kSide + column, b = a + 1, c = a + kSide, d = c + 1;
        indices.insert(indices.end(), {a, b, d, a, d, c});
      }
    }
  }
  std::vector<float> positions, normals;
  std::vector<uint8_t> colors;
  std::vector<uint32_t> indices;
};

const Mesh& TheMesh() {
  static const Mesh mesh;
  return mesh;
}

std::unique_ptr<kor::DXRenderer> MakeRenderer() {
  auto port = std::make_unique<kor::test::D3dRecordingPort>();
  port->SetQuiet(true);
  auto renderer = std::make_unique<kor::DXRenderer>(std::move(port));
  kor::RendererContext context;
  renderer->Init(&context);
  renderer->BeginScene();
  const float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0.1f, 1};
  const float model_view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 2};
  renderer->SetProjection(projection);
  renderer->SetModelView(model_view);
  renderer->EnableLighting();
  renderer->SetMaterialSpecular(0xFFFFFF);
  return renderer;
}

// Arrays with colours and normals: the cached path; without the normal array the
// renderer lights each use of a vertex on the direct path.
void ArrayFrames(benchmark::State& state, bool with_normals) {
  const Mesh& mesh = TheMesh();
  auto renderer = MakeRenderer();
  int count = kSide * kSide;
  for (auto _ : state) {
    renderer->SetVertexArray(mesh.positions.data(), count);
    if (with_normals) renderer->SetNormalArray(mesh.normals.data(), count);
    renderer->SetColorArray(mesh.colors.data(), count);
    renderer->DrawIndexedTriangles(mesh.indices.data(), int(mesh.indices.size()));
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.indices.size()));
}

void BM_CachedArrays(benchmark::State& state) { ArrayFrames(state, true); }
BENCHMARK(BM_CachedArrays);

void BM_DirectArrays(benchmark::State& state) { ArrayFrames(state, false); }
BENCHMARK(BM_DirectArrays);

void BM_ImmediateVertices(benchmark::State& state) {
  const Mesh& mesh = TheMesh();
  auto renderer = MakeRenderer();
  for (auto _ : state) {
    renderer->BeginTriangles();
    for (uint32_t index : mesh.indices) {
      renderer->Normal3fv(&mesh.normals[3 * size_t(index)]);
      renderer->Vertex3fv(&mesh.positions[3 * size_t(index)]);
    }
    renderer->EndTriangles();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(mesh.indices.size()));
}
BENCHMARK(BM_ImmediateVertices);

}  // namespace
