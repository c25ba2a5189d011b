/*
 * Codes texture coordinates as integers on a per-axis grid, as differences from a parent vertex
 * where there is one and absolutely otherwise. The reader takes texture, range, widths and coder
 * headers first, then appends one grid pair per vertex, so vertices must arrive in id order for
 * parents to be found. The writer needs two passes over the same vertices: the collecting pass
 * chooses the grid and gathers values for the coders, the second writes the header and encodes.
 * Coders 0 and 1 serve differences, 2 and 3 absolute values, on both sides.
 */
#include "reader/umf/umf_txt_plug.h"

#include <cmath>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/texture/txt_cache.h"
#include "core/texture/txt_info.h"
#include "core/mesh/umf_compr_reader.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

namespace {

const char* const kCoderLabels[4] = {"txt xcoder", "txt ycoder", "txt bare xcoder", "txt bare ycoder"};

}  // namespace

const char* UMFITxtPlug::Name() const { return "Texture Coordinate Plugin"; }

void UMFITxtPlug::ReadHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader& header) {
  if (!object_) throw ErrorX("Unknown", "no object", false);
  const uint32_t t = stream.ReadUInt();
  // The stored number is the texture id plus one: 8 asks the cache for id 7, and 0 means no
  // texture. Without cache access the number is read and ignored, which keeps the stream in step.
  if (t != 0 && access_) {
    RefPtr<TxtInfo> texture = access_->Get(int32_t(t - 1));
    object_->SetTexture(texture.Get());
  }
  float lo[2], hi[2];
  lo[0] = ReadFloat32(stream);
  lo[1] = ReadFloat32(stream);
  hi[0] = ReadFloat32(stream);
  hi[1] = ReadFloat32(stream);
  int32_t widths[2];
  widths[0] = ReadGridWidth(stream);
  widths[1] = ReadGridWidth(stream);
  quantizer_.Init(lo, hi, widths);
  for (ValueCoder& c : coders_) c.ReadHeader(stream);
  object_->TxtCoords().Clear();
  ReserveHint(object_->TxtCoords(), header.fullVertices);
  grid_.Clear();
  ReserveHint(grid_, 2 * int64_t(header.fullVertices));
}

void UMFITxtPlug::ReadVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent, DuTriang::Vertex*) {
  int32_t g[2];
  if (parent) {
    // Two integers per vertex: with 6 entries in the grid, only parents 0 to 2 are accepted.
    const int32_t slot = ParentSlot(parent, grid_.Count() / 2);
    g[0] = AddGridDelta(grid_[2 * slot], coders_[0].Decode(stream));
    g[1] = AddGridDelta(grid_[2 * slot + 1], coders_[1].Decode(stream));
  } else {
    g[0] = coders_[2].Decode(stream);
    g[1] = coders_[3].Decode(stream);
  }
  grid_.ReserveMore(2);
  grid_.PushBack(g[0]);
  grid_.PushBack(g[1]);
  if (object_) object_->TxtCoords().PushBack(quantizer_.Coord(g));
}

// ---- Writing ---------------------------------------------------------------------------

void UMFOTxtPlug::ChooseGrid() {
  if (!object_ || !object_->Texture()) throw ErrorX("Unknown", "no txtinfo", false);
  Array<FPoint>& coords = object_->TxtCoords();
  if (coords.Empty()) throw ErrorX("Unknown", "no plist", false);
  // Starting from the first point rather than zero keeps the range tight when all coordinates lie
  // away from the origin.
  float lo[2] = {coords[0].x, coords[0].y}, hi[2] = {coords[0].x, coords[0].y};
  for (const FPoint& c : coords) {
    if (c.x < lo[0]) lo[0] = c.x;
    if (c.x > hi[0]) hi[0] = c.x;
    if (c.y < lo[1]) lo[1] = c.y;
    if (c.y > hi[1]) hi[1] = c.y;
  }
  const TxtInfo* texture = object_->Texture();
  const Image* image = texture->GetImage();
  const double sizes[2] = {double(image ? image->Width() : texture->requested_width),
                           double(image ? image->Height() : texture->requested_height)};
  int32_t widths[2];
  for (int a = 0; a < 2; ++a) {
    const double cells = std::floor(double(hi[a] - lo[a]) * resolution_ * sizes[a]);
    // An extent of 0.5 at resolution 1 on a 256-pixel side gives 128 cells, hence 8 bits. Huge
    // cell counts skip the cast, whose result would be undefined, and a NaN count falls through to
    // 0.
    const int32_t w = cells >= 4294967295.0 ? 32 : BitLength(uint32_t(cells > 0 ? cells : 0));
    // The header stores each width in 5 bits, so 31 is the largest that can be written.
    widths[a] = w > 31 ? 31 : w;
  }
  quantizer_.Init(lo, hi, widths);
  grid_.Clear();
  grid_.Reserve(2 * int64_t(coords.Count()));
  for (FPoint& c : coords) {
    int32_t g[2];
    quantizer_.Quantize(c, g);
    // Overwrites the object's own coordinates with their grid positions, so the collecting pass
    // changes the mesh in memory.
    c = quantizer_.Coord(g);
    grid_.PushBack(g[0]);
    grid_.PushBack(g[1]);
  }
  // Values left from an earlier collecting run would otherwise be mixed into the new coders.
  for (ValueCoder& c : coders_) c.Values().Clear();
}

void UMFOTxtPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  if (collecting_) {
    ChooseGrid();
    return;
  }
  // Without a texture, -1 becomes a stored 0, matching the reader's test.
  const int32_t id = object_->Texture() ? object_->Texture()->Id() : -1;
  stream.WriteUInt(uint32_t(id + 1));
  WriteFloat32(stream, quantizer_.min[0]);
  WriteFloat32(stream, quantizer_.min[1]);
  WriteFloat32(stream, quantizer_.max[0]);
  WriteFloat32(stream, quantizer_.max[1]);
  WriteBits5(stream, uint32_t(quantizer_.bits[0]));
  WriteBits5(stream, uint32_t(quantizer_.bits[1]));
  for (int i = 0; i < 4; ++i) coders_[i].WriteHeader(stream, kCoderLabels[i]);
}

void UMFOTxtPlug::WriteVertex(BitStream& stream, UMFMeshBuilder&, DuTriang::Vertex* parent,
                              DuTriang::Vertex* vertex) {
  const int32_t count = grid_.Count() / 2;
  if (!vertex || vertex->id < 0 || vertex->id >= count) throw ErrorX("Unknown", "no plist", false);
  int32_t values[2] = {grid_[2 * vertex->id], grid_[2 * vertex->id + 1]};
  // Index of the coder pair: 2 for absolute values, 0 once a parent has been subtracted. A grid
  // value of 13 under a parent at 10 goes to coder 0 as 3.
  int first = 2;
  if (parent) {
    if (parent->id < 0 || parent->id >= count) throw ErrorX("Unknown", "no plist", false);
    values[0] -= grid_[2 * parent->id];
    values[1] -= grid_[2 * parent->id + 1];
    first = 0;
  }
  for (int a = 0; a < 2; ++a) {
    if (collecting_) {
      coders_[first + a].AddValue(values[a]);
    } else {
      coders_[first + a].Encode(stream, values[a]);
    }
  }
}

// ---- Factory ---------------------------------------------------------------------------

void UMFTxtFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  plug.RegisterPlug(new UMFITxtPlug(object, plug.GetTxtAccess()), "t", true);
}

void UMFTxtFactory::CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) {
  // Leaving here spares objects without coordinates the "no plist" error that choosing a grid
  // would raise.
  if (!object || object->TxtCoords().Empty()) return;
  UMFOTxtPlug* writer = new UMFOTxtPlug();
  writer->SetOptionB(options.optionB);
  writer->SetObject(object);
  list.Add(writer, "t", true);
}

}  // namespace kor
