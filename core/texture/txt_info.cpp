#include "core/texture/txt_info.h"

#include <cstring>
#include <mutex>
#include <utility>

#include "core/base/error.h"
#include "core/texture/txt_cache.h"

namespace kor {

TxtInfo::TxtInfo() noexcept
    : cache_(nullptr), image_(nullptr), owns_image_(false), id_(-1), revivals_(0) {}

namespace {

// Consumes one revival; true when there was one (this Destroy call must not delete).
bool TakeRevival(std::atomic<int32_t>& revivals) noexcept {
  int32_t r = revivals.load();
  while (r > 0 && !revivals.compare_exchange_weak(r, r - 1)) {
  }
  return r > 0;
}

}  // namespace

void TxtInfo::Destroy() {
  TxtCache* cache = Cache();
  if (cache) {
    // Lookups take references under this lock, so deciding and leaving the table here
    // means no lookup can find the record once it is being deleted.
    std::lock_guard<std::mutex> guard(cache->lock_);
    if (TakeRevival(revivals_)) return;
    cache->UnlinkLocked(this);
  } else if (TakeRevival(revivals_)) {
    return;
  }
  delete this;
}

TxtInfo::~TxtInfo() {
  // Exchange, so a Clear racing with the last release cannot make us report twice.
  TxtCache* cache = cache_.exchange(nullptr, std::memory_order_acq_rel);
  if (cache) cache->OnTextureReleased(this);
  if (owns_image_) delete image_;
}

void TxtInfo::SetCache(TxtCache* cache) {
  TxtCache* old = cache_.exchange(cache, std::memory_order_acq_rel);
  if (old) old->OnTextureReleased(this);
}

int64_t TxtInfo::ImageBytes(int32_t width, int32_t height, int32_t bytes_per_pixel) const noexcept {
  if (width < 0 || height < 0 || bytes_per_pixel < 1 || bytes_per_pixel > 4) return 0;
  int64_t w = width;
  int64_t h = height;
  if (power_of_two) {
    // Sides beyond 2^30 are refused by the image; count them at their own size.
    if (w <= (int64_t(1) << 30)) w = Image::RoundUpToPowerOfTwo(int32_t(w));
    if (h <= (int64_t(1) << 30)) h = Image::RoundUpToPowerOfTwo(int32_t(h));
  }
  if (square) w = h = (w > h ? w : h);
  const int64_t row = (w * bytes_per_pixel + 3) & ~int64_t(3);
  return row * h;
}

void TxtInfo::ReserveImage(int32_t width, int32_t height, int32_t bytes_per_pixel) {
  MemoryCharge charge(budget_ ? budget_.Get() : MemoryBudget::Current());
  charge.Set(ImageBytes(width, height, bytes_per_pixel));
  reserved_ = std::move(charge);
}

Image* TxtInfo::CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) {
  if (width < 0 || height < 0) throw ErrorX("Image", "bad image size", false);
  int32_t w = width;
  int32_t h = height;
  if (power_of_two) {
    w = Image::RoundUpToPowerOfTwo(w);
    h = Image::RoundUpToPowerOfTwo(h);
  }
  if (square) {
    if (w < h) w = h;
    h = w;
  }
  // Charged before the allocation, so a refused picture leaves the old image and its
  // charge as they were.
  const int64_t bytes = ImageBytes(width, height, bytes_per_pixel);
  MemoryCharge charge(budget_ ? budget_.Get() : MemoryBudget::Current());
  if (reserved_.Bytes() >= bytes && reserved_.Budget() == charge.Budget()) charge = std::move(reserved_);
  charge.Set(bytes);
  Image* image = new Image(w, h, 0, bytes_per_pixel);
  if (owns_image_) delete image_;
  image_ = image;
  owns_image_ = true;
  image_charge_ = std::move(charge);
  requested_width = width;
  requested_height = height;
  // An empty side (a header of width 0) keeps the scale at 1 instead of dividing by 0.
  u_scale = w > 0 ? float(width) / float(w) : 1.0f;
  v_scale = h > 0 ? float(height) / float(h) : 1.0f;
  return image;
}

void TxtInfo::SetImage(Image* image, bool owned) {
  if (image_ != image) {
    if (owns_image_) delete image_;
    // The charge belongs to the image made here; one handed in is its giver's.
    image_charge_.Clear();
  }
  image_ = image;
  owns_image_ = owned;
}

void TxtInfo::NotifyChanged() {
  TxtCache* cache = Cache();
  if (cache) cache->OnTextureChanged(this);
}

void TxtInfo::SetName(const char* text) {
  if (!text) text = "";
  std::size_t n = std::strlen(text) + 1;
  if (n > std::size_t(INT32_MAX)) throw MemErrorX("malloc failed", n);
  Array<char> copy(int32_t(n), true);
  std::memcpy(copy.Data(), text, n);
  name_.Swap(copy);
}

}  // namespace kor
