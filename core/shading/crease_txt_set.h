// Several materials on one mesh: a material index in every face record and, when any
// material is textured, a texture-coordinate index for each of the three corners.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/math/fvector.h"
#include "core/shading/material_record.h"
#include "core/base/ref_obj.h"
#include "core/texture/txt_info.h"

namespace kor {

// The materials of one mesh, their per-material face lists and the texture coordinates
// that corners name, so that texture seams need no duplicated vertices. The mesh is not
// owned and must outlive the binding; the mesh object owns the set. Indices stored in
// the faces are checked wherever they are used: a face whose material index is not a
// material of the set is in no face list, a corner whose coordinate index is outside the
// coordinates reads (0, 0). No lock of its own: it follows the mesh's rules.
class CreaseTxtSet {
 public:
  // One material: an optional record, an optional texture (one reference held) and,
  // after grouping, the faces that use it.
  class Material {
   public:
    Material() noexcept = default;
    // Copies share the texture (one more reference) and copy the face list.
    Material(const Material&) = default;
    Material& operator=(const Material&) = default;
    // Frees the face list unless borrowed and releases the texture.
    ~Material() = default;

    // Copies the record; the material counts as having one when its mask is not 0.
    void SetMaterial(const MaterialRecord& record) noexcept;
    // Holds one reference to texture instead of the previous one; null removes it.
    void SetTexture(TxtInfo* texture) noexcept;

    TxtInfo* Texture() const noexcept { return texture_.Get(); }
    const MaterialRecord& Record() const noexcept { return record_; }
    bool HasMaterial() const noexcept { return has_material_; }
    bool HasTexture() const noexcept { return has_texture_; }
    // The faces of the material after GroupFacesByMaterial (or as the reader filled
    // them): those of the current level oldest first, then those later records add.
    Array<DuTriang::Face*>& Faces() noexcept { return faces_; }
    const Array<DuTriang::Face*>& Faces() const noexcept { return faces_; }

   private:
    RefPtr<TxtInfo> texture_;
    Array<DuTriang::Face*> faces_;
    MaterialRecord record_;
    bool has_material_ = false;
    bool has_texture_ = false;
  };

  // The material index of a face outside the set's materials (also read from an unbound
  // set).
  static constexpr int32_t kNoMaterial = -1;

  CreaseTxtSet() noexcept = default;
  CreaseTxtSet(const CreaseTxtSet&) = delete;
  CreaseTxtSet& operator=(const CreaseTxtSet&) = delete;
  // Unbind, then destroys the materials (face lists, texture references).
  ~CreaseTxtSet();

  // Faces will carry three coordinate indices; must come before BindMesh.
  void EnableCornerTexCoords() noexcept { corner_coords_ = true; }
  // The face lists are current (the reader fills them itself).
  void MarkGrouped() noexcept { grouped_ = true; }

  // Unbinds, then reserves the material word (and, with corner coordinates, three
  // coordinate words) in every face record of mesh and remembers it. Binding a mesh
  // whose face pool already exists is refused with ErrorX ("CreaseTxtSet", "mesh
  // records already made") before anything is reserved: the set stays unbound. A null
  // mesh only unbinds.
  void BindMesh(DuTriang* mesh);
  // Makes the mesh's history (if any) forget the set and drop the texture payload of its
  // records, then forgets the mesh, frees the coordinates and sets both offsets to 0.
  void Unbind();
  DuTriang* Mesh() const noexcept { return mesh_; }
  bool IsBound() const noexcept { return mesh_ != nullptr && material_offset_ > 0; }
  bool HasCornerCoords() const noexcept { return corner_coords_; }
  bool IsGrouped() const noexcept { return grouped_; }
  int32_t MaterialOffset() const noexcept { return material_offset_; }
  // The offset of the three coordinate words; 0 without corner coordinates.
  int32_t CornerOffset() const noexcept { return corner_offset_; }

  // Rebuilds every material's face list from the faces the mesh can ever show (the
  // current level in creation order, then the history's off-mesh faces); nothing when
  // the lists are current and force is false. A history without a free face list is
  // moved to its last record and back, so the level is unchanged afterwards. Faces whose
  // material index is not a material of the set are left out. Throws MemErrorX (the
  // level is restored; the lists are then not current). Nothing happens when unbound.
  void GroupFacesByMaterial(bool force);

  Array<Material>& Materials() noexcept { return materials_; }
  const Array<Material>& Materials() const noexcept { return materials_; }
  int32_t MaterialCount() const noexcept { return materials_.Count(); }
  // The coordinates that corners name.
  Array<FPoint>& TxtCoords() noexcept { return txt_coords_; }
  const Array<FPoint>& TxtCoords() const noexcept { return txt_coords_; }

  // The face's material index as stored (-1 from an unbound set); the material itself,
  // or null for an index outside the set.
  int32_t FaceMaterial(const DuTriang::Face* face) const noexcept;
  const Material* FaceMaterialEntry(const DuTriang::Face* face) const noexcept;
  // Stores the index and returns true when it names a material of the set; otherwise
  // (or unbound) stores nothing and returns false.
  bool SetFaceMaterial(DuTriang::Face* face, int32_t material) noexcept;

  // Coordinate index of corner k (0..2): as stored, or -1 without corner coordinates.
  int32_t CornerTexIndex(const DuTriang::Face* face, int32_t k) const noexcept;
  // Stores the index; false (nothing stored) without corner coordinates or for a
  // negative index. Indices past the coordinates are allowed, since the coordinates may
  // arrive later; they read as (0, 0) until then.
  bool SetCornerTexIndex(DuTriang::Face* face, int32_t k, int32_t index) noexcept;
  // The coordinate of corner k, or (0, 0) when its index is outside the coordinates.
  FPoint CornerTexCoord(const DuTriang::Face* face, int32_t k) const noexcept;

 private:
  Array<FPoint> txt_coords_;
  DuTriang* mesh_ = nullptr;
  bool corner_coords_ = false;
  bool grouped_ = false;
  int32_t material_offset_ = 0;
  int32_t corner_offset_ = 0;
  Array<Material> materials_;
};

}  // namespace kor
