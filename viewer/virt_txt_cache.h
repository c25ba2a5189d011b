// The texture cache that knows the renderers holding copies of its textures.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/ref_obj.h"
#include "core/texture/txt_cache.h"

namespace kor {

class TxtInfo;
class VirtRenderer;

// A TxtCache that tells every attached renderer to drop its copy of a texture when the
// record dies or leaves the cache, when its image changes, and when the cache is
// cleared; the drawing pass uploads a texture again when it next binds it (UploadTexture).
// Nothing is uploaded on attaching or on creating a record. Records it makes round their
// images up to powers of two. One plug-in instance makes one and hands it to its scene
// files. No lock of its own: attach, detach, changes and clearing happen on the window
// thread under the scene's texture-cache lock, as the renderers require. Renderers are
// borrowed; the owner detaches one before deleting it.
class VirtTxtCache : public TxtCache {
 public:
  // One attachment of a renderer. A renderer attached twice has two records, and the
  // records of renderers that share one texture store count each other's attachments, so
  // a shared store is forgotten only when none of its users is attached.
  class VRInfo : public refobj {
   public:
    explicit VRInfo(VirtRenderer* r) noexcept : renderer(r) {}
    VirtRenderer* renderer;  // not owned
  };

  VirtTxtCache();
  VirtTxtCache(const VirtTxtCache&) = delete;
  VirtTxtCache& operator=(const VirtTxtCache&) = delete;
  // Deletes every attachment record, whatever its count, without telling the renderers,
  // then cuts the texture records loose as the base does.
  ~VirtTxtCache() override;

  // Adds one reference to every record of r or of a renderer that shares textures with
  // r, and appends a new record for r. The room and the record are allocated first: an
  // exhausted heap throws MemErrorX with the list and every count unchanged.
  void AttachRenderer(VirtRenderer* renderer);
  // Drops one reference from every record of r or of a renderer that shares textures
  // with r; records that reach 0 are destroyed and leave the list, the others keep their
  // order. Allocates nothing. A renderer that is not attached changes nothing.
  void DetachRenderer(VirtRenderer* renderer);

  // On: a changed image is uploaded to every attached renderer right after its release
  // (the plug-in switches this on once its window has a renderer); off (the default):
  // only released, and uploaded at its next draw.
  void SetUploadChanged(bool on) noexcept { upload_changed_ = on; }
  bool UploadChanged() const noexcept { return upload_changed_; }

  // The base's bookkeeping, then ReleaseTexture(record's id) on every attached renderer.
  void OnTextureReleased(TxtInfo* record) override;
  // ReleaseTexture(record's id) on every attached renderer (and an upload, when switched on).
  void OnTextureChanged(TxtInfo* record) override;
  // The base's Clear, after which every attached renderer releases every texture that
  // was in the table.
  void Clear() override;

  // The attachment records in order, for inspection.
  int32_t RecordCount() const noexcept { return renderers_.Count(); }
  const VRInfo* RecordAt(int32_t index) const noexcept { return renderers_[index]; }

 private:
  bool Matches(const VRInfo* record, VirtRenderer* renderer) const;
  void ReleaseOnRenderers(int32_t id);

  Array<VRInfo*> renderers_;  // each holds one reference of its own
  bool upload_changed_ = false;
};

// Uploads the record's image to the renderer under the record's id with its mipmap flag;
// the renderer leaves the texture selected. False when the record has no image yet or
// the renderer refused it. Window thread, under the texture-cache lock.
bool UploadTexture(VirtRenderer* renderer, TxtInfo* record);

}  // namespace kor
