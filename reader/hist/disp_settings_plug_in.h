// The history-block plug-in of the object's display settings ("disp").
#pragma once

#include <cstdint>

#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// A header of one universal integer of flags: 1 draws without normals (SetNoNormals),
// 2 sets DrawAsWire, 4 sets TwoSided; other bits are ignored and nothing is ever cleared.
// No other section. Reader thread, before the mesh is visible; stream errors pass through.
class DispSettingsPlugIn : public HistIOPlugIn, public TransTarget {
 public:
  enum : uint32_t { kNoNormals = 1, kDrawAsWire = 2, kTwoSided = 4 };

  explicit DispSettingsPlugIn(DuTrans* target = nullptr) noexcept : TransTarget(target) {}

  int32_t VertexCode() override { return 0; }
  int32_t RecordCode() override { return 0; }
  int32_t FaceCode() override { return 0; }
  int32_t HeaderCode() override { return kHistCodeUInt; }
  int32_t FooterCode() override { return 0; }
  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void WriteHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  const char* Name() override { return "disp"; }
};

}  // namespace kor
