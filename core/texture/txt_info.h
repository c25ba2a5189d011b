// One texture's reference-counted record: its settings, its name and its image.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/array.h"
#include "core/texture/image.h"
#include "core/base/ref_obj.h"

namespace kor {

class TxtCache;

// A texture named by id in a scene file. The image arrives later than the record (a
// JPEG decoded while the stream comes in). The record lives while references exist; the
// cache that made it holds none and is told through its OnTextureReleased when the record
// dies or leaves it. The settings fields are plain data, written by the reader thread
// and read by the window thread under the scene file's TxtCacheAccess lock.
class TxtInfo : public refobj {
 public:
  // The defaults: no name, no cache, no image, power-of-two on, id -1.
  TxtInfo() noexcept;
  TxtInfo(const TxtInfo&) = delete;
  TxtInfo& operator=(const TxtInfo&) = delete;
  // Tells the owning cache (OnTextureReleased), then deletes an owned image. Runs on
  // whichever thread drops the last reference.
  ~TxtInfo() override;

  // Runs when the count reaches 0. A record in a cache's table decides under the cache's
  // lock whether it really dies: a lookup may have taken a new reference to it in the
  // meantime, and then the holder of that reference will end it later.
  void Destroy() override;

  // Leaves the current cache (telling it through OnTextureReleased) and belongs to cache
  // from now on, which may be null. Entering the cache's table is the cache's business:
  // only TxtCache::GetOrCreate puts records there.
  void SetCache(TxtCache* cache);
  TxtCache* Cache() const noexcept { return cache_.load(std::memory_order_acquire); }

  // Stores the requested size and makes a new owned image (stride 0) whose sides are
  // rounded up to powers of two with the power-of-two flag, and both made the larger one
  // with the square flag; an owned previous image is deleted once the new one exists.
  // u and v scale become requested / allocated. Bad sizes throw as Image does and leave
  // the record as it was. Returns the new image (owned by the record).
  Image* CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel);

  // Replaces the image; an owned previous image is deleted when it differs from image.
  // The scales are not touched.
  void SetImage(Image* image, bool owned);
  Image* GetImage() const noexcept { return image_; }
  bool OwnsImage() const noexcept { return owns_image_; }

  // Tells the owning cache that the image changed (OnTextureChanged), so renderers upload
  // it again; nothing when the record has no cache.
  void NotifyChanged();

  // The name becomes a copy of text including its terminator; null gives an empty name.
  void SetName(const char* text);
  // The name with its terminator, or "" when none was set.
  const char* Name() const noexcept { return name_.Count() ? name_.Data() : ""; }

  // Index into the cache's table; -1 for a record that no cache made.
  int32_t Id() const noexcept { return id_; }

  // The settings read from the file; the drawing pass sets filter, wrap and modulate
  // mode from them, the renderer-aware cache uploads with the mipmaps flag.
  int32_t requested_width = 0;
  int32_t requested_height = 0;
  bool power_of_two = true;   // allocate images with power-of-two sides
  bool square = false;        // allocate square images
  int32_t mipmaps = 0;
  int32_t linear_min = 0;
  int32_t linear_mag = 0;
  int32_t modulate = 0;       // multiplied by the lit colour (else replaces it)
  int32_t repeat_s = 1;       // wrap in u (else clamp)
  int32_t repeat_t = 1;       // wrap in v (else clamp)
  int32_t extra_setting = 85;
  float u_scale = 1.0f;       // the part of the image that holds the picture
  float v_scale = 1.0f;

 private:
  friend class TxtCache;

  Array<char> name_;
  // Atomic because TxtCache::Clear cuts records loose on one thread while they may be
  // dropped or report a change on another.
  std::atomic<TxtCache*> cache_;
  Image* image_;
  bool owns_image_;
  int32_t id_;
  // References the cache took on this record while its count was 0 (see Destroy); each
  // one stands for one more Destroy call that must not delete.
  std::atomic<int32_t> revivals_;
};

}  // namespace kor
