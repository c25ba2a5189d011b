#include "core/object/umf_history_copier.h"

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_history.h"

namespace kor {

UMFHistoryCopier::~UMFHistoryCopier() = default;

void UMFHistoryCopier::Copy(const HistoryCopyContext& context) {
  keep_payload_ = keep_swaps_ = 0;
  if (!context.source || !context.destination) return;
  DuTriang* from = context.source->Triang();
  DuTriang* to = context.destination->Triang();
  if (!from || !to || from == to) return;
  VirtHistory* h = from->History();
  if (!h || h->TypeTag() != VirtHistory::kUMFTag) return;
  auto* history = static_cast<UMFHistory*>(h);
  if (context.destination->MaxFaces() != context.source->MaxFaces()) return;
  if (history->CurFaces() != history->MaxFaces()) return;
  CreaseTxtSet* srcTxt = context.source->GetCreaseTxtSet();
  CreaseTxtSet* dstTxt = context.destination->GetCreaseTxtSet();
  CreaseNormSet* srcNorm = context.source->GetCreaseNormSet();
  CreaseNormSet* dstNorm = context.destination->GetCreaseNormSet();
  keep_payload_ = srcTxt && dstTxt && srcTxt->HasCornerCoords() && dstTxt->HasCornerCoords() &&
                  !(context.options & HistoryCopyContext::kDropPayload);
  keep_swaps_ = srcNorm && dstNorm && !(context.options & HistoryCopyContext::kDropSwaps);
  history->CopyTo(*to, context, keep_payload_ != 0, keep_swaps_ != 0, keep_swaps_ ? dstNorm : nullptr,
                  keep_swaps_ ? dstNorm->CornerOffset() : 0, keep_payload_ ? dstTxt : nullptr,
                  keep_payload_ ? dstTxt->CornerOffset() : 0);
}

// The UMF history hands out its copier here, beside the copier itself: the copier
// works on the mesh object's attribute sets, which sit a stage above the history.
VirtHistoryCopier* UMFHistory::NewCopier() {
  return new UMFHistoryCopier();
}

}  // namespace kor
