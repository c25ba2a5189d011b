// Small bit-level fields shared by the UMF attribute plugs: raw 32-bit floats, the
// 4-bit-width integer form, grid widths, and the checked parent arithmetic that keeps a
// hostile record from indexing outside what has been read.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

class BitStream;

// A 32-bit IEEE float stored as one 32-bit field (least significant bit first). Any bit
// pattern is accepted, NaN included: callers that divide by read values guard themselves.
// Stream errors (end of data) pass through.
float ReadFloat32(BitStream& stream);
void WriteFloat32(BitStream& stream, float value);

// The 4-bit-width form: a 4-bit width w, then w - 1 bits under an implicit leading 1
// (0 when w = 0); values up to 2^15 - 1. WriteWidth4UInt of a larger value throws
// ErrorX("UMFOPlug", "value too large"): the writer's own error.
uint32_t ReadWidth4UInt(BitStream& stream);
void WriteWidth4UInt(BitStream& stream, uint32_t value);

// A 5-bit grid width. Every stored width fits 0..31, and a grid of 2^31 - 1 is the
// largest whose coordinates fit 32 bits; ThrowUMFCorrupt for anything else (callers that
// derive widths from other sources pass them through CheckGridWidth).
int32_t ReadGridWidth(BitStream& stream);
int32_t CheckGridWidth(int32_t bits);

// The per-vertex slot of a parent in an array indexed by vertex id: the parent's id when
// it names an entry already read, else ThrowUMFCorrupt ("File is corrupt").
// Inline: it runs for every vertex of every record (a negative id compares as one beyond
// 2^31).
inline int32_t ParentSlot(const DuTriang::Vertex* parent, int32_t count) {
  if (!parent || uint32_t(parent->id) >= uint32_t(count)) ThrowUMFCorrupt();
  return parent->id;
}

// parent + delta; a sum outside the 32-bit range is corrupt.
inline int32_t AddGridDelta(int32_t parent, int32_t delta) {
  int32_t sum;
  if (__builtin_add_overflow(parent, delta, &sum)) ThrowUMFCorrupt();
  return sum;
}

// The 64-bit bit count that count items of item_bits bits each need: callers refuse a
// count that the bits left could not describe before they allocate for it.
inline bool CountFits(int64_t count, int64_t item_bits, int64_t bits_left) noexcept {
  return count >= 0 && (item_bits <= 0 || count <= bits_left / item_bits);
}

}  // namespace kor

namespace kor {

// Most entries a plug reserves up front from a count in a stream header: the arrays grow
// with what the records really bring, so a hostile count costs no more than this.
constexpr int32_t kPlugReserveCap = 1 << 16;

// Reserves room for min(n, kPlugReserveCap) entries; nothing for n <= 0.
template <typename T>
void ReserveHint(Array<T>& array, int64_t n) {
  if (n > 0) array.Reserve(n < kPlugReserveCap ? n : kPlugReserveCap);
}

}  // namespace kor

namespace kor {

// The bisection code of value in [0, n), as UMFComprReader::ReadIndexCode reads it: k
// bits halving the interval from the top down (first written least significant), then
// one more bit while two values remain. n <= 1 writes nothing. A value outside [0, n)
// throws ErrorX("UMFOPlug", "index out of range"): the writer's own error.
void WriteBisectionIndex(BitStream& stream, int32_t value, int32_t n);

// Writing plugs whose coders are built from the values they will code: the writer runs
// every section twice, first with SetCollecting(true) (nothing is written, the values
// are gathered), then with SetCollecting(false). Not collecting is the default, so a
// writer that runs one pass only fails loudly (a coder without its values) instead of
// writing a body no reader can take.
class UMFOTwoPassPlug {
 public:
  virtual ~UMFOTwoPassPlug() = default;
  virtual void SetCollecting(bool on) noexcept { collecting_ = on; }
  bool Collecting() const noexcept { return collecting_; }

 protected:
  bool collecting_ = false;
};

}  // namespace kor
