// The per-object attribute plugs of UMF bodies: display settings ("ds"), the overall
// material ("m"), the transform ("xf") and property strings ("vp"), their writing plugs
// and the factory that makes them.
#pragma once

#include <cstdint>

#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"

namespace kor {

// "ds": one universal integer of display flags (1 no normals, 2 draw as wire, 4 two
// sided, 8 normals need no computing) applied to the object. Without an object the
// flags are read and nothing changes. Reader thread, under the mesh lock; stream errors
// pass through.
class UMFIDispSettingsPlug : public UMFICommonPlug {
 public:
  enum : uint32_t { kNoNormals = 1, kDrawAsWire = 2, kTwoSided = 4, kNormalsValid = 8 };
  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;
};

// "m": one material record, installed as the object's overall material (owned by the
// object). The record is read whole before it is installed, so a stream that ends inside
// it leaves the object's material as it was.
class UMFIOverallMatPlug : public UMFICommonPlug {
 public:
  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;
};

// "xf": a block of eight floats (rotation x, y, z, w; translation x, y, z; scale) that
// becomes the object's transform. Reading past the block throws the stream's eof.
class UMFICTransformPlug : public UMFISkippableHeaderPlug {
 public:
  void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;
};

// "vp": a block of a count and count (name, value) string pairs, each stored with
// DuTrans::SetProperty. A count that the block's bits could not hold throws ("UMF
// Reader", "File is corrupt") before anything is stored; ReadString's errors pass
// through (the pairs read before stay).
class UMFIVarPropPlug : public UMFISkippableHeaderPlug {
 public:
  void ReadBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  const char* Name() const override;
};

// Writers of the four, for objects that have what they write. One thread; the writer's
// own errors. "ds" is skippable (header code -6); "xf" and "vp" are skippable blocks.
class UMFODispSettingsPlug : public UMFOCommonPlug {
 public:
  bool IsSkippable() const override;
  int32_t HeaderSkipCode() const override;
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  // The flags word the object calls for; 0 when none.
  static uint32_t FlagsOf(const DuTrans& object) noexcept;
};

class UMFOOverallMatPlug : public UMFOCommonPlug {
 public:
  // An object without a material throws ErrorX("Unknown", "no material").
  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
};

class UMFOCTransformPlug : public UMFOSkippableHeaderPlug {
 public:
  bool IsSkippable() const override;
  void WriteBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
};

class UMFOVarPropPlug : public UMFOSkippableHeaderPlug {
 public:
  bool IsSkippable() const override;
  void WriteBody(BitStream& block, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
};

// Makes "ds", "m", "xf", "vp" in that order. Stateless.
class UMFPerObjectFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
  // Each writer for an object that has what it writes: display flags, a material, a
  // transform other than the identity, properties.
  void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) override;
};

}  // namespace kor
