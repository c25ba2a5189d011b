// Pictures drawn straight through the context: a lit sphere in every render mode at 32 and
// 16 bpp, and a textured floor that runs through the near plane, each saved as a PNG
// (rasterizer_*.png in the test output directory) and checked for its coverage and light.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/rasterizer_scene.h"
#include "tests/support/rasterizer_thread.h"

namespace {

using kor::test::Mesh;
using kor::test::SceneContext;

constexpr int32_t kWidth = 160, kHeight = 120;
constexpr double kPi = 3.14159265358979323846;

std::string OutputPath(const std::string& name) { return std::string(KOR_TEST_OUTPUT_DIR) + "/rasterizer_" + name + ".png"; }

// The sphere of radius 1 at distance 4 covers a disc of radius about f x h / 2 / sqrt(15).
double DiscArea() {
  const double f = 1.0 / std::tan(kPi / 6.0);
  const double radius = f * kHeight / 2.0 / std::sqrt(15.0);
  return kPi * radius * radius;
}

uint32_t Brightness(uint32_t pixel, int32_t bpp) {
  if (bpp == 16) return (pixel >> 11 & 31) + (pixel >> 6 & 31) + (pixel & 31);
  return (pixel >> 16 & 0xFF) + (pixel >> 8 & 0xFF) + (pixel & 0xFF);
}

struct ModeCase {
  int32_t mode;
  const char* name;
  bool filled;
  bool textured;
};

const ModeCase kModes[] = {
    {CLT_Context3d::kGouraud, "gouraud", true, false},
    {CLT_Context3d::kIntensity, "intensity", true, false},
    {CLT_Context3d::kSketch, "sketch", true, false},
    {CLT_Context3d::kFlat, "flat", true, false},
    {CLT_Context3d::kTexture, "texture", true, true},
    {CLT_Context3d::kTexturedGouraud, "textured_gouraud", true, true},
    {CLT_Context3d::kLitTexture, "lit_texture", true, true},
    {CLT_Context3d::kWireFrame, "wire_frame", false, false},
    {CLT_Context3d::kPoints, "points", false, false},
};

class Pictures : public ::testing::TestWithParam<int32_t> {
 protected:
  kor::test::AttachedThread thread_;
};

TEST_P(Pictures, ALitSphereInEveryMode) {
  const int32_t bpp = GetParam();
  kor::test::PretendedDisplay display(bpp, 5, 6, 5);
  const Mesh sphere = kor::test::MakeSphere(18, 28, 1.0f, 0.0f, 0.0f, -4.0f);
  const kor::test::Texture checker = kor::test::MakeChecker(64);
  const float orange[3] = {0.9f, 0.55f, 0.2f};
  for (const ModeCase& m : kModes) {
    SceneContext scene(kWidth, kHeight, bpp);
    ASSERT_EQ(scene.context->color_surface.bits_per_pixel, bpp);
    scene.Draw(sphere, m.mode, orange, m.textured ? &checker.surface : nullptr);
    EXPECT_FALSE(scene.context->IsClippingNeeded());
    EXPECT_TRUE(scene.WritePng(OutputPath(std::string(m.name) + "_" + std::to_string(bpp))));
    const int drawn = scene.CountDrawn();
    if (m.filled) {
      EXPECT_NEAR(drawn, DiscArea(), DiscArea() * 0.04) << m.name;
    } else {
      EXPECT_GT(drawn, 300) << m.name;
      EXPECT_LT(drawn, DiscArea() * 1.1) << m.name;
    }
    // Nothing outside the disc's square.
    const int32_t r = int32_t(std::sqrt(DiscArea() / kPi)) + 3;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        if (std::abs(x - kWidth / 2) > r || std::abs(y - kHeight / 2) > r) {
          ASSERT_EQ(scene.At(x, y), scene.background) << m.name << " at " << x << ", " << y;
        }
      }
    }
    // Lit from the upper left: brighter there than at the lower right.
    if (m.mode == CLT_Context3d::kGouraud || m.mode == CLT_Context3d::kIntensity) {
      const uint32_t lit = Brightness(scene.At(kWidth / 2 - 10, kHeight / 2 - 10), bpp);
      const uint32_t dark = Brightness(scene.At(kWidth / 2 + 12, kHeight / 2 + 12), bpp);
      EXPECT_GT(lit, dark + (bpp == 32 ? 60u : 6u)) << m.name;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, Pictures, ::testing::Values(32, 16));

// A checkered floor from behind the eye to far ahead: the clipped decoders draw it, the
// near part fills the bottom of the picture and the horizon stays above the middle.
TEST(PicturesNearPlane, AFloorThroughTheNearPlaneIsClippedAndDrawnInPerspective) {
  kor::test::AttachedThread thread;
  const Mesh floor = kor::test::MakeFloor(12, 12.0f, -1.0f, 2.0f, -30.0f);
  const kor::test::Texture checker = kor::test::MakeChecker(64);
  for (const int32_t mode : {CLT_Context3d::kTexture, CLT_Context3d::kGouraud}) {
    SceneContext scene(kWidth, kHeight, 32);
    const float grey[3] = {0.7f, 0.7f, 0.7f};
    scene.Draw(floor, mode, grey, mode == CLT_Context3d::kTexture ? &checker.surface : nullptr);
    EXPECT_TRUE(scene.context->IsClippingNeeded());
    EXPECT_TRUE(scene.WritePng(OutputPath(mode == CLT_Context3d::kTexture ? "floor_texture" : "floor_gouraud")));
    for (int32_t x = 0; x < kWidth; x += 7) {
      EXPECT_NE(scene.At(x, kHeight - 1), scene.background) << "the floor reaches the bottom row at " << x;
      EXPECT_EQ(scene.At(x, kHeight / 2 - 3), scene.background) << "nothing above the horizon at " << x;
    }
  }
}

}  // namespace
