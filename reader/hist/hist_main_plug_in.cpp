/*
 * Turns the bits of a history record into a vertex split of the mesh. ReadSplitSpec finds the
 * existing face and corners, ReadFlips copies the flip runs and appends the record, and ApplySplit
 * refines by that record, so it has to come last. Nothing is kept here between calls; the state
 * lives in stream, history and mesh.
 */
#include "reader/hist/hist_main_plug_in.h"

#include "core/stream/bit_ops.h"
#include "core/stream/bit_stream.h"
#include "core/mesh/du_history.h"
#include "core/base/error.h"
#include "reader/hist/hist_io_x.h"

namespace kor {

using Face = DuTriang::Face;
using CornerRef = DuTriang::CornerRef;

HistMainPlugIn::~HistMainPlugIn() = default;

const char* HistMainPlugIn::Name() { return "histio"; }
void HistMainPlugIn::Start(BitStream&, HistObject*, DuTriang*) {}
void HistMainPlugIn::Finish(BitStream&, HistObject*, DuTriang*) {}

void HistMainPlugIn::ReadSplitSpec(BitStream& stream, DuTriang*, const Array<Face*>& faces, HistSplitSpec& split) {
  const int32_t n = faces.Count();
  // For 5 faces BitLength(4) gives 3 bits, so 5 to 7 can be read and must be refused below.
  // Without faces the index is 0, which the same test refuses.
  const int width = n > 0 ? BitLength(uint32_t(n - 1)) : 0;
  const uint32_t index = stream.ReadBits(width);
  if (index >= uint32_t(n)) throw ErrorX("BoundsCheck", "index range error", false);
  const uint32_t corners = stream.ReadBits(6);
  const int32_t c = int32_t(corners & 3), b = int32_t((corners >> 2) & 3), a = int32_t((corners >> 4) & 3);
  if (a == 3 || b == 3 || c == 3) throw HistIOX("face spec invalid");
  // Assigned only after both checks, so a throw leaves the caller's split untouched.
  split.a = a;
  split.b = b;
  split.c = c;
  split.face = faces[int32_t(index)];
}

void HistMainPlugIn::ReadFlips(BitStream& stream, const HistSplit& split, DuHistory& history) {
  BitBuffer& bits = history.FlipBits();
  // Every flip gives the new vertex one more face, and it cannot have more faces than the
  // mesh; past that the record is wrong whatever follows.
  const int64_t max_ones = int64_t(history.Mesh() ? history.Mesh()->FaceCount() : 0) + 2;
  int64_t ones_total = 0;
  // Each run settles one pending entry and adds one per 1 bit: the bits 1 0 0 0 0 are four runs,
  // with pending going 3, 3, 2, 1, 0.
  for (int64_t pending = 3; pending > 0; --pending) {
    int64_t n = 0;
    while (stream.ReadBit()) {
      ++n;
      if (++ones_total > max_ones) throw ErrorX("fliploop", "illegal flip sequence", false);
      if (n % 32 == 0) bits.WriteBits(0xFFFFFFFFu, 32);
    }
    const int rest = int(n % 32);
    // Of a run of 35 ones, 32 are already written, leaving 3 and the zero. rest stays below 32,
    // which keeps the shift defined.
    bits.WriteBits((uint32_t(1) << rest) - 1, rest + 1);  // rest ones, then the closing zero
    pending += n;
  }
  bits.SetFill(bits.Cursor());
  history.AddRecord(split.C);
}

void HistMainPlugIn::ApplySplit(const HistSplit& split, DuTriang* mesh, DuHistory& history) {
  history.RefineChecked(1);
  const CornerRef start = MakeCorner(CornerFace(split.A), PrevCorner(CornerIndex(split.A)));
  // Bounds the walk in case the ring never comes back to start; a null corner ends it too.
  const int32_t limit = mesh ? mesh->FaceCount() : 0;
  CornerRef x = start;
  for (int32_t step = 0; step < limit && x; ++step) {
    Face* f = CornerFace(x);
    for (int k = 0; k < 3; ++k) {
      if (f->vtx[k] && (f->vtx[k]->flags & 1u)) {
        f->flags |= 0x100u;
        break;
      }
    }
    x = LeadSuccessor(x);
    if (x == start) break;
  }
}

void HistMainPlugIn::WriteSplitSpec(BitStream& stream, DuTriang* mesh, CornerRef c) {
  Face* fc = CornerFace(c);
  const int32_t k = CornerIndex(c);
  const CornerRef e = fc->nbr[NextCorner(k)];
  const CornerRef f = fc->nbr[PrevCorner(k)];
  const int32_t count = mesh->FaceCount();
  stream.WriteBits(uint32_t(CornerFace(e)->id), count > 0 ? BitLength(uint32_t(count - 1)) : 0);
  // Corners a = 2, b = 0, c = 1 pack into 33, which ReadSplitSpec unpacks again.
  stream.WriteBits(uint32_t(k) | uint32_t(PrevCorner(CornerIndex(f))) << 2 | uint32_t(NextCorner(CornerIndex(e))) << 4,
                   6);
}

void HistMainPlugIn::WriteFlips(BitStream& stream, DuHistory& history, int64_t first, int64_t count) {
  stream.Put(history.FlipBits().Bytes(), first, count);
}

}  // namespace kor
