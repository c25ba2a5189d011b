// The pick scanner's span loop: hits instead of pixels.
#include "rasterizer/scanners/clt_scanner_pick.h"

#include "rasterizer/scanners/clt_scan_rows.h"

namespace {

using namespace clt_scan;

// A hit that finds the count at its 32-bit limit, or no memory to grow, is dropped without a
// report; the caller sets its recorded flag anyway and does not try again.
void AppendHit(CLT_ScannerPick* scanner, int32_t depth) {
  const uint32_t count = scanner->hits.Count();
  if (count == UINT32_MAX || !scanner->hits.SetCount(count + 1)) return;
  CLT_PickHit& hit = scanner->hits[count];
  hit.id[0] = scanner->id[0];
  hit.id[1] = scanner->id[1];
  hit.depth = depth;
  hit.unused = 0;
}

template <bool kDepth>
int32_t PickLoop(CLT_Scanner* base, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  auto* scanner = static_cast<CLT_ScannerPick*>(base);
  // Captured by reference, so the flag spans the rows of one call: later runs append nothing more.
  bool recorded = false;
  return ScanRows(base, edge_a, edge_b, first, end, [&](int32_t y, int32_t xl, int32_t xr) {
    DepthWalk z(*scanner, xl, y);
    if constexpr (!kDepth) {
      if (!recorded) {
        AppendHit(scanner, z.Biased());
        recorded = true;
      }
    } else {
      int32_t* depth = DepthRow(*scanner, y);
      for (int32_t x = xl; x < xr; ++x, z.Step()) {
        const int32_t d = z.Biased();
        // Strictly greater wins, so equal depth keeps the earlier polygon. The loop goes on after
        // the hit because every passing pixel must still store its depth.
        if (!(depth[x] < d)) continue;
        depth[x] = d;
        if (!recorded) {
          AppendHit(scanner, d);
          recorded = true;
        }
      }
    }
  });
}

}  // namespace

void CLT_ScannerPick::SelectSpanLoop() {
  format16 = &CLT_GetPixelFormat16();
  span_loop = depth_buffer ? PickLoop<true> : PickLoop<false>;
}
