// The software renderer's test fixture: a memory window, a renderer made by the factory,
// a lit sphere to draw and the frame read back as a picture.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/texture/image.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/renderer/lt_renderer.h"
#include "tests/support/picture_files.h"

namespace kor::test {

// A UV sphere of radius 1 about the origin: positions, unit normals, texture
// coordinates, a triangle list wound anticlockwise seen from outside, and the same
// surface as one strip per band (bands joined by repeating vertices).
struct SphereMesh {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> uvs;
  std::vector<uint8_t> colours;  // rgba, a gradient over the sphere
  std::vector<uint32_t> triangles;
  std::vector<std::vector<uint32_t>> strips;
};

inline SphereMesh MakeSphere(int slices, int stacks) {
  SphereMesh mesh;
  const float pi = 3.14159265358979f;
  for (int stack = 0; stack <= stacks; ++stack) {
    const float v = float(stack) / float(stacks);
    const float theta = v * pi;
    for (int slice = 0; slice <= slices; ++slice) {
      const float u = float(slice) / float(slices);
      const float phi = u * 2.0f * pi;
      const float x = std::sin(theta) * std::cos(phi);
      const float y = std::cos(theta);
      const float z = std::sin(theta) * std::sin(phi);
      mesh.positions.insert(mesh.positions.end(), {x, y, z});
      mesh.normals.insert(mesh.normals.end(), {x, y, z});
      mesh.uvs.insert(mesh.uvs.end(), {u, v});
      mesh.colours.insert(mesh.colours.end(),
                          {uint8_t(255 * u), uint8_t(255 * v), uint8_t(255 * (1 - u)), 255});
    }
  }
  const int row = slices + 1;
  for (int stack = 0; stack < stacks; ++stack) {
    std::vector<uint32_t> strip;
    for (int slice = 0; slice <= slices; ++slice) {
      const uint32_t top = uint32_t(stack * row + slice);
      const uint32_t bottom = top + uint32_t(row);
      strip.push_back(top);
      strip.push_back(bottom);
      if (slice < slices) {
        // Seen from outside the slices run right to left, so top, next top, bottom run
        // anticlockwise.
        mesh.triangles.insert(mesh.triangles.end(), {top, top + 1, bottom});
        mesh.triangles.insert(mesh.triangles.end(), {top + 1, bottom + 1, bottom});
      }
    }
    mesh.strips.push_back(strip);
  }
  return mesh;
}

// A perspective projection (row-major, column vectors, OpenGL conventions).
inline void Perspective(float fovy_degrees, float aspect, float near_plane, float far_plane, float out[16]) {
  const float f = 1.0f / std::tan(fovy_degrees * 3.14159265f / 360.0f);
  for (int i = 0; i < 16; ++i) out[i] = 0.0f;
  out[0] = f / aspect;
  out[5] = f;
  out[10] = (far_plane + near_plane) / (near_plane - far_plane);
  out[11] = 2.0f * far_plane * near_plane / (near_plane - far_plane);
  out[14] = -1.0f;
}

enum class SphereMode { kWire, kPoints, kFlat, kGouraud, kIntensity, kTextured };

struct SphereModeName {
  SphereMode mode;
  const char* name;
};

inline const SphereModeName kSphereModes[] = {
    {SphereMode::kWire, "wire"},         {SphereMode::kPoints, "points"},
    {SphereMode::kFlat, "flat"},         {SphereMode::kGouraud, "gouraud"},
    {SphereMode::kIntensity, "intensity"}, {SphereMode::kTextured, "textured"},
};

// A 64 x 64 checker of two colours, 8 pixels a square, rows bottom-up.
inline std::unique_ptr<Image> MakeChecker() {
  auto image = std::make_unique<Image>(64, 64, 0, 3);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      uint8_t* p = image->PixelAddress(x, y);
      const bool dark = ((x / 8) + (y / 8)) % 2 == 0;
      p[0] = dark ? 40 : 230;
      p[1] = dark ? 90 : 220;
      p[2] = dark ? 160 : 60;
    }
  }
  return image;
}

// The camera 3.2 units in front of the unit sphere, lit from the eye.
inline void SetSphereCamera(VirtRenderer* renderer, int width, int height) {
  float projection[16];
  Perspective(40.0f, float(width) / float(height), 0.5f, 10.0f, projection);
  renderer->SetProjection(projection);
  const float model_view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -3.2f};
  renderer->SetModelView(model_view);
}

// Clears to dark blue and draws the sphere, back faces culled, through the interface
// only. The intensity mode is the context's own (the renderer never selects it): the
// caller forces it on the software renderer.
inline void DrawSphere(VirtRenderer* renderer, SphereMode mode, const SphereMesh& sphere, const Image* texture,
                       int width, int height) {
  SetSphereCamera(renderer, width, height);
  renderer->SetColor3f(0.1f, 0.1f, 0.3f);
  renderer->ClearAll();
  renderer->SetCullMode(2);
  renderer->EnableLighting();
  renderer->SetColor3f(0.9f, 0.6f, 0.3f);
  if (mode == SphereMode::kWire) renderer->SetFillMode(2);
  if (mode == SphereMode::kPoints) renderer->SetFillMode(3);
  if (mode == SphereMode::kFlat) renderer->SetFlatShading();
  if (mode == SphereMode::kTextured && texture) {
    renderer->SetColor3f(1.0f, 1.0f, 1.0f);
    renderer->LoadTexture(texture, 1, false);
    renderer->SetTextureModulate(true);
    renderer->EnableTexturing();
    renderer->SelectTexture(1);
    renderer->SetTexCoordArray(sphere.uvs.data(), int(sphere.uvs.size() / 2));
  }
  renderer->SetVertexArray(sphere.positions.data(), int(sphere.positions.size() / 3));
  renderer->SetNormalArray(sphere.normals.data(), int(sphere.normals.size() / 3));
  renderer->DrawIndexedTriangles(sphere.triangles.data(), int(sphere.triangles.size()));
  renderer->DisableTexturing();
  renderer->DisableArrays();
  renderer->SetFillMode(1);
  renderer->SetSmoothShading();
}

class LTRendererTest : public ::testing::Test {
 protected:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;

  void SetUp() override { MakeRenderer(kWidth, kHeight); }
  void TearDown() override {
    renderer_.reset();
    CLT_SetPresentHost(previous_);
  }

  void MakeRenderer(int width, int height) {
    // The memory back end pretends the screen in every build.
    CLT_KeepOSBackendForTesting();
    renderer_.reset();
    host_.SetClientSize(width, height);
    previous_ = CLT_SetPresentHost(&host_);
    RendererContext context;
    renderer_.reset(static_cast<LTRenderer*>(LTRenderer::Create(&context)));
    renderer_->SetViewport(0, 0, width, height);
  }

  void SetCamera() { SetSphereCamera(renderer_.get(), host_.ClientWidth(), host_.ClientHeight()); }

  // The colour buffer as a picture (bottom row first).
  RgbPicture Frame() {
    const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
    RgbPicture picture;
    picture.width = surface.width;
    picture.height = surface.height;
    picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
    for (int y = 0; y < picture.height; ++y) {
      for (int x = 0; x < picture.width; ++x) {
        const uint32_t rgb = CLT_SurfacePixelRGB(surface, x, picture.height - 1 - y);
        uint8_t* out = picture.rgb.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
        out[0] = uint8_t(rgb >> 16);
        out[1] = uint8_t(rgb >> 8);
        out[2] = uint8_t(rgb);
      }
    }
    return picture;
  }

  void Save(const RgbPicture& picture, const std::string& name) {
    WritePng(std::string(KOR_TEST_OUTPUT_DIR) + "/" + name + ".png", picture);
  }

  CLT_MemoryPresentHost host_;
  CLT_PresentHost* previous_ = nullptr;
  std::unique_ptr<LTRenderer> renderer_;
};

}  // namespace kor::test
