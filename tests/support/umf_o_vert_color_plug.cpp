/*
 * Codes vertex colours as three bytes each over two passes, and writes quality curves as plain
 * points. While collecting, WriteHeader makes new coders and WriteVertex only feeds them values;
 * in the writing pass WriteHeader puts out the coders' headers and WriteVertex their bits, so both
 * passes must visit the same vertices in the same order.
 */
#include "tests/support/umf_o_vert_color_plug.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"

namespace kor {
namespace test {

void UMFOVertColorPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  for (std::unique_ptr<ArithIntEncoder>& e : encoders_) {
    if (collecting_) {
      e = std::make_unique<ArithIntEncoder>();
    } else {
      if (!e) throw ErrorX("UMFOVertColorPlug", "no collecting pass", false);
      e->Encode(stream);
    }
  }
}

void UMFOVertColorPlug::WriteVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent,
                                    DuTriang::Vertex* vertex) {
  const Array<uint32_t>& colors = object_->Colors();
  auto colorOf = [&colors](const DuTriang::Vertex* v) {
    if (!v || v->id < 0 || v->id >= colors.Count()) throw ErrorX("UMFOVertColorPlug", "no colour", false);
    return colors[v->id];
  };
  const uint32_t c = colorOf(vertex);
  int32_t values[3];
  // Coders 0 to 2 take differences in [-255, 255], 3 to 5 absolute bytes in [0, 255]; a red of 10
  // under a parent's 200 goes to coder 0 as -190.
  int first = 3;
  for (int i = 0; i < 3; ++i) values[i] = int32_t((c >> (8 * i)) & 0xFFu);
  if (parent) {
    const uint32_t p = colorOf(parent);
    for (int i = 0; i < 3; ++i) values[i] -= int32_t((p >> (8 * i)) & 0xFFu);
    first = 0;
  }
  for (int i = 0; i < 3; ++i) {
    ArithIntEncoder* e = encoders_[first + i].get();
    if (!e) throw ErrorX("UMFOVertColorPlug", "no collecting pass", false);
    if (collecting_) {
      e->AddValue(values[i]);
    } else {
      e->EmitValue(stream);
    }
  }
}

void UMFOOldQualCurvePlug::WriteBody(BitStream& block, UMFMeshBuilder&, const UMFBaseHeader&) {
  const QualCurve empty;
  // Without a curve the block holds just the count 0.
  const QualCurve& curve = curve_ ? *curve_ : empty;
  block.WriteUInt(uint32_t(curve.points.Count()));
  for (const QualCurve::Point& p : curve.points) {
    WriteFloat32(block, p.first);
    WriteFloat32(block, p.second);
  }
}

}  // namespace test
}  // namespace kor
