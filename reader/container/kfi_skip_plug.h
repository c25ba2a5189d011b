// The plug of every tag name without a factory.
#pragma once

#include "reader/container/kfi_plug.h"

namespace kor {

// Reads nothing of its body: the whole declared length is skipped, so an unknown tag
// costs only its bytes. Made by the registry's default factory; reader thread only.
class KFISkipPlug : public KFIPlug {
 public:
  KFISkipPlug() { SetName("", false); }
  // Skips the declared body (in chunks, without buffering it); a stream that ends first
  // throws its refill error.
  void Read(BitStream& stream, KFIFile& file) override;
};

}  // namespace kor
