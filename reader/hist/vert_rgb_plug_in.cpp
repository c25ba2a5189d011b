/*
 * Copies a 24-bit colour between the stream and a word in the vertex's own data; split records
 * take the same path through their vertex.
 */
#include "reader/hist/vert_rgb_plug_in.h"

#include <cstring>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"

namespace kor {

void VertRGBPlugIn::SetVertexDataOffset(int32_t offset) {
  offset_ = offset;
  if (object_) object_->SetVertexColorOffset(offset);
}

void VertRGBPlugIn::ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) {
  // Read ahead of the check, so a dropped colour still moves the cursor by 24 bits.
  const uint32_t c = stream.ReadBits(24);
  // Offset 0 is the vertex's own id field: no word was reserved for us.
  if (offset_ > 0 && vertex) std::memcpy(DuTriang::VertexData(vertex, offset_), &c, sizeof c);
}

void VertRGBPlugIn::WriteVertex(BitStream& stream, DuTriang::Vertex* vertex) {
  uint32_t c = 0;
  if (offset_ > 0 && vertex) std::memcpy(&c, DuTriang::VertexData(vertex, offset_), sizeof c);
  // The mask drops the top byte: 0xFF102030 goes out as 0x102030. Without a reserved word, 24 zero
  // bits keep the record's length.
  stream.WriteBits(c & 0xFFFFFFu, 24);
}

void VertRGBPlugIn::ReadRecord(BitStream& stream, const HistSplit& split) { ReadVertex(stream, split.vertex); }

void VertRGBPlugIn::WriteRecord(BitStream& stream, const HistSplit& split) { WriteVertex(stream, split.vertex); }

}  // namespace kor
