/*
 * Keeps one displayable mesh object consistent: its level of detail, its attribute sets and its
 * cached normals and bounds. Level requests go to the history attached to the mesh, and a level
 * that really moved passes through OnLevelChanged, which may clear NormalsValid so that the next
 * UpdateNormals computes again. The flag word is the shared state that decides whether cached
 * normals and bounds are reused. Owned pointers sit beside an ownership flag or are owned
 * outright, and their setters switch the member before deleting the previous object. Detaching the
 * mesh also removes whatever is bound to it or indexed by it.
 */
#include "core/object/du_trans.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/base/error.h"
#include "core/texture/multi_txt_set.h"
#include "core/shading/smooth_normals.h"

namespace kor {

namespace {

// The copy comes from the malloc family, so it must be released with std::free and not with
// delete. The length includes the terminator: "abc" takes 4 bytes, and a null text becomes a
// 1-byte empty string.
char* CopyText(const char* text) {
  if (!text) text = "";
  const std::size_t length = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MallocOrThrow(length));
  std::memcpy(copy, text, length);
  return copy;
}

}  // namespace

// ---- Property table -------------------------------------------------------------------

DuTrans::PropertyTable::~PropertyTable() {
  map_.ForEach([](const char*, char*& value) {
    std::free(value);
    value = nullptr;
  });
}

void DuTrans::PropertyTable::Set(const char* name, const char* value) {
  // The copy is made before the table is touched. If it throws, the old value is still in place,
  // and value may even be the pointer that Get returned for this same name, because the old text
  // is freed only afterwards.
  char* copy = CopyText(value);
  if (StrHashMap<char*>::Node* node = map_.Find(name)) {
    std::free(node->value);
    node->value = copy;
    return;
  }
  // Until Insert succeeds no node holds the copy, so a throw has to free it here or it would leak.
  try {
    map_.Insert(name, copy);
  } catch (...) {
    std::free(copy);
    throw;
  }
}

const char* DuTrans::PropertyTable::Get(const char* name) const noexcept {
  const StrHashMap<char*>::Node* node = map_.Find(name);
  return node ? node->value : nullptr;
}

// ---- Level of detail ------------------------------------------------------------------

VirtHistory* DuTrans::History() const noexcept {
  return triang_ ? triang_->History() : nullptr;
}

void DuTrans::GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) {
  if (!triang_) {
    min = cur = max = 0;
  } else if (VirtHistory* h = triang_->History()) {
    h->GetFaceRange(min, cur, max);
  } else {
    // A mesh without a history has a single level, so the three values coincide: 500 faces give
    // 500, 500, 500, a range of zero width.
    min = cur = max = triang_->FaceCount();
  }
}

int32_t DuTrans::MinFaces() {
  if (!triang_) return 0;
  VirtHistory* h = triang_->History();
  return h ? h->MinFaces() : triang_->FaceCount();
}

int32_t DuTrans::CurFaces() {
  // The present count is read from the mesh itself, with or without a history; only the limits
  // need the history.
  return triang_ ? triang_->FaceCount() : 0;
}

int32_t DuTrans::MaxFaces() {
  if (!triang_) return 0;
  VirtHistory* h = triang_->History();
  return h ? h->MaxFaces() : triang_->FaceCount();
}

void DuTrans::GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) {
  if (!triang_) {
    min = cur = max = 0;
  } else if (VirtHistory* h = triang_->History()) {
    h->GetVertexRange(min, cur, max);
  } else {
    min = cur = max = triang_->VertexCount();
  }
}

int32_t DuTrans::MinVertices() {
  if (!triang_) return 0;
  VirtHistory* h = triang_->History();
  return h ? h->MinVertices() : triang_->VertexCount();
}

int32_t DuTrans::CurVertices() {
  return triang_ ? triang_->VertexCount() : 0;
}

int32_t DuTrans::MaxVertices() {
  if (!triang_) return 0;
  VirtHistory* h = triang_->History();
  return h ? h->MaxVertices() : triang_->VertexCount();
}

void DuTrans::GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) {
  if (VirtHistory* h = History()) {
    h->GetRecordRange(min, cur, max);
  } else {
    min = cur = max = 0;
  }
}

int32_t DuTrans::MinRecord() {
  VirtHistory* h = History();
  return h ? h->MinRecord() : 0;
}

int32_t DuTrans::CurRecord() {
  VirtHistory* h = History();
  return h ? h->CurRecord() : 0;
}

int32_t DuTrans::MaxRecord() {
  VirtHistory* h = History();
  return h ? h->MaxRecord() : 0;
}

int32_t DuTrans::SetFaceCount(int32_t target) {
  if (!triang_) return 0;
  VirtHistory* h = triang_->History();
  if (!h) return triang_->FaceCount();
  // The count before the call is kept because OnLevelChanged must run only when the level moved.
  // Asking for the level already shown leaves valid normals valid and saves a recomputation.
  const int32_t before = triang_->FaceCount();
  int32_t reached;
  try {
    reached = h->SetFaceCount(target);
  } catch (...) {
    // A history that failed half-way may have moved the mesh: the normals cannot be
    // trusted any more.
    if (triang_->FaceCount() != before) OnLevelChanged();
    throw;
  }
  if (reached != before) OnLevelChanged();
  return reached;
}

int32_t DuTrans::SetVertexCount(int32_t target) {
  if (!triang_) return 0;
  VirtHistory* h = triang_->History();
  if (!h) return triang_->VertexCount();
  const int32_t before = triang_->VertexCount();
  int32_t reached;
  try {
    reached = h->SetVertexCount(target);
  } catch (...) {
    // The mesh is asked again because no reached count exists after a throw. The error is passed
    // on unchanged once the normals are marked.
    if (triang_->VertexCount() != before) OnLevelChanged();
    throw;
  }
  if (reached != before) OnLevelChanged();
  return reached;
}

int32_t DuTrans::SetRecord(int32_t target) {
  VirtHistory* h = History();
  if (!h) return 0;
  // Movement is judged by the record cursor here, not by a face or vertex count, both after a
  // normal return and after a throw.
  const int32_t before = h->CurRecord();
  int32_t reached;
  try {
    reached = h->SetRecord(target);
  } catch (...) {
    if (h->CurRecord() != before) OnLevelChanged();
    throw;
  }
  if (reached != before) OnLevelChanged();
  return reached;
}

void DuTrans::OnLevelChanged() {
  VirtHistory* h = History();
  // A history that maintains crease normals itself leaves them right for the new level, so they
  // stay marked valid.
  if (h && !h->KeepsCreaseNormals()) InvalidateNormals();
}

void DuTrans::InvalidateNormals() noexcept {
  // The flag is cleared only when there are normals that could be stale. An object whose normals
  // were dropped keeps NormalsValid through level changes, so UpdateNormals(false) does not build
  // normals it was told to do without.
  if (!normals_.Empty() || crease_norm_set_) flags_ &= ~uint32_t(NormalsValid);
}

int32_t DuTrans::Extension() {
  return kNoExtension;
}

// ---- Mesh -------------------------------------------------------------------------------

bool DuTrans::SetTriang(DuTriang* mesh) {
  // Detaching the mesh already held would delete it and then keep the dead pointer.
  if (mesh && mesh == triang_) {
    triang_owned_ = true;
    return true;
  }
  // The old mesh goes first, together with its bound sets and colour offsets, so sets and offsets
  // for the new mesh must be installed after this call.
  DetachTriang();
  triang_ = mesh;
  triang_owned_ = mesh != nullptr;
  return mesh != nullptr;
}

void DuTrans::DetachTriang() {
  DuTriang* mesh = triang_;
  if (!mesh) return;
  // The history is taken off while the mesh is still alive, before any set or the mesh itself is
  // deleted.
  mesh->SetHistory(nullptr, false);
  if (triang_owned_) {
    // A set bound to the mesh reads its records: it goes with the mesh, and its member
    // is cleared at the same moment so that nothing can reach it afterwards.
    if (crease_txt_set_ && crease_txt_set_->Mesh() == mesh) {
      CreaseTxtSet* set = crease_txt_set_;
      crease_txt_set_ = nullptr;
      delete set;
    }
    if (crease_norm_set_ && crease_norm_set_->Mesh() == mesh) {
      CreaseNormSet* set = crease_norm_set_;
      crease_norm_set_ = nullptr;
      delete set;
    }
    // DropMultiTxtSet forgets the set in either case but deletes it only when it is owned.
    if (multi_txt_set_ && multi_txt_set_->Mesh() == mesh) DropMultiTxtSet();
  }
  // The corner positions are indexed by the mesh's face ids.
  corner_positions_.Free();
  // The members are cleared before the mesh is deleted, so the object never holds a pointer to a
  // dead mesh. The lines after the delete touch only this object's own fields.
  triang_ = nullptr;
  const bool owned = triang_owned_;
  triang_owned_ = false;
  if (owned) delete mesh;
  InvalidateNormals();
  // The offsets point into the records of the mesh just detached and would mean nothing for
  // another one.
  face_color_offset_ = 0;
  vertex_color_offset_ = 0;
}

// ---- Attributes -------------------------------------------------------------------------

void DuTrans::SetProperty(const char* name, const char* value) {
  if (!properties_) {
    PropertyTable* table = new (std::nothrow) PropertyTable();
    if (!table) throw MemErrorX("malloc failed", sizeof(PropertyTable));
    // The table is stored before the first Set, so if that Set throws, the empty table stays with
    // the object and is freed with it.
    properties_ = table;
    properties_owned_ = true;
  }
  if (name && value) properties_->Set(name, value);
}

void DuTrans::SetProperties(PropertyTable* table, bool owned) {
  PropertyTable* old = properties_;
  const bool old_owned = properties_owned_;
  properties_ = table;
  properties_owned_ = table ? owned : false;
  // Passing the table already held deletes nothing and only updates the ownership flag.
  // SetMultiTxtSet and SetMaterial follow the same pattern.
  if (old && old_owned && old != table) delete old;
}

void DuTrans::DropMultiTxtSet() noexcept {
  MultiTxtSet* set = multi_txt_set_;
  const bool owned = multi_txt_set_owned_;
  multi_txt_set_ = nullptr;
  multi_txt_set_owned_ = false;
  if (set && owned) delete set;
}

void DuTrans::SetMultiTxtSet(MultiTxtSet* set, bool owned) {
  MultiTxtSet* old = multi_txt_set_;
  const bool old_owned = multi_txt_set_owned_;
  multi_txt_set_ = set;
  multi_txt_set_owned_ = set ? owned : false;
  if (old && old_owned && old != set) delete old;
}

void DuTrans::SetTexture(TxtInfo* texture) {
  DropMultiTxtSet();
  texture_.Assign(texture);
}

void DuTrans::SetCreaseTxtSet(CreaseTxtSet* set) {
  // Only a non-null set displaces the other texture sources; passing null just removes the crease
  // set and leaves them alone.
  if (set) {
    DropMultiTxtSet();
    texture_.Release();
    txt_coords_.Free();
  }
  CreaseTxtSet* old = crease_txt_set_;
  crease_txt_set_ = set;
  if (old && old != set) delete old;
}

void DuTrans::SetCreaseNormSet(CreaseNormSet* set) {
  if (set) {
    normals_.Free();
    // An installed set is taken as current and of unit length, so UpdateNormals(false) will not
    // recompute it.
    flags_ |= NormalsValid | NormalsUnit;
  } else {
    // With both bits cleared, the next UpdateNormals on an attached mesh computes smooth vertex
    // normals.
    flags_ &= ~uint32_t(NormalsValid | NormalsUnit);
  }
  CreaseNormSet* old = crease_norm_set_;
  crease_norm_set_ = set;
  if (old && old != set) delete old;
}

void DuTrans::DropNormals() {
  normals_.Free();
  // Valid here means that nothing is waiting to be computed, although the array is now empty.
  flags_ |= NormalsValid;
  CreaseNormSet* set = crease_norm_set_;
  crease_norm_set_ = nullptr;
  delete set;
}

void DuTrans::SetNoNormals(bool on) {
  if (on) {
    DropNormals();
    flags_ |= NoNormals | NormalsValid;
  } else {
    // The dropped normals do not return by themselves: NormalsValid is still set, so it takes
    // UpdateNormals(true) or a cleared flag to rebuild them.
    flags_ &= ~uint32_t(NoNormals);
  }
}

void DuTrans::DropTextures() {
  texture_.Release();
  DropMultiTxtSet();
  if (crease_txt_set_) {
    // The crease-texture set stays installed; only the textures of its materials are released.
    for (CreaseTxtSet::Material& m : crease_txt_set_->Materials()) m.SetTexture(nullptr);
  }
  txt_coords_.Free();
}

void DuTrans::SetMaterial(MaterialRecord* material, bool owned) {
  MaterialRecord* old = material_;
  const bool old_owned = material_owned_;
  material_ = material;
  material_owned_ = material ? owned : false;
  if (old && old_owned && old != material) delete old;
}

// ---- Normals and bounds -----------------------------------------------------------------

void DuTrans::UpdateNormals(bool force) {
  if (!triang_) {
    flags_ |= NormalsValid;
    return;
  }
  if ((flags_ & NormalsValid) && !force) return;
  if (crease_norm_set_) {
    crease_norm_set_->ComputeNormals(positions_);
  } else {
    ComputeSmoothNormals(*triang_, positions_, normals_);
  }
  // This is reached only after the computation returned, so normals that were stale stay marked
  // stale when it throws.
  flags_ |= NormalsValid | NormalsUnit;
}

void DuTrans::NormalizeNormals() {
  // Stale normals are left alone because UpdateNormals replaces them and marks the result as unit
  // length itself.
  if (!(flags_ & NormalsValid) || (flags_ & NormalsUnit)) return;
  for (FVector& n : normals_) n.Normalize();
  flags_ |= NormalsUnit;
}

void DuTrans::UpdateBounds(bool force) {
  // No setter clears BoundsValid when positions change. Code that writes through Positions() must
  // clear the flag or pass force, or the old box is returned.
  if ((flags_ & BoundsValid) && !force) return;
  bounds_.SetEmpty();
  for (const FVector& p : positions_) {
    // Minimum and maximum are tested separately because the first point has to set both. For x
    // values 2 and -1 the box goes from [2, 2] to [-1, 2].
    if (p.x < bounds_.min.x) bounds_.min.x = p.x;
    if (p.y < bounds_.min.y) bounds_.min.y = p.y;
    if (p.z < bounds_.min.z) bounds_.min.z = p.z;
    if (p.x > bounds_.max.x) bounds_.max.x = p.x;
    if (p.y > bounds_.max.y) bounds_.max.y = p.y;
    if (p.z > bounds_.max.z) bounds_.max.z = p.z;
  }
  flags_ |= BoundsValid;
}

void DuTrans::ExtendBounds(FBox& box) {
  UpdateBounds(false);
  if (bounds_.min.x < box.min.x) box.min.x = bounds_.min.x;
  if (bounds_.min.y < box.min.y) box.min.y = bounds_.min.y;
  if (bounds_.min.z < box.min.z) box.min.z = bounds_.min.z;
  if (bounds_.max.x > box.max.x) box.max.x = bounds_.max.x;
  if (bounds_.max.y > box.max.y) box.max.y = bounds_.max.y;
  if (bounds_.max.z > box.max.z) box.max.z = bounds_.max.z;
}

// ---- Destruction ------------------------------------------------------------------------

DuTrans::~DuTrans() {
  // The textures go while the crease-texture set still exists, since its materials are walked to
  // release them. DetachTriang then deletes the sets bound to the mesh.
  DropTextures();
  DetachTriang();
  SetMaterial(nullptr, false);
  colors_.Free();
  normals_.Free();
  txt_coords_.Free();
  positions_.Free();
  // What remains here is a set not bound to the detached mesh; otherwise the pointer is already
  // null and the delete does nothing.
  CreaseTxtSet* txt = crease_txt_set_;
  crease_txt_set_ = nullptr;
  delete txt;
  CreaseNormSet* norm = crease_norm_set_;
  crease_norm_set_ = nullptr;
  delete norm;
  name_.Release();
  SetProperties(nullptr, false);
}

}  // namespace kor
