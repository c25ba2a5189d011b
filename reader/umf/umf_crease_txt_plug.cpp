/*
 * Codes a mesh's per-face materials and per-corner texture coordinates. The header lists the
 * materials, with a quantising grid and coders for each textured one. A face then names its
 * material and, if that has a texture, three corners, each either an earlier coordinate of the
 * material or a new one. A record is read with its edge flips undone, and the flips are then
 * redone carrying the corner indices. The writer needs a collecting pass that builds grids and
 * fills coders before the writing pass, and it takes its mesh through the same states as the
 * reader.
 */
#include "reader/umf/umf_crease_txt_plug.h"

#include <cmath>

#include "core/stream/bit_stream.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/texture/txt_cache.h"
#include "core/texture/txt_info.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "core/mesh/umf_record_ops.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_material_codec.h"
#include "reader/umf/umf_o_plug_list.h"

namespace kor {

namespace {

// Labels go by coder position. All four coder headers are exchanged, while the corners use only
// the first two coders.
const char* const kCoderLabels[4] = {"crease txt xcoder", "crease txt ycoder", "crease txt bare xcoder",
                                     "crease txt bare ycoder"};

// The corner of a fan face at the record's new vertex.
int32_t CornerAt(const DuTriang::Face* face, const DuTriang::Vertex* v) noexcept {
  // Corner 0 is also the answer when v is not in the face, so the caller must pass a face that has
  // it.
  return face->vtx[1] == v ? 1 : (face->vtx[2] == v ? 2 : 0);
}

// Undoes the record's flips, last first, so the faces stand as right after the split.
// The decoder flips without the corner indices, so the plain undo is exact and the
// indices are still those of the split.
void UnflipAll(UMFRecordWork& work, int32_t limit) {
  // A later flip may turn an edge that an earlier one created, so the undo has to run backwards.
  // Each step is also passed the record's undo log.
  for (int32_t i = work.flips.Count() - 1; i >= 0; --i) {
    const DuTriang::CornerRef r = work.flips[i];
    UnflipEdgeB(MakeCorner(CornerFace(r), NextCorner(CornerIndex(r))), limit, &work.undo);
  }
}

void ReflipAll(UMFRecordWork& work, const int32_t* offset, int32_t limit) {
  for (const DuTriang::CornerRef r : work.flips) {
    CheckFlippableEdge(r);
    FlipEdgeBWithProperty(r, offset, limit, &work.undo);
  }
}

}  // namespace

// ---- Reading ---------------------------------------------------------------------------

UMFICreaseTxtPlug::~UMFICreaseTxtPlug() {
  if (set_owned_) delete set_;
}

const char* UMFICreaseTxtPlug::Name() const { return "Multiple Material Plugin"; }

void UMFICreaseTxtPlug::ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader&) {
  const uint32_t n = stream.ReadUInt();
  // Every material takes at least its two presence bits; the list grows as it is read.
  if (!CountFits(n, 2, stream.BitsAvailable())) ThrowUMFCorrupt();
  CreaseTxtSet* set = new CreaseTxtSet();
  // The new set and readers are built aside: an exception while parsing frees them and leaves the
  // plug's current set and materials in place.
  std::unique_ptr<CreaseTxtSet> guard(set);
  std::vector<std::unique_ptr<CreaseTxtMaterialReader>> materials;
  bool any_texture = false;
  for (uint32_t i = 0; i < n; ++i) {
    set->Materials().PushBack(CreaseTxtSet::Material());
    materials.push_back(std::make_unique<CreaseTxtMaterialReader>());
    CreaseTxtSet::Material& entry = set->Materials().Back();
    CreaseTxtMaterialReader& reader = *materials.back();
    if (stream.ReadBit()) {
      MaterialRecord record;
      ReadMaterial(stream, record);
      entry.SetMaterial(record);
    }
    if (stream.ReadBit()) {
      const uint32_t id = stream.ReadUInt();
      RefPtr<TxtInfo> texture = access_ ? access_->Get(int32_t(id)) : RefPtr<TxtInfo>(new TxtInfo());
      entry.SetTexture(texture.Get());
      reader.textured = true;
      any_texture = true;
      float lo[2], hi[2];
      lo[0] = ReadFloat32(stream);
      lo[1] = ReadFloat32(stream);
      hi[0] = ReadFloat32(stream);
      hi[1] = ReadFloat32(stream);
      int32_t widths[2];
      widths[0] = ReadGridWidth(stream);
      widths[1] = ReadGridWidth(stream);
      reader.grid.Init(lo, hi, widths);
      for (ValueCoder& c : reader.coders) c.ReadHeader(stream);
    }
  }
  // Corner words are asked for before BindMesh, and only when some material has a texture.
  // Otherwise ReadRecord works with offset 0 and reads no corner for the fan faces.
  if (any_texture) set->EnableCornerTexCoords();
  set->BindMesh(builder.Mesh());
  set->MarkGrouped();
  if (set_owned_) delete set_;
  set_ = guard.release();
  set_owned_ = true;
  materials_.swap(materials);
  grid_.Clear();
  pending_.Clear();
  in_record_ = false;
}

void UMFICreaseTxtPlug::ReadBaseData(BitStream&, UMFMeshBuilder& builder, const UMFBaseHeader&) {
  if (!set_ || !set_owned_) return;
  if (object_) {
    object_->SetCreaseTxtSet(set_);
    set_owned_ = false;
  }
  // Level moves carry the corner indices from the base mesh on, so a body whose end never
  // comes keeps them right too. The decoder's flips leave them alone (a record's flips
  // run before its new faces have their indices); this plug redoes the flips carrying
  // them once they are read.
  if (UMFHistory* history = builder.History()) history->SetCreaseTxtSet(set_, set_->CornerOffset());
}

// Turns a code local to the material into an index into the set's shared coordinate list. If the
// material knows coordinates 4 and 9, code 1 returns 9, while code 2 decodes a grid pair, appends
// its point to the shared list, say as 12, and returns 12. Numbering follows first use, so corners
// must be read in the order they were written.
int32_t UMFICreaseTxtPlug::ReadCorner(BitStream& stream, CreaseTxtMaterialReader& material) {
  const int32_t c = material.coords.Count();
  if (c >= INT32_MAX) ThrowUMFCorrupt();
  const int32_t k = UMFComprReader::ReadIndexCode(stream, c + 1);
  if (k < 0 || k > c) ThrowUMFCorrupt();
  if (k == c) {
    int32_t g[2];
    g[0] = material.coders[0].Decode(stream);
    g[1] = material.coders[1].Decode(stream);
    grid_.ReserveMore(2);
    grid_.PushBack(g[0]);
    grid_.PushBack(g[1]);
    Array<FPoint>& coords = set_->TxtCoords();
    coords.PushBack(material.grid.Coord(g));
    material.coords.PushBack(coords.Count() - 1);
  }
  return material.coords[k];
}

void UMFICreaseTxtPlug::ReadFace(BitStream& stream, UMFMeshBuilder&, DuTriang::Face* face) {
  if (!set_ || !face) return;
  const int32_t n = int32_t(materials_.size());
  const int32_t m = UMFComprReader::ReadIndexCode(stream, n);
  // With no materials the code reads 0 without bits: an index into nothing.
  if (m < 0 || m >= n) ThrowUMFCorrupt();
  set_->SetFaceMaterial(face, m);
  // Faces of a record wait in pending_ and join their material's list at the next record or in
  // ReadFinal, when their own record is complete.
  if (in_record_) {
    pending_.PushBack(face);
  } else {
    set_->Materials()[m].Faces().PushBack(face);
  }
  CreaseTxtMaterialReader& material = *materials_[size_t(m)];
  if (!material.textured) return;
  for (int32_t k = 0; k < 3; ++k) set_->SetCornerTexIndex(face, k, ReadCorner(stream, material));
}

void UMFICreaseTxtPlug::FlushPendingFaces() noexcept {
  if (!set_) return;
  for (DuTriang::Face* face : pending_) {
    const int32_t m = set_->FaceMaterial(face);
    if (m >= 0 && m < set_->MaterialCount()) {
      // Room was reserved when the face was read; a failed growth only leaves it ungrouped.
      try {
        set_->Materials()[m].Faces().PushBack(face);
      } catch (...) {
      }
    }
  }
  pending_.Clear();
}

void UMFICreaseTxtPlug::ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  // This record is being decoded, so the one before it is complete.
  FlushPendingFaces();
  if (!set_) {
    UMFIPlug::ReadRecord(stream, builder, work);
    return;
  }
  const int32_t limit = builder.Mesh()->FaceCount();
  const int32_t offset = set_->HasCornerCoords() ? set_->CornerOffset() : 0;
  // The corner indices are coded for the mesh as it stands right after the split, so the flips are
  // taken back before anything is read.
  UnflipAll(work, limit);
  in_record_ = true;
  try {
    UMFIPlug::ReadRecord(stream, builder, work);
  } catch (...) {
    in_record_ = false;
    throw;
  }
  in_record_ = false;
  Array<UMFRecordWord>& payload = work.payloadWords;
  payload.Clear();
  payload.Reserve(1 + int64_t(work.fanFaces.Count()));
  // The payload is a count and one word per fan face: the old corner index, or all ones where
  // there is nothing to restore. Three fan faces with an untextured one in the middle give 3, old,
  // 0xFFFFFFFF, old.
  payload.PushBack(UMFRecordWord(work.fanFaces.Count()));
  bool textured = false;
  for (DuTriang::Face* face : work.fanFaces) {
    const int32_t m = set_->FaceMaterial(face);
    if (m < 0 || m >= int32_t(materials_.size()) || !materials_[size_t(m)]->textured || !offset) {
      payload.PushBack(UMFRecordWord(0xFFFFFFFFu));
      continue;
    }
    textured = true;
    const int32_t k = CornerAt(face, work.v);
    const int32_t index = ReadCorner(stream, *materials_[size_t(m)]);
    uint32_t& word = DuTriang::CornerWord(face, offset, k);
    // The old word has to go to the undo log and the payload before SetCornerTexIndex overwrites
    // it.
    work.undo.SaveU32(&word);
    payload.PushBack(word);
    set_->SetCornerTexIndex(face, k, index);
  }
  if (textured) {
    work.payloadPresent = true;
    work.payloadSingle = false;
  } else {
    payload.Clear();
  }
  // Now that the new faces and the fan have their indices, the flips can carry them along.
  ReflipAll(work, &offset, limit);
}

// No record follows the last one to flush its faces, so they join their lists here.
void UMFICreaseTxtPlug::ReadFinal(BitStream&) { FlushPendingFaces(); }

// ---- Writing ---------------------------------------------------------------------------

CreaseTxtSet* UMFOCreaseTxtPlug::SetOf() const {
  CreaseTxtSet* set = object_ ? object_->GetCreaseTxtSet() : nullptr;
  if (!set) throw ErrorX("Unknown", "no crease txts", false);
  return set;
}

void UMFOCreaseTxtPlug::WriteHeader(BitStream& stream, UMFMeshBuilder&, const UMFBaseHeader&) {
  CreaseTxtSet* set = SetOf();
  const int32_t n = set->MaterialCount();
  // Cleared in both passes, so the second makes the same new-or-known choice for each corner as
  // the first. Between the passes materials_ keeps its grids and coders, and only sent is reset.
  local_.clear();
  if (collecting_) {
    materials_.assign(size_t(n), MaterialWriter());
    const Array<FPoint>& coords = set->TxtCoords();
    for (int32_t m = 0; m < n; ++m) {
      const CreaseTxtSet::Material& entry = set->Materials()[m];
      MaterialWriter& w = materials_[size_t(m)];
      if (!entry.Texture()) continue;
      float lo[2] = {0, 0}, hi[2] = {0, 0};
      // The bounds cover the whole coordinate list, not just the coordinates this material uses.
      // The first coordinate replaces the zeros, which remain only if the list is empty.
      for (int32_t i = 0; i < coords.Count(); ++i) {
        const float c[2] = {coords[i].x, coords[i].y};
        for (int a = 0; a < 2; ++a) {
          if (i == 0 || c[a] < lo[a]) lo[a] = c[a];
          if (i == 0 || c[a] > hi[a]) hi[a] = c[a];
        }
      }
      const TxtInfo* texture = entry.Texture();
      const Image* image = texture->GetImage();
      const double sizes[2] = {double(image ? image->Width() : texture->requested_width),
                               double(image ? image->Height() : texture->requested_height)};
      int32_t widths[2];
      for (int a = 0; a < 2; ++a) {
        // The grid width follows the texture size: an extent of 2 at resolution 1 on 256 pixels
        // gives 512 cells, and so 10 bits. The checks keep the cast to uint32_t in range, and 31
        // is the most that the five-bit width field in the header can hold.
        const double cells = std::floor(double(hi[a] - lo[a]) * resolution_ * sizes[a]);
        const int32_t b = cells >= 4294967295.0 ? 32 : BitLength(uint32_t(cells > 0 ? cells : 0));
        widths[a] = b > 31 ? 31 : b;
      }
      w.grid.Init(lo, hi, widths);
    }
    return;
  }
  for (MaterialWriter& w : materials_) w.sent = 0;
  stream.WriteUInt(uint32_t(n));
  for (int32_t m = 0; m < n; ++m) {
    const CreaseTxtSet::Material& entry = set->Materials()[m];
    stream.WriteBit(entry.HasMaterial() ? 1 : 0);
    if (entry.HasMaterial()) WriteMaterial(stream, entry.Record());
    const TxtInfo* texture = entry.Texture();
    stream.WriteBit(texture ? 1 : 0);
    if (!texture) continue;
    stream.WriteUInt(uint32_t(texture->Id() < 0 ? 0 : texture->Id()));
    MaterialWriter& w = materials_[size_t(m)];
    WriteFloat32(stream, w.grid.min[0]);
    WriteFloat32(stream, w.grid.min[1]);
    WriteFloat32(stream, w.grid.max[0]);
    WriteFloat32(stream, w.grid.max[1]);
    WriteBits5(stream, uint32_t(w.grid.bits[0]));
    WriteBits5(stream, uint32_t(w.grid.bits[1]));
    for (int i = 0; i < 4; ++i) w.coders[i].WriteHeader(stream, kCoderLabels[i]);
  }
}

void UMFOCreaseTxtPlug::WriteCorner(BitStream& stream, int32_t material, int32_t set_index) {
  CreaseTxtSet* set = SetOf();
  MaterialWriter& w = materials_[size_t(material)];
  // Material in the upper half, set index in the lower: material 2 with index 5 gives 0x200000005.
  // A coordinate shared by two materials is thus sent once for each, as the reader numbers
  // coordinates per material.
  const uint64_t key = (uint64_t(uint32_t(material)) << 32) | uint32_t(set_index);
  auto found = local_.find(key);
  const bool fresh = found == local_.end();
  const int32_t k = fresh ? w.sent : found->second;
  if (!collecting_) WriteBisectionIndex(stream, k, w.sent + 1);
  if (!fresh) return;
  local_.emplace(key, w.sent++);
  if (set_index < 0 || set_index >= set->TxtCoords().Count()) {
    throw ErrorX("UMFOCreaseTxtPlug", "corner without a coordinate", false);
  }
  int32_t g[2];
  w.grid.Quantize(set->TxtCoords()[set_index], g);
  for (int a = 0; a < 2; ++a) {
    if (collecting_) {
      w.coders[a].AddValue(g[a]);
    } else {
      w.coders[a].Encode(stream, g[a]);
    }
  }
}

void UMFOCreaseTxtPlug::WriteFace(BitStream& stream, UMFMeshBuilder&, DuTriang::Face* face) {
  CreaseTxtSet* set = SetOf();
  const int32_t n = set->MaterialCount();
  const int32_t m = set->FaceMaterial(face);
  // The size test catches a set whose material count differs from that of the collecting pass
  // before materials_ is indexed.
  if (m < 0 || m >= n || size_t(n) != materials_.size()) throw ErrorX("UMFOCreaseTxtPlug", "face without a material", false);
  if (!collecting_) WriteBisectionIndex(stream, m, n);
  if (!set->Materials()[m].Texture()) return;
  for (int32_t k = 0; k < 3; ++k) WriteCorner(stream, m, set->CornerTexIndex(face, k));
}

void UMFOCreaseTxtPlug::WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) {
  CreaseTxtSet* set = SetOf();
  const int32_t limit = builder.Mesh()->FaceCount();
  const int32_t offset = set->HasCornerCoords() ? set->CornerOffset() : 0;
  // The mirror goes through the same states as the reader's mesh.
  UnflipAll(work, limit);
  UMFOPlug::WriteRecord(stream, builder, work);
  for (DuTriang::Face* face : work.fanFaces) {
    const int32_t m = set->FaceMaterial(face);
    // The stream has no mark for a skipped face, so this test must pick the same faces as the one
    // in ReadRecord.
    if (m < 0 || m >= set->MaterialCount() || !set->Materials()[m].Texture() || !offset) continue;
    const int32_t k = CornerAt(face, work.v);
    const int32_t current = set->CornerTexIndex(face, k);
    // When set, fan_source_ chooses the index for the corner at v. Storing the result keeps this
    // mesh in step with the reader's before the flips move the corner words.
    const int32_t wanted = fan_source_ ? fan_source_(face, k, current) : current;
    WriteCorner(stream, m, wanted);
    set->SetCornerTexIndex(face, k, wanted);
  }
  ReflipAll(work, &offset, limit);
}

// ---- Factory ---------------------------------------------------------------------------

void UMFCreaseTxtFactory::RegisterReaders(KFIUMFPlug& plug, DuTrans* object) {
  plug.RegisterPlug(new UMFICreaseTxtPlug(object, plug.GetTxtAccess()), "T", true);
}

void UMFCreaseTxtFactory::CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) {
  // SetOf throws without a texture set, so no writer is made for such an object.
  if (!object || !object->GetCreaseTxtSet()) return;
  UMFOCreaseTxtPlug* writer = new UMFOCreaseTxtPlug();
  writer->SetOptionB(options.optionB);
  writer->SetObject(object);
  list.Add(writer, "T", true);
}

}  // namespace kor
