// Test surfaces with positions: indexed meshes whose vertices have coordinates, for the
// normal computations (crease normals, creasers, smooth normals) and their benchmarks.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/base/array.h"
#include "core/math/fvector.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace test {

// An indexed mesh and one position per vertex index.
struct Surface {
  IndexedMesh mesh;
  std::vector<FVector> positions;
};

// The cube [-h, h]^3, two triangles per side, counter-clockwise seen from outside:
// 8 vertices (vertex i has x = +h when bit 0 is set, y with bit 1, z with bit 2), 12 faces.
Surface Cube(float h = 1.0f);

// A w x h grid (test::Grid's faces) over [0, w] x [0, h] with z = height(x, y).
Surface HeightGrid(int32_t w, int32_t h, const std::function<float(float, float)>& height);

// A closed torus of w x h quads (2wh faces, wh vertices) with the two radii; every vertex
// is moved by up to jitter along each axis with a generator seeded by seed.
Surface Torus(int32_t w, int32_t h, float major_radius, float minor_radius, float jitter = 0.0f,
              uint32_t seed = 1);

// The positions as the mesh object holds them (by vertex id = vertex index).
Array<FVector> PositionArray(const Surface& surface);

// The angle between two directions in radians, their cosine clamped to [-1, 1] (a zero
// vector gives NaN).
float Angle(const FVector& a, const FVector& b);

}  // namespace test
}  // namespace kor
