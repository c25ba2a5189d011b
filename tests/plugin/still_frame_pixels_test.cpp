// The still frame on each renderer kind: a uniform grey keeps its value, a static edge
// gains intermediate values while the rest of the picture stays, and what the passes
// change of the renderer (projection, sample offset) is as it should be afterwards. The
// software renderer draws into memory, OpenGL is Mesa's off-screen library natively and
// opengl32 under Wine, Direct3D is a recording port (its pixels are read under Wine by
// the window test). Pictures are saved as PNGs in the test output directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugin/antialias_still_frame.h"
#include "rasterizer/base/clt_os_backend.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/renderer/lt_renderer.h"
#include "renderers/d3d/dx_renderer.h"
#include "tests/support/d3d_recording_port.h"
#include "tests/support/gl_pixel_target.h"
#include "tests/rasterizer/renderer/lt_renderer_fixture.h"
#include "tests/support/picture_files.h"
#include "tests/support/surface_picture.h"

namespace kor {
namespace {

using test::RgbPicture;

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr float kCameraDistance = 3.2f;

void SetCamera(VirtRenderer* renderer) {
  float projection[16];
  test::Perspective(40.0f, float(kWidth) / float(kHeight), 0.5f, 10.0f, projection);
  renderer->SetProjection(projection);
  const float model_view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -kCameraDistance};
  renderer->SetModelView(model_view);
}

// The scenes the draw callback draws: unlit, flat, culling off.
struct Scene {
  enum Kind { kGrey, kEdge };
  VirtRenderer* renderer = nullptr;
  Kind kind = kGrey;
  // Eye depth of the edge's triangle: nearer than about 0.95 it lies in front of the
  // middle of the depth range, where a depth-tested write-back would not reach.
  float edge_depth = kCameraDistance;
  int draws = 0;

  void Triangle(const float (&corners)[3][2], float depth) {
    const float scale = depth / kCameraDistance;
    renderer->BeginTriangles();
    for (const auto& corner : corners) {
      const float p[3] = {corner[0] * scale, corner[1] * scale, kCameraDistance - depth};
      renderer->Vertex3fv(p);
    }
    renderer->EndTriangles();
  }

  static bool Draw(void* /*params*/, void* context, const Callback* /*record*/) {
    auto* self = static_cast<Scene*>(context);
    ++self->draws;
    VirtRenderer* r = self->renderer;
    r->DisableLighting();
    r->SetCullMode(VirtRenderer::kCullNone);
    if (self->kind == kGrey) {
      const uint8_t grey[3] = {100, 100, 100};
      r->SetColor3ubv(grey);
      self->Triangle({{-5, -5}, {5, -5}, {5, 5}}, kCameraDistance);
      self->Triangle({{-5, -5}, {5, 5}, {-5, 5}}, kCameraDistance);
    } else {
      r->SetColor3f(1, 1, 1);
      // The long side runs at a slant across the view.
      self->Triangle({{-0.6f, -0.9f}, {0.9f, -0.9f}, {-0.6f, 0.8f}}, self->edge_depth);
    }
    return true;
  }
};

// How a picture's green channel splits: black, the scene's white (full or what the
// renderer's shading makes of it), anything between.
struct Levels {
  int black = 0, white = 0, between = 0;
};
uint8_t Brightest(const RgbPicture& picture) {
  uint8_t brightest = 0;
  for (size_t i = 1; i < picture.rgb.size(); i += 3) brightest = std::max(brightest, picture.rgb[i]);
  return brightest;
}
Levels CountLevels(const RgbPicture& picture, uint8_t white) {
  Levels levels;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t g = picture.At(x, y)[1];
      if (g == 0) {
        ++levels.black;
      } else if (g == white) {
        ++levels.white;
      } else {
        ++levels.between;
      }
    }
  }
  return levels;
}

void Save(const RgbPicture& picture, const std::string& name) {
  EXPECT_TRUE(test::WritePng(std::string(KOR_TEST_OUTPUT_DIR) + "/still_frame_" + name + ".png", picture)) << name;
}

// Every renderer's checks over a picture reader.
template <typename ReadFunction>
void ExpectGreyStays(VirtRenderer* renderer, int32_t passes, ReadFunction read, const std::string& name) {
  Scene scene;
  scene.renderer = renderer;
  scene.kind = Scene::kGrey;
  const AntialiasParams params(passes, Callback{&Scene::Draw, &scene});
  const float grey[3] = {100.0f / 255.0f, 100.0f / 255.0f, 100.0f / 255.0f};
  SetCamera(renderer);
  renderer->SetColor3fv(grey);
  renderer->ClearAll();
  Scene::Draw(nullptr, &scene, nullptr);
  const RgbPicture plain = read();
  scene.draws = 0;

  renderer->SetColor3fv(grey);
  renderer->ClearAll();
  ASSERT_TRUE(RenderAntialiasedFrame(params, renderer, kWidth, kHeight, grey));
  EXPECT_EQ(scene.draws, params.passes);
  const RgbPicture still = read();
  Save(still, name);
  ASSERT_EQ(still.rgb.size(), plain.rgb.size());
  int wrong = 0;
  for (size_t i = 0; i < still.rgb.size(); ++i) wrong += still.rgb[i] != plain.rgb[i];
  EXPECT_EQ(wrong, 0) << name;
  EXPECT_NEAR(still.At(kWidth / 2, kHeight / 2)[0], 100, 1) << name;
}

template <typename ReadFunction>
RgbPicture ExpectEdgeGainsIntermediateValues(VirtRenderer* renderer, float edge_depth, ReadFunction read,
                                       const std::string& name) {
  Scene scene;
  scene.renderer = renderer;
  scene.kind = Scene::kEdge;
  scene.edge_depth = edge_depth;
  const AntialiasParams params(16, Callback{&Scene::Draw, &scene});
  const float black[3] = {0, 0, 0};
  SetCamera(renderer);
  renderer->SetColor3fv(black);
  renderer->ClearAll();
  Scene::Draw(nullptr, &scene, nullptr);
  const RgbPicture plain = read();
  Save(plain, name + "_plain");

  renderer->SetColor3fv(black);
  renderer->ClearAll();
  EXPECT_TRUE(RenderAntialiasedFrame(params, renderer, kWidth, kHeight, black));
  const RgbPicture still = read();
  Save(still, name + "_antialiased");

  const uint8_t white = Brightest(plain);
  EXPECT_GE(white, 200) << name;
  const Levels before = CountLevels(plain, white);
  const Levels after = CountLevels(still, white);
  EXPECT_EQ(before.between, 0) << name;
  EXPECT_GT(before.white, 100) << name;
  // The slanted side crosses some 40 rows; most of its pixels are partly covered.
  EXPECT_GT(after.between, 25) << name;
  // Well inside and well outside, nothing changes.
  EXPECT_GT(after.white, before.white / 2) << name;
  EXPECT_GT(after.black, before.black / 2) << name;
  int moved_far_from_the_edge = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // A pixel whose 3 x 3 neighbourhood was uniform in the plain frame stays.
      bool uniform = true;
      const uint8_t centre = plain.At(x, y)[1];
      for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < kWidth && ny < kHeight && plain.At(nx, ny)[1] != centre) uniform = false;
        }
      }
      if (uniform && still.At(x, y)[1] != centre) ++moved_far_from_the_edge;
    }
  }
  EXPECT_EQ(moved_far_from_the_edge, 0) << name;
  return still;
}

// ---- software renderer --------------------------------------------------------------

class SoftwareStillFrame : public ::testing::Test {
 protected:
  void Make(int display_bits) {
    CLT_KeepOSBackendForTesting();
    CLT_DefaultMemoryBackend().SetDisplay(display_bits);
    renderer_.reset();
    host_.SetClientSize(kWidth, kHeight);
    previous_ = CLT_SetPresentHost(&host_);
    RendererContext context;
    renderer_.reset(static_cast<LTRenderer*>(LTRenderer::Create(&context)));
    renderer_->SetViewport(0, 0, kWidth, kHeight);
  }
  void TearDown() override {
    renderer_.reset();
    CLT_SetPresentHost(previous_);
    CLT_DefaultMemoryBackend().SetDisplay(32);
  }

  RgbPicture Read() { return test::SurfacePicture(*renderer_->Context().GetColorSurface()); }

  CLT_MemoryPresentHost host_;
  CLT_PresentHost* previous_ = nullptr;
  std::unique_ptr<LTRenderer> renderer_;
};

TEST_F(SoftwareStillFrame, AUniformGreyStaysItsValueAtEveryDepthAndPassCount) {
  const struct {
    int bits;
    int32_t passes;
  } cases[] = {{32, 4}, {32, 16}, {16, 4}, {16, 16}};
  for (const auto& c : cases) {
    Make(c.bits);
    ExpectGreyStays(
        renderer_.get(), c.passes, [&] { return Read(); },
        "lttr_grey_" + std::to_string(c.bits) + "bpp_" + std::to_string(c.passes));
  }
}

TEST_F(SoftwareStillFrame, AStaticEdgeGainsIntermediateValues) {
  Make(32);
  ExpectEdgeGainsIntermediateValues(renderer_.get(), kCameraDistance, [&] { return Read(); }, "lttr_edge");
  // The sample position of the last pass stays until the next still frame.
  float offset[2];
  renderer_->GetSampleOffset(offset);
  EXPECT_FLOAT_EQ(offset[0], 0.25f);
  EXPECT_FLOAT_EQ(offset[1], 0.25f);
}

// Only the widened clip rectangle is read and written: outside it the last pass's
// (jittered, hard-edged) picture would stay, inside the edge is smooth.
TEST_F(SoftwareStillFrame, AClipRectangleLimitsTheRegion) {
  Make(32);
  Scene scene;
  scene.renderer = renderer_.get();
  scene.kind = Scene::kEdge;
  const AntialiasParams params(16, Callback{&Scene::Draw, &scene});
  const float black[3] = {0, 0, 0};
  SetCamera(renderer_.get());
  renderer_->SetColor3fv(black);
  renderer_->ClearAll();
  renderer_->SetClipRect(30, 20, 8, 8);
  ASSERT_TRUE(RenderAntialiasedFrame(params, renderer_.get(), kWidth, kHeight, black));
  renderer_->ClearClipRect();
  const RgbPicture still = Read();
  Save(still, "lttr_clip");
  // The region is x 24..55, y 16..49 (clamped to 47), rows counted from the bottom.
  const uint8_t white = Brightest(still);
  int between_inside = 0, between_outside = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const uint8_t g = still.At(x, y)[1];
      if (g == 0 || g == white) continue;
      const bool inside = x >= 24 && x < 56 && y >= 16;
      (inside ? between_inside : between_outside) += 1;
    }
  }
  EXPECT_GT(between_inside, 0);
  EXPECT_EQ(between_outside, 0);
}

// ---- OpenGL ---------------------------------------------------------------------------

class GLStillFrame : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    // Mesa's rasterizer threads share fences that the thread checker cannot follow into
    // the uninstrumented library; one thread draws the same pictures.
    setenv("LP_NUM_THREADS", "0", 0);
#endif
    std::string why;
    target_ = test::GLPixelTarget::Create(kWidth, kHeight, &why);
    ASSERT_NE(target_, nullptr) << why;
    renderer_ = target_->Renderer();
  }
  void TearDown() override { target_.reset(); }

  std::unique_ptr<test::GLPixelTarget> target_;
  GLRenderer* renderer_ = nullptr;
};

TEST_F(GLStillFrame, AUniformGreyStaysItsValue) {
  for (int32_t passes : {4, 16}) {
    ExpectGreyStays(renderer_, passes, [&] { return target_->Read(); }, "opgl_grey_" + std::to_string(passes));
  }
}

// The write-back is the picture itself: depth testing must not act on it. The scene
// lies in front of the middle of the depth range, where a depth-tested write-back would
// leave the last pass's pixels standing.
TEST_F(GLStillFrame, AStaticEdgeGainsIntermediateValuesWhateverTheDepthTest) {
  renderer_->DisableDepthTest();
  const RgbPicture untested = ExpectEdgeGainsIntermediateValues(renderer_, 0.7f, [&] { return target_->Read(); },
                                                                "opgl_edge");
  renderer_->EnableDepthTest();
  const RgbPicture tested = ExpectEdgeGainsIntermediateValues(renderer_, 0.7f, [&] { return target_->Read(); },
                                                              "opgl_edge_depth_tested");
  EXPECT_TRUE(renderer_->IsDepthTestEnabled());
  ASSERT_EQ(tested.rgb.size(), untested.rgb.size());
  int different = 0;
  for (size_t i = 0; i < tested.rgb.size(); ++i) different += tested.rgb[i] != untested.rgb[i];
  EXPECT_EQ(different, 0);
}

TEST_F(GLStillFrame, TheProjectionIsGivenBackAfterThePasses) {
  SetCamera(renderer_);
  float before[16];
  renderer_->GetProjection(before);
  Scene scene;
  scene.renderer = renderer_;
  const float black[3] = {0, 0, 0};
  ASSERT_TRUE(RenderAntialiasedFrame(AntialiasParams(4, Callback{&Scene::Draw, &scene}), renderer_, kWidth, kHeight,
                                     black));
  float after[16];
  renderer_->GetProjection(after);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], before[i]) << i;
}

// ---- Direct3D (recording port) -------------------------------------------------------

// Each pass is copied out of the back buffer and the average copied back, at the region
// in the back buffer's rows, which count from the top.
TEST(D3dStillFrame, PassesAreCopiedOutOfTheBackBufferAndTheAverageBack) {
  auto port = std::make_unique<test::D3dRecordingPort>();
  test::D3dRecordingPort* recording = port.get();
  DXRenderer renderer(std::move(port));
  RendererContext context;
  renderer.Init(&context);
  renderer.BeginScene();
  renderer.SetViewport(0, 0, kWidth, kHeight);
  SetCamera(&renderer);
  float before[16];
  renderer.GetProjection(before);
  renderer.SetClipRect(10, 10, 20, 20);
  recording->ClearLog();

  Scene scene;
  scene.renderer = &renderer;
  const float black[3] = {0, 0, 0};
  ASSERT_TRUE(RenderAntialiasedFrame(AntialiasParams(4, Callback{&Scene::Draw, &scene}), &renderer, kWidth, kHeight,
                                     black));
  EXPECT_EQ(scene.draws, 4);
  // The region (4, 4) 26 x 26 from the bottom of a 48-row view starts at row 18.
  const std::vector<std::string> to = recording->LogOf("BlitToDC");
  const std::vector<std::string> from = recording->LogOf("BlitFromDC");
  EXPECT_EQ(to, std::vector<std::string>(4, "BlitToDC(4,18,26,26)"));
  EXPECT_EQ(from, std::vector<std::string>(1, "BlitFromDC(4,18,26,26)"));
  float after[16];
  renderer.GetProjection(after);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], before[i]) << i;
}

// Without the section for the passes the scene is drawn once the ordinary way, with the
// projection it had, and nothing is copied.
TEST(D3dStillFrame, WithoutItsPassBufferTheSceneIsDrawnOnce) {
  auto port = std::make_unique<test::D3dRecordingPort>();
  test::D3dRecordingPort* recording = port.get();
  DXRenderer renderer(std::move(port));
  RendererContext context;
  renderer.Init(&context);
  renderer.BeginScene();
  renderer.SetViewport(0, 0, kWidth, kHeight);
  SetCamera(&renderer);
  float before[16];
  renderer.GetProjection(before);
  recording->ClearLog();

  CLT_KeepOSBackendForTesting();
  CLT_DefaultMemoryBackend().FailNextSection();
  Scene scene;
  scene.renderer = &renderer;
  const float black[3] = {0, 0, 0};
  EXPECT_TRUE(RenderAntialiasedFrame(AntialiasParams(16, Callback{&Scene::Draw, &scene}), &renderer, kWidth, kHeight,
                                     black));
  EXPECT_EQ(scene.draws, 1);
  EXPECT_TRUE(recording->LogOf("BlitToDC").empty());
  EXPECT_TRUE(recording->LogOf("BlitFromDC").empty());
  float after[16];
  renderer.GetProjection(after);
  for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(after[i], before[i]) << i;
  EXPECT_EQ(CLT_DefaultMemoryBackend().OpenSections(), 0);
}

}  // namespace
}  // namespace kor
