// Mesh objects for tests of the drawing pass: a DuTrans built from a TriMesh with the
// attribute words and sets a test asks for (face and vertex colour words, crease
// normals, crease textures, a multi-texture set) reserved before the mesh's records
// exist, as the readers do; plus two hand-made meshes small enough to check by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "core/mesh/du_triang.h"
#include "core/object/du_trans.h"
#include "tests/support/test_meshes.h"
#include "tests/support/tri_mesh.h"

namespace kor {

class CreaseNormSet;
class CreaseTxtSet;
class MultiTxtSet;

namespace test {

struct DrawObjectOptions {
  bool faceColors = false;        // a colour word in every face record
  bool vertexColorWords = false;  // a colour word in every vertex record
  bool creaseNormals = false;     // a crease-normal set, computed by angle (60 degrees)
  bool creaseTextures = false;    // a crease-texture set with per-corner coordinates
  bool multiTexture = false;      // a multi-texture set (no textures yet)
  bool orderedIds = true;         // the mesh carries OrderedVertexIds
  OpenEdges openEdges = OpenEdges::Null;
};

// One mesh object: the mesh's vertex i and face i have id i; positions, colours and
// texture coordinates (into the object's arrays, or the crease-texture set's table)
// come from the TriMesh. The object owns the mesh and the sets. Throws what BuildMesh
// throws for a mesh that is not an oriented manifold.
class DrawObject {
 public:
  explicit DrawObject(const TriMesh& mesh, const DrawObjectOptions& options = DrawObjectOptions());
  DrawObject(const DrawObject&) = delete;
  DrawObject& operator=(const DrawObject&) = delete;

  DuTrans& Object() noexcept { return object_; }
  DuTriang& Mesh() noexcept { return *object_.Triang(); }
  DuTriang::Face* Face(int32_t i) const { return built_.faces[size_t(i)]; }
  DuTriang::Vertex* Vertex(int32_t i) const { return built_.vertices[size_t(i)]; }
  int32_t FaceCount() const { return int32_t(built_.faces.size()); }

  CreaseNormSet* CreaseNormals() const noexcept { return crease_normals_; }
  CreaseTxtSet* CreaseTextures() const noexcept { return crease_textures_; }
  MultiTxtSet* MultiTexture() const noexcept { return multi_texture_; }

  void SetFaceColor(int32_t face, uint32_t packed);
  void SetVertexColorWord(int32_t vertex, uint32_t packed);

 private:
  DuTrans object_;
  BuiltMesh built_;
  CreaseNormSet* crease_normals_ = nullptr;
  CreaseTxtSet* crease_textures_ = nullptr;
  MultiTxtSet* multi_texture_ = nullptr;
};

// Two triangles over the unit square in z = 0, counter-clockwise seen from +z:
// faces {0, 1, 2} and {0, 2, 3}, sharing the diagonal from vertex 0 to vertex 2.
TriMesh UnitQuad();
// A closed tetrahedron of 4 faces, 6 edges, outward counter-clockwise faces.
TriMesh Tetrahedron();

// The undirected edges {smaller id, larger id} of a mesh's faces, sorted.
std::vector<std::pair<int32_t, int32_t>> UndirectedEdges(const TriMesh& mesh);

}  // namespace test
}  // namespace kor
