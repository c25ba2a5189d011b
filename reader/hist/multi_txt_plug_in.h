// The history-block plug-in of several textures on one object ("mtc"): a texture index
// per face and one or two quantised coordinates per vertex.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/math/fvector.h"
#include "reader/hist/hist_io_plug_in.h"
#include "reader/hist/hist_txt_quantizer.h"

namespace kor {

class MultiTxtSet;
class TxtCacheAccess;

// Begin makes a MultiTxtSet on the block's mesh, owned by the object, and reserves its
// index words in the mesh records. The header names T textures (each obtained through the
// access; one the access cannot give throws ErrorX("mtxt", "cannot create txtinfo")) and
// their grids; indices are then k = BitLength(T + 1) bits. Every texture index from the
// stream (a vertex's, a face's, one derived for a split) is checked against T before it
// picks a grid: ErrorX("mtxt", "bad texture id"). A count of textures the block's bits
// cannot hold throws ErrorX("mtxt", "bad texture count") before anything is made. The set
// must stay the object's while the block is read (another plug-in that drops it ends the
// block with ErrorX("mtxt", "texture set dropped"); End then leaves it alone). Reader
// thread; ApplyRecord and End under the object lock; "fprop" errors as the face-value
// plug-in's.
class MultiTxtPlugIn : public HistIOPlugIn {
 public:
  MultiTxtPlugIn(DuTrans* object = nullptr, TxtCacheAccess* access = nullptr) noexcept
      : object_(object), access_(access) {}
  ~MultiTxtPlugIn() override;
  void SetTarget(DuTrans* object) noexcept { object_ = object; }
  void SetAccess(TxtCacheAccess* access) noexcept { access_ = access; }

  int32_t VertexCode() override { return kHistCodeOpaque; }
  int32_t RecordCode() override { return kHistCodeOpaque; }
  int32_t FaceCode() override { return kHistCodeOpaque; }
  int32_t HeaderCode() override { return kHistCodeOpaque; }
  int32_t FooterCode() override { return 0; }

  void Begin(DuTriang* mesh) override;
  void ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t faces) override;
  void ReadVertex(BitStream& stream, DuTriang::Vertex* vertex) override;
  void ReadFace(BitStream& stream, DuTriang::Face* face) override;
  void ReadRecord(BitStream& stream, const HistSplit& split) override;
  void ApplyRecord(const HistSplit& split) override;
  void End(HistIO& reader, int32_t vertices) override;
  const char* Name() override { return "mtc"; }

  int32_t TextureCount() const noexcept { return texture_count_; }
  int32_t IndexBits() const noexcept { return index_bits_; }

 private:
  // The set, when it is still the object's; else throws "texture set dropped".
  MultiTxtSet& Set() const;
  const HistTxtQuantizer& Grid(int32_t t) const;
  int32_t ReadIndex(BitStream& stream);

  Array<HistTxtQuantizer*> quantizers_;  // owned
  MultiTxtSet* set_ = nullptr;
  int32_t index_bits_ = 0;
  int32_t texture_count_ = 0;
  FPoint pending_other_;
  FPoint pending_own_;
  DuTrans* object_;
  TxtCacheAccess* access_;
};

}  // namespace kor
