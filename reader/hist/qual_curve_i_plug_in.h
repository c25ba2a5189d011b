// The history-block plug-in of the quality curve of the block's history ("qcurve").
#pragma once

#include <cstdint>

#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// A length-prefixed header block: n (universal integer), p and q (5 bits each), max (a
// 32-bit float), then n points of a q-bit a and a p-bit b; the curve holds a x max /
// (2^q - 1) and b. It is installed in the history given by SetHistory (kept only when it
// is a DuHistory, which then owns the curve). p or q of 0, a max that is not a finite
// value >= 0, or a count the block cannot hold throws HistIOX("bad qcurve") before
// anything is allocated; a short block fails with "unexpected eof". No footer.
// Reader thread, before the mesh is visible.
class QualCurveIPlugIn : public HeaderFooterPlugIn, public TransTarget {
 public:
  explicit QualCurveIPlugIn(DuTrans* target = nullptr) noexcept : TransTarget(target) { has_footer_ = false; }

  void SetHistory(DuHistory* history) override;
  void ReadHeaderBody(MemBitStream& body) override;
  const char* Name() override { return "qcurve"; }

  DuHistory* History() const noexcept { return history_; }

 private:
  DuHistory* history_ = nullptr;
};

}  // namespace kor
