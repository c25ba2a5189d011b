/*
 * Builds test surfaces with coordinates: a cube, a height field over a flat grid and a torus. The
 * builders fill the index list and append positions in the same order as the vertex numbers, so
 * position i belongs to vertex i. PositionArray hands those positions on in the project's own
 * array type, and Angle compares two directions.
 */
#include "tests/support/surface_meshes.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace kor {
namespace test {

Surface Cube(float h) {
  Surface s;
  s.mesh.vertexCount = 8;
  // The triangle table below relies on this numbering: i = 5 (binary 101) sits at (h, -h, h).
  for (int32_t i = 0; i < 8; ++i) s.positions.emplace_back((i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h);
  s.mesh.triangles = {
      {0, 2, 3}, {0, 3, 1},  // z = -h
      {4, 5, 7}, {4, 7, 6},  // z = +h
      {0, 1, 5}, {0, 5, 4},  // y = -h
      {2, 6, 7}, {2, 7, 3},  // y = +h
      {0, 4, 6}, {0, 6, 2},  // x = -h
      {1, 3, 7}, {1, 7, 5},  // x = +h
  };
  return s;
}

Surface HeightGrid(int32_t w, int32_t h, const std::function<float(float, float)>& height) {
  Surface s;
  s.mesh = Grid(w, h);
  // Same order as Grid's numbering, j * (w + 1) + i, with both ends included.
  for (int32_t j = 0; j <= h; ++j)
    for (int32_t i = 0; i <= w; ++i) s.positions.emplace_back(float(i), float(j), height(float(i), float(j)));
  return s;
}

Surface Torus(int32_t w, int32_t h, float major_radius, float minor_radius, float jitter, uint32_t seed) {
  // With only 2 columns the wrap would make two quads run along one edge in the same direction,
  // which BuildMesh refuses.
  if (w < 3 || h < 3 || w > 4096 || h > 4096) throw std::invalid_argument("torus sides must lie in 3..4096");
  Surface s;
  s.mesh.vertexCount = w * h;
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-jitter, jitter);
  for (int32_t j = 0; j < h; ++j) {
    const double b = 2.0 * 3.141592653589793 * j / h;
    for (int32_t i = 0; i < w; ++i) {
      const double a = 2.0 * 3.141592653589793 * i / w;
      const double ring = major_radius + minor_radius * std::cos(b);
      FVector p(float(ring * std::cos(a)), float(ring * std::sin(a)), float(minor_radius * std::sin(b)));
      if (jitter > 0.0f) p += FVector(d(rng), d(rng), d(rng));
      s.positions.push_back(p);
    }
  }
  for (int32_t j = 0; j < h; ++j) {
    for (int32_t i = 0; i < w; ++i) {
      const int32_t v00 = j * w + i;
      // The modulo closes the ring: for w = 4, j = 0, i = 3 it gives vertex 0.
      const int32_t v10 = j * w + (i + 1) % w;
      const int32_t v01 = ((j + 1) % h) * w + i;
      const int32_t v11 = ((j + 1) % h) * w + (i + 1) % w;
      s.mesh.triangles.push_back({v00, v10, v11});
      s.mesh.triangles.push_back({v00, v11, v01});
    }
  }
  return s;
}

Array<FVector> PositionArray(const Surface& surface) {
  Array<FVector> a;
  for (const FVector& p : surface.positions) a.PushBack(p);
  return a;
}

float Angle(const FVector& a, const FVector& b) {
  const float c = a.Dot(b) / (a.Length() * b.Length());
  // Rounding can lift the cosine of parallel vectors just above 1, where acos returns NaN.
  return std::acos(c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c));
}

}  // namespace test
}  // namespace kor
