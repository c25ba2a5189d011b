#include "viewer/virt_txt_cache.h"

#include <new>

#include "core/base/error.h"
#include "core/texture/txt_info.h"
#include "viewer/virt_renderer.h"

namespace kor {

VirtTxtCache::VirtTxtCache() { SetPowerOfTwo(true); }

VirtTxtCache::~VirtTxtCache() {
  // The counts say how many attachments a record stands for; the records themselves
  // belong to this list, so they all go with it, also those still attached several times.
  for (VRInfo* record : renderers_) delete record;
  renderers_.Free();
}

bool VirtTxtCache::Matches(const VRInfo* record, VirtRenderer* renderer) const {
  return record->renderer == renderer || record->renderer->SharesTexturesWith(renderer);
}

void VirtTxtCache::AttachRenderer(VirtRenderer* renderer) {
  // Everything that can fail comes before the first count changes, so a failure leaves
  // no half-made attachment behind.
  renderers_.Reserve(int64_t(renderers_.Count()) + 1);
  VRInfo* fresh = new (std::nothrow) VRInfo(renderer);
  if (!fresh) throw MemErrorX("malloc failed", sizeof(VRInfo));
  for (VRInfo* record : renderers_) {
    if (Matches(record, renderer)) record->AddRef();
  }
  fresh->AddRef();
  renderers_.PushBack(fresh);
}

void VirtTxtCache::DetachRenderer(VirtRenderer* renderer) {
  // Compacted in place: records that reach 0 leave no empty slot and need no list.
  int32_t kept = 0;
  for (int32_t i = 0; i < renderers_.Count(); ++i) {
    VRInfo* record = renderers_[i];
    if (Matches(record, renderer) && record->Release() == 0) continue;
    renderers_[kept++] = record;
  }
  renderers_.SetSize(kept);
}

void VirtTxtCache::ReleaseOnRenderers(int32_t id) {
  for (VRInfo* record : renderers_) record->renderer->ReleaseTexture(id);
}

void VirtTxtCache::OnTextureReleased(TxtInfo* record) {
  TxtCache::OnTextureReleased(record);
  if (record) ReleaseOnRenderers(record->Id());
}

void VirtTxtCache::OnTextureChanged(TxtInfo* record) {
  TxtCache::OnTextureChanged(record);
  if (!record) return;
  for (VRInfo* attached : renderers_) {
    attached->renderer->ReleaseTexture(record->Id());
    if (upload_changed_) UploadTexture(attached->renderer, record);
  }
}

void VirtTxtCache::Clear() {
  // The base cuts its records loose without a word to anybody; their ids are collected
  // first so that the renderers drop their copies too.
  Array<int32_t> ids;
  const int32_t size = TableSize();
  for (int32_t id = 0; id < size; ++id) {
    if (Find(id)) ids.PushBack(id);
  }
  TxtCache::Clear();
  for (int32_t id : ids) ReleaseOnRenderers(id);
}

bool UploadTexture(VirtRenderer* renderer, TxtInfo* record) {
  Image* image = record->GetImage();
  if (!image) return false;
  return renderer->LoadTexture(image, record->Id(), record->mipmaps != 0);
}

}  // namespace kor
