/*
 * Checks whether one mesh object's history can be carried over to another's mesh and which
 * optional parts go along, then leaves the building to UMFHistory::CopyTo.
 */
#include "core/object/umf_history_copier.h"

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_history.h"

namespace kor {

UMFHistoryCopier::~UMFHistoryCopier() = default;

void UMFHistoryCopier::Copy(const HistoryCopyContext& context) {
  // Cleared before the checks, so that after an early return KeepPayload and KeepSwaps answer
  // false instead of repeating an earlier call's decision.
  keep_payload_ = keep_swaps_ = 0;
  if (!context.source || !context.destination) return;
  DuTriang* from = context.source->Triang();
  DuTriang* to = context.destination->Triang();
  if (!from || !to || from == to) return;
  VirtHistory* h = from->History();
  // The tag test is what makes the static_cast below valid.
  if (!h || h->TypeTag() != VirtHistory::kUMFTag) return;
  auto* history = static_cast<UMFHistory*>(h);
  if (context.destination->MaxFaces() != context.source->MaxFaces()) return;
  if (history->CurFaces() != history->MaxFaces()) return;
  CreaseTxtSet* src_txt = context.source->GetCreaseTxtSet();
  CreaseTxtSet* dst_txt = context.destination->GetCreaseTxtSet();
  CreaseNormSet* src_norm = context.source->GetCreaseNormSet();
  CreaseNormSet* dst_norm = context.destination->GetCreaseNormSet();
  keep_payload_ = src_txt && dst_txt && src_txt->HasCornerCoords() && dst_txt->HasCornerCoords() &&
                  !(context.options & HistoryCopyContext::kDropPayload);
  keep_swaps_ = src_norm && dst_norm && !(context.options & HistoryCopyContext::kDropSwaps);
  // Sets and offsets come from the destination, whose face records have their own layout. A
  // dropped part passes false, null and 0 together: with kDropSwaps alone, the swap arguments are
  // empty while a kept payload still gets its set and offset.
  history->CopyTo(*to, context, keep_payload_ != 0, keep_swaps_ != 0, keep_swaps_ ? dst_norm : nullptr,
                  keep_swaps_ ? dst_norm->CornerOffset() : 0, keep_payload_ ? dst_txt : nullptr,
                  keep_payload_ ? dst_txt->CornerOffset() : 0);
}

// The UMF history hands out its copier here, beside the copier itself: the copier
// works on the mesh object's attribute sets, which sit a stage above the history.
VirtHistoryCopier* UMFHistory::NewCopier() {
  return new UMFHistoryCopier();
}

}  // namespace kor
