#include "core/shading/crease_txt_set.h"

#include <cstring>

#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

namespace {

int32_t ReadWord(const DuTriang::Face* face, int32_t offset) noexcept {
  int32_t v;
  std::memcpy(&v, DuTriang::FaceData(face, offset), sizeof v);
  return v;
}

void WriteWord(DuTriang::Face* face, int32_t offset, int32_t v) noexcept {
  std::memcpy(DuTriang::FaceData(face, offset), &v, sizeof v);
}

}  // namespace

void CreaseTxtSet::Material::SetMaterial(const MaterialRecord& record) noexcept {
  record_ = record;
  has_material_ = record.mask != 0;
}

void CreaseTxtSet::Material::SetTexture(TxtInfo* texture) noexcept {
  texture_.Assign(texture);
  has_texture_ = texture != nullptr;
}

CreaseTxtSet::~CreaseTxtSet() {
  Unbind();
  materials_.Free();
  txt_coords_.Free();
}

void CreaseTxtSet::BindMesh(DuTriang* mesh) {
  Unbind();
  if (!mesh) return;
  // Records handed out already could not hold the words; a set bound to such a mesh
  // would read its material index out of the face's own fields.
  if (mesh->HasFacePool())
    throw ErrorX("CreaseTxtSet", "mesh records already made", false);
  const int32_t material = mesh->ReserveFaceData(4);
  const int32_t corner = corner_coords_ ? mesh->ReserveFaceData(12) : 0;
  mesh_ = mesh;
  grouped_ = false;
  material_offset_ = material;
  corner_offset_ = corner;
}

void CreaseTxtSet::Unbind() {
  if (VirtHistory* h = mesh_ ? mesh_->History() : nullptr) {
    // A UMF history that keeps another set's payload must keep it.
    const bool other = h->TypeTag() == VirtHistory::kUMFTag && static_cast<UMFHistory*>(h)->GetCreaseTxtSet() != this;
    if (!other) h->StripOptionalParts(false, true);
  }
  mesh_ = nullptr;
  txt_coords_.Free();
  material_offset_ = 0;
  corner_offset_ = 0;
}

int32_t CreaseTxtSet::FaceMaterial(const DuTriang::Face* face) const noexcept {
  return material_offset_ > 0 ? ReadWord(face, material_offset_) : kNoMaterial;
}

const CreaseTxtSet::Material* CreaseTxtSet::FaceMaterialEntry(const DuTriang::Face* face) const noexcept {
  const int32_t m = FaceMaterial(face);
  return m >= 0 && m < materials_.Count() ? &materials_[m] : nullptr;
}

bool CreaseTxtSet::SetFaceMaterial(DuTriang::Face* face, int32_t material) noexcept {
  if (material_offset_ <= 0 || material < 0 || material >= materials_.Count()) return false;
  WriteWord(face, material_offset_, material);
  return true;
}

int32_t CreaseTxtSet::CornerTexIndex(const DuTriang::Face* face, int32_t k) const noexcept {
  if (corner_offset_ <= 0 || k < 0 || k > 2) return -1;
  return ReadWord(face, corner_offset_ + 4 * k);
}

bool CreaseTxtSet::SetCornerTexIndex(DuTriang::Face* face, int32_t k, int32_t index) noexcept {
  if (corner_offset_ <= 0 || k < 0 || k > 2 || index < 0) return false;
  WriteWord(face, corner_offset_ + 4 * k, index);
  return true;
}

FPoint CreaseTxtSet::CornerTexCoord(const DuTriang::Face* face, int32_t k) const noexcept {
  const int32_t i = CornerTexIndex(face, k);
  return i >= 0 && i < txt_coords_.Count() ? txt_coords_[i] : FPoint();
}

void CreaseTxtSet::GroupFacesByMaterial(bool force) {
  if (grouped_ && !force) return;
  if (!IsBound()) return;
  VirtHistory* history = mesh_->History();
  DuTriang::Face* free_faces = history ? history->FreeFaceList() : nullptr;
  // Without a free list the faces of later records are reached by showing them.
  FinestLevelScope finest(history && !free_faces ? history : nullptr);
  grouped_ = false;

  const int32_t count = materials_.Count();
  for (Material& m : materials_) m.Faces().Clear();
  auto append = [&](DuTriang::Face* f) {
    const int32_t m = FaceMaterial(f);
    if (m >= 0 && m < count) materials_[m].Faces().PushBack(f);
  };
  int32_t listed = 0;
  for (DuTriang::Face* f = mesh_->FirstFace(); f && listed < mesh_->FaceCount(); f = f->next, ++listed) append(f);
  // The face list is newest first; the drawing pass wants creation order.
  for (Material& m : materials_) {
    Array<DuTriang::Face*>& faces = m.Faces();
    for (int32_t i = 0, j = faces.Count() - 1; i < j; ++i, --j) {
      DuTriang::Face* t = faces[i];
      faces[i] = faces[j];
      faces[j] = t;
    }
  }
  // The free list is finite only while the history is sound; its faces are the ones the
  // mesh can still show, so they are bounded by the maximum face count.
  const int64_t free_limit = history ? int64_t(history->MaxFaces()) - mesh_->FaceCount() : 0;
  int64_t n = 0;
  for (DuTriang::Face* f = free_faces; f && n < free_limit; f = f->next, ++n) append(f);
  for (Material& m : materials_) {
    Array<DuTriang::Face*>& faces = m.Faces();
    if (!faces.IsBorrowed() && faces.Capacity() != faces.Count()) faces.SetCapacity(faces.Count());
  }
  grouped_ = true;
}

}  // namespace kor
