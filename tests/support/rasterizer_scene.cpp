/*
 * Meshes and a checker texture are generated in memory, and a software context renders them into
 * an offscreen buffer whose pixels can be read, counted and saved. Both mesh makers lay out a grid
 * of vertices, then split each cell into two triangles whose winding PushFacing settles.
 * SceneContext sets up buffers, light and view once and remembers a cleared pixel as background.
 * Draw does not clear, so pictures build up until Clear is called.
 */
#include "tests/support/rasterizer_scene.h"

#include <cmath>
#include <cstring>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "tests/support/png_writer.h"

namespace kor::test {

namespace {

constexpr double kPi = 3.14159265358979323846;

void Push(std::vector<float>& to, std::initializer_list<float> values) { to.insert(to.end(), values); }

// Appends triangle (a, b, c), swapped to run clockwise seen from the outward side: the
// rasterizer's front faces run clockwise on the screen.
void PushFacing(Mesh& mesh, uint32_t a, uint32_t b, uint32_t c, const float outward[3]) {
  const float* pa = &mesh.positions[3 * size_t(a)];
  const float* pb = &mesh.positions[3 * size_t(b)];
  const float* pc = &mesh.positions[3 * size_t(c)];
  const float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
  const float v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
  // The cross product points to the side from which a, b, c runs counter-clockwise, so a negative
  // dot product with outward means the order is already clockwise from outside. A floor cell
  // receding along -z, with b farther off than a and c to the right of b, gives a downward n and
  // keeps its order.
  const float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const float facing = n[0] * outward[0] + n[1] * outward[1] + n[2] * outward[2];
  // Triangles without area are dropped: the sphere's first ring lies wholly on the pole, so there
  // a and d coincide and (a, c, d) goes.
  if (facing == 0.0f) return;
  if (facing < 0.0f) {
    mesh.indices.insert(mesh.indices.end(), {a, b, c});
  } else {
    mesh.indices.insert(mesh.indices.end(), {a, c, b});
  }
}

}  // namespace

// The last column repeats the place of the first, because the seam needs texture coordinate 0 on
// one side and repeats on the other: 8 stacks and 12 slices give 9 * 13 = 117 vertices. Both
// counts are divisors and must be at least 1.
Mesh MakeSphere(int stacks, int slices, float radius, float cx, float cy, float cz, float repeats) {
  Mesh mesh;
  for (int i = 0; i <= stacks; ++i) {
    const double theta = kPi * i / stacks;
    for (int j = 0; j <= slices; ++j) {
      const double phi = 2.0 * kPi * j / slices;
      const float n[3] = {float(std::sin(theta) * std::cos(phi)), float(std::cos(theta)),
                          float(std::sin(theta) * std::sin(phi))};
      Push(mesh.positions, {cx + radius * n[0], cy + radius * n[1], cz + radius * n[2]});
      Push(mesh.normals, {n[0], n[1], n[2]});
      Push(mesh.tex, {float(repeats * j / slices), float(repeats * 0.5 * i / stacks)});
    }
  }
  const uint32_t row = uint32_t(slices + 1);
  for (int i = 0; i < stacks; ++i) {
    for (int j = 0; j < slices; ++j) {
      const uint32_t a = uint32_t(i) * row + uint32_t(j), b = a + row, c = b + 1, d = a + 1;
      const float* n = &mesh.normals[3 * size_t(a)];
      const float* m = &mesh.normals[3 * size_t(c)];
      const float outward[3] = {n[0] + m[0], n[1] + m[1], n[2] + m[2]};
      PushFacing(mesh, a, b, c, outward);
      PushFacing(mesh, a, c, d, outward);
    }
  }
  return mesh;
}

Mesh MakeFloor(int cells, float half_width, float height, float near_z, float far_z) {
  Mesh mesh;
  for (int i = 0; i <= cells; ++i) {
    const float z = near_z + (far_z - near_z) * float(i) / float(cells);
    for (int j = 0; j <= cells; ++j) {
      const float x = -half_width + 2.0f * half_width * float(j) / float(cells);
      Push(mesh.positions, {x, height, z});
      Push(mesh.normals, {0.0f, 1.0f, 0.0f});
      Push(mesh.tex, {x, z});
    }
  }
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const uint32_t row = uint32_t(cells + 1);
  for (int i = 0; i < cells; ++i) {
    for (int j = 0; j < cells; ++j) {
      const uint32_t a = uint32_t(i) * row + uint32_t(j), b = a + row, c = b + 1, d = a + 1;
      PushFacing(mesh, a, b, c, up);
      PushFacing(mesh, a, c, d, up);
    }
  }
  return mesh;
}

Texture MakeChecker(int32_t size) {
  Texture texture(size, size);
  for (int32_t row = 0; row < size; ++row) {
    for (int32_t column = 0; column < size; ++column) {
      const bool dark = ((row / 8) + (column / 8)) % 2 != 0;
      // Green is 120 + (2 * row) % 128: it climbs from 120 to 246, starts again every 64 rows and
      // stays within its eight bits.
      const uint32_t r = dark ? 40 : 250, g = dark ? 60 : uint32_t(120 + 2 * row % 128), b = dark ? 160 : 40;
      texture.Set(column, row, r << 16 | g << 8 | b);
    }
  }
  // Moving a vector hands over its block, so the address held in surface stays valid in the
  // returned texture.
  return texture;
}

SceneContext::SceneContext(int32_t w, int32_t h, int32_t bits_per_pixel)
    : context(std::make_unique<CLT_Context3d>()), width(w), height(h) {
  CLT_Context3d& c = *context;
  c.AllocInternalOffscreen(w, h, bits_per_pixel, nullptr, false);
  c.AllocInternalZBuffer();
  c.SetClearColor(0.1f, 0.1f, 0.15f);
  c.SetLightingModel(CLT_Context3d::kLightOnce);
  c.SetLightAmbient(0.15f, 0.15f, 0.15f);
  if (c.lights.Count() > 0) {
    c.lights[0].direction[0] = -0.6f;
    c.lights[0].direction[1] = 0.7f;
    c.lights[0].direction[2] = 1.0f;
  }
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  c.TransformLights3x4(identity);
  c.SetViewDirection3x4(identity, true);
  c.SetTexCoordScale(1.0f, 1.0f);
  Clear();
  // Reading a cleared pixel back gives the clear colour as this surface stores it, so comparisons
  // hold at 16 as well as 32 bits.
  background = At(0, 0);
}

SceneContext::~SceneContext() { context.reset(); }

void SceneContext::Clear() { context->ClearBoth(nullptr); }

void SceneContext::Draw(const Mesh& mesh, int32_t mode, const float* colour, const CLT_Surface* texture) {
  CLT_Context3d& c = *context;
  c.SetRenderMode(mode);
  c.SetTexture(texture);
  const uint32_t n = mesh.VertexCount();
  c.SetPositionArray(mesh.positions.data(), 3, n);
  c.SetNormalArray(mesh.normals.data(), 3, n);
  c.SetTexCoordArray(mesh.tex.data(), 2, n);
  c.SetColorArray(nullptr, 3, 0);
  // 60 degrees of view across the height; w = -z.
  const float f = float(1.0 / std::tan(kPi / 6.0));
  const float aspect = float(height) / float(width);
  const float projection[16] = {f * aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0};
  // Screen y grows downwards, so its scale is negative. At height 240, f is about 1.732 and the
  // point (0, 1, -2) has y / w = 0.866, which lands at 120 - 0.866 * 120, about row 16.
  const float scale[3] = {float(width) / 2.0f, -float(height) / 2.0f, 1.0f};
  const float offset[3] = {float(width) / 2.0f, float(height) / 2.0f, 0.0f};
  c.TransformVertices4x4(projection, scale, offset);
  c.ApplyTexCoordScale();
  c.GetActiveDecoder(-1)->DecodeTriangles(mesh.indices.data(), uint32_t(mesh.indices.size()), colour);
}

uint32_t SceneContext::At(int32_t x, int32_t y) const {
  const CLT_Surface& s = context->color_surface;
  const uint8_t* at = s.Row(y) + x * s.bytes_per_pixel;
  if (s.bits_per_pixel == 16) {
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
  }
  uint32_t v;
  std::memcpy(&v, at, 4);
  // The top byte is no colour and is dropped, so it cannot make a pixel differ from background.
  return v & 0xFFFFFF;
}

int SceneContext::CountDrawn() const {
  int count = 0;
  for (int32_t y = 0; y < height; ++y) {
    // A pixel drawn in exactly the clear colour is not counted.
    for (int32_t x = 0; x < width; ++x) count += At(x, y) != background ? 1 : 0;
  }
  return count;
}

bool SceneContext::WritePng(const std::string& path) const {
  const CLT_Surface& s = context->color_surface;
  const CLT_PixelFormat16& format = CLT_PixelFormat16ForCode(s.format16);
  std::vector<uint8_t> rgb(size_t(width) * size_t(height) * 3);
  auto field = [](uint32_t p, uint32_t mask) {
    uint32_t shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    // By now mask is the field's largest value: 0x07E0 gives shift 5 and mask 63, so a field of 32
    // becomes 32 * 255 / 63 = 129.
    return mask ? uint8_t((p >> shift & mask) * 255 / mask) : uint8_t(0);
  };
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = At(x, y);
      uint8_t* out = &rgb[(size_t(y) * size_t(width) + size_t(x)) * 3];
      if (s.bits_per_pixel == 16) {
        out[0] = field(p, format.red_mask);
        out[1] = field(p, format.green_mask);
        out[2] = field(p, format.blue_mask);
      } else {
        out[0] = uint8_t(p >> 16);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p);
      }
    }
  }
  return kor::test::WritePng(path, width, height, rgb.data(), width * 3);
}

}  // namespace kor::test
