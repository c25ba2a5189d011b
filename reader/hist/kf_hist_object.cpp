/*
 * Connects a history block to the scene object it fills. SetTriang and SetHistory pass the mesh
 * and its history on, and Sync brings the normals into line once the vertex count has changed.
 * Release ends the ownership, so the destructor then deletes nothing.
 */
#include "reader/hist/kf_hist_object.h"

#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

KFHistObject::KFHistObject(DuTrans* object) : object_(object), object_owned_(object != nullptr) {}

KFHistObject::~KFHistObject() {
  if (object_owned_) delete object_;
}

bool KFHistObject::SetTriang(DuTriang* mesh) {
  if (!object_) return false;
  // -1 makes the next Sync run its normals check even if the new mesh has as many vertices as the
  // old one.
  seen_vertices_ = -1;
  return object_->SetTriang(mesh);
}

void KFHistObject::SetHistory(VirtHistory* history) {
  if (object_ && object_->Triang()) object_->Triang()->SetHistory(history, true);
}

void KFHistObject::Sync(bool drop_empty_history) {
  if (!object_ || !object_->Triang()) return;
  const int32_t vertices = object_->CurVertices();
  if (vertices != seen_vertices_) {
    Array<FVector>& normals = object_->Normals();
    // An object flagged NoNormals with an empty array stays without normals.
    if (!(normals.Empty() && object_->HasFlags(DuTrans::NoNormals))) {
      const int32_t n = object_->Positions().Count();
      const int32_t old = normals.Count();
      if (normals.Capacity() < n) normals.SetCapacity(n);
      normals.SetSize(n);
      for (int32_t i = old; i < n; ++i) normals[i] = FVector();  // defined until recomputed
      if (!normals.Empty() || object_->GetCreaseNormSet()) object_->ClearFlags(DuTrans::NormalsValid);
    }
    // Stored last, so if growing the normals throws, the next Sync tries again.
    seen_vertices_ = vertices;
  }
  if (drop_empty_history) {
    DuTriang* mesh = object_->Triang();
    if (mesh->History() && mesh->History()->MaxRecord() == 0) mesh->ReleaseHistory();
  }
}

DuTrans* KFHistObject::Release() noexcept {
  DuTrans* object = object_;
  object_ = nullptr;
  object_owned_ = false;
  return object;
}

}  // namespace kor
