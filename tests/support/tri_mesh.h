// Triangle meshes with attributes for the progressive-scene encoder: a plain indexed
// mesh with positions and optional per-vertex colours and texture coordinates, OBJ input
// and output, the checked-in bunny, and procedural shapes (sphere, torus, open sheet).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kor {
namespace test {

// Faces are vertex indices in corner order, counter-clockwise seen from outside. colors
// (packed, red in the low byte) and uvs are either empty or one per vertex.
struct TriMesh {
  std::vector<std::array<float, 3>> positions;
  std::vector<std::array<int32_t, 3>> faces;
  std::vector<uint32_t> colors;
  std::vector<std::array<float, 2>> uvs;

  int32_t VertexCount() const { return int32_t(positions.size()); }
  int32_t FaceCount() const { return int32_t(faces.size()); }
};

// Parses OBJ text: "v x y z [r g b]" (colours in [0, 1]), "vt u v", and "f" with
// "a", "a/b", "a//c" or "a/b/c" corners (negative indices count from the end; polygons
// are split into fans). A vertex's texture coordinate is the first one a face gives it.
// Other lines are ignored. Malformed numbers and indices out of range throw
// std::runtime_error naming the line.
TriMesh ParseOBJ(const std::string& text);
// Reads a file with ParseOBJ; a file that cannot be opened throws std::runtime_error.
TriMesh ReadOBJ(const std::string& path);
// Writes positions (with colours when present), texture coordinates and faces.
std::string FormatOBJ(const TriMesh& mesh);

// The Stanford bunny as checked in (tests/data/bunny.obj), read from dataDir.
TriMesh LoadBunny(const std::string& dataDir);

// The icosahedron subdivided levels times (20 x 4^levels faces) projected onto the
// sphere of the given radius; with uvs, a planar projection u = (x/r + 1)/2,
// v = (y/r + 1)/2, continuous over the whole surface. levels above 8 throw.
TriMesh IcoSphere(int32_t levels, float radius = 1.0f, bool withUVs = false);
// A closed torus of w x h quads (2wh faces), radii R and r, coloured by angle when asked.
TriMesh TorusMesh(int32_t w, int32_t h, float R, float r, bool withColors = false);
// A wavy open sheet of w x h quads (2wh faces) over [0, 1]^2: a mesh with a boundary.
TriMesh WavySheet(int32_t w, int32_t h);

// Axis-aligned bounds: min x, y, z, max x, y, z (zeros for an empty mesh).
std::array<float, 6> Bounds(const TriMesh& mesh);

}  // namespace test
}  // namespace kor
