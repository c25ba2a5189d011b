/*
 * Supplies the defaults a history inherits, translates corner references through a face map, and
 * holds a history at its last record for a scope. The collect methods reach their lists through
 * the virtual head functions, so a derived class need override only those.
 */
#include "core/mesh/virt_dyna_res.h"

#include "core/base/error.h"

namespace kor {

VirtHistory::~VirtHistory() = default;

bool VirtHistory::KeepsCreaseNormals() {
  return false;
}

VirtHistoryCopier* VirtHistory::NewCopier() {
  return nullptr;
}

void VirtHistory::CollectFaces(Array<DuTriang::Face*>& faces) {
  faces.Clear();
  // Widened before subtracting so the difference cannot overflow; Max 100 and Cur 40 reserve 60.
  // The count only sizes the array: the list decides what is appended.
  int64_t ahead = int64_t(MaxFaces()) - int64_t(CurFaces());
  if (ahead > 0) faces.Reserve(ahead);
  for (DuTriang::Face* f = FreeFaceList(); f; f = f->next) faces.PushBack(f);
}

DuTriang::Face* VirtHistory::FreeFaceList() {
  return nullptr;
}

void VirtHistory::CollectVertices(Array<DuTriang::Vertex*>& vertices) {
  vertices.Clear();
  int64_t ahead = int64_t(MaxVertices()) - int64_t(CurVertices());
  if (ahead > 0) vertices.Reserve(ahead);
  for (DuTriang::Vertex* v = FreeVertexList(); v; v = v->next) vertices.PushBack(v);
}

DuTriang::Vertex* VirtHistory::FreeVertexList() {
  return nullptr;
}

void VirtHistory::StripOptionalParts(bool, bool) {}

bool HistoryCopyContext::Translate(DuTriang::CornerRef source, DuTriang::CornerRef& out) const noexcept {
  out = 0;
  if (!source) return true;
  int32_t id = CornerFace(source)->id;
  // The range tests must precede the lookup, which would otherwise index outside the map.
  if (!faceMap || id < 0 || id >= faceMapCount || !faceMap[id]) return false;
  out = MakeCorner(faceMap[id], CornerIndex(source));
  return true;
}

VirtHistoryCopier::~VirtHistoryCopier() = default;

FinestLevelScope::FinestLevelScope(VirtHistory* history) : history_(history), record_(0) {
  if (!history_) return;
  // Read before the move, since afterwards the starting record could no longer be asked for.
  record_ = history_->CurRecord();
  history_->SetRecord(history_->MaxRecord());
}

FinestLevelScope::~FinestLevelScope() {
  if (!history_) return;
  // A record that no longer fits its mesh throws; a destructor must not pass that on,
  // and the history reports the same fault at the next level change anyway.
  try {
    history_->SetRecord(record_);
  } catch (const ErrorX&) {
  }
}

}  // namespace kor
