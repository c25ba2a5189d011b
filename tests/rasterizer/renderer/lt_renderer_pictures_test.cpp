// Pictures of the software renderer through the renderer interface: a lit sphere in
// every mode at 32 and 16 bits per pixel against reviewed goldens, and batches that
// cross the batch size drawing what one list draws.
#include "tests/rasterizer/renderer/lt_renderer_fixture.h"

#include <cstdlib>
#include <cstring>
#include <thread>

#include "rasterizer/geometry/clt_transform_sse.h"
#include "tests/support/rasterizer_thread.h"

namespace kor::test {
namespace {

struct PictureCase {
  SphereMode mode;
  const char* name;
  int bits_per_pixel;
};

std::vector<PictureCase> AllPictureCases() {
  std::vector<PictureCase> cases;
  for (int bits : {32, 16}) {
    for (const SphereModeName& mode : kSphereModes) cases.push_back({mode.mode, mode.name, bits});
  }
  return cases;
}

class SpherePictures : public LTRendererTest, public ::testing::WithParamInterface<PictureCase> {
 protected:
  void SetUp() override {}
};

// Pixels that are not the clear colour.
int CountCovered(const RgbPicture& picture) {
  const uint8_t* background = picture.At(0, 0);
  int covered = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (std::memcmp(picture.At(x, y), background, 3) != 0) ++covered;
    }
  }
  return covered;
}

TEST_P(SpherePictures, LitSphereMatchesItsGolden) {
  const PictureCase& c = GetParam();
  // The goldens are made on the scalar transform; the four-wide one rounds alike.
  const bool four_wide = CLT_FourWideEnabled();
  CLT_SetFourWideEnabled(false);
  PretendedDisplay display(c.bits_per_pixel == 16 ? 16 : 32, 5, 6, 5);
  MakeRenderer(kWidth, kHeight);
  ASSERT_EQ(renderer_->Context().GetColorSurface()->bits_per_pixel, c.bits_per_pixel);
  SphereMesh sphere = MakeSphere(32, 16);
  std::unique_ptr<Image> checker = MakeChecker();
  if (c.mode == SphereMode::kIntensity) renderer_->ForceRenderMode(CLT_Context3d::kIntensity);
  DrawSphere(renderer_.get(), c.mode, sphere, checker.get(), kWidth, kHeight);
  CLT_SetFourWideEnabled(four_wide);
  RgbPicture picture = Frame();
  const std::string name = std::string("lt_sphere_") + c.name + "_" + std::to_string(c.bits_per_pixel);
  Save(picture, name);

  // What every mode must show: the clear colour in the corners, something of the sphere
  // around the centre, nothing outside its outline.
  const int covered = CountCovered(picture);
  const double disc = 3.14159 * 0.5 * 0.5 * kHeight * kHeight;  // the outline's area, near enough
  EXPECT_GT(covered, c.mode == SphereMode::kPoints ? 100 : int(0.3 * disc)) << name;
  EXPECT_LT(covered, int(1.2 * disc)) << name;

  const std::string golden_path = std::string(KOR_TEST_DATA_DIR) + "/rasterizer/" + name + ".ppm";
  const char* write = std::getenv("KOR_WRITE_GOLDENS");
  if (write && std::strcmp(write, "1") == 0) {
    ASSERT_TRUE(WritePpm(golden_path, picture));
    return;
  }
  RgbPicture golden;
  ASSERT_TRUE(ReadPpm(golden_path, &golden)) << golden_path << " (KOR_WRITE_GOLDENS=1 makes it)";
  EXPECT_LE(CountDifferentPixels(picture, golden, 2), kWidth * kHeight / 200) << name;
}

INSTANTIATE_TEST_SUITE_P(AllModes, SpherePictures, ::testing::ValuesIn(AllPictureCases()),
                         [](const ::testing::TestParamInfo<PictureCase>& info) {
                           return std::string(info.param.name) + "_" + std::to_string(info.param.bits_per_pixel);
                         });

using Batches = LTRendererTest;

// Triangles that are not culled and overlap nowhere: a grid of small quads over the
// viewport, each two triangles, in the plane z = 0 seen straight on.
struct GridScene {
  std::vector<float> positions;
  std::vector<float> colours;
};

GridScene MakeGrid(int columns, int rows) {
  GridScene grid;
  for (int row = 0; row <= rows; ++row) {
    for (int column = 0; column <= columns; ++column) {
      grid.positions.insert(grid.positions.end(),
                            {-1.0f + 2.0f * float(column) / float(columns), -1.0f + 2.0f * float(row) / float(rows), 0.0f});
      grid.colours.insert(grid.colours.end(), {float(column % 7) / 6.0f, float(row % 5) / 4.0f, 0.5f});
    }
  }
  return grid;
}

void SetFlatCamera(VirtRenderer* renderer) {
  const float identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float model_view[12] = {0.95f, 0, 0, 0, 0, 0.95f, 0, 0, 0, 0, 1, 0};
  renderer->SetProjection(identity16);
  renderer->SetModelView(model_view);
  renderer->SetCullMode(0);
}

TEST_F(Batches, TwoThousandFiveHundredFiftyOneTrianglesDrawWhatTheyDrawOneByOne) {
  // 2551 triangles and a stray vertex: three full batches of 850 triangles, then one
  // more and the stray vertex.
  const int columns = 50, rows = 26;  // 2600 triangles in the grid
  GridScene grid = MakeGrid(columns, rows);
  std::vector<const float*> corners;
  for (int row = 0; row < rows; ++row) {
    for (int column = 0; column < columns; ++column) {
      const int a = row * (columns + 1) + column, b = a + 1, c = a + columns + 1, d = c + 1;
      for (int index : {a, b, d, a, d, c}) corners.push_back(&grid.positions[3 * size_t(index)]);
    }
  }
  corners.resize(2551 * 3);
  SetFlatCamera(renderer_.get());
  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->SetColor3f(0.2f, 0.8f, 0.4f);
  renderer_->BeginTriangles();
  for (const float* p : corners) renderer_->Vertex3fv(p);
  const float stray[3] = {0.5f, 0.5f, 0.0f};
  renderer_->Vertex3fv(stray);
  EXPECT_EQ(renderer_->BatchCount(), 2551 * 3 + 1 - 3 * 2550);
  renderer_->EndTriangles();
  RgbPicture one_list = Frame();

  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->SetColor3f(0.2f, 0.8f, 0.4f);
  for (size_t first = 0; first + 3 <= corners.size(); first += 3) {
    renderer_->BeginTriangles();
    for (size_t k = first; k < first + 3; ++k) renderer_->Vertex3fv(corners[k]);
    renderer_->EndTriangles();
  }
  RgbPicture one_by_one = Frame();
  Save(one_list, "lt_batch_triangles");
  EXPECT_EQ(CountDifferentPixels(one_list, one_by_one, 0), 0);
  EXPECT_GT(CountCovered(one_list), kWidth * kHeight / 2);
}

TEST_F(Batches, TriangleStripOver3000VerticesDrawsWhatTheSameTrianglesAsAListDraw) {
  // One long zig-zag strip of 3000 vertices over two rows of the grid's width, with
  // per-vertex colours through the batch, checked against its triangles as a list.
  std::vector<float> strip;
  const int pairs = 1500;
  for (int k = 0; k < pairs; ++k) {
    const float x = -1.0f + 2.0f * float(k) / float(pairs - 1);
    strip.insert(strip.end(), {x, 0.6f, 0.0f});
    strip.insert(strip.end(), {x, -0.6f, 0.0f});
  }
  SetFlatCamera(renderer_.get());
  renderer_->SetCullMode(2);  // winding parity matters once back faces are culled
  auto colour_of = [](size_t k) { return std::array<float, 3>{float(k % 11) / 10.0f, float(k % 3) / 2.0f, 0.3f}; };
  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->BeginTriStrip();
  for (size_t k = 0; k < strip.size() / 3; ++k) {
    renderer_->SetColor3fv(colour_of(k).data());
    renderer_->Vertex3fv(&strip[3 * k]);
  }
  renderer_->EndTriStrip();
  RgbPicture as_strip = Frame();

  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->BeginTriangles();
  const size_t count = strip.size() / 3;
  for (size_t k = 0; k + 2 < count; ++k) {
    // Odd triangles of a strip swap their first two corners to keep the winding.
    const size_t a = (k & 1) ? k + 1 : k, b = (k & 1) ? k : k + 1, c = k + 2;
    for (size_t corner : {a, b, c}) {
      renderer_->SetColor3fv(colour_of(corner).data());
      renderer_->Vertex3fv(&strip[3 * corner]);
    }
  }
  renderer_->EndTriangles();
  RgbPicture as_list = Frame();
  Save(as_strip, "lt_batch_strip");
  EXPECT_GT(CountCovered(as_strip), kWidth * kHeight / 2);
  EXPECT_EQ(CountDifferentPixels(as_strip, as_list, 0), 0);
}

}  // namespace
}  // namespace kor::test

namespace kor::test {
namespace {

// Each renderer belongs to the thread that made it: two threads drawing at once draw
// what one draws alone.
TEST_F(Batches, RenderersOnTwoThreadsDrawWhatOneDrawsAlone) {
  SphereMesh sphere = MakeSphere(32, 16);
  std::unique_ptr<Image> checker = MakeChecker();
  DrawSphere(renderer_.get(), SphereMode::kTextured, sphere, checker.get(), kWidth, kHeight);
  const RgbPicture alone = Frame();
  RgbPicture pictures[2];
  std::thread threads[2];
  for (int k = 0; k < 2; ++k) {
    threads[k] = std::thread([&, k] {
      RendererContext context;
      std::unique_ptr<LTRenderer> renderer(static_cast<LTRenderer*>(LTRenderer::Create(&context)));
      renderer->SetViewport(0, 0, kWidth, kHeight);
      for (int frame = 0; frame < 5; ++frame) {
        DrawSphere(renderer.get(), SphereMode::kTextured, sphere, checker.get(), kWidth, kHeight);
      }
      const CLT_Surface& surface = *renderer->Context().GetColorSurface();
      RgbPicture& picture = pictures[k];
      picture.width = surface.width;
      picture.height = surface.height;
      picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
      for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
          const uint32_t rgb = CLT_SurfacePixelRGB(surface, x, picture.height - 1 - y);
          uint8_t* out = picture.rgb.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
          out[0] = uint8_t(rgb >> 16), out[1] = uint8_t(rgb >> 8), out[2] = uint8_t(rgb);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const RgbPicture& picture : pictures) EXPECT_EQ(CountDifferentPixels(picture, alone, 0), 0);
}

}  // namespace
}  // namespace kor::test
