/*
 * Reads and writes the object's overall material as a header block, with a mask bit that tells "no
 * material" apart from an empty record. The static pair handles the stream form, and the plug-in's
 * body methods move the result to or from the target.
 */
#include "reader/hist/overall_mat_i_plug_in.h"

#include <new>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "reader/umf/umf_material_codec.h"

namespace kor {

namespace {
constexpr uint32_t kNoMaterial = 64;
}  // namespace

bool OverallMatBase::ReadOverallMaterial(BitStream& stream, MaterialRecord& record) {
  // The shared reader folds "no material" into an empty record; look at the mask first.
  stream.EnsureReadable(7);
  // The mask is only peeked at: the cursor goes back because ReadMaterial starts from the mask
  // itself.
  const int64_t at = stream.Cursor();
  const uint32_t mask = stream.ReadBits(7);
  stream.Buffer().SetCursor(at);
  ReadMaterial(stream, record);
  // This is a bit test, so a mask of 65 counts as no material just as 64 does.
  return (mask & kNoMaterial) == 0;
}

void OverallMatBase::WriteOverallMaterial(BitStream& stream, const MaterialRecord* record) {
  if (!record) {
    stream.WriteBits(kNoMaterial, 7);
    return;
  }
  WriteMaterial(stream, *record);
}

void OverallMatIPlugIn::ReadHeaderBody(MemBitStream& body) {
  MaterialRecord record;
  const bool present = ReadOverallMaterial(body, record);
  if (!target_) return;
  if (!present) {
    target_->SetMaterial(nullptr, false);
    return;
  }
  // The local record ends with this call, so the object is given a heap copy to own.
  MaterialRecord* owned = new (std::nothrow) MaterialRecord(record);
  if (!owned) throw MemErrorX("malloc failed", sizeof(MaterialRecord));
  target_->SetMaterial(owned, true);
}

void OverallMatIPlugIn::WriteHeaderBody(MemBitStream& body) {
  WriteOverallMaterial(body, target_ ? target_->Material() : nullptr);
}

}  // namespace kor
