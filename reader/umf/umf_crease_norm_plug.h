// The crease-normal attribute plug of UMF bodies ("aN"): reading and writing plugs and
// their factory.
#pragma once

#include <cstdint>
#include <memory>

#include "core/coders/arith_int_coder.h"
#include "core/base/array.h"
#include "core/math/fvector.h"
#include "core/mesh/umf_record_ops.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

class CreaseNormSet;
class UMFCreaser;

// The normal types of the "aN" header.
struct UMFCreaseNormPlugEnum {
  enum : int32_t { kAngle = 0, kSmoothGroups = 1, kExplicit = 2 };
};

// Gives the object per-corner normals with creases: computed by a creaser from a crease
// angle (type 0) or per-face smoothing-group masks (type 1), or read explicitly (type 2);
// after every record the indices around the new vertex are updated by a swap list that
// the record keeps, so level moves keep the normals right. Reader thread, under the mesh
// lock. The set is the plug's until the base-mesh section hands it to the object; it is
// bound to the builder's mesh, which must outlive the plug until then. Errors: ("Unknown",
// "Unknown type of normals") before anything changes; a mask index past the masks read,
// a normal update that names no neighbour or has fewer than two runs, or a swap list that
// does not fit the mesh: ("UMF Reader", "File is corrupt"); coder and stream errors pass.
class UMFICreaseNormPlug : public UMFIPlug, public UMFCreaseNormPlugEnum {
 public:
  explicit UMFICreaseNormPlug(DuTrans* object) noexcept : object_(object) {}
  ~UMFICreaseNormPlug() override;

  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadBaseData(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) override;
  void ReadRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) override;
  const char* Name() const override;

  int32_t Type() const noexcept { return type_; }
  CreaseNormSet* Set() const noexcept { return set_; }
  UMFCreaser* Creaser() const noexcept { return creaser_; }
  const Array<uint32_t>& Masks() const noexcept { return masks_; }

 private:
  uint32_t ReadNormalIndex(BitStream& stream);
  void ReadUpdate(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* w, Array<UMFRecordWord>& words);

  DuTrans* object_;
  CreaseNormSet* set_ = nullptr;
  bool set_owned_ = false;
  UMFCreaser* creaser_ = nullptr;
  int32_t type_ = kAngle;
  int32_t group_offset_ = 0;
  int32_t corner_offset_ = 0;
  Array<uint32_t> masks_;
  ArithIntDecoder group_decoder_;
  Array<FVector> no_positions_;
};

// Writes the object's crease-normal set for UMFICreaseNormPlug: type 0 for a set in angle
// mode (or no set: tolerance 2, angle 180), type 1 in smoothing-group mode, type 2 with
// ExplicitNormals set. Type 2 writes every normal once, the first time a corner uses it,
// and after each record the changes around the new vertex, found against the words it
// last wrote; a record with more changed neighbours than the format can name throws
// ErrorX("UMFOCreaseNormPlug", "too many updates"). Type 1 needs two passes (collecting
// the group values first). One thread; the writer's own errors.
class UMFOCreaseNormPlug : public UMFOCommonPlug, public UMFOTwoPassPlug, public UMFCreaseNormPlugEnum {
 public:
  void SetExplicitNormals(bool on) noexcept { explicit_ = on; }
  int32_t Type() const noexcept;

  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteFace(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Face* face) override;
  void WriteRecord(BitStream& stream, UMFMeshBuilder& builder, UMFRecordWork& work) override;

 private:
  CreaseNormSet* SetOf() const noexcept;
  void WriteNormalIndex(BitStream& stream, uint32_t set_index);
  // Writes w's update when its corners changed; returns whether it did (dryRun: only
  // tells).
  bool WriteUpdate(BitStream* stream, UMFMeshBuilder& builder, DuTriang::Vertex* w, int32_t face_id_limit);
  void Remember(DuTriang::Face* face);

  std::unique_ptr<ArithIntEncoder> group_encoder_;
  Array<uint32_t> masks_;
  Array<int32_t> local_;     // set index -> index written, -1 for not yet
  int32_t written_ = 0;      // normals written so far
  Array<uint32_t> shadow_;   // three words per face id, as last written
  bool explicit_ = false;
};

// Makes "aN" for every object. Stateless.
class UMFCreaseNormFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
  // "aN" for an object with a crease-normal set, or (angle mode, 180 degrees) one with
  // only a crease-texture set.
  void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) override;
};

}  // namespace kor
