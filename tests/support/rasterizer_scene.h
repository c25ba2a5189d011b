// Test-only scenes for the software rasterizer drawn straight through its context: a
// lit sphere, a receding floor that crosses the near plane, a checker texture, and a
// context on an offscreen buffer with a z-buffer, a camera and one light.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rasterizer/context/clt_context3d.h"
#include "tests/support/rasterizer_canvas.h"

namespace kor::test {

// Positions, unit normals and texture coordinates (stride 3, 3, 2) and a triangle list.
struct Mesh {
  std::vector<float> positions;
  std::vector<float> normals;
  std::vector<float> tex;
  std::vector<uint32_t> indices;
  uint32_t VertexCount() const { return uint32_t(positions.size() / 3); }
};

// A sphere of radius r about (cx, cy, cz), front faces clockwise seen from outside;
// texture coordinates wrap `repeats` times around and half as often pole to pole.
Mesh MakeSphere(int stacks, int slices, float radius, float cx, float cy, float cz, float repeats = 4.0f);
// A grid of cells x cells quads on the plane y = height from z = near_z to far_z, x in
// [-half_width, half_width], clockwise seen from above; texture one repeat per unit.
Mesh MakeFloor(int cells, float half_width, float height, float near_z, float far_z);
// A checker of 8 x 8 texel squares in two colours with a colour gradient, 32-bit texels.
Texture MakeChecker(int32_t size);

// A context on a width x height offscreen buffer (16 bpp in the pretended screen's layout,
// or 32) with a z-buffer; the camera at the origin looks down -z with a 60 degree view,
// one directional light from the upper left front and a dim ambient.
class SceneContext {
 public:
  SceneContext(int32_t width, int32_t height, int32_t bits_per_pixel);
  ~SceneContext();

  // Clears colour (to the clear colour) and depth.
  void Clear();
  // Binds the mesh, transforms it and draws its triangle list through the decoder the
  // render mode and the clipping flag choose; colour null for per-vertex colours.
  void Draw(const Mesh& mesh, int32_t mode, const float* colour, const CLT_Surface* texture = nullptr);
  // The colour surface as a canvas picture into path.
  bool WritePng(const std::string& path) const;
  // The pixel at screen (x, y), and how many pixels differ from the clear colour.
  uint32_t At(int32_t x, int32_t y) const;
  int CountDrawn() const;

  std::unique_ptr<CLT_Context3d> context;
  int32_t width, height;
  uint32_t background = 0;
};

}  // namespace kor::test
