/*
 * Builds a drawable mesh object in one constructor, in a fixed order: reserve the extra record
 * data and bind the sets, build the topology, then fill in positions, colours, texture coordinates
 * and normals. The colour setters later write into the reserved words, at the offsets kept in the
 * object. Two small meshes and an edge list supply input and expected values for tests.
 */
#include "tests/support/draw_test_objects.h"

#include <algorithm>
#include <cstring>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/texture/multi_txt_set.h"

namespace kor {
namespace test {

DrawObject::DrawObject(const TriMesh& mesh, const DrawObjectOptions& options) {
  DuTriang* triang = new DuTriang(-1, -1, 64);
  object_.SetTriang(triang);
  // Every set and word is reserved before BuildMesh makes the first record.
  if (options.faceColors) object_.SetFaceColorOffset(triang->ReserveFaceData(4));
  if (options.vertexColorWords) object_.SetVertexColorOffset(triang->ReserveVertexData(4));
  CreaseNormSet* normals = nullptr;
  if (options.creaseNormals) {
    normals = new CreaseNormSet();
    normals->BindMesh(triang);
  }
  CreaseTxtSet* textures = nullptr;
  if (options.creaseTextures) {
    textures = new CreaseTxtSet();
    textures->EnableCornerTexCoords();
    textures->BindMesh(triang);
  }
  if (options.multiTexture) {
    multi_texture_ = new MultiTxtSet(triang);
    multi_texture_->BindMesh(triang);
    object_.SetMultiTxtSet(multi_texture_, true);
  }

  IndexedMesh indexed;
  indexed.vertexCount = mesh.VertexCount();
  indexed.triangles = mesh.faces;
  built_ = BuildMesh(*triang, indexed, options.openEdges);
  triang->SetUnorderedIds(!options.orderedIds);

  for (const auto& p : mesh.positions) object_.Positions().PushBack(FVector(p[0], p[1], p[2]));
  for (uint32_t c : mesh.colors) object_.Colors().PushBack(c);
  if (textures) {
    for (const auto& uv : mesh.uvs) textures->TxtCoords().PushBack(FPoint(uv[0], uv[1]));
    for (int32_t f = 0; f < FaceCount(); ++f) {
      // Each corner takes its vertex's id as table index, which fits because the table was just
      // filled in vertex order: a corner at vertex 2 reads mesh.uvs[2].
      for (int32_t k = 0; k < 3; ++k) textures->SetCornerTexIndex(Face(f), k, Face(f)->vtx[k]->id);
    }
    crease_textures_ = textures;
    object_.SetCreaseTxtSet(textures);
  } else {
    for (const auto& uv : mesh.uvs) object_.TxtCoords().PushBack(FPoint(uv[0], uv[1]));
  }
  if (normals) {
    // Has to follow both BuildMesh and the filling of the positions, since the normals are
    // computed from them.
    normals->ComputeNormals(object_.Positions());
    crease_normals_ = normals;
    object_.SetCreaseNormSet(normals);
  }
}

void DrawObject::SetFaceColor(int32_t face, uint32_t packed) {
  // Valid only when the object was built with faceColors, as otherwise no word was reserved in the
  // face records. The copy avoids assuming the type or alignment of the record's bytes.
  std::memcpy(DuTriang::FaceData(Face(face), object_.FaceColorOffset()), &packed, sizeof packed);
}

void DrawObject::SetVertexColorWord(int32_t vertex, uint32_t packed) {
  std::memcpy(DuTriang::VertexData(Vertex(vertex), object_.VertexColorOffset()), &packed, sizeof packed);
}

TriMesh UnitQuad() {
  TriMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
  mesh.faces = {{0, 1, 2}, {0, 2, 3}};
  return mesh;
}

TriMesh Tetrahedron() {
  TriMesh mesh;
  mesh.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  mesh.faces = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return mesh;
}

std::vector<std::pair<int32_t, int32_t>> UndirectedEdges(const TriMesh& mesh) {
  std::vector<std::pair<int32_t, int32_t>> edges;
  for (const auto& f : mesh.faces) {
    for (int k = 0; k < 3; ++k) {
      const int32_t a = f[size_t(k)], b = f[size_t((k + 1) % 3)];
      // Putting the smaller id first makes both directions of a shared edge the same pair, so
      // unique can drop the repeat after sorting. UnitQuad gives 6 pairs with {0, 2} twice,
      // leaving 5.
      edges.push_back({std::min(a, b), std::max(a, b)});
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

}  // namespace test
}  // namespace kor
