/*
 * Guards reads and array accesses that depend on stream data, by bounding the bits left and
 * checking vertex ids.
 */
#include "reader/hist/hist_plug_in_fields.h"

#include "core/stream/bit_stream.h"

namespace kor {

int64_t HistBitsLeft(const BitStream& stream) noexcept {
  if (stream.Limit() == BitStream::kNoLimit) return INT64_MAX;
  // A position of 120 past a limit of 100 gives 0, not -20.
  const int64_t left = stream.Limit() - stream.Position();
  return left > 0 ? left : 0;
}

void ThrowHistIndexRange() { throw ErrorX("BoundsCheck", "index range error", false); }

int32_t HistVertexSlot(const DuTriang::Vertex* vertex, int32_t count) {
  if (!vertex || vertex->id < 0 || vertex->id >= count) ThrowHistIndexRange();
  return vertex->id;
}

}  // namespace kor
