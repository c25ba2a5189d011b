// The texture-coordinate attribute plug of UMF bodies ("t"): reading and writing plugs
// and their factory.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/coders/value_coder.h"
#include "reader/umf/txt_quantizer.h"
#include "reader/umf/umf_i_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_plug_factory.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {

class TxtCacheAccess;

// Reads the object's one texture (by id in the scene's texture cache) and a texture
// coordinate per vertex on a grid: base vertices absolutely, record vertices as deltas to
// their parent's grid coordinates. Fills the object's txtCoords (indexed by vertex id).
// Reader thread, under the mesh lock. No object: ErrorX("Unknown", "no object"). A
// parent without a coordinate yet or a sum outside 32 bits throws ("UMF Reader", "File is
// corrupt"); the cache's, coders' and stream's errors pass through. Nothing is owned.
class UMFITxtPlug : public UMFIPlug {
 public:
  UMFITxtPlug(DuTrans* object, TxtCacheAccess* access) noexcept : object_(object), access_(access) {}

  void ReadHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void ReadVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                  DuTriang::Vertex* vertex) override;
  const char* Name() const override;

  const TxtQuantizer& Quantizer() const noexcept { return quantizer_; }

 private:
  // Delta u, delta v, absolute u, absolute v.
  ValueCoder coders_[4];
  TxtQuantizer quantizer_;
  DuTrans* object_;
  Array<int32_t> grid_;  // two per vertex id
  TxtCacheAccess* access_;
};

// Writes the object's texture id and texture coordinates for UMFITxtPlug. Each axis gets
// BitLength(extent x Resolution() x image size) bits (at most 31), the image size being
// the texture's image side (its requested size while it has no image). Two passes as the
// coordinate writer. An object without a texture throws ErrorX("Unknown", "no txtinfo"),
// one without texture coordinates ("Unknown", "no plist"). One thread.
class UMFOTxtPlug : public UMFOCommonPlug, public UMFOTwoPassPlug {
 public:
  void SetResolution(float f) noexcept { resolution_ = f; }

  void WriteHeader(BitStream& stream, UMFMeshBuilder& builder, const UMFBaseHeader& header) override;
  void WriteVertex(BitStream& stream, UMFMeshBuilder& builder, DuTriang::Vertex* parent,
                   DuTriang::Vertex* vertex) override;

  const TxtQuantizer& Quantizer() const noexcept { return quantizer_; }

 private:
  void ChooseGrid();

  ValueCoder coders_[4];
  TxtQuantizer quantizer_;
  Array<int32_t> grid_;
  float resolution_ = 1.0f;
};

// Makes "t" for every object, with the UMF plug's texture access. Stateless.
class UMFTxtFactory : public UMFPlugFactory {
 public:
  void RegisterReaders(KFIUMFPlug& plug, DuTrans* object) override;
  // "t" for an object with texture coordinates.
  void CreateWriters(const UMFWriterOptions& options, DuTrans* object, UMFOPlugList& list) override;
};

}  // namespace kor
