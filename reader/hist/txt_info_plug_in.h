// The history-block plug-ins that give the object one texture: with quantised per-vertex
// texture coordinates ("txt") or alone ("txtid").
#pragma once

#include <cstdint>

#include "core/math/fvector.h"
#include "core/base/ref_obj.h"
#include "core/texture/txt_info.h"
#include "reader/hist/hist_io_plug_in.h"
#include "reader/hist/hist_txt_quantizer.h"

namespace kor {

class TxtCacheAccess;

// The texture of a stream id through the scene file's access (made on first use), or
// null when there is no access or the id lies beyond what the cache can number: such a
// texture is simply not bound. MemErrorX passes through.
RefPtr<TxtInfo> HistTexture(TxtCacheAccess* access, uint32_t id);

// Header: a texture id (bound to the object with DuTrans::SetTexture) and the grid; then
// one quantised pair per non-hole base vertex and per split, appended to the object's
// txtCoords in vertex-id order (emptied by the header, cut to the vertices that arrived
// by End). Codes -1: only this plug-in knows the lengths. Reader thread; ApplyRecord and
// End under the object lock. Errors: the grid's HistIOX, stream errors, MemErrorX.
class TxtInfoPlugIn : public HistIOPlugIn {
 public:
  TxtInfoPlugIn(DuTrans* object = nullptr, TxtCacheAccess* access = nullptr) noexcept
      : access_(access), object_(object) {}
  void SetTarget(DuTrans* object) noexcept { object_ = object; }
  void SetAccess(TxtCacheAccess* access) noexcept { access_ = access; }

  int32_t VertexCode() override { return kHistCodeOpaque; }
  int32_t RecordCode() override { return VertexCode(); }
  int32_t FaceCode() override { return 0; }
  int32_t HeaderCode() override { return kHistCodeOpaque; }
  int32_t FooterCode() override { return 0; }

  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void ApplyRecord(const HistSplit& split) override;
  void End(HistIO& reader, int32_t vertices) override;
  const char* Name() override { return "txt"; }

  const HistTxtQuantizer& Quantizer() const noexcept { return quantizer_; }

 private:
  TxtCacheAccess* access_;
  HistTxtQuantizer quantizer_;
  DuTrans* object_;
  FPoint pending_;
};

// A length-prefixed header block of one universal integer n: 0 binds no texture, else
// the texture of id n - 1. The footer block is read and ignored. Reader thread, before
// the mesh is visible.
class TxtIDPlugIn : public HeaderFooterPlugIn {
 public:
  TxtIDPlugIn(DuTrans* object = nullptr, TxtCacheAccess* access = nullptr) noexcept
      : access_(access), object_(object) {}
  void SetTarget(DuTrans* object) noexcept { object_ = object; }
  void SetAccess(TxtCacheAccess* access) noexcept { access_ = access; }

  void ReadHeaderBody(MemBitStream& body) override;
  // The object's texture id + 1 (0 for none).
  void WriteHeaderBody(MemBitStream& body) override;
  const char* Name() override { return "txtid"; }

 private:
  TxtCacheAccess* access_;
  DuTrans* object_;
};

}  // namespace kor
