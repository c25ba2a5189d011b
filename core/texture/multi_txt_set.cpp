#include "core/texture/multi_txt_set.h"

#include <cstdint>
#include <cstring>

#include "core/base/error.h"

namespace kor {

namespace {

// Hole vertices of history-block meshes carry no attributes.
constexpr uint32_t kHoleVertex = 1u;

int32_t ReadWord(const void* p) noexcept {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

void WriteWord(void* p, int32_t v) noexcept { std::memcpy(p, &v, sizeof v); }

}  // namespace

MultiTxtSet::MultiTxtSet(DuTriang* mesh) : vertex_slot_(-1), face_slot_(-1), mesh_(mesh) {}

MultiTxtSet::~MultiTxtSet() {
  for (TxtInfo* t : textures_)
    if (t) t->Release();
}

void MultiTxtSet::BindMesh(DuTriang* mesh) {
  if (!mesh_) mesh_ = mesh;
  if (!mesh_ || IsBound()) return;
  // Let the mesh refuse before either word is reserved, so a refusal leaves both
  // record sizes as they were.
  if (mesh_->HasVertexPool()) mesh_->ReserveVertexData(4);
  if (mesh_->HasFacePool()) mesh_->ReserveFaceData(4);
  int32_t vertex_slot = mesh_->ReserveVertexData(4);
  int32_t face_slot = mesh_->ReserveFaceData(4);
  vertex_slot_ = vertex_slot;
  face_slot_ = face_slot;
}

void MultiTxtSet::AddTexture(TxtInfo* texture) {
  textures_.PushBack(texture);
  if (texture) texture->AddRef();
}

int32_t MultiTxtSet::FaceTexture(const DuTriang::Face* face) const noexcept {
  return face_slot_ < 0 ? -1 : ReadWord(DuTriang::FaceData(face, face_slot_));
}

void MultiTxtSet::SetFaceTexture(DuTriang::Face* face, int32_t t) noexcept {
  if (face_slot_ >= 0) WriteWord(DuTriang::FaceData(face, face_slot_), t);
}

int32_t MultiTxtSet::VertexTexture(const DuTriang::Vertex* vertex) const noexcept {
  return vertex_slot_ < 0 ? -1 : ReadWord(DuTriang::VertexData(vertex, vertex_slot_));
}

void MultiTxtSet::SetVertexTexture(DuTriang::Vertex* vertex, int32_t t) noexcept {
  if (vertex_slot_ >= 0) WriteWord(DuTriang::VertexData(vertex, vertex_slot_), t);
}

FPoint MultiTxtSet::CornerTexCoord(const DuTriang::Face* face, int32_t corner) const noexcept {
  if (!face || corner < 0 || corner > 2) return FPoint();
  const DuTriang::Vertex* v = face->vtx[corner];
  if (!v) return FPoint();
  const Array<FPoint>& coords = FaceTexture(face) == VertexTexture(v) ? own_coords_ : other_coords_;
  if (v->id < 0 || v->id >= coords.Count()) return FPoint();
  return coords[v->id];
}

const Array<DuTriang::Face*>& MultiTxtSet::GroupFaces(uint32_t mask) {
  const int32_t textures = textures_.Count();
  group_counts_.SetSize(textures + 1);
  group_starts_.SetSize(textures + 1);
  for (int32_t g = 0; g <= textures; ++g) group_counts_[g] = 0;

  // The face list is walked at most FaceCount() steps, so a list that has come apart
  // cannot keep the loop going.
  const int32_t listed = mesh_ ? mesh_->FaceCount() : 0;
  DuTriang::Face* const first = mesh_ ? mesh_->FirstFace() : nullptr;
  int32_t n = 0;
  int32_t steps = 0;
  for (DuTriang::Face* f = first; f && steps < listed; f = f->next, ++steps) {
    if (f->flags & mask) continue;
    int32_t t = FaceTexture(f);
    if (t < -1 || t >= textures) continue;  // names no texture of this set
    ++group_counts_[t + 1];
    ++n;
  }

  if (n == 0) {
    grouped_faces_.SetSize(0);
    for (int32_t g = 0; g <= textures; ++g) group_starts_[g] = grouped_faces_.Data();
    return grouped_faces_;
  }

  grouped_faces_.SetSize(n);
  // Each start first points just past its group's end; untextured faces (group 0)
  // occupy the front, so its end is counts[0] in, not the array's beginning.
  DuTriang::Face** cursor = grouped_faces_.Data();
  for (int32_t g = 0; g <= textures; ++g) {
    cursor += group_counts_[g];
    group_starts_[g] = cursor;
  }
  steps = 0;
  for (DuTriang::Face* f = first; f && steps < listed; f = f->next, ++steps) {
    if (f->flags & mask) continue;
    int32_t t = FaceTexture(f);
    if (t < -1 || t >= textures) continue;
    *--group_starts_[t + 1] = f;
  }
  return grouped_faces_;
}

void MultiTxtSet::TrimOwnCoordinates() {
  int32_t largest = -1;
  if (mesh_) {
    int32_t steps = 0;
    const int32_t listed = mesh_->VertexCount();
    for (DuTriang::Vertex* v = mesh_->FirstVertex(); v && steps < listed; v = v->next, ++steps) {
      if ((v->flags & kHoleVertex) || VertexTexture(v) < 0) continue;
      if (v->id > largest) largest = v->id;
    }
  }
  if (largest == INT32_MAX) throw MemErrorX("realloc failed", SIZE_MAX);
  const int32_t n = largest + 1;
  const int32_t old = own_coords_.Count();
  own_coords_.SetSize(n);
  for (int32_t i = old; i < n; ++i) own_coords_[i] = FPoint();
  own_coords_.SetCapacity(n);
}

}  // namespace kor
