// The history-block plug-in that fills a per-vertex array of positions, normals or
// texture coordinates of the scene object, one entry per vertex id.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/math/fvector.h"
#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// One float vector per non-hole base vertex and per split (T = FVector: 96 bits, x y z;
// T = FPoint: 64 bits, u v), appended in vertex-id order to the target array, which is
// not owned. The header empties the target; End cuts it to the vertices that arrived.
// Reader thread only; ApplyRecord and End run under the object lock. A null target reads
// and drops the data. Stream errors and MemErrorX pass through; the write operations
// throw ErrorX("BoundsCheck", "index range error") for a vertex without an entry.
template <typename T>
class TListPlugIn : public HistIOPlugIn {
 public:
  explicit TListPlugIn(Array<T>* target = nullptr) noexcept : target_(target) {}

  void SetTarget(Array<T>* target) noexcept { target_ = target; }
  Array<T>* Target() const noexcept { return target_; }

  int32_t VertexCode() override { return kBits; }
  int32_t RecordCode() override { return kBits; }
  int32_t FaceCode() override { return 0; }
  int32_t HeaderCode() override { return 0; }
  int32_t FooterCode() override { return 0; }

  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void WriteVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void WriteRecord(BitStream& stream, const HistSplit& split) override;
  void ApplyRecord(const HistSplit& split) override;
  void End(HistIO& reader, int32_t vertices) override;

  const T& Pending() const noexcept { return pending_; }

 private:
  static constexpr int32_t kBits = int32_t(sizeof(T) / sizeof(float)) * 32;

  Array<T>* target_;
  T pending_{};
};

extern template class TListPlugIn<FVector>;
extern template class TListPlugIn<FPoint>;

}  // namespace kor
