// The software rasterizer's decoders and scanners: triangles per second for a grid of
// triangles of two pixels each (lighting, back-face test, set-up and scan of the Gouraud
// and flat pairs), and pixels per second filling a 640 x 480 surface with two triangles in
// each render mode that fills (flat, Gouraud, intensity, textured with linear and with
// perspective coordinates, lit texture), at 32 and 16 bpp, with the depth test on. The
// vertices are screen vertices written straight into the context's projected array, so
// only the decoders and scanners are timed; each pass starts a new depth epoch so that
// every pixel passes the test. The Gouraud fill also runs beside Mesa's llvmpipe through
// its off-screen library (one thread, as the rasterizer draws on one) on the same two
// triangles, in turns, and prints how many times faster the rasterizer is.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "rasterizer/context/clt_context3d.h"
#include "tests/support/gl_pixel_target.h"
#include "tests/support/rasterizer_scene.h"
#include "tests/support/rasterizer_thread.h"

namespace {

constexpr int32_t kWidth = 640, kHeight = 480;

// Screen vertices (x, y, depth term), unit normals toward the viewer and texture
// coordinates, with a triangle list over them.
struct ScreenMesh {
  std::vector<float> screen, normals, tex;
  std::vector<uint32_t> indices;
  uint32_t Vertices() const { return uint32_t(screen.size() / 3); }
};

// cells x cells squares of side `size` pixels from (x0, y0), two clockwise triangles each;
// the depth term runs from near at the bottom to far at the top, u and v repeat per cell.
ScreenMesh Grid(int cells_x, int cells_y, float size, float x0, float y0, float near_depth, float far_depth,
                float repeats) {
  ScreenMesh mesh;
  for (int j = 0; j <= cells_y; ++j) {
    for (int i = 0; i <= cells_x; ++i) {
      const float x = x0 + size * float(i), y = y0 + size * float(j);
      const float depth = far_depth + (near_depth - far_depth) * float(j) / float(cells_y);
      mesh.screen.insert(mesh.screen.end(), {x, y, depth});
      mesh.normals.insert(mesh.normals.end(), {0.3f, 0.4f, 0.866f});
      mesh.tex.insert(mesh.tex.end(), {repeats * float(i) / float(cells_x), repeats * float(j) / float(cells_y)});
    }
  }
  const uint32_t row = uint32_t(cells_x + 1);
  for (int j = 0; j < cells_y; ++j) {
    for (int i = 0; i < cells_x; ++i) {
      const uint32_t a = uint32_t(j) * row + uint32_t(i), b = a + 1, c = a + row + 1, d = a + row;
      mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
    }
  }
  return mesh;
}

// A context on a 640 x 480 buffer with a z-buffer and the mesh's screen vertices bound
// as its projected array.
class Stage {
 public:
  Stage(int32_t bits_per_pixel, const ScreenMesh& mesh) : scene_(kWidth, kHeight, bits_per_pixel), mesh_(mesh) {
    CLT_Context3d& c = *scene_.context;
    const uint32_t n = mesh.Vertices();
    c.SetPositionArray(mesh.screen.data(), 3, n);
    c.SetNormalArray(mesh.normals.data(), 3, n);
    c.SetTexCoordArray(mesh.tex.data(), 2, n);
    c.PrepareVertexWork(n, n, 0, n);
    std::copy(mesh.screen.begin(), mesh.screen.end(), c.projected);
    c.SetClippingNeeded(false);
    c.UpdateScanners();
    c.UpdateDecoders(0.0f, 0.0f, 0.0f);
    c.ApplyTexCoordScale();
    c.SetLightingModel(CLT_Context3d::kLightOnce);
  }

  CLT_Context3d& Context() { return *scene_.context; }
  // One pass: a new depth epoch, every vertex to be lit again, the whole list.
  void Draw(const float* colour) {
    CLT_Context3d& c = *scene_.context;
    c.ClearDepth();
    c.MarkUnlit();
    c.GetActiveDecoder(-1)->DecodeTriangles(mesh_.indices.data(), uint32_t(mesh_.indices.size()), colour);
  }

 private:
  kor::test::AttachedThread attached_;
  kor::test::SceneContext scene_;
  const ScreenMesh& mesh_;
};

const float kOrange[3] = {0.9f, 0.55f, 0.2f};

// Triangles of two pixels: 200 x 100 cells of 2 x 2 pixels, 40,000 triangles a pass.
void SmallTriangles(benchmark::State& state, int32_t mode, int32_t bits_per_pixel) {
  static const ScreenMesh mesh = Grid(200, 100, 2.0f, 17.3f, 11.6f, 0.5f, 0.4f, 8.0f);
  Stage stage(bits_per_pixel, mesh);
  const kor::test::Texture texture = kor::test::MakeChecker(64);
  stage.Context().SetRenderMode(mode);
  stage.Context().SetTexture(&texture.surface);
  for (auto _ : state) {
    stage.Draw(kOrange);
    benchmark::ClobberMemory();
  }
  const double triangles = double(mesh.indices.size() / 3);
  state.counters["triangles/s"] = benchmark::Counter(double(state.iterations()) * triangles, benchmark::Counter::kIsRate);
}

// The whole 640 x 480 surface in two triangles; the depth term runs from 1 at the bottom
// to 0.1 at the top, so that perspective coordinates really bend.
ScreenMesh FullScreenMesh() {
  ScreenMesh screen = Grid(1, 1, 0.0f, 0.0f, 0.0f, 1.0f, 0.1f, 8.0f);
  const float corners[4][2] = {{0, 0}, {kWidth, 0}, {0, kHeight}, {kWidth, kHeight}};
  for (int k = 0; k < 4; ++k) {
    screen.screen[3 * k] = corners[k][0];
    screen.screen[3 * k + 1] = corners[k][1];
  }
  return screen;
}

void FullScreen(benchmark::State& state, int32_t mode, int32_t bits_per_pixel, bool perspective) {
  static const ScreenMesh screen = FullScreenMesh();
  Stage stage(bits_per_pixel, screen);
  const kor::test::Texture texture = kor::test::MakeChecker(256);
  CLT_Context3d& c = stage.Context();
  c.SetRenderMode(mode);
  c.SetTexture(&texture.surface);
  c.SetPerspectiveCorrection(perspective);
  for (auto _ : state) {
    stage.Draw(kOrange);
    benchmark::ClobberMemory();
  }
  state.counters["pixels/s"] =
      benchmark::Counter(double(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

void BM_SmallTrianglesGouraud32(benchmark::State& s) { SmallTriangles(s, CLT_Context3d::kGouraud, 32); }
void BM_SmallTrianglesGouraud16(benchmark::State& s) { SmallTriangles(s, CLT_Context3d::kGouraud, 16); }
void BM_SmallTrianglesFlat32(benchmark::State& s) { SmallTriangles(s, CLT_Context3d::kFlat, 32); }
void BM_SmallTrianglesTexture32(benchmark::State& s) { SmallTriangles(s, CLT_Context3d::kTexture, 32); }
BENCHMARK(BM_SmallTrianglesGouraud32);
BENCHMARK(BM_SmallTrianglesGouraud16);
BENCHMARK(BM_SmallTrianglesFlat32);
BENCHMARK(BM_SmallTrianglesTexture32);

void BM_FillFlat(benchmark::State& s) { FullScreen(s, CLT_Context3d::kFlat, int32_t(s.range(0)), false); }
void BM_FillGouraud(benchmark::State& s) { FullScreen(s, CLT_Context3d::kGouraud, int32_t(s.range(0)), false); }
void BM_FillIntensity(benchmark::State& s) { FullScreen(s, CLT_Context3d::kIntensity, int32_t(s.range(0)), false); }
void BM_FillTextureLinear(benchmark::State& s) { FullScreen(s, CLT_Context3d::kTexture, int32_t(s.range(0)), false); }
void BM_FillTexturePerspective(benchmark::State& s) {
  FullScreen(s, CLT_Context3d::kTexture, int32_t(s.range(0)), true);
}
void BM_FillLitTexturePerspective(benchmark::State& s) {
  FullScreen(s, CLT_Context3d::kLitTexture, int32_t(s.range(0)), true);
}
BENCHMARK(BM_FillFlat)->Arg(32)->Arg(16);
BENCHMARK(BM_FillGouraud)->Arg(32)->Arg(16);
BENCHMARK(BM_FillIntensity)->Arg(32)->Arg(16);
BENCHMARK(BM_FillTextureLinear)->Arg(32)->Arg(16);
BENCHMARK(BM_FillTexturePerspective)->Arg(32)->Arg(16);
BENCHMARK(BM_FillLitTexturePerspective)->Arg(32)->Arg(16);

// The same two Gouraud triangles, with the depth test, through Mesa's llvmpipe and
// through the rasterizer in turns.
void BM_FillGouraudBesideMesa(benchmark::State& state) {
  setenv("LP_NUM_THREADS", "1", 0);
  std::string why;
  const std::unique_ptr<kor::test::GLPixelTarget> target = kor::test::GLPixelTarget::Create(kWidth, kHeight, &why);
  if (!target) {
    state.SkipWithError(("no off-screen Mesa: " + why).c_str());
    return;
  }
  static const ScreenMesh screen = FullScreenMesh();
  Stage stage(32, screen);
  stage.Context().SetRenderMode(CLT_Context3d::kGouraud);
  stage.Draw(kOrange);
  // Mesa draws the rasterizer's own lit colours at the same screen positions, y down.
  kor::GLRenderer& gl = *target->Renderer();
  constexpr kor::GLenum kProjection = 0x1701, kModelView = 0x1700, kLess = 0x0201;
  gl.glViewport(0, 0, kWidth, kHeight);
  gl.glMatrixMode(kProjection);
  gl.glLoadIdentity();
  gl.glOrtho(0.0, kWidth, kHeight, 0.0, -2.0, 0.0);
  gl.glMatrixMode(kModelView);
  gl.glLoadIdentity();
  gl.glDisable(kor::gl::kLighting);
  gl.glDisable(kor::gl::kCullFace);
  gl.glDisable(kor::gl::kTexture2D);
  gl.glEnable(kor::gl::kDepthTest);
  gl.glDepthFunc(kLess);
  gl.glShadeModel(kor::gl::kSmooth);
  const float* lit = stage.Context().lit;
  double seconds[2] = {0.0, 0.0};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    stage.Draw(kOrange);
    benchmark::ClobberMemory();
    seconds[0] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    start = std::chrono::steady_clock::now();
    gl.glClear(kor::gl::kDepthBufferBit);
    gl.glBegin(kor::gl::kTriangles);
    for (const uint32_t v : screen.indices) {
      gl.glColor3f(lit[3 * v], lit[3 * v + 1], lit[3 * v + 2]);
      gl.glVertex3f(screen.screen[3 * v], screen.screen[3 * v + 1], screen.screen[3 * v + 2]);
    }
    gl.glEnd();
    gl.glFinish();
    seconds[1] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double pixels = double(state.iterations()) * kWidth * kHeight;
  state.counters["pixels/s"] = pixels / seconds[0];
  state.counters["llvmpipe_pixels/s"] = pixels / seconds[1];
  state.counters["speedup_over_llvmpipe"] = seconds[1] / seconds[0];
}
BENCHMARK(BM_FillGouraudBesideMesa);

}  // namespace
