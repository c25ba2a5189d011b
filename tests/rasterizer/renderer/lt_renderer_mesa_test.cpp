// The software renderer against an independent one: the lit sphere drawn through the
// renderer interface by this renderer and by the OpenGL renderer on Mesa (llvmpipe),
// compared away from the silhouette.
#include "tests/rasterizer/renderer/lt_renderer_fixture.h"

#include <cstdlib>

#include "tests/support/gl_pixel_target.h"

namespace kor::test {
namespace {

using AgainstMesa = LTRendererTest;

// Pixels next to (or on) a pixel whose coverage differs between the two pictures, or
// whose own coverage differs, lie in the silhouette band.
std::vector<bool> SilhouetteBand(const RgbPicture& a, const RgbPicture& b) {
  // The corner pixel (0, 0) stands for the background, so the sphere must not reach it. A sphere
  // pixel that happens to have exactly the corner's colour counts as uncovered.
  auto covered = [](const RgbPicture& picture, int x, int y) {
    const uint8_t* background = picture.At(0, 0);
    const uint8_t* p = picture.At(x, y);
    return p[0] != background[0] || p[1] != background[1] || p[2] != background[2];
  };
  // One flag per pixel, row by row, at index y * width + x. Only the size of a bounds the loops,
  // so b must be at least as large.
  std::vector<bool> edge(size_t(a.width) * size_t(a.height), false);
  for (int y = 0; y < a.height; ++y) {
    for (int x = 0; x < a.width; ++x) {
      const bool here = covered(a, x, y);
      bool boundary = here != covered(b, x, y);
      for (int dy = -1; dy <= 1 && !boundary; ++dy) {
        for (int dx = -1; dx <= 1 && !boundary; ++dx) {
          const int nx = x + dx, ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= a.width || ny >= a.height) continue;
          // Neighbours in both pictures are held against the coverage of this pixel in a. If a is
          // covered from x = 100 and b from x = 101 along a row, columns 99, 100 and 101 are
          // flagged.
          boundary = covered(a, nx, ny) != here || covered(b, nx, ny) != here;
        }
      }
      edge[size_t(y) * size_t(a.width) + size_t(x)] = boundary;
    }
  }
  return edge;
}

TEST_F(AgainstMesa, LitSphereAgreesWithLlvmpipeAwayFromTheSilhouette) {
  std::string why;
  std::unique_ptr<GLPixelTarget> target = GLPixelTarget::Create(kWidth, kHeight, &why);
  // A machine that cannot make the OpenGL target skips the test and reports the reason instead of
  // failing.
  if (!target) GTEST_SKIP() << why;
  SphereMesh sphere = MakeSphere(48, 24);
  // Both renderers get the same calls through the common interface, so that a difference in the
  // pictures comes from drawing and not from unequal settings.
  for (VirtRenderer* renderer : {static_cast<VirtRenderer*>(renderer_.get()),
                                 static_cast<VirtRenderer*>(target->Renderer())}) {
    renderer->SetViewport(0, 0, kWidth, kHeight);
    renderer->EnableDepthTest();
    renderer->SetMaterialSpecular(0);
    renderer->SetMaterialEmission(0);
  }
  DrawSphere(renderer_.get(), SphereMode::kGouraud, sphere, nullptr, kWidth, kHeight);
  DrawSphere(target->Renderer(), SphereMode::kGouraud, sphere, nullptr, kWidth, kHeight);
  RgbPicture ours = Frame();
  RgbPicture mesa = target->Read();
  Save(ours, "lt_mesa_ours");
  Save(mesa, "lt_mesa_llvmpipe");

  const std::vector<bool> band = SilhouetteBand(ours, mesa);
  double total = 0.0;
  int samples = 0, sphere_pixels = 0;
  // The copy only supplies the size: band pixels are overwritten with black and the others with a
  // grey level.
  RgbPicture difference = ours;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* d = const_cast<uint8_t*>(difference.At(x, y));
      if (band[size_t(y) * size_t(kWidth) + size_t(x)]) {
        d[0] = d[1] = d[2] = 0;
        continue;
      }
      int pixel_difference = 0;
      for (int c = 0; c < 3; ++c) {
        const int delta = std::abs(int(ours.At(x, y)[c]) - int(mesa.At(x, y)[c]));
        total += delta;
        pixel_difference = std::max(pixel_difference, delta);
      }
      samples += 3;
      if (ours.At(x, y)[0] != ours.At(0, 0)[0]) ++sphere_pixels;
      // The largest channel difference is magnified 16 times to be visible: 3 becomes 48, and 16
      // or more saturates at 255.
      d[0] = d[1] = d[2] = uint8_t(std::min(255, 16 * pixel_difference));
    }
  }
  Save(difference, "lt_mesa_difference");
  // Two nearly empty pictures would agree trivially, so a fifth of the frame must be sphere
  // outside the band. This also guarantees that samples is not zero in the division below.
  ASSERT_GT(sphere_pixels, kWidth * kHeight / 5);
  const double mean = total / samples;
  RecordProperty("mean_absolute_difference", std::to_string(mean));
  EXPECT_LE(mean, 2.0) << "mean absolute difference in 1/255";
}

}  // namespace
}  // namespace kor::test
