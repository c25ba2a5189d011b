// The history-block plug-in of the object's transform ("xform").
#pragma once

#include <cstdint>

#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// A 256-bit header: rotation x, y, z, w, translation x, y, z and scale as 32-bit floats,
// handed to the target's SetXForm as read (the rotation is not normalised). No other
// section. Without a target the header is read and dropped. Reader thread, before the
// mesh is visible; stream errors pass through.
class CTransformPlugIn : public HistIOPlugIn, public TransTarget {
 public:
  explicit CTransformPlugIn(DuTrans* target = nullptr) noexcept : TransTarget(target) {}

  int32_t VertexCode() override { return 0; }
  int32_t RecordCode() override { return 0; }
  int32_t FaceCode() override { return 0; }
  int32_t HeaderCode() override { return 256; }
  int32_t FooterCode() override { return 0; }
  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void WriteHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  const char* Name() override { return "xform"; }
};

}  // namespace kor
