/*
 * Binds one texture to the object, either with a grid and per-vertex coordinates or by id alone.
 * In the first form ReadHeader must run before any coordinate is read, because it loads the grid
 * that decodes them; split coordinates wait in pending_ until ApplyRecord.
 */
#include "reader/hist/txt_info_plug_in.h"

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/texture/txt_cache.h"
#include "reader/hist/hist_plug_in_fields.h"

namespace kor {

RefPtr<TxtInfo> HistTexture(TxtCacheAccess* access, uint32_t id) {
  // Added in 64 bits so that an id near the 32-bit limit cannot wrap and pass the test.
  if (!access || int64_t(id) + access->Offset() >= kTxtIdLimit) return RefPtr<TxtInfo>();
  return access->Get(int32_t(id));
}

void TxtInfoPlugIn::ReadHeader(BitStream& stream, int32_t vertices, int32_t records, int32_t) {
  const uint32_t id = stream.ReadUInt();
  RefPtr<TxtInfo> texture = HistTexture(access_, id);
  if (object_) object_->SetTexture(texture.Get());
  // The grid is read even without an object, since the coordinates that follow still have to be
  // decoded to get past them.
  quantizer_.Read(stream);
  if (!object_) return;
  object_->TxtCoords().Clear();
  ReserveEntries(object_->TxtCoords(), int64_t(vertices) + records);
}

void TxtInfoPlugIn::ReadVertex(BitStream& stream, DuTriang::Vertex*) {
  const FPoint c = quantizer_.ReadCoord(stream);
  if (object_) object_->TxtCoords().PushBack(c);
}

void TxtInfoPlugIn::ReadRecord(BitStream& stream, const HistSplit&) { pending_ = quantizer_.ReadCoord(stream); }

void TxtInfoPlugIn::ApplyRecord(const HistSplit&) {
  if (object_) object_->TxtCoords().PushBack(pending_);
}

void TxtInfoPlugIn::End(HistIO&, int32_t vertices) {
  if (!object_) return;
  ResizeZeroed(object_->TxtCoords(), vertices);
  object_->TxtCoords().SetCapacity(object_->TxtCoords().Count());
}

void TxtIDPlugIn::ReadHeaderBody(MemBitStream& body) {
  const uint32_t n = body.ReadUInt();
  // Returns without touching the object, so a texture set earlier stays bound.
  if (n == 0) return;
  RefPtr<TxtInfo> texture = HistTexture(access_, n - 1);
  if (object_) object_->SetTexture(texture.Get());
}

void TxtIDPlugIn::WriteHeaderBody(MemBitStream& body) {
  TxtInfo* texture = object_ ? object_->Texture() : nullptr;
  const int32_t id = texture ? texture->Id() : -1;
  // Shifted by one to keep 0 for no texture: id 4 is written as 5 and read back as 5 - 1. A
  // negative id is written as 0 too.
  body.WriteUInt(id >= 0 ? uint32_t(id) + 1u : 0u);
}

}  // namespace kor
