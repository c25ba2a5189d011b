#include "core/object/du_history_copier.h"

#include <new>

#include "core/base/error.h"
#include "core/mesh/du_history.h"
#include "core/object/du_trans.h"

namespace kor {

namespace {

using Face = DuTriang::Face;
using CornerRef = DuTriang::CornerRef;

inline bool ValidCorner(CornerRef r) noexcept { return r != 0 && CornerIndex(r) <= 2; }

}  // namespace

// DuHistory hands out its copier here, beside the copier itself: copying works on the
// mesh object, a stage above the history.
VirtHistoryCopier* DuHistory::NewCopier() {
  VirtHistoryCopier* copier = new (std::nothrow) DuHistoryCopier();
  if (!copier) throw MemErrorX("malloc failed", sizeof(DuHistoryCopier));
  return copier;
}


void DuHistoryCopier::Copy(const HistoryCopyContext& context) {
  if (!context.source || !context.destination) return;
  DuTriang* from = context.source->Triang();
  DuTriang* to = context.destination->Triang();
  if (!from || !to) return;
  DuHistory* source = from->GetDuHistory();
  if (!source) return;
  const Array<CornerRef>& words = source->Records();
  const int32_t current = source->CurRecord();
  Array<CornerRef> records(words.Count(), false);
  Array<Face*> seconds(words.Count(), false);
  for (int32_t i = 0; i < words.Count(); ++i) {
    const CornerRef word = words[i];
    CornerRef out = 0;
    CornerRef second = 0;
    if (!ValidCorner(word) || !context.Translate(word, out) || !out) return;
    if (!context.Translate(MakeCorner(CornerFace(word)->next, 0), second) || !second) return;
    // An applied record's faces are chained by the mesh's own list, which the history
    // relies on when it unlinks them.
    if (i < current && CornerFace(out)->next != CornerFace(second)) return;
    records.PushBack(out);
    seconds.PushBack(CornerFace(second));
  }
  // An unapplied record's chain is the record's own field.
  for (int32_t i = current; i < records.Count(); ++i) CornerFace(records[i])->next = seconds[i];
  DuHistory* copy = to->CreateDuHistory();
  try {
    copy->Restore(source->FlipBits(), current, records);
    if (source->QualCurve()) copy->SetQualCurve(source->QualCurve(), true);
  } catch (...) {
    to->ReleaseHistory();
    throw;
  }
}

}  // namespace kor
