// The displayable progressive mesh of the scene: the mesh with its history, the
// per-vertex arrays, the attribute sets, transform, name, properties, bounds and flags.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/math/fvector.h"
#include "core/shading/material_record.h"
#include "core/math/quat.h"
#include "core/base/ref_obj.h"
#include "core/base/str_hash_map.h"
#include "core/base/string.h"
#include "core/texture/txt_info.h"
#include "core/mesh/virt_dyna_res.h"
#include "core/object/virt_xform_owner.h"

namespace kor {

class CreaseNormSet;
class CreaseTxtSet;
class MultiTxtSet;

// One displayable mesh object. It owns its mesh, the crease sets, the arrays and the
// name; the multi-texture set, material and property table when handed over as owned.
// The level of detail is forwarded to the history on the mesh. No lock of its own: a
// loading object is used under its plug's mesh lock, a finished one on the window
// thread. Allocation failures throw MemErrorX and leave the members set so far.
class DuTrans : public VirtDynaRes, public VirtXFormOwner {
 public:
  // The flag word; none is set at construction.
  enum : uint32_t {
    NormalsUnit = 0x20,      // normals (or the crease-normal table) have unit length
    NormalsValid = 0x40,     // normals are current for the present level
    BoundsValid = 0x200,     // bounds is current
    PointSet = 0x400,        // drawing-pass storage only
    LineSet = 0x800,
    IndexedLines = 0x1000,
    NoNormals = 0x8000,      // drawn without normals
    DrawAsWire = 0x20000,    // drawn as in the wire-frame fill mode
    TwoSided = 0x80000,      // both sides lit and drawn
  };

  // Named string properties: owned copies of names and values. Not thread-safe: the
  // object's rules apply. Allocation failures throw MemErrorX and leave the table as it
  // was.
  class PropertyTable {
   public:
    PropertyTable() = default;
    PropertyTable(const PropertyTable&) = delete;
    PropertyTable& operator=(const PropertyTable&) = delete;
    // Frees every value copy; the map frees the names, the nodes and the buckets.
    ~PropertyTable();

    // A new name gets a node at the head of its bucket; an existing name keeps its node
    // and name copy and gets a copy of the new value in place of the old one. Null
    // texts are taken as "".
    void Set(const char* name, const char* value);
    // The value of name, or null when there is none. Valid until the next Set of name.
    const char* Get(const char* name) const noexcept;
    int32_t Count() const noexcept { return map_.Count(); }
    int32_t BucketCount() const noexcept { return map_.BucketCount(); }
    // Calls f(name, value) for every entry, in no particular order.
    template <typename F>
    void ForEach(F&& f) {
      map_.ForEach([&f](const char* name, char* value) { f(name, static_cast<const char*>(value)); });
    }

   private:
    StrHashMap<char*> map_;
  };

  // No mesh, empty arrays, empty box, identity transform, empty name, no sets, no
  // texture, no material, no properties, flags 0.
  DuTrans() = default;
  DuTrans(const DuTrans&) = delete;
  DuTrans& operator=(const DuTrans&) = delete;

  // ---- Level of detail -------------------------------------------------------------
  // Forwarded to the history of the mesh. Without a mesh every value is 0 and the Set
  // operations change nothing; a mesh without a history reports its own counts (records
  // 0) and stays as it is. A Set that reaches a different level marks the normals
  // stale unless the history keeps crease normals itself; a history error is passed on
  // after the normals have been marked stale.
  void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetFaceCount(int32_t target) override;
  int32_t MinFaces() override;
  int32_t CurFaces() override;
  int32_t MaxFaces() override;
  void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetVertexCount(int32_t target) override;
  int32_t MinVertices() override;
  int32_t CurVertices() override;
  int32_t MaxVertices() override;
  void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetRecord(int32_t target) override;
  int32_t MinRecord() override;
  int32_t CurRecord() override;
  int32_t MaxRecord() override;

  // The answer of Extension when the object has nothing to add.
  static constexpr int32_t kNoExtension = 0;
  // A way for derived objects to add to the interface without changing it; no caller asks
  // yet, and the base object answers kNoExtension.
  virtual int32_t Extension();
  // Recomputes bounds from every entry of positions when it is stale or force
  // is set (an object without positions gets the empty box), then sets BoundsValid.
  virtual void UpdateBounds(bool force);
  // DropTextures, DetachTriang, then frees everything the object owns.
  virtual ~DuTrans();

  // ---- Transform -------------------------------------------------------------------
  void SetXForm(const XForm& x) override { xform_ = x; }
  XForm* GetXForm(XForm& out) override {
    out = xform_;
    return &out;
  }
  const XForm& Transform() const noexcept { return xform_; }

  // ---- Mesh ------------------------------------------------------------------------
  // Detaches the present mesh (DetachTriang) and keeps mesh as owned; returns whether
  // mesh is not null. Handing over the mesh already held changes nothing (it is not
  // deleted and re-stored).
  bool SetTriang(DuTriang* mesh);
  // When a mesh is attached: detaches its history (an owned one is deleted), deletes
  // the sets bound to an owned mesh, deletes an owned mesh, marks normals stale and
  // forgets the colour offsets. Every set deleted here is also forgotten.
  void DetachTriang();
  DuTriang* Triang() const noexcept { return triang_; }
  bool TriangOwned() const noexcept { return triang_owned_; }
  // The history attached to the mesh, or null.
  VirtHistory* History() const noexcept;

  // ---- Attributes ------------------------------------------------------------------
  // Stores a property, making the table (owned) on first use; with either text null
  // only the table is made.
  void SetProperty(const char* name, const char* value);
  // Replaces the property table; an owned previous table that differs is deleted.
  void SetProperties(PropertyTable* table, bool owned);
  PropertyTable* Properties() const noexcept { return properties_; }

  // Drops the multi-texture set, then holds one reference to texture (null: none).
  void SetTexture(TxtInfo* texture);
  TxtInfo* Texture() const noexcept { return texture_.Get(); }

  // Replaces the multi-texture set; an owned previous set that differs is deleted.
  void SetMultiTxtSet(MultiTxtSet* set, bool owned);
  MultiTxtSet* GetMultiTxtSet() const noexcept { return multi_txt_set_; }

  // Installs a crease-texture set (owned). A non-null set first removes the single
  // texture, the multi-texture set and the per-vertex texture coordinates. A previous
  // set that differs is deleted.
  void SetCreaseTxtSet(CreaseTxtSet* set);
  CreaseTxtSet* GetCreaseTxtSet() const noexcept { return crease_txt_set_; }

  // Installs a crease-normal set (owned). Non-null: frees the per-vertex normals and
  // sets NormalsValid and NormalsUnit; null clears both. A previous set that differs is
  // deleted.
  void SetCreaseNormSet(CreaseNormSet* set);
  CreaseNormSet* GetCreaseNormSet() const noexcept { return crease_norm_set_; }

  // Frees the normals, deletes the crease-normal set and sets NormalsValid.
  void DropNormals();
  // On: DropNormals and NoNormals; off: clears NoNormals only.
  void SetNoNormals(bool on);
  // Releases the texture, drops the multi-texture set, releases the texture of every
  // crease-texture material and frees the texture coordinates.
  void DropTextures();

  // Replaces the overall material; an owned previous record that differs is deleted.
  // An owned record must come from new.
  void SetMaterial(MaterialRecord* material, bool owned);
  MaterialRecord* Material() const noexcept { return material_; }

  // ---- Normals and bounds ----------------------------------------------------------
  // Brings the normals up to date for the present level (crease normals when a set is
  // installed, else smooth vertex normals) unless they are current and force is false;
  // without a mesh it only marks them current. Called by the drawing pass before it
  // lights the object. MemErrorX leaves them stale.
  void UpdateNormals(bool force);
  // Scales every normal to unit length once, when they are current but not yet unit.
  void NormalizeNormals();
  // UpdateBounds(false), then merges bounds into box (an empty bounds leaves it as it is).
  void ExtendBounds(FBox& box);
  const FBox& Bounds() const noexcept { return bounds_; }

  // ---- Plain members ----------------------------------------------------------------
  uint32_t Flags() const noexcept { return flags_; }
  void SetFlags(uint32_t bits) noexcept { flags_ |= bits; }
  void ClearFlags(uint32_t bits) noexcept { flags_ &= ~bits; }
  bool HasFlags(uint32_t bits) const noexcept { return (flags_ & bits) == bits; }

  const String& Name() const noexcept { return name_; }
  void SetName(const char* name) { name_ = name; }

  // Per-vertex arrays, indexed by vertex id; they cover every vertex the stream has
  // described, also those the present level does not show.
  Array<FVector>& Positions() noexcept { return positions_; }
  const Array<FVector>& Positions() const noexcept { return positions_; }
  Array<FPoint>& TxtCoords() noexcept { return txt_coords_; }
  const Array<FPoint>& TxtCoords() const noexcept { return txt_coords_; }
  Array<FVector>& Normals() noexcept { return normals_; }
  const Array<FVector>& Normals() const noexcept { return normals_; }
  Array<uint32_t>& Colors() noexcept { return colors_; }
  const Array<uint32_t>& Colors() const noexcept { return colors_; }

  // Byte offsets of the 32-bit colour words inside the mesh's records; 0 = none.
  int32_t FaceColorOffset() const noexcept { return face_color_offset_; }
  void SetFaceColorOffset(int32_t offset) noexcept { face_color_offset_ = offset; }
  int32_t VertexColorOffset() const noexcept { return vertex_color_offset_; }
  void SetVertexColorOffset(int32_t offset) noexcept { vertex_color_offset_ = offset; }

  // Storage that only the drawing pass reads: three corner positions per face id, and
  // polyline vertex ids with -1 between strips. No reader of this engine fills them.
  Array<FVector>& CornerPositions() noexcept { return corner_positions_; }
  Array<int32_t>& PolylineIndices() noexcept { return polyline_indices_; }

 private:
  void OnLevelChanged();
  void InvalidateNormals() noexcept;
  void DropMultiTxtSet() noexcept;

  FBox bounds_;
  PropertyTable* properties_ = nullptr;
  bool properties_owned_ = false;
  XForm xform_;
  String name_;
  CreaseNormSet* crease_norm_set_ = nullptr;
  CreaseTxtSet* crease_txt_set_ = nullptr;
  uint32_t flags_ = 0;
  RefPtr<TxtInfo> texture_;
  MultiTxtSet* multi_txt_set_ = nullptr;
  bool multi_txt_set_owned_ = false;
  DuTriang* triang_ = nullptr;
  bool triang_owned_ = false;
  Array<FVector> positions_;
  Array<FPoint> txt_coords_;
  Array<FVector> normals_;
  Array<uint32_t> colors_;
  int32_t face_color_offset_ = 0;
  int32_t vertex_color_offset_ = 0;
  MaterialRecord* material_ = nullptr;
  bool material_owned_ = false;
  Array<FVector> corner_positions_;
  Array<int32_t> polyline_indices_;
};

}  // namespace kor
