/*
 * Reads a bounding box of six 32-bit floats and publishes it to other threads through an atomic
 * flag.
 */
#include "reader/container/kfi_bbox_plug.h"

#include <cfloat>
#include <cstring>

#include "core/stream/bit_stream.h"
#include "reader/container/kfi_file.h"

namespace kor {

KFIBBoxPlug::KFIBBoxPlug() : box_{FLT_MAX, FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX, -FLT_MAX} { SetName("bbox", false); }

void KFIBBoxPlug::Read(BitStream& stream, KFIFile&) {
  RequireBits(stream, 6 * 32);
  float box[6];
  for (float& f : box) {
    uint32_t bits = stream.ReadBits(32);
    std::memcpy(&f, &bits, sizeof f);
  }
  std::memcpy(box_, box, sizeof box_);
  // Set after the copy with release order, so a GetBox that sees the flag also sees all six
  // floats.
  valid_.store(true, std::memory_order_release);
}

bool KFIBBoxPlug::GetBox(float out[6]) const {
  if (!valid_.load(std::memory_order_acquire)) return false;
  std::memcpy(out, box_, sizeof box_);
  return true;
}

}  // namespace kor
