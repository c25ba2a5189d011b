// The multiple-material attribute plug of UMF bodies ("T"): reading and writing plugs
// and their factory.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "core/base/array.h"
#include "core/coders/value_coder.h"
#include "reader/umf/txt_quantizer.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

class CreaseTxtSet;
class TxtCacheAccess;
class UMFHistory;

// The reading state of one material of a "T" body: its coordinate grid, its four coders
// (only the first two decode) and the set indices of the coordinates sent for it so far
// (the position in that list is the material-local index).
struct CreaseTxtMaterialReader {
  TxtQuantizer grid;
  ValueCoder coders[4];
  Array<int32_t> coords;
  bool textured = false;
};

// Gives the object several materials: a material index per face and, for textured
// materials, a texture-coordinate index per corner, all in a CreaseTxtSet that the plug
// builds and hands to the object and the history in the base-mesh section. Records move
// the corner at the new vertex of each fan face and keep the old index in the record's
// payload. The history gets the set and its corner-index offset with the base mesh, so
// level moves carry the indices whether or not the body completes; the decoder's flips
// leave the indices to this plug. Reader thread, under the mesh lock. The set is bound
// to the builder's mesh, which must outlive the plug until the set has been handed over.
// A material index or a corner index outside what has been read, or a material index
// with no materials, throws ("UMF Reader", "File is corrupt"); so does a material count
// that the remaining bits could not describe. The cache's, coders' and stream's errors
// pass through.
class UMFICreaseTxtPlug : public UMFIPlug {
 public:
  UMFICreaseTxtPlug(DuTrans* object, TxtCacheAccess* access) noexcept : object_(object), access_(access) {}
  ~UMFICreaseTxtPlug() override;

  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadBaseData(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) override;
  void ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) override;
  void ReadFinal(BitStream& stream) override;
  const char* Name() const override;

  CreaseTxtSet* Set() const noexcept { return set_; }
  int32_t MaterialCount() const noexcept { return int32_t(materials_.size()); }

 private:
  int32_t ReadCorner(BitStream& stream, CreaseTxtMaterialReader& material);
  void FlushPendingFaces() noexcept;

  DuTrans* object_;
  std::vector<std::unique_ptr<CreaseTxtMaterialReader>> materials_;
  Array<int32_t> grid_;  // (gu, gv) of every coordinate read
  TxtCacheAccess* access_;
  CreaseTxtSet* set_ = nullptr;
  bool set_owned_ = false;
  bool in_record_ = false;
  // A record's faces join their materials' face lists once the record is known to be
  // complete (the next record, or the final section): a record taken back after this
  // plug has run would otherwise leave freed faces in the lists.
  Array<DuTriang::Face*> pending_;
};

// Writes the object's crease-texture set for UMFICreaseTxtPlug: per material its record
// and texture id and, when textured, a grid over the set's coordinates (BitLength(extent
// x Resolution() x image side) bits per axis, at most 31); per face its material and each
// corner's material-local index, a coordinate going out the first time its (material,
// set index) pair occurs; per record the corner at the new vertex of every textured fan
// face, whose set index FanCornerSource (when set) chooses and the writer stores in the
// mirror mesh. The mirror's decoder flips without the indices, as the reader's does, and
// this plug redoes the flips carrying them. Two passes. An object without a set throws
// ErrorX("Unknown", "no crease txts"). One thread; the writer's own errors.
class UMFOCreaseTxtPlug : public UMFOCommonPlug, public UMFOTwoPassPlug {
 public:
  // (face, corner, current set index) -> the set index the corner takes.
  using CornerSource = std::function<int32_t(DuTriang::Face*, int32_t, int32_t)>;
  void SetFanCornerSource(CornerSource source) { fan_source_ = std::move(source); }
  void SetResolution(float f) noexcept { resolution_ = f; }

  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) override;
  void WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) override;

  const TxtQuantizer& Grid(int32_t material) const noexcept { return materials_[size_t(material)].grid; }

 private:
  struct MaterialWriter {
    TxtQuantizer grid;
    ValueCoder coders[4];
    int32_t sent = 0;
  };
  CreaseTxtSet* SetOf() const;
  void WriteCorner(BitStream& stream, int32_t material, int32_t set_index);

  std::vector<MaterialWriter> materials_;
  std::unordered_map<uint64_t, int32_t> local_;
  CornerSource fan_source_;
  float resolution_ = 1.0f;
};

// Makes "T" for every object, with the UMF plug's texture access. Stateless.
class UMFCreaseTxtFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
  // "T" for an object with a crease-texture set.
  void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) override;
};

}  // namespace kor
