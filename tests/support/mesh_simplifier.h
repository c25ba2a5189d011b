// Quadric-error simplification by half-edge collapses, for building progressive meshes
// of real shapes: every collapse moves one vertex onto a neighbour that keeps its
// position, so the coarse levels use only original positions and each collapse can be
// undone by one vertex split.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/tri_mesh.h"

namespace kor {
namespace test {

// One half-edge collapse: removed moves onto kept. In the mesh before the collapse,
// left is the third vertex of the face holding the directed edge kept -> removed and
// right that of the face holding removed -> kept; both faces vanish.
struct EdgeCollapse {
  int32_t removed;
  int32_t kept;
  int32_t left;
  int32_t right;
};

// The result: the collapses in the order they were made, and which input faces are
// left (the coarse mesh is those faces with every removed vertex replaced by the vertex
// it ended on).
struct Simplification {
  std::vector<EdgeCollapse> collapses;
  // removedFans[i]: the faces around collapses[i].removed just before that collapse,
  // the faces its vertex split must bring back.
  std::vector<std::vector<std::array<int32_t, 3>>> removedFans;
  std::vector<bool> faceAlive;
  std::vector<bool> vertexAlive;
  int32_t faceCount = 0;
};

// Collapses the cheapest legal half-edge (sum of the two vertices' plane quadrics at
// the kept position) until at most targetFaces faces remain or none is legal. Legal:
// the removed vertex is interior and its edge is shared by two faces, the two vertices
// have exactly the two opposite vertices as common neighbours and no edge in both their
// links (link condition), no moved face turns over or becomes degenerate, and, for a kept vertex on the boundary,
// both edges from it to the opposite vertices are interior. Boundary vertices are never
// removed, so open borders keep their shape. The input must be an oriented manifold
// (each directed edge at most once); anything else throws std::invalid_argument.
// Deterministic for a given input.
Simplification Simplify(const TriMesh& mesh, int32_t targetFaces);

// The coarse mesh's faces in input vertex indices, in input face order.
std::vector<std::array<int32_t, 3>> CoarseFaces(const TriMesh& mesh, const Simplification& s);

}  // namespace test
}  // namespace kor
