/*
 * Moves name/value pairs between an object's property table and a bit stream, as a count and then
 * each name before its value.
 */
#include "reader/hist/var_prop_i_plug_in.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

void VarPropIPlugIn::ReadHeaderBody(MemBitStream& body) {
  const uint32_t n = body.ReadUInt();
  // Two empty strings take 10 bits.
  if (!CountFits(n, 10, HistBitsLeft(body))) throw HistIOX("bad property count");
  Array<char> name, value;
  for (uint32_t i = 0; i < n; ++i) {
    ReadString(body, name, false);
    ReadString(body, value, false);
    // Without a target both strings are still read, so the cursor ends up past the pairs.
    if (target_) target_->SetProperty(name.Data(), value.Data());
  }
}

void VarPropIPlugIn::WriteHeaderBody(MemBitStream& body) {
  DuTrans::PropertyTable* table = target_ ? target_->Properties() : nullptr;
  // A missing table is written as count 0, which the reading loop takes as no pairs.
  body.WriteUInt(table ? uint32_t(table->Count()) : 0u);
  if (!table) return;
  table->ForEach([&body](const char* name, const char* value) {
    WriteString(body, name, false);
    WriteString(body, value, false);
  });
}

}  // namespace kor
