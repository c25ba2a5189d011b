// The history-block plug-in of compressed positions and normals ("compr1.0"): offsets
// from a predicted point in the integer class code of ComprCoder.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/coders/compr_coder.h"
#include "core/math/fvector.h"
#include "reader/hist/hist_io_plug_in.h"

namespace kor {

// Header: a reference point (three floats), a has-normals bit and the coder's header.
// A base vertex is the reference point plus a decoded offset; a split's vertex is the
// centroid of the vertices after A, B and C in their faces plus a decoded offset, each
// followed by a normal index when normals are on. Positions (and normals) are appended
// to the object's arrays in vertex-id order; End cuts them to the vertices that arrived
// and forgets them. A context vertex without a position (a hole vertex, id -1) throws
// ErrorX("BoundsCheck", "index range error"). Codes -1 (opaque) but the footer's 0.
// Reader thread; ApplyRecord and End under the object lock. Coder errors (BitStreamX),
// stream errors and MemErrorX pass through.
class ComprPlugIn : public HistIOPlugIn {
 public:
  ComprPlugIn() = default;
  // Binds the object's positions, and its normals while normals are on.
  void SetTarget(DuTrans* object);

  int32_t VertexCode() override { return kHistCodeOpaque; }
  int32_t RecordCode() override { return kHistCodeOpaque; }
  int32_t FaceCode() override { return kHistCodeOpaque; }
  int32_t HeaderCode() override { return kHistCodeOpaque; }
  int32_t FooterCode() override { return 0; }

  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void ApplyRecord(const HistSplit& split) override;
  void End(HistIO& reader, int32_t vertices) override;
  const char* Name() override { return "compr1.0"; }

  bool HasNormals() const noexcept { return has_normals_; }
  const FVector& Reference() const noexcept { return reference_; }

 private:
  // The coder reads the stream its header came from.
  void CheckStream(const BitStream& stream) const;

  ComprCoder coder_;
  Array<FVector>* positions_ = nullptr;
  Array<FVector>* normals_ = nullptr;
  FVector reference_{0.5f, 0.5f, 0.5f};
  FVector point_;
  FVector normal_;
  bool has_normals_ = true;
  const BitStream* stream_ = nullptr;
};

}  // namespace kor
