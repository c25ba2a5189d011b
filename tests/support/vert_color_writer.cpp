/*
 * Splits each packed colour into red, green and blue and passes them to one of two groups of three
 * coders. The collecting pass only fills the coders; the writing pass runs Encode on all six in
 * the header, then emits one value per channel. EmitValue is given no value, so both passes must
 * visit the same vertices in the same order.
 */
#include "tests/support/vert_color_writer.h"

#include "core/object/du_trans.h"
#include "core/base/error.h"

namespace kor {
namespace test {

uint32_t UMFOVertColorWriter::ColorOf(const DuTriang::Vertex* vertex) const {
  if (!object_ || !vertex || vertex->id < 0 || vertex->id >= object_->Colors().Count()) {
    throw ErrorX("UMFOVertColorWriter", "no colour", false);
  }
  return object_->Colors()[vertex->id];
}

void UMFOVertColorWriter::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  if (collecting_) {
    for (ArithIntEncoder& e : encoders_) e.Clear();
    return;
  }
  for (ArithIntEncoder& e : encoders_) e.Encode(stream);
}

void UMFOVertColorWriter::WriteVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent,
                                      DuTriang::Vertex* vertex) {
  const uint32_t c = ColorOf(vertex);
  int32_t values[3] = {int32_t(c & 0xFF), int32_t(c >> 8 & 0xFF), int32_t(c >> 16 & 0xFF)};
  int32_t first = 3;
  if (parent) {
    const uint32_t p = ColorOf(parent);
    // Differences run from -255 to 255: red 64 under a parent's red of 255 gives -191, hence the
    // signed values.
    values[0] -= int32_t(p & 0xFF);
    values[1] -= int32_t(p >> 8 & 0xFF);
    values[2] -= int32_t(p >> 16 & 0xFF);
    first = 0;
  }
  for (int32_t k = 0; k < 3; ++k) {
    if (collecting_) {
      encoders_[first + k].AddValue(values[k]);
    } else {
      encoders_[first + k].EmitValue(stream);
    }
  }
}

}  // namespace test
}  // namespace kor
