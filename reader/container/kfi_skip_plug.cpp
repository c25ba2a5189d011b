/*
 * Moves the stream past a body by its declared bit length.
 */
#include "reader/container/kfi_skip_plug.h"

#include "core/stream/bit_stream.h"

namespace kor {

void KFISkipPlug::Read(BitStream& stream, KFIFile&) {
  if (BodyBits() > 0) stream.Skip(BodyBits());
}

}  // namespace kor
