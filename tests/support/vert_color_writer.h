// The writing side of the vertex-colour plug "vc", which the system only reads: base
// vertices as absolute red, green and blue, record vertices as channel differences to
// their parent's colour, each of the six kinds through its own adaptive arithmetic coder.
#pragma once

#include "core/coders/arith_int_coder.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace test {

// Writes the object's Colors() (indexed by vertex id, alpha ignored) for the reading plug
// "vc". Two passes as the coordinate writer: collecting gathers the coders' values, then
// the writing pass codes them. A vertex without a colour throws ErrorX("UMFOVertColorWriter",
// "no colour"). One thread.
class UMFOVertColorWriter : public UMFOCommonPlug, public UMFOTwoPassPlug {
 public:
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                   DuTriang::Vertex* vertex) override;

 private:
  uint32_t ColorOf(const DuTriang::Vertex* vertex) const;

  // 0 to 2: differences of red, green, blue; 3 to 5: absolute red, green, blue.
  ArithIntEncoder encoders_[6];
};

}  // namespace test
}  // namespace kor
