/*
 * Turns vertex positions into integer grid coordinates and back, coding a vertex with a parent as
 * three differences and one without as three absolute values. Writing takes two passes: the
 * collecting one picks the grid, snaps the positions and gathers values, and the next emits the
 * header and codes. Reading takes the header first, then appends one grid triple per vertex, from
 * which later vertices take their parent's coordinates. Both sides must visit vertices and axes in
 * the same order, since the codes carry no ids.
 */
#include "reader/umf/umf_coord_plug.h"

#include <cmath>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

namespace {

const char* const kCoderLabels[6] = {"xcoder", "ycoder", "zcoder", "bare xcoder", "bare ycoder", "bare zcoder"};

}  // namespace

// ---- Reading ---------------------------------------------------------------------------

const char* UMFICoordPlug::Name() const { return "Coordinate Plugin"; }

// Fields must be taken in the order WriteHeader puts them: box, three widths, six coders. The
// table flag drops because the coders are being set up anew; ReadDeltasFrom raises it again. The
// announced vertex count only sizes a first reservation, capped so that a huge count cannot claim
// the memory up front.
void UMFICoordPlug::ReadHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader& header) {
  FVector lo, hi;
  lo.x = ReadFloat32(stream);
  lo.y = ReadFloat32(stream);
  lo.z = ReadFloat32(stream);
  hi.x = ReadFloat32(stream);
  hi.y = ReadFloat32(stream);
  hi.z = ReadFloat32(stream);
  int32_t widths[3];
  for (int32_t& w : widths) w = ReadGridWidth(stream);
  quantizer_.Init(lo, hi, widths);
  delta_tables_ = false;
  for (ValueCoder& c : coders_) c.ReadHeader(stream);
  grid_.Clear();
  const int64_t hint = 3 * int64_t(header.fullVertices);
  if (hint > 0) ReserveGrid(hint < kPlugReserveCap ? hint : kPlugReserveCap);
  tracking_normals_ = false;
  if (object_) {
    object_->Positions().Clear();
    ReserveHint(object_->Positions(), header.fullVertices);
  }
}

// Gives each base vertex a zero normal, so that normals and positions start the records at equal
// length; ReadOne then appends to both. Objects with a crease set or the NoNormals flag are left
// alone.
void UMFICoordPlug::BaseMeshDone(UMFMeshBuilder&, const UMFBaseHeader& header) {
  if (!object_) return;
  if (object_->GetCreaseNormSet() || object_->HasFlags(DuTrans::NoNormals)) return;
  tracking_normals_ = true;
  Array<FVector>& normals = object_->Normals();
  ReserveHint(normals, header.fullVertices);
  const int32_t n = object_->Positions().Count();
  normals.Clear();
  normals.Reserve(n);
  for (int32_t i = 0; i < n; ++i) normals.PushBack(FVector());
  if (n != 0) object_->ClearFlags(DuTrans::NormalsValid);
}

// With done = 1, g[0] already holds x and only y and z are decoded. The flag is refreshed after
// decoding, so the shared read in ReadDeltas stays off until a call here has found all three
// tables.
void UMFICoordPlug::ReadDeltasFrom(BitStream& stream, const int32_t* from, int done, int32_t g[3]) {
  for (int a = done; a < 3; ++a) g[a] = AddGridDelta(from[a], coders_[a].Decode(stream));
  delta_tables_ = coders_[0].HasTable() && coders_[1].HasTable() && coders_[2].HasTable();
}

void UMFICoordPlug::PushGrown(Array<FVector>& array, FVector value) { array.PushBack(value); }

void UMFICoordPlug::GrowGrid() {
  // The grid follows the positions: where the reader has made room for the vertices to
  // come, the grid takes room for as many at once instead of doubling towards them.
  const int64_t need = int64_t(grid_.Count()) + 3;
  // Room for 100 positions asks for 300 entries; without an object, only the next triple is asked
  // for.
  const int64_t follow = object_ ? 3 * int64_t(object_->Positions().Capacity()) : 0;
  ReserveGrid(follow > need ? follow : need);
}

void UMFICoordPlug::ReserveGrid(int64_t n) {
  if (n <= grid_.Capacity()) return;
  // What Reserve will take: twice the capacity, or n when that is more.
  const int64_t doubled = 2 * int64_t(grid_.Capacity());
  // At capacity 300 and n = 303, the charge is for 600 entries, 2400 bytes. It stands outside the
  // try because a refused charge leaves the grid untouched.
  grid_charge_.Set((doubled > n ? doubled : n) * int64_t(sizeof(int32_t)));
  try {
    grid_.Reserve(n);
  } catch (...) {
    // The allocation failed, so the charge returns to what the grid really holds.
    grid_charge_.Set(int64_t(grid_.Capacity()) * int64_t(sizeof(int32_t)));
    throw;
  }
}

// The new vertex's pointer is not needed: its triple lands at the grid's end, so vertices must
// arrive in id order.
void UMFICoordPlug::ReadVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent, DuTriang::Vertex*) {
  ReadOne(stream, parent);
}

void UMFICoordPlug::ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  ReadRecordInline(stream, builder, work);
}

void UMFICoordPlug::ReadRecordVertices(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  ForEachRecordVertex(work, [&](DuTriang::Vertex* parent, DuTriang::Vertex* vertex) {
    UMFICoordPlug::ReadVertex(stream, builder, parent, vertex);
  });
}

// ---- Writing ---------------------------------------------------------------------------

void UMFOCoordPlug::ChooseGrid() {
  if (!object_ || object_->Positions().Empty()) throw ErrorX("Unknown", "no vlist", false);
  object_->UpdateBounds(false);
  const FBox box = object_->Bounds();
  const float extents[3] = {box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
  float largest = extents[0];
  if (extents[1] > largest) largest = extents[1];
  if (extents[2] > largest) largest = extents[2];
  // With extents 8, 3 and 0 and power 12, the step is 8/4096; the second axis spans about 1536
  // cells and takes 11 bits, the flat one takes the minimum of 1.
  const float step = std::ldexp(largest, -grid_power_);
  int32_t widths[3];
  for (int a = 0; a < 3; ++a) {
    const double cells = std::floor(double(extents[a]) / (double(step) + kFloatTiny));
    // The range test comes first because converting a double too large for uint32_t is undefined.
    int32_t w = cells >= 4294967295.0 ? 32 : BitLength(uint32_t(cells > 0 ? cells : 0));
    // A 5-bit field holds at most 31, and a grid of 2^31 - 1 is the largest in 32 bits.
    widths[a] = w < 1 ? 1 : (w > 31 ? 31 : w);
  }
  quantizer_.Init(box.min, box.max, widths);
  Array<FVector>& positions = object_->Positions();
  grid_.Clear();
  grid_.Reserve(3 * int64_t(positions.Count()));
  // Replaces each position by the value its grid cell decodes to, and stores triples in position
  // order so that WriteVertex can index them by vertex id.
  for (FVector& p : positions) {
    int32_t g[3];
    quantizer_.Quantize(p, g);
    p = quantizer_.Position(g);
    for (int a = 0; a < 3; ++a) grid_.PushBack(g[a]);
  }
  // Drops values from an earlier collection, which would otherwise count towards the coders'
  // statistics again.
  for (ValueCoder& c : coders_) c.Values().Clear();
}

void UMFOCoordPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  // The grid chosen here must survive until the writing pass, which emits the same quantizer.
  if (collecting_) {
    ChooseGrid();
    return;
  }
  const CoordQuantizer& q = quantizer_;
  WriteFloat32(stream, q.min.x);
  WriteFloat32(stream, q.min.y);
  WriteFloat32(stream, q.min.z);
  WriteFloat32(stream, q.max.x);
  WriteFloat32(stream, q.max.y);
  WriteFloat32(stream, q.max.z);
  for (int a = 0; a < 3; ++a) WriteBits5(stream, uint32_t(q.bits[a]));
  for (int i = 0; i < 6; ++i) coders_[i].WriteHeader(stream, kCoderLabels[i]);
}

// A vertex at (12, 19, 30) with its parent at (10, 20, 30) gives 2, -1, 0 to coders 0 to 2;
// without a parent, 12, 19, 30 go to coders 3 to 5.
void UMFOCoordPlug::WriteVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent,
                                DuTriang::Vertex* vertex) {
  const int32_t count = grid_.Count() / 3;
  if (!vertex || vertex->id < 0 || vertex->id >= count) throw ErrorX("Unknown", "no vlist", false);
  const int32_t* g = &grid_[3 * vertex->id];
  int32_t values[3];
  int first = 3;
  if (parent) {
    if (parent->id < 0 || parent->id >= count) throw ErrorX("Unknown", "no vlist", false);
    const int32_t* pg = &grid_[3 * parent->id];
    for (int a = 0; a < 3; ++a) values[a] = g[a] - pg[a];
    first = 0;
  } else {
    for (int a = 0; a < 3; ++a) values[a] = g[a];
  }
  for (int a = 0; a < 3; ++a) {
    if (collecting_) {
      coders_[first + a].AddValue(values[a]);
    } else {
      coders_[first + a].Encode(stream, values[a]);
    }
  }
}

// ---- Factory ---------------------------------------------------------------------------

void UMFCoordFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  // Registered even for a null object: the values must still be decoded to keep the stream in
  // step.
  plug.RegisterPlug(new UMFICoordPlug(object), "c", true);
}

void UMFCoordFactory::CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) {
  if (!object || object->Positions().Empty()) return;
  UMFOCoordPlug* writer = new UMFOCoordPlug();
  writer->SetOptionB(options.optionB);
  try {
    writer->SetObject(object);
  } catch (...) {
    // The list does not have the writer yet, so it is deleted here.
    delete writer;
    throw;
  }
  list.Add(writer, "c", true);
}

}  // namespace kor
