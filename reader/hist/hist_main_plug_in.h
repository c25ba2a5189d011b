// The signature handler "histio": how the vertex splits of a history block are addressed,
// how their flip bits are stored and how each split reaches the visible mesh.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "reader/hist/hist_split.h"

namespace kor {

class BitStream;
class DuHistory;
class HistObject;

// What a record's stream addresses before its new faces exist: the existing face and the
// corners a (of that face), b (of FB) and c (of FC), each 0..2.
struct HistSplitSpec {
  int32_t a = 0;
  int32_t b = 0;
  int32_t c = 0;
  DuTriang::Face* face = nullptr;
};

// The handler of the signature "histio", the only one a block may name. It reads each
// record's split (face and corners) and flip bits, hands the record to the block's DuHistory
// and applies it through DuHistory::RefineChecked, then marks the faces around the new
// vertex that touch a hole vertex as hole faces. Stateless; reader thread only (ApplySplit
// under the object lock). Bad input throws ErrorX and changes nothing the reader has to
// undo beyond what its record-loop handling does (cursor reset, Trim).
class HistMainPlugIn {
 public:
  HistMainPlugIn() = default;
  HistMainPlugIn(const HistMainPlugIn&) = delete;
  HistMainPlugIn& operator=(const HistMainPlugIn&) = delete;
  virtual ~HistMainPlugIn();

  // "histio".
  virtual const char* Name();
  // Hooks around the body; nothing here. Finish runs only when no error ended the records.
  virtual void Start(BitStream& stream, HistObject* object, DuTriang* mesh);
  virtual void Finish(BitStream& stream, HistObject* object, DuTriang* mesh);

  // The face index (BitLength(n - 1) bits into faces, n = faces.Count()) and six corner bits
  // (c in bits 0-1, b in 2-3, a in 4-5). An index not below n throws ErrorX("BoundsCheck",
  // "index range error"), a corner field of 3 throws HistIOX("face spec invalid").
  virtual void ReadSplitSpec(BitStream& stream, DuTriang* mesh, const Array<DuTriang::Face*>& faces,
                             HistSplitSpec& split);
  // Reads the record's unary flip runs (three, one more per 1 bit) into the history's flip
  // bits at their cursor, sets the fill after them (the cursor stays after them), then
  // appends corner C as the record word. A record claiming more flips than the new vertex
  // could have faces (the mesh's face count + 2) throws ErrorX("fliploop", "illegal flip
  // sequence") at once instead of buffering a hostile stream.
  virtual void ReadFlips(BitStream& stream, const HistSplit& split, DuHistory& history);
  // RefineChecked(1): the record just handed over is checked and applied ("illegal flip
  // sequence" leaves mesh and record unapplied); then the ring of the new vertex is walked,
  // bounded by the face count, and faces touching a hole vertex gain 0x100.
  virtual void ApplySplit(const HistSplit& split, DuTriang* mesh, DuHistory& history);

  // Mirrors of the reads for a split already in the mesh (no writer of this system calls
  // them): the face across FC's next(c) edge by id, and the corners; and count flip bits of
  // the history's buffer from first on.
  virtual void WriteSplitSpec(BitStream& stream, DuTriang* mesh, DuTriang::CornerRef c);
  virtual void WriteFlips(BitStream& stream, DuHistory& history, int64_t first, int64_t count);
};

}  // namespace kor
