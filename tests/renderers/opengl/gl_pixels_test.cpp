// Pictures of the OpenGL renderer on a real OpenGL (Mesa's off-screen library natively,
// opengl32 under Wine), read back with glReadPixels: the clear colour, the background's
// orientation, a texture upload raised to powers of two, lit strips against the
// analytic Gouraud colours, and a reference scene against the golden picture kept in
// tests/data (made natively; KOR_WRITE_GOLDENS=1 rewrites it). Every picture is also
// saved as a PNG in the test output directory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/texture/image.h"
#include "renderers/opengl/gl_renderer.h"
#include "tests/support/gl_pixel_target.h"
#include "tests/support/picture_files.h"

namespace kor {
namespace {

using test::GLPixelTarget;
using test::RgbPicture;

std::string OutputPath(const std::string& name) { return std::string(KOR_TEST_OUTPUT_DIR) + "/" + name; }

// A picture that cannot be saved fails the test without stopping it, so the checks after the call
// still run.
void Save(const RgbPicture& picture, const std::string& name) {
  EXPECT_TRUE(test::WritePng(OutputPath(name + ".png"), picture)) << name;
}

// x in 0..width and y in 0..height onto the viewport: row-major, acting on columns.
void SetPixelOrtho(GLRenderer* renderer, int width, int height) {
  // The first row gives 2x / width - 1: for a width of 64, x = 0 goes to -1, 32 to 0 and 64 to 1.
  // The second row does the same for y, which puts y = 0 at the bottom, and the third negates z.
  const float projection[16] = {2.0f / float(width), 0, 0, -1, 0, 2.0f / float(height), 0, -1, 0, 0, -1, 0, 0, 0, 0, 1};
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  renderer->SetProjection(projection);
  renderer->SetModelView(identity);
}

// Red rises from left to right and green with the row, so a mirrored or shifted picture shows up,
// while blue is a checkerboard of 10-pixel squares of 40 and 255. Both sizes must be at least 2,
// because the ramps divide by size - 1.
std::unique_ptr<Image> Pattern(int width, int height) {
  auto image = std::make_unique<Image>(width, height, 0, 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* pixel = image->PixelAddress(x, y);
      pixel[0] = uint8_t(x * 255 / (width - 1));
      pixel[1] = uint8_t(y * 255 / (height - 1));
      pixel[2] = uint8_t(((x / 10 + y / 10) & 1) ? 255 : 40);
    }
  }
  return image;
}

class GLPixels : public ::testing::Test {
 protected:
  void Open(int width, int height) {
    std::string why;
    target_ = GLPixelTarget::Create(width, height, &why);
    ASSERT_NE(target_, nullptr) << why;
    // A plain pointer taken from the target and not owned here; it must not be used once TearDown
    // has reset the target.
    renderer_ = target_->Renderer();
  }
  void TearDown() override { target_.reset(); }

  std::unique_ptr<GLPixelTarget> target_;
  GLRenderer* renderer_ = nullptr;
};

TEST_F(GLPixels, ClearFillsWithTheCurrentColour) {
  Open(32, 24);
  renderer_->SetColor3f(0.25f, 0.5f, 0.75f);
  renderer_->Clear(1);
  RgbPicture picture = target_->Read();
  Save(picture, "opengl_clear");
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      const uint8_t* pixel = picture.At(x, y);
      // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25; the tolerance of 1 allows for
      // either way of rounding.
      ASSERT_NEAR(pixel[0], 64, 1) << x << ", " << y;
      ASSERT_NEAR(pixel[1], 128, 1) << x << ", " << y;
      ASSERT_NEAR(pixel[2], 191, 1) << x << ", " << y;
    }
  }
}

TEST_F(GLPixels, TheBackgroundsFirstRowLandsAtTheBottom) {
  Open(32, 24);
  auto image = Pattern(32, 24);
  renderer_->SetBackgroundImage(image.get());
  // Both states are switched on before the clear so that the checks after it show whether drawing
  // the background left them, and the matrix mode, as they were.
  renderer_->EnableDepthTest();
  renderer_->EnableLighting();
  renderer_->Clear(3);
  RgbPicture picture = target_->Read();
  Save(picture, "opengl_background");
  EXPECT_EQ(renderer_->GetMatrixMode(), 1);
  EXPECT_TRUE(renderer_->IsDepthTestEnabled());
  EXPECT_TRUE(renderer_->IsLightingEnabled());
  int wrong = 0;
  for (int y = 0; y < 24; ++y) {
    for (int x = 0; x < 32; ++x) {
      // The image has the size of the viewport, so each pixel must match exactly. Mismatches are
      // counted so that a failure reports one number instead of hundreds of lines.
      if (std::memcmp(picture.At(x, y), image->PixelAddress(x, y), 3) != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0) << "the image's rows in memory order from the bottom up, bytes as red, green, blue";
  // Green is y * 255 / 23 here, so 0 marks the image's first row and 255 its last.
  EXPECT_EQ(picture.At(0, 0)[1], 0);
  EXPECT_EQ(picture.At(0, 23)[1], 255);
}

TEST_F(GLPixels, AStretchedBackgroundCoversTheViewport) {
  Open(32, 24);
  // Four quadrants: the bottom row red and green, the top row blue and white.
  Image image(2, 2, 0, 3);
  const uint8_t rows[2][6] = {{255, 0, 0, 0, 255, 0}, {0, 0, 255, 255, 255, 255}};
  // Each row is copied to its own address, which assumes nothing about the distance between rows
  // in the image.
  std::memcpy(image.PixelAddress(0, 0), rows[0], 6);
  std::memcpy(image.PixelAddress(0, 1), rows[1], 6);
  renderer_->SetBackgroundImage(&image);
  renderer_->Clear(1);
  RgbPicture picture = target_->Read();
  Save(picture, "opengl_background_stretched");
  // On a 32 x 24 viewport each source pixel covers 16 x 12, and the probes sit at the middle of
  // those blocks, away from the borders where neighbouring colours could meet.
  const struct {
    int x, y;
    uint8_t rgb[3];
  } probes[] = {{8, 6, {255, 0, 0}}, {24, 6, {0, 255, 0}}, {8, 18, {0, 0, 255}}, {24, 18, {255, 255, 255}}};
  for (const auto& probe : probes) {
    EXPECT_EQ(std::memcmp(picture.At(probe.x, probe.y), probe.rgb, 3), 0) << probe.x << ", " << probe.y;
  }
}

TEST_F(GLPixels, A100By50UploadBecomes128By64WithThePictureInTheCorner) {
  Open(16, 16);
  auto image = Pattern(100, 50);
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 0, true));
  GLint width = 0, height = 0, components = 0;
  renderer_->glGetTexLevelParameteriv(gl::kTexture2D, 0, gl::kTextureWidth, &width);
  renderer_->glGetTexLevelParameteriv(gl::kTexture2D, 0, gl::kTextureHeight, &height);
  renderer_->glGetTexLevelParameteriv(gl::kTexture2D, 0, gl::kTextureInternalFormat, &components);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 64);
  // Filled with a non-zero byte so that the zeros expected outside the picture must really come
  // from the texture.
  std::vector<uint8_t> texels(128 * 64 * 3, 0xAA);
  // Makes the rows come back without padding, as the index (y * 128 + x) * 3 below requires.
  renderer_->glPixelStorei(gl::kPackAlignment, 1);
  renderer_->glGetTexImage(gl::kTexture2D, 0, gl::kRGB, gl::kUnsignedByte, texels.data());
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 128; ++x) {
      const uint8_t* texel = texels.data() + (size_t(y) * 128 + size_t(x)) * 3;
      const uint8_t zero[3] = {0, 0, 0};
      // The picture is not scaled up to 128 x 64: it keeps its 100 x 50 texels from the first
      // corner and the rest is zero. Texture coordinates must therefore stop at 100/128 and 50/64,
      // as in the reference scene.
      const uint8_t* expected = x < 100 && y < 50 ? image->PixelAddress(x, y) : zero;
      if (std::memcmp(texel, expected, 3) != 0) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  RgbPicture texture{128, 64, texels};
  Save(texture, "opengl_texture_128x64");
}

// A strip of 8 quads across the viewport, normals turning from -80 to +80 degrees
// about y: with the start-up light (white, from the eye) and material (ambient
// 12 x 2^23, diffuse 0.8 from the current colour), each vertex is
// 0.046875 + 0.8 cos(angle), and Gouraud shading interpolates it linearly across
// each quad.
TEST_F(GLPixels, LitStripsMatchTheAnalyticGouraudColours) {
  const int width = 64, height = 16, segments = 8;
  Open(width, height);
  SetPixelOrtho(renderer_, width, height);
  renderer_->SetColor3f(0, 0, 0);
  renderer_->Clear(1);
  renderer_->EnableLighting();
  // Each 0xCC is 204, and 204 / 255 is the 0.8 used in the expected colours.
  renderer_->SetMaterialDiffuse(0xFFCCCCCC);
  const double pi = 3.14159265358979323846;
  // Steps of 20 degrees: i = 0 gives -80, 4 gives 0 (facing the eye) and 8 gives +80.
  auto angle_of = [&](int i) { return (-80.0 + 160.0 * i / segments) * pi / 180.0; };
  renderer_->BeginTriStrip();
  for (int i = 0; i <= segments; ++i) {
    const float normal[3] = {float(std::sin(angle_of(i))), 0, float(std::cos(angle_of(i)))};
    const float x = float(width * i / segments);
    const float bottom[3] = {x, 0, 0};
    const float top[3] = {x, float(height), 0};
    // The normal has to be set before the two vertices, as OpenGL lights each vertex with the
    // normal current at that moment; both ends of the edge share it.
    renderer_->Normal3fv(normal);
    renderer_->Vertex3fv(bottom);
    renderer_->Vertex3fv(top);
  }
  renderer_->EndTriStrip();
  RgbPicture picture = target_->Read();
  Save(picture, "opengl_lit_strips");
  // OpenGL turns a signed integer colour c into (2c + 1) / (2^32 - 1). Without the negligible + 1
  // this is 201326592 / 4294967295, about 0.046875.
  const double ambient = 12.0 * 8388608.0 * 2 / 4294967295.0;
  int worst = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Samples at the pixel's centre, counted in quads. Pixel 32 gives 4.0625, so quad 4 with t =
      // 0.0625, and an expected value of about 215. Pixel 63 gives 7.9375, so segment + 1 never
      // passes 8.
      double position = (x + 0.5) * segments / width;
      int segment = int(position);
      double t = position - segment;
      double left = ambient + 0.8 * std::cos(angle_of(segment));
      double right = ambient + 0.8 * std::cos(angle_of(segment + 1));
      double expected = ((1 - t) * left + t * right) * 255.0;
      for (int c = 0; c < 3; ++c) {
        int difference = int(std::lround(std::fabs(picture.At(x, y)[c] - expected)));
        if (difference > worst) worst = difference;
      }
    }
  }
  EXPECT_LE(worst, 2) << "largest difference from the analytic colour, in 1/255";
}

TEST_F(GLPixels, MatricesRoundTripThroughOpenGL) {
  Open(8, 8);
  // Set to a mode other than the 1 seen after start-up, so the later check shows that neither
  // setter leaves the mode changed.
  renderer_->SetMatrixMode(3);
  // Every value is an exact binary fraction, so the float comparisons below can be exact, and the
  // matrices are not symmetric, so a transposed one would fail.
  const float projection[16] = {1.5f, 0.25f, 0, 3, 0, 2, 0.5f, -1, 0.125f, 0, -1.25f, 4, 0, 0, -1, 0};
  const float model_view[12] = {0.5f, -0.25f, 0.75f, 10, 0.125f, 1, 0, -20, 0, 0.5f, 2, 30};
  renderer_->SetProjection(projection);
  renderer_->SetModelView(model_view);
  EXPECT_EQ(renderer_->GetMatrixMode(), 3);
  float projection_back[16];
  float model_view_back[12];
  renderer_->GetMatrices(projection_back, model_view_back);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(projection_back[i], projection[i]) << i;
  for (int i = 0; i < 12; ++i) EXPECT_EQ(model_view_back[i], model_view[i]) << i;
}

// The reference scene: a clear colour, lit strips, a Gouraud triangle and the texture
// of a 100 x 50 picture on a quad.
RgbPicture DrawReferenceScene(GLPixelTarget& target) {
  GLRenderer* renderer = target.Renderer();
  const int width = target.Width(), height = target.Height();
  SetPixelOrtho(renderer, width, height);
  renderer->SetColor3f(0.1f, 0.2f, 0.3f);
  renderer->ClearAll();

  renderer->EnableLighting();
  renderer->SetMaterialDiffuse(0xFF40A0E0);
  const double pi = 3.14159265358979323846;
  renderer->BeginTriStrip();
  for (int i = 0; i <= 8; ++i) {
    double angle = (-70.0 + 140.0 * i / 8) * pi / 180.0;
    const float normal[3] = {float(std::sin(angle)), 0, float(std::cos(angle))};
    // The nine edges run from x = 4 to x = 60 in steps of 7, above the triangle and the textured
    // quad, so the three shapes never overlap.
    const float x = float(4 + 7 * i);
    const float bottom[3] = {x, 28, 0};
    const float top[3] = {x, 44, 0};
    renderer->Normal3fv(normal);
    renderer->Vertex3fv(bottom);
    renderer->Vertex3fv(top);
  }
  renderer->EndTriStrip();
  // Must be off before the triangle, whose colours are given per vertex and would otherwise pass
  // through the lighting calculation.
  renderer->DisableLighting();

  const float corners[3][3] = {{4, 4, 0}, {28, 4, 0}, {16, 24, 0}};
  const uint32_t colours[3] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000};
  renderer->BeginTriangles();
  for (int i = 0; i < 3; ++i) {
    renderer->SetColorPacked(colours[i]);
    renderer->Vertex3fv(corners[i]);
  }
  renderer->EndTriangles();

  auto picture = Pattern(100, 50);
  renderer->LoadTexture(picture.get(), 4, false);
  renderer->SetTextureFilter(false, false);
  renderer->SetTextureWrap(false, false);
  renderer->SetTextureModulate(true);
  renderer->EnableTexturing();
  // Modulation multiplies texels by the current colour. White leaves them unchanged, whereas the
  // last colour of the triangle would tint them.
  renderer->SetColor3f(1, 1, 1);
  // Both come to 0.78125, the edge of the picture inside the 128 x 64 texture, so the quad shows
  // none of the zero padding.
  const float u = 100.0f / 128, v = 50.0f / 64;
  const float quad[4][4] = {{34, 4, 0, 0}, {60, 4, u, 0}, {34, 24, 0, v}, {60, 24, u, v}};
  renderer->BeginTriStrip();
  for (const auto& corner : quad) {
    renderer->TexCoord2f(corner[2], corner[3]);
    // Reads three floats, so a corner's u also serves as its z. At 0 or 0.78125 it stays within
    // the -1 to 1 depth range, and this projection does not let z move x or y.
    renderer->Vertex3fv(corner);
  }
  renderer->EndTriStrip();
  renderer->DisableTexturing();
  return target.Read();
}

TEST_F(GLPixels, TheReferenceSceneMatchesTheGolden) {
  Open(64, 48);
  RgbPicture picture = DrawReferenceScene(*target_);
  Save(picture, "opengl_reference_scene");
  const std::string golden_path = std::string(KOR_TEST_DATA_DIR) + "/opengl_reference_scene.ppm";
  const char* write = std::getenv("KOR_WRITE_GOLDENS");
  // Rewriting returns before any comparison, so such a run says nothing about whether the picture
  // is right; look at the saved PNG before keeping the new golden.
  if (write && std::strcmp(write, "1") == 0) {
    ASSERT_TRUE(test::WritePpm(golden_path, picture));
    return;
  }
  RgbPicture golden;
  ASSERT_TRUE(test::ReadPpm(golden_path, &golden)) << golden_path << " (KOR_WRITE_GOLDENS=1 makes it)";
  // Edge pixels may round differently between builds of the same rasterizer.
  int different = test::CountDifferentPixels(picture, golden, 2);
  // Integer division gives 30 of the 3072 pixels, about one percent.
  EXPECT_LE(different, 64 * 48 / 100) << "pixels further than 2/255 from the golden";
}

}  // namespace
}  // namespace kor
