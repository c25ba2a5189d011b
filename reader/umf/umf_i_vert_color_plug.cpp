/*
 * Decodes one packed colour per vertex and appends it to the object's colour array, so a colour's
 * index is its vertex's place in the order of arrival. ReadHeader starts the six decoders and
 * empties the array, and must run before the first vertex. ReadVertex then uses three of the
 * decoders, chosen by whether the vertex has a parent, and packs their values with ChildColor or
 * BaseColor.
 */
#include "reader/umf/umf_i_vert_color_plug.h"

#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

UMFIVertColorPlug::UMFIVertColorPlug() {
  for (ArithIntDecoder& d : decoders_) d.SetAdaptive(true);
}

const char* UMFIVertColorPlug::Name() const { return "Vertex Color Plugin"; }

// Red sits in the low byte. For p = 0x102030 and deltas 1, -2, 3 the channels become 0x31, 0x1E
// and 0x13, packed as 0x131E31.
uint32_t UMFIVertColorPlug::ChildColor(uint32_t p, int32_t d0, int32_t d1, int32_t d2) noexcept {
  const uint32_t r = (p & 0xFFu) + uint32_t(d0);
  const uint32_t g = ((p >> 8) & 0xFFu) + uint32_t(d1);
  const uint32_t b = ((p >> 16) & 0xFFu) + uint32_t(d2);
  return r | (g << 8) | (b << 16);
}

uint32_t UMFIVertColorPlug::BaseColor(int32_t r, int32_t g, int32_t b) noexcept {
  return uint32_t(r) | (uint32_t(g) << 8) | (uint32_t(b) << 16);
}

void UMFIVertColorPlug::ReadHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader& header) {
  for (ArithIntDecoder& d : decoders_) d.Start(stream);
  if (object_) {
    Array<uint32_t>& colors = object_->Colors();
    colors.Clear();
    ReserveHint(colors, header.fullVertices);
  }
}

void UMFIVertColorPlug::ReadVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent,
                                   DuTriang::Vertex*) {
  uint32_t color;
  if (parent) {
    const int32_t d0 = decoders_[0].Decode(stream);
    const int32_t d1 = decoders_[1].Decode(stream);
    const int32_t d2 = decoders_[2].Decode(stream);
    // Tested only after decoding, so the stream stands at the same place with or without an
    // object.
    if (!object_) return;
    const Array<uint32_t>& colors = object_->Colors();
    // The count is that of the colours stored so far, since this vertex's own colour is appended
    // only below.
    color = ChildColor(colors[ParentSlot(parent, colors.Count())], d0, d1, d2);
  } else {
    const int32_t r = decoders_[3].Decode(stream);
    const int32_t g = decoders_[4].Decode(stream);
    const int32_t b = decoders_[5].Decode(stream);
    if (!object_) return;
    color = BaseColor(r, g, b);
  }
  object_->Colors().PushBack(color);
}

}  // namespace kor
