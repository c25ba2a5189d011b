/*
 * Decodes a quality curve from a header block and hands it to the history chosen by SetHistory.
 * The curve is built completely first, so a failed read leaves the history untouched.
 */
#include "reader/hist/qual_curve_i_plug_in.h"

#include <cmath>
#include <memory>
#include <new>

#include "core/stream/bit_stream.h"
#include "core/mesh/du_history.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

void QualCurveIPlugIn::SetHistory(DuHistory* history) {
  // Another kind of history leaves history_ null; the block is then still read, but its curve is
  // dropped.
  history_ = history && history->TypeTag() == VirtHistory::kDuTag ? history : nullptr;
}

void QualCurveIPlugIn::ReadHeaderBody(MemBitStream& body) {
  const uint32_t n = body.ReadUInt();
  const int32_t p = int32_t(body.ReadBits(5));
  const int32_t q = int32_t(body.ReadBits(5));
  // The negated comparison below also refuses NaN, which a plain max < 0 would let through.
  const float max = ReadFloat32(body);
  // An infinite max would make every point infinite or NaN (0 x inf).
  if (p < 1 || q < 1 || !(max >= 0.0f) || !std::isfinite(max) || !CountFits(n, p + q, HistBitsLeft(body))) {
    throw HistIOX("bad qcurve");
  }
  std::unique_ptr<HistQualCurve> curve(new (std::nothrow) HistQualCurve());
  if (!curve) throw MemErrorX("malloc failed", sizeof(HistQualCurve));
  curve->quality.SetSize(int32_t(n));
  curve->records.SetSize(int32_t(n));
  // Maps the largest q-bit value to max: with q = 4 and max = 3, step is 0.2 and a = 5 gives 1.0.
  const float step = max / float((uint64_t(1) << q) - 1);
  for (int32_t i = 0; i < int32_t(n); ++i) {
    const uint32_t a = body.ReadBits(q);
    const uint32_t b = body.ReadBits(p);
    curve->quality[i] = float(a) * step;
    curve->records[i] = int32_t(b);
  }
  if (history_) history_->SetQualCurve(curve.release(), false);
}

}  // namespace kor
