// The vertex-position attribute plug of UMF bodies ("c"): its reading and writing plugs
// and their factory.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/memory_budget.h"
#include "core/coders/value_coder.h"
#include "core/mesh/umf_history.h"
#include "core/object/du_trans.h"
#include "core/stream/bit_stream.h"
#include "reader/umf/coord_quantizer.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

// Reads vertex positions on a per-axis grid: base vertices as grid coordinates, record
// vertices as deltas to their parent's, one value coder per kind and axis. Fills the
// object's positions (indexed by vertex id) and keeps its normal array sized with them so
// that smooth normals are recomputed. Reader thread, under the mesh lock. A parent
// without a position yet, or a coordinate that leaves the 32-bit range, throws
// ("UMF Reader", "File is corrupt"); coder and stream errors pass through. The grid
// (three 32-bit coordinates per vertex, which the float positions cannot give back
// exactly) is charged to the memory budget current when it grows: MemoryBudgetX past it,
// before the vertex is taken. The object is not owned; without one the values are decoded
// and dropped.
class UMFICoordPlug final : public UMFIPlug {
 public:
  explicit UMFICoordPlug(DuTrans* object) noexcept : object_(object) {}

  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void BaseMeshDone(UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                  DuTriang::Vertex* vertex) override;
  // Positions have no per-face part: only the record's vertices are read.
  void ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) override;
  // ReadRecord for the plug table, which knows this plug by its type: inline, so that a
  // record's common vertex (V with P as its parent) is read without a call.
  [[gnu::always_inline]] void ReadRecordInline(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
    if (__builtin_expect(work.extraVertices.Empty() && !(work.pIsNew && work.p), 1)) {
      if (work.v) ReadOne(stream, work.p);
      return;
    }
    ReadRecordVertices(stream, builder, work);
  }
  const char* Name() const override;

  // A hint that a record will soon read vertex id's grid coordinates as its parent's.
  void PrefetchParent(int32_t id) const noexcept {
    const uint32_t at = uint32_t(id);
    if (uint64_t(at) * 3 < uint64_t(uint32_t(grid_.Count()))) __builtin_prefetch(grid_.Data() + 3 * uintptr_t(at));
  }

  const CoordQuantizer& Quantizer() const noexcept { return quantizer_; }
  // Three grid coordinates per vertex read so far, by vertex id.
  const Array<int32_t>& Grid() const noexcept { return grid_; }
  bool TracksNormals() const noexcept { return tracking_normals_; }

 private:
  void ReadOne(BitStream& stream, const DuTriang::Vertex* parent);
  void ReadDeltas(BitStream& stream, const int32_t* from, int32_t& x, int32_t& y, int32_t& z);
  bool TakeDelta(int axis, BitBuffer& buffer, uint64_t& window, int64_t& c, const int32_t* from, int32_t& out);
  // The deltas of the axes from done on, one Decode each; g holds the coordinates of the
  // axes before done.
  [[gnu::noinline]] void ReadDeltasFrom(BitStream& stream, const int32_t* from, int done, int32_t g[3]);
  // Appends to an array without room; out of line, as the reader reserves the room.
  [[gnu::noinline]] static void PushGrown(Array<FVector>& array, FVector value);
  // Every record but the common one, in the order ForEachRecordVertex gives.
  [[gnu::noinline]] void ReadRecordVertices(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work);
  // Room for at least one more vertex in the grid; out of line, as it is rarely needed.
  [[gnu::noinline]] void GrowGrid();
  // Room for n grid entries, charged to the budget before it is taken (MemoryBudgetX
  // past it, the grid left as it was).
  void ReserveGrid(int64_t n);

  CoordQuantizer quantizer_;
  // Delta x, y, z, then absolute x, y, z.
  ValueCoder coders_[6];
  DuTrans* object_;
  bool tracking_normals_ = false;
  // All three delta coders have their tables of walks: their look-ups need no check.
  bool delta_tables_ = false;
  Array<int32_t> grid_;
  MemoryCharge grid_charge_;  // the grid's capacity
};

// One axis of ReadDeltas' shared read: the delta at the window's start added to the
// parent's coordinate, the window and the cursor c moved past its code. False, nothing
// taken, when the code leaves the table.
[[gnu::always_inline]] inline bool UMFICoordPlug::TakeDelta(int axis, BitBuffer& buffer, uint64_t& window, int64_t& c,
                                                            const int32_t* from, int32_t& out) {
  int32_t delta;
  int bits;
  if (!coders_[axis].DecodeFromTable(window, delta, bits)) return false;
  c += bits;
  window >>= bits;
  if (__builtin_add_overflow(from[axis], delta, &out)) {
    buffer.SetCursor(c);
    ThrowUMFCorrupt();
  }
  return true;
}

// The three coordinates of a vertex with a parent: the parent's, from, plus a delta per
// axis, in axis order, each sum checked before the next delta is read. A delta's code is
// usually one look-up in its coder's table: with the bits of three look-ups at hand, the
// three share one read of the stream and the cursor is written once. The rest, every
// axis after one whose code is longer, and every delta before the tables are built, goes
// through ReadDeltasFrom. The coordinates stay in registers: only that path takes them
// through memory.
[[gnu::always_inline]] inline void UMFICoordPlug::ReadDeltas(BitStream& stream, const int32_t* from, int32_t& x,
                                                             int32_t& y, int32_t& z) {
  constexpr int kRunBits = 3 * ValueCoder::kTableBits;
  BitBuffer& buffer = stream.Buffer();
  int64_t c = buffer.Cursor();
  int done = 0;
  if (__builtin_expect(delta_tables_, 1) && buffer.CanAccessWide(c) && c + kRunBits <= buffer.Fill()) {
    uint64_t window = GetBitsWide(buffer.Bytes(), c, kRunBits);
    if (TakeDelta(0, buffer, window, c, from, x)) {
      done = 1;
      if (TakeDelta(1, buffer, window, c, from, y)) {
        done = 2;
        if (TakeDelta(2, buffer, window, c, from, z)) {
          buffer.SetCursor(c);
          return;
        }
      }
    }
    buffer.SetCursor(c);
  }
  int32_t g[3] = {x, y, z};
  ReadDeltasFrom(stream, from, done, g);
  x = g[0];
  y = g[1];
  z = g[2];
}

// One vertex: its three grid coordinates (deltas to the parent's, or absolute), appended
// to the grid, and its position (and a normal slot) appended to the object.
[[gnu::always_inline]] inline void UMFICoordPlug::ReadOne(BitStream& stream, const DuTriang::Vertex* parent) {
  int32_t x = 0, y = 0, z = 0;
  const int32_t count = grid_.Count();
  if (parent) {
    // The grid holds three entries per vertex read: a parent whose entries are not there
    // yet (a negative id compares as one beyond 2^31) is corrupt.
    const uint32_t id = uint32_t(parent->id);
    if (uint64_t(id) * 3 >= uint64_t(uint32_t(count))) ThrowUMFCorrupt();
    ReadDeltas(stream, grid_.Data() + 3 * uintptr_t(id), x, y, z);
  } else {
    x = coders_[3].Decode(stream);
    y = coders_[4].Decode(stream);
    z = coders_[5].Decode(stream);
  }
  if (grid_.Capacity() - count < 3) GrowGrid();
  // A count is never negative, and GrowGrid made the room (or threw): SetSize need not
  // check for either.
  if (count < 0 || grid_.Capacity() - count < 3) __builtin_unreachable();
  int32_t* to = grid_.Data() + count;
  to[0] = x;
  to[1] = y;
  to[2] = z;
  grid_.SetSize(count + 3);
  DuTrans* const object = object_;
  if (!object) return;
  // Where the room is there (the reader reserves it), the values go straight into it.
  const CoordQuantizer& q = quantizer_;
  Array<FVector>& positions = object->Positions();
  if (__builtin_expect(positions.Count() < positions.Capacity(), 1)) {
    positions.PushBackReserved(
        FVector(float(x) * q.step[0] + q.min.x, float(y) * q.step[1] + q.min.y, float(z) * q.step[2] + q.min.z));
  } else {
    const int32_t g[3] = {x, y, z};
    PushGrown(positions, q.Position(g));
  }
  if (tracking_normals_) {
    Array<FVector>& normals = object->Normals();
    if (__builtin_expect(normals.Count() < normals.Capacity(), 1)) {
      normals.PushBackReserved(FVector());
    } else {
      PushGrown(normals, FVector());
    }
    object->ClearFlags(DuTrans::BoundsValid | DuTrans::NormalsValid);
  } else {
    object->ClearFlags(DuTrans::BoundsValid);
  }
}

// Writes the object's positions for UMFICoordPlug. The grid's finest step is the largest
// extent of the object's box over 2^GridPower(); the object's positions are snapped to
// the grid (so that what is read back equals them exactly). Two passes over the same
// sections: while collecting it writes nothing and gathers the coders' values; then it
// writes. An object without positions throws ErrorX("Unknown", "no vlist"). One thread.
class UMFOCoordPlug : public UMFOCommonPlug, public UMFOTwoPassPlug {
 public:
  UMFOCoordPlug() = default;

  void SetGridPower(int32_t p) noexcept { grid_power_ = p; }
  int32_t GridPower() const noexcept { return grid_power_; }

  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                   DuTriang::Vertex* vertex) override;

  const CoordQuantizer& Quantizer() const noexcept { return quantizer_; }

 private:
  void ChooseGrid();

  CoordQuantizer quantizer_;
  ValueCoder coders_[6];
  Array<int32_t> grid_;
  int32_t grid_power_ = 12;
};

// Makes "c" for every object. Stateless.
class UMFCoordFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
  // "c" for an object with positions.
  void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) override;
};

}  // namespace kor
