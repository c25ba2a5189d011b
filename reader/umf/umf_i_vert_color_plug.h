// The vertex-colour attribute plug of UMF bodies ("vc").
#pragma once

#include <cstdint>

#include "core/coders/arith_int_coder.h"
#include "reader/umf/umf_i_plug.h"

namespace kor {

// Reads one packed colour per vertex into the object's colour array (indexed by vertex
// id): base vertices absolutely, record vertices as three deltas to their parent's
// channels. Embedded in the UMF tag plug, which sets its object. Reader thread, under the
// mesh lock. A parent without a colour yet (a hostile record) throws ("UMF Reader",
// "File is corrupt"); decoder and stream errors pass through. Without an object the
// values are decoded and dropped.
class UMFIVertColorPlug : public UMFIPlug {
 public:
  UMFIVertColorPlug();

  void SetObject(DuTrans* object) noexcept { object_ = object; }
  DuTrans* Object() const noexcept { return object_; }

  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                  DuTriang::Vertex* vertex) override;
  const char* Name() const override;

  // The colour of one vertex from its parent's colour p and the three deltas (sums not
  // masked, in 32-bit wrap-around), or from three absolute channel values.
  static uint32_t ChildColor(uint32_t p, int32_t d0, int32_t d1, int32_t d2) noexcept;
  static uint32_t BaseColor(int32_t r, int32_t g, int32_t b) noexcept;

 private:
  // 0 to 2: deltas of red, green, blue; 3 to 5: absolute red, green, blue.
  ArithIntDecoder decoders_[6];
  DuTrans* object_ = nullptr;
};

}  // namespace kor
