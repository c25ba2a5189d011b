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

// Never writes colour. Each section of a polygon that covers a pixel centre appends at
// most one hit: without a depth buffer the depth at the first pixel of its first run;
// with one, the first pixel that passes the depth test (every passing pixel stores its
// depth, so a polygon hidden behind an earlier one records nothing). Hits accumulate
// until the array is released; one that cannot be stored for want of memory is lost.
// The context gives the array growth step 32 and zero fill and releases it when it is
// destroyed. Set id before drawing, read hits after; one rendering thread.
class CLT_ScannerPick : public CLT_Scanner {
 public:
  CLT_ScannerPick() noexcept = default;

  // The pick loop, whatever the surface (a depth buffer without a colour surface works).
  void SelectSpanLoop() override;

  uint32_t id[2] = {0, 0};
  CLT_Array<CLT_PickHit> hits;
};
