/*
 * Checks a version block before a root reads its nested tags.
 */
#include "reader/container/kfi_vers_plug.h"

#include "core/stream/bit_stream.h"

namespace kor {

void KFIVersPlug::Read(BitStream& stream, KFIFile&) {
  version_ = int32_t(stream.ReadUInt());
  flags_ = stream.ReadUInt();
  // Known flags 3 and read flags 5 give 1, not 5: refused.
  if (version_ <= max_version_ && (flags_ & known_flags_) == flags_) {
    accepted_ = true;
    return;
  }
  throw KFIFileX("version too new", 2);
}

void KFIRootPlug::Read(BitStream& stream, KFIFile& file) {
  KFIVersPlug::Read(stream, file);
  nested_.ReadNested(stream, file);
}

}  // namespace kor
