// Copies a UMF history onto the copy of its scene object's mesh.
#pragma once

#include "core/mesh/virt_dyna_res.h"

namespace kor {

// Made by UMFHistory::NewCopier, owned by the caller. Copy builds a UMFHistory on the
// destination object's mesh (attached, owned) with every stored corner reference
// translated through the context's face map; per-corner texture payloads are kept when
// both objects keep per-corner texture coordinates, swap lists when both have crease
// normals (unless the context's options drop them). When the source is not a UMF
// history at its finest level, the face counts differ or a reference does not map, the
// destination is left without a new history. Runs under both objects' locks.
class UMFHistoryCopier : public VirtHistoryCopier {
 public:
  UMFHistoryCopier() = default;
  ~UMFHistoryCopier() override;
  void Copy(const HistoryCopyContext& context) override;

  // What the last Copy decided to keep.
  bool KeepPayload() const noexcept { return keep_payload_ != 0; }
  bool KeepSwaps() const noexcept { return keep_swaps_ != 0; }

 private:
  unsigned char keep_payload_ = 0;
  unsigned char keep_swaps_ = 0;
};

}  // namespace kor
