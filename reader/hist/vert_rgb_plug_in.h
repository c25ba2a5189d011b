// The history-block plug-in that keeps a 24-bit colour inside every vertex record.
#pragma once

#include <cstdint>

#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// Reserves a 32-bit word in each vertex record, tells the object its offset (its
// vertexColorOffset) and fills it with 24 bits per non-hole base vertex and per split
// (the top byte 0). A split's word is written in ReadRecord, while its vertex is not yet
// in the mesh, so ApplyRecord has nothing to do. Before the offset is known (no data
// reserved) the bits are read and dropped. Registered as "vcolor". Reader thread; stream
// errors pass through.
class VertRGBPlugIn : public HistIOPlugIn {
 public:
  explicit VertRGBPlugIn(DuTrans* object = nullptr) noexcept : object_(object) {}
  void SetTarget(DuTrans* object) noexcept { object_ = object; }

  int32_t VertexDataSize() override { return 4; }
  void SetVertexDataOffset(int32_t offset) override;
  int32_t VertexCode() override { return 24; }
  int32_t RecordCode() override { return VertexCode(); }
  int32_t FaceCode() override { return 0; }
  int32_t HeaderCode() override { return 0; }
  int32_t FooterCode() override { return 0; }

  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void WriteVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void WriteRecord(BitStream& stream, const HistSplit& split) override;

  int32_t Offset() const noexcept { return offset_; }

 private:
  DuTrans* object_;
  int32_t offset_ = 0;
};

}  // namespace kor
