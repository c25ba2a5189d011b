// One texture's reference-counted record: its settings, its name and its image.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/array.h"
#include "core/base/memory_budget.h"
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
  // u and v scale become requested / allocated. Bad sizes throw as Image does, and an
  // image past the budget (see SetBudget) throws MemoryBudgetX; both leave the record as
  // it was. Returns the new image (owned by the record), charged while the record owns it.
  Image* CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel);

  // The read whose budget the record's images are charged to from now on (null: the
  // budget current on the thread that makes the image, if any). Load steps make images
  // on the window thread, where no read's budget is current, so the reader thread names
  // it as it applies a header. Under the same lock as CreateImage.
  void SetBudget(MemoryBudget* budget) noexcept { budget_ = budget; }
  MemoryBudget* Budget() const noexcept { return budget_.Get(); }

  // Charges now the bytes an image of this size would take (as CreateImage would make
  // it), so that a read learns on its own thread that the picture does not fit:
  // MemoryBudgetX past the budget, and nothing is held then. The next CreateImage that
  // fits in the reservation uses it instead of charging again; a later reservation
  // replaces it. Bad sizes reserve nothing.
  void ReserveImage(int32_t width, int32_t height, int32_t bytes_per_pixel);
  // What the owned image and the reservation hold on their budgets.
  int64_t ChargedBytes() const noexcept { return image_charge_.Bytes() + reserved_.Bytes(); }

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
  // The bytes an image of the requested size takes as CreateImage makes it; 0 for sizes
  // Image refuses.
  int64_t ImageBytes(int32_t width, int32_t height, int32_t bytes_per_pixel) const noexcept;

  Image* image_;
  bool owns_image_;
  MemoryBudgetRef budget_;
  MemoryCharge image_charge_;  // the owned image's bytes
  MemoryCharge reserved_;      // see ReserveImage
  int32_t id_;
  // References the cache took on this record while its count was 0 (see Destroy); each
  // one stands for one more Destroy call that must not delete.
  std::atomic<int32_t> revivals_;
};

}  // namespace kor
