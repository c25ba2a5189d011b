/*
 * Moves packed vertex colours between the stream and the target's colour array. Base vertices are
 * appended at once, while a split's colour waits in pending_ from ReadRecord until ApplyRecord.
 */
#include "reader/hist/rgb_plug_in.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

void RGBPlugIn::ReadHeader(BitStream&, int32_t vertices, int32_t records, int32_t) {
  if (target_) ReserveEntries(target_->Colors(), int64_t(vertices) + records);
}

void RGBPlugIn::ReadVertex(BitStream& stream, DuTriang::Vertex*) {
  const uint32_t c = stream.ReadBits(bits_);
  if (target_) target_->Colors().PushBack(c);
}

void RGBPlugIn::WriteVertex(BitStream& stream, DuTriang::Vertex* vertex) {
  // Without a target the count is 0, so the slot lookup throws before target_ is used below.
  const int32_t i = HistVertexSlot(vertex, target_ ? target_->Colors().Count() : 0);
  const uint32_t c = target_->Colors()[i];
  // The 24-bit form drops the top byte: 0xFF102030 is written as 0x102030.
  stream.WriteBits(bits_ == 32 ? c : c & 0xFFFFFFu, bits_);
}

void RGBPlugIn::ReadRecord(BitStream& stream, const HistSplit&) { pending_ = stream.ReadBits(bits_); }

void RGBPlugIn::WriteRecord(BitStream& stream, const HistSplit& split) { WriteVertex(stream, split.vertex); }

void RGBPlugIn::ApplyRecord(const HistSplit&) {
  if (target_) target_->Colors().PushBack(pending_);
}

void RGBPlugIn::End(HistIO&, int32_t vertices) {
  // Entries beyond the vertices that arrived are cut.
  if (target_) ResizeZeroed(target_->Colors(), vertices);
}

}  // namespace kor
