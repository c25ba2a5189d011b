// Pictures of the drawing pass through the OpenGL renderer on a real OpenGL (Mesa's
// off-screen library natively, opengl32 under Wine): a lit torus in its vertex colours,
// a textured sphere, the wire frame, flat shading under the all-edges overlay and the
// silhouette of the boundary overlay. Each picture is saved as a PNG in the test
// output directory and checked where the drawing must (and must not) have landed.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/object/du_trans.h"
#include "core/texture/image.h"
#include "core/texture/txt_info.h"
#include "renderers/opengl/gl_renderer.h"
#include "tests/support/draw_test_objects.h"
#include "tests/support/gl_pixel_target.h"
#include "tests/support/picture_files.h"
#include "viewer/draw_settings.h"
#include "viewer/render_trans.h"
#include "viewer/virt_txt_cache.h"

namespace kor {
namespace {

using F = RenderFlags;
using test::DrawObject;
using test::GLPixelTarget;
using test::RgbPicture;

constexpr int kSize = 160;
constexpr uint8_t kBackground[3] = {20, 30, 60};

class RenderTransPictures : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    target_ = GLPixelTarget::Create(kSize, kSize, &why);
    if (!target_) GTEST_SKIP() << why;
    renderer_ = target_->Renderer();
    // A 40 degree perspective from four units up the z axis.
    const float f = 1.0f / std::tan(20.0f * 3.14159265f / 180.0f);
    const float near_plane = 1.0f, far_plane = 10.0f;
    const float projection[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, (far_plane + near_plane) / (near_plane - far_plane),
                                  2 * far_plane * near_plane / (near_plane - far_plane), 0, 0, -1, 0};
    const float view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -4};
    renderer_->SetProjection(projection);
    renderer_->SetModelView(view);
    renderer_->EnableDepthTest();
    renderer_->EnableLighting();
    renderer_->SetColor3f(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f);
    renderer_->ClearAll();
    renderer_->SetColorPacked(0xcccccc);
  }
  void TearDown() override { target_.reset(); }

  RgbPicture DrawAndSave(DuTrans& object, uint32_t flags, const char* name) {
    DrawSettings settings;
    RenderDuTrans(renderer_, &object, &settings, flags);
    RgbPicture picture = target_->Read();
    EXPECT_TRUE(test::WritePng(std::string(KOR_TEST_OUTPUT_DIR) + "/" + name + ".png", picture)) << name;
    EXPECT_EQ(settings.faceCount, object.CurFaces());
    return picture;
  }

  static bool IsBackground(const RgbPicture& picture, int x, int y) {
    const uint8_t* p = picture.At(x, y);
    return std::abs(p[0] - kBackground[0]) <= 2 && std::abs(p[1] - kBackground[1]) <= 2 &&
           std::abs(p[2] - kBackground[2]) <= 2;
  }
  static int CountDrawn(const RgbPicture& picture) {
    int drawn = 0;
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) drawn += !IsBackground(picture, x, y);
    }
    return drawn;
  }

  std::unique_ptr<GLPixelTarget> target_;
  GLRenderer* renderer_ = nullptr;
};

test::TriMesh Torus() { return test::TorusMesh(48, 24, 1.0f, 0.4f, true); }

TEST_F(RenderTransPictures, ALitTorusInItsVertexColours) {
  DrawObject torus(Torus());
  XForm xform;
  xform.rotation = Quat(FVector(1, 0, 0), 1.0f);
  torus.Object().SetXForm(xform);
  torus.Object().UpdateNormals(true);
  const RgbPicture picture = DrawAndSave(torus.Object(), F::RendererCulls, "render_trans_torus");
  // The hole in the middle shows the background; the ring around it does not; the
  // corners stay clear.
  EXPECT_TRUE(IsBackground(picture, kSize / 2, kSize / 2));
  EXPECT_FALSE(IsBackground(picture, kSize / 2 + 40, kSize / 2));
  EXPECT_FALSE(IsBackground(picture, kSize / 2 - 40, kSize / 2));
  EXPECT_TRUE(IsBackground(picture, 2, 2));
  EXPECT_TRUE(IsBackground(picture, kSize - 3, kSize - 3));
}

TEST_F(RenderTransPictures, ATexturedSphere) {
  DrawObject sphere(test::IcoSphere(3, 1.0f, true));
  sphere.Object().UpdateNormals(true);
  VirtTxtCache cache;
  RefPtr<TxtInfo> texture = cache.GetOrCreate(1);
  Image* image = texture->CreateImage(64, 64, 3);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = image->PixelAddress(x, y);
      const bool dark = ((x / 8) + (y / 8)) & 1;
      p[0] = dark ? 200 : 250;
      p[1] = dark ? 40 : 230;
      p[2] = dark ? 40 : 120;
    }
  }
  texture->modulate = 1;
  sphere.Object().SetTexture(texture.Get());
  const RgbPicture picture = DrawAndSave(sphere.Object(), 0, "render_trans_textured_sphere");
  // The checker's red squares show, lit, in the middle of the disc.
  int red = 0;
  for (int y = kSize / 2 - 20; y < kSize / 2 + 20; ++y) {
    for (int x = kSize / 2 - 20; x < kSize / 2 + 20; ++x) {
      const uint8_t* p = picture.At(x, y);
      red += p[0] > 2 * p[1] + 20;
    }
  }
  EXPECT_GT(red, 200);
  EXPECT_TRUE(IsBackground(picture, 5, kSize / 2));
}

TEST_F(RenderTransPictures, TheWireFrameLeavesTheFacesOpen) {
  DrawObject sphere(test::IcoSphere(2));
  const RgbPicture filled = DrawAndSave(sphere.Object(), 0, "render_trans_sphere_filled");
  renderer_->SetColor3f(kBackground[0] / 255.0f, kBackground[1] / 255.0f, kBackground[2] / 255.0f);
  renderer_->ClearAll();
  renderer_->SetColorPacked(0xcccccc);
  const RgbPicture wire = DrawAndSave(sphere.Object(), F::WireFrame, "render_trans_sphere_wire");
  const int filled_pixels = CountDrawn(filled), wire_pixels = CountDrawn(wire);
  EXPECT_GT(filled_pixels, 3000);
  EXPECT_GT(wire_pixels, filled_pixels / 10);
  EXPECT_LT(wire_pixels, filled_pixels * 3 / 4);
}

TEST_F(RenderTransPictures, FlatShadingUnderTheAllEdgesOverlay) {
  DrawObject torus(Torus());
  XForm xform;
  xform.rotation = Quat(FVector(1, 0, 0), 1.0f);
  torus.Object().SetXForm(xform);
  const RgbPicture picture = DrawAndSave(torus.Object(), F::FlatShade | F::AllEdges, "render_trans_torus_edges");
  // Red edge pixels across the ring.
  int red = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const uint8_t* p = picture.At(x, y);
      red += p[0] > 200 && p[1] < 60 && p[2] < 60;
    }
  }
  EXPECT_GT(red, 500);
}

TEST_F(RenderTransPictures, TheBoundaryOverlayOutlinesTheSilhouette) {
  DrawObject sphere(test::IcoSphere(3));
  sphere.Object().UpdateNormals(true);
  const RgbPicture picture = DrawAndSave(sphere.Object(), F::BoundaryEdges, "render_trans_sphere_silhouette");
  // Green on the rim of the disc, none in its middle.
  auto green = [&](int x, int y) {
    const uint8_t* p = picture.At(x, y);
    return p[1] > 200 && p[0] < 60 && p[2] < 60;
  };
  int rim = 0, middle = 0;
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      const float r = std::hypot(float(x) - kSize / 2 + 0.5f, float(y) - kSize / 2 + 0.5f);
      if (r < 30) middle += green(x, y);
      rim += green(x, y);
    }
  }
  EXPECT_GT(rim, 150);
  EXPECT_EQ(middle, 0);
}

}  // namespace
}  // namespace kor
