// Small pieces shared by the attribute plug-ins of history blocks: bounded reservations,
// checked slots of per-vertex arrays, zero-filled resizing and the bits left in a block.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/base/error.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

class BitStream;

// Bits that can still be read before the stream's limit; INT64_MAX without a limit.
int64_t HistBitsLeft(const BitStream& stream) noexcept;

// Makes room for `extra` more entries after the present count, but for no more than
// kPlugReserveCap of them: the counts come from the stream, and the arrays grow anyway
// with what the block really brings, so a hostile count costs no memory.
template <typename T>
void ReserveEntries(Array<T>& array, int64_t extra) {
  if (extra <= 0) return;
  array.Reserve(int64_t(array.Count()) + (extra < kPlugReserveCap ? extra : kPlugReserveCap));
}

// Sets the count to n; entries that growing adds are value-initialised (zero), so a
// per-vertex array never exposes uninitialised memory.
template <typename T>
void ResizeZeroed(Array<T>& array, int32_t n) {
  if (n < 0) n = 0;
  const int32_t old = array.Count();
  array.SetSize(n);
  for (int32_t i = old; i < n; ++i) array[i] = T();
}

// The entry of an array indexed by vertex id that belongs to vertex: its id when it lies
// in [0, count), else ErrorX("BoundsCheck", "index range error"). Hole vertices (id -1)
// and vertices without entries are caught here before anything is indexed.
int32_t HistVertexSlot(const DuTriang::Vertex* vertex, int32_t count);

// ErrorX("BoundsCheck", "index range error").
[[noreturn]] void ThrowHistIndexRange();

}  // namespace kor
