/*
 * Carries three display switches between the target object and one header integer; reading only
 * turns switches on.
 */
#include "reader/hist/disp_settings_plug_in.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"

namespace kor {

void DispSettingsPlugIn::ReadHeader(BitStream& stream, int32_t, int32_t, int32_t) {
  // Consumed before the target test, because the declared header code promises this integer even
  // when there is no object to set.
  const uint32_t flags = stream.ReadUInt();
  if (!target_) return;
  if (flags & kNoNormals) target_->SetNoNormals(true);
  if (flags & kDrawAsWire) target_->SetFlags(DuTrans::DrawAsWire);
  if (flags & kTwoSided) target_->SetFlags(DuTrans::TwoSided);
}

void DispSettingsPlugIn::WriteHeader(BitStream& stream, int32_t, int32_t, int32_t) {
  uint32_t flags = 0;
  if (target_) {
    if (target_->HasFlags(DuTrans::NoNormals)) flags |= kNoNormals;
    if (target_->HasFlags(DuTrans::DrawAsWire)) flags |= kDrawAsWire;
    if (target_->HasFlags(DuTrans::TwoSided)) flags |= kTwoSided;
  }
  stream.WriteUInt(flags);
}

}  // namespace kor
