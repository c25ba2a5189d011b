// The pick scanner: records where polygons are visible instead of drawing them.
#pragma once

#include "rasterizer/base/clt_array.h"
#include "rasterizer/scanners/clt_scanner.h"

// One hit: the two identifier words of the scanner and the depth (bias included) that
// passed the test; the fourth word has no defined content.
struct CLT_PickHit {
  uint32_t id[2];
  int32_t depth;
  uint32_t unused;
};

// Never writes colour. The context gives the hit array growth step 32 and zero fill and
// releases it when it is destroyed. Records nothing yet.
class CLT_ScannerPick : public CLT_Scanner {
 public:
  CLT_ScannerPick() noexcept = default;

  void SelectSpanLoop() override;

  uint32_t id[2] = {0, 0};
  CLT_Array<CLT_PickHit> hits;
};
