// Several textures on one mesh: a texture index per face, two texture coordinates per
// vertex, and the faces grouped by texture so that each texture is selected once.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/math/fvector.h"
#include "core/texture/txt_info.h"

namespace kor {

// The multi-texture attributes of one mesh. Every face names one texture by index
// (-1: untextured), every vertex has a coordinate for faces of its own texture and one
// for faces of any other (a vertex on a seam between textured regions). The indices live
// in 4-byte words reserved inside the mesh's face and vertex records. The set holds one
// reference to each texture; the mesh is not owned. Same thread rules as the mesh.
class MultiTxtSet {
 public:
  // Remembers mesh (may be null); nothing is reserved until BindMesh.
  explicit MultiTxtSet(DuTriang* mesh);
  MultiTxtSet(const MultiTxtSet&) = delete;
  MultiTxtSet& operator=(const MultiTxtSet&) = delete;
  // Releases every texture reference.
  ~MultiTxtSet();

  // Takes mesh when the set has none yet, then reserves the per-vertex and per-face
  // index words in the set's mesh. Must run before the mesh's pools exist (the mesh
  // throws its ErrorX otherwise, and nothing is reserved). A set that is already bound
  // reserves nothing more.
  void BindMesh(DuTriang* mesh);
  DuTriang* Mesh() const noexcept { return mesh_; }
  bool IsBound() const noexcept { return face_slot_ >= 0; }
  int32_t VertexSlot() const noexcept { return vertex_slot_; }
  int32_t FaceSlot() const noexcept { return face_slot_; }

  // Appends texture index TextureCount() holding a reference to texture; null makes an
  // empty entry (its faces are drawn untextured). MemErrorX leaves the set unchanged.
  void AddTexture(TxtInfo* texture);
  int32_t TextureCount() const noexcept { return textures_.Count(); }
  // Texture i, or null for an empty entry or an index outside the set. Not a new
  // reference: valid while the set lives.
  TxtInfo* Texture(int32_t i) const noexcept {
    return (i >= 0 && i < textures_.Count()) ? textures_[i] : nullptr;
  }

  // The texture index words of a record; -1 on a set that is not bound.
  int32_t FaceTexture(const DuTriang::Face* face) const noexcept;
  void SetFaceTexture(DuTriang::Face* face, int32_t t) noexcept;
  int32_t VertexTexture(const DuTriang::Vertex* vertex) const noexcept;
  void SetVertexTexture(DuTriang::Vertex* vertex, int32_t t) noexcept;

  // By vertex id: the coordinate in faces of another texture, and in faces of the
  // vertex's own texture. The readers fill them directly.
  Array<FPoint>& OtherCoords() noexcept { return other_coords_; }
  Array<FPoint>& OwnCoords() noexcept { return own_coords_; }

  // The texture coordinate of corner 0..2 of face: the own coordinate of the corner's
  // vertex when the face has the vertex's texture, else its other coordinate. A corner
  // outside 0..2, a null vertex or an id outside the array gives (0, 0).
  FPoint CornerTexCoord(const DuTriang::Face* face, int32_t corner) const noexcept;

  // Counting sort of the mesh's listed faces by texture index, leaving out faces whose
  // flags meet mask. Group 0 holds the untextured faces (index -1), group t + 1 the faces
  // of texture t; within a group faces stand in the reverse of list order. A face whose
  // index is neither -1 nor a texture of the set is in no group: it is not drawn.
  // Returns the grouped list (valid until the next grouping). MemErrorX on a full heap.
  const Array<DuTriang::Face*>& GroupFaces(uint32_t mask);
  // TextureCount() + 1 entries after a grouping: entry g is the size of group g.
  const Array<int32_t>& GetGroupCounts() const noexcept { return group_counts_; }
  // TextureCount() + 1 entries after a grouping: entry g points at group g's first face.
  const Array<DuTriang::Face**>& GetGroupStarts() const noexcept { return group_starts_; }

  // Sizes the own coordinates to 1 + the largest id of a listed, non-hole vertex with a
  // texture index of 0 or more (0 entries when there is none) and frees the storage
  // beyond that. Entries added by growing are (0, 0).
  void TrimOwnCoordinates();

 private:
  Array<TxtInfo*> textures_;  // each entry holds a reference (or is null)
  int32_t vertex_slot_;
  int32_t face_slot_;
  Array<FPoint> other_coords_;
  Array<FPoint> own_coords_;
  DuTriang* mesh_;
  Array<int32_t> group_counts_;
  Array<DuTriang::Face**> group_starts_;
  Array<DuTriang::Face*> grouped_faces_;
};

}  // namespace kor
