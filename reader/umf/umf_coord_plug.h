// The vertex-position attribute plug of UMF bodies ("c"): its reading and writing plugs
// and their factory.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/coders/value_coder.h"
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
// ("UMF Reader", "File is corrupt"); coder and stream errors pass through. The object is
// not owned; without one the values are decoded and dropped.
class UMFICoordPlug : public UMFIPlug {
 public:
  explicit UMFICoordPlug(DuTrans* object) noexcept : object_(object) {}

  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void BaseMeshDone(UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                  DuTriang::Vertex* vertex) override;
  // Positions have no per-face part: only the record's vertices are read.
  void ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) override;
  const char* Name() const override;

  const CoordQuantizer& Quantizer() const noexcept { return quantizer_; }
  // Three grid coordinates per vertex read so far, by vertex id.
  const Array<int32_t>& Grid() const noexcept { return grid_; }
  bool TracksNormals() const noexcept { return tracking_normals_; }

 private:
  void ReadOne(BitStream& stream, const DuTriang::Vertex* parent);
  void ReadDeltas(BitStream& stream, const int32_t* from, int32_t g[3]);
  // Room for at least one more vertex in the grid; out of line, as it is rarely needed.
  [[gnu::noinline]] void GrowGrid();

  CoordQuantizer quantizer_;
  // Delta x, y, z, then absolute x, y, z.
  ValueCoder coders_[6];
  DuTrans* object_;
  bool tracking_normals_ = false;
  Array<int32_t> grid_;
};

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
