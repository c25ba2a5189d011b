// Small meshes for tests: indexed triangle lists and a builder that turns one into a
// DuTriang by setting the links directly (not the stream readers' builders).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/mesh/du_triang.h"

namespace kor {
namespace test {

// Triangles as vertex indices in corner order, counter-clockwise seen from outside.
struct IndexedMesh {
  int32_t vertexCount = 0;
  std::vector<std::array<int32_t, 3>> triangles;
};

// 12 vertices, 20 faces, closed.
IndexedMesh Icosahedron();
// The icosahedron with every triangle split into four, levels times: 20 x 4^levels
// faces, closed. levels above 6 are refused (std::invalid_argument).
IndexedMesh SubdividedSphere(int32_t levels);
// A w x h grid of quads, each split into two triangles: an open disc with 2wh faces
// and (w + 1)(h + 1) vertices; boundary vertices with one to three faces.
IndexedMesh Grid(int32_t w, int32_t h);

// How BuildMesh fills a link across an open edge.
enum class OpenEdges {
  Null,       // null links (history-block meshes)
  CloseFans,  // the fan's last lead corner links one-way to its first (UMF meshes)
};

// The records made by BuildMesh, by index of the indexed mesh.
struct BuiltMesh {
  std::vector<DuTriang::Vertex*> vertices;
  std::vector<DuTriang::Face*> faces;
  // For each vertex a corner at it (null for a vertex without faces): a corner table.
  std::vector<DuTriang::CornerRef> corners;
};

// Appends the indexed mesh to mesh: vertex i gets id i and is added in index order,
// face i gets id i (AllocFace, flags 0) and the faces go on the face list with
// AddToMesh, so the last of each is the list head. Links are mutual across shared
// edges. Indices out of range, degenerate triangles, and edges used twice in one
// direction (non-manifold or inconsistently oriented input) throw std::invalid_argument
// before the mesh is touched.
BuiltMesh BuildMesh(DuTriang& mesh, const IndexedMesh& indexed, OpenEdges open = OpenEdges::Null);

// The faces on the mesh's face list by their ids (entry i: the face of id i; null where no
// listed face has that id). Faces with negative ids are left out.
std::vector<DuTriang::Face*> FacesById(const DuTriang& mesh);

}  // namespace test
}  // namespace kor
