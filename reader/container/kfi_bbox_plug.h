// The plug of the "bbox" tag: the scene's bounding box.
#pragma once

#include <atomic>

#include "reader/container/kfi_plug.h"

namespace kor {

// Six 32-bit floats: minimum x, y, z, maximum x, y, z. Read on the reader thread; the
// scene walk asks GetBox on the window thread once the tag is finished.
class KFIBBoxPlug : public KFIPlug {
 public:
  KFIBBoxPlug();
  // Reads the six floats; a body shorter than 192 bits throws ("ReadBody", "Unexpected
  // end of file") before anything is read, and the box stays invalid.
  void Read(BitStream& stream, KFIFile& file) override;
  // When a box has been read, copies min x, y, z, max x, y, z and returns true; else
  // returns false and leaves out alone.
  bool GetBox(float out[6]) const;

 private:
  float box_[6];
  std::atomic<bool> valid_{false};
};

}  // namespace kor
