// The history-block plug-ins that append one packed colour per vertex to the scene
// object's colour array: 24-bit ("c24") and 32-bit ("colors").
#pragma once

#include <cstdint>

#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// One colour of 24 bits per non-hole base vertex and per split, appended in vertex-id
// order to the target's colors (the header does not empty them; End sets their count to
// the vertices that arrived, keeping the capacity). Reader thread; ApplyRecord and End
// under the object lock. Without a target the data is read and dropped. Stream errors
// and MemErrorX pass through.
class RGBPlugIn : public HistIOPlugIn, public TransTarget {
 public:
  explicit RGBPlugIn(DuTrans* target = nullptr) noexcept : RGBPlugIn(target, 24) {}

  int32_t VertexCode() override { return bits_; }
  int32_t RecordCode() override { return bits_; }
  int32_t FaceCode() override { return 0; }
  int32_t HeaderCode() override { return 0; }
  int32_t FooterCode() override { return 0; }

  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  // The low bits of the entry at the vertex's id; ErrorX("BoundsCheck", "index range
  // error") when it has none.
  void WriteVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void WriteRecord(BitStream& stream, const HistSplit& split) override;
  void ApplyRecord(const HistSplit& split) override;
  void End(HistIO& reader, int32_t vertices) override;
  const char* Name() override { return "c24"; }

  uint32_t Pending() const noexcept { return pending_; }

 protected:
  RGBPlugIn(DuTrans* target, int32_t bits) noexcept : TransTarget(target), bits_(bits) {}

 private:
  int32_t bits_;
  uint32_t pending_ = 0;
};

// The 32-bit form (alpha in the top byte), registered as "colors".
class RGBAPlugIn : public RGBPlugIn {
 public:
  explicit RGBAPlugIn(DuTrans* target = nullptr) noexcept : RGBPlugIn(target, 32) {}
  const char* Name() override { return "colors"; }
};

}  // namespace kor
