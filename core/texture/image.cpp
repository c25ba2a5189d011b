/*
 * Holds a pixel block with its row layout, and offers channel swapping and padding to power-of-two
 * sides. Both constructors pass their sizes through CheckAndSetSize before they take a buffer, so
 * later address arithmetic relies on checked values. The ownership flag alone decides whether the
 * destructor frees the pixels.
 */
#include "core/texture/image.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/base/error.h"

namespace kor {

namespace {

const char kWhere[] = "Image";
const char kBadSize[] = "bad image size";

bool IsPowerOfTwo(int32_t n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

}  // namespace

void Image::CheckAndSetSize(int32_t width, int32_t height, int32_t stride, int32_t bytes_per_pixel) {
  if (width < 0 || height < 0 || stride < 0 || bytes_per_pixel < 1 || bytes_per_pixel > 4)
    throw ErrorX(kWhere, kBadSize, false);
  // Widened to 64 bits because width times bytes per pixel can exceed int32_t.
  int64_t row = int64_t(width) * bytes_per_pixel;
  if (stride == 0) {
    // Width 5 at 3 bytes per pixel gives a row of 15, rounded up to 16.
    int64_t rounded = (row + 3) & ~int64_t(3);
    if (rounded > std::numeric_limits<int32_t>::max()) throw ErrorX(kWhere, kBadSize, false);
    stride = int32_t(rounded);
  } else if (stride < row) {
    throw ErrorX(kWhere, kBadSize, false);
  }
  // The buffer size must be addressable on this platform (32-bit size_t on i686).
  uint64_t bytes = uint64_t(stride) * uint64_t(height);
  if (bytes > uint64_t(std::numeric_limits<std::size_t>::max()) ||
      bytes > uint64_t(std::numeric_limits<std::ptrdiff_t>::max()))
    throw ErrorX(kWhere, kBadSize, false);
  // Fields are stored only once every check has passed.
  width_ = width;
  height_ = height;
  stride_ = stride;
  bytes_per_pixel_ = bytes_per_pixel;
}

Image::Image(int32_t width, int32_t height, int32_t stride, int32_t bytes_per_pixel)
    : pixels_(nullptr), width_(0), height_(0), stride_(0), bytes_per_pixel_(1), owned_(true) {
  CheckAndSetSize(width, height, stride, bytes_per_pixel);
  pixels_ = static_cast<uint8_t*>(MallocOrThrow(ByteSize()));
}

Image::Image(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t bytes_per_pixel,
             bool owned)
    : pixels_(nullptr), width_(0), height_(0), stride_(0), bytes_per_pixel_(1), owned_(false) {
  CheckAndSetSize(width, height, stride, bytes_per_pixel);
  pixels_ = pixels;
  // Ownership is taken last; a throw above skips the destructor, so the buffer stays with the
  // caller.
  owned_ = owned;
}

Image::~Image() {
  if (owned_) std::free(pixels_);
}

void Image::SwapChannels(int32_t a, int32_t b) {
  if (a < 0 || b < 0 || a >= bytes_per_pixel_ || b >= bytes_per_pixel_)
    throw ErrorX(kWhere, "bad channel", false);
  if (a == b) return;
  for (int32_t y = 0; y < height_; ++y) {
    // Each row is addressed afresh because the stride may include padding, which the swap leaves
    // alone.
    uint8_t* p = PixelAddress(0, y);
    for (int32_t x = 0; x < width_; ++x, p += bytes_per_pixel_) {
      uint8_t t = p[a];
      p[a] = p[b];
      p[b] = t;
    }
  }
}

int32_t Image::RoundUpToPowerOfTwo(int32_t n) {
  // 2^30 is the largest power of two an int32_t holds, so this bound also keeps the shift below
  // from overflowing.
  if (n > (int32_t(1) << 30)) throw ErrorX(kWhere, kBadSize, false);
  int32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

Image* Image::ToPowerOfTwo(Image* image, bool square) {
  if (!image) return nullptr;
  int32_t w = image->width_;
  int32_t h = image->height_;
  // The result may be the argument itself, so compare pointers before deleting either. A zero side
  // is not a power of two and is rounded up to 1.
  if (IsPowerOfTwo(w) && IsPowerOfTwo(h) && (!square || w == h)) return image;
  int32_t new_w = RoundUpToPowerOfTwo(w);
  int32_t new_h = RoundUpToPowerOfTwo(h);
  // A 100 x 30 image becomes 128 x 32, or 128 x 128 when square.
  if (square) {
    if (new_w < new_h) new_w = new_h;
    new_h = new_w;
  }
  Image* out = new Image(new_w, new_h, 0, image->bytes_per_pixel_);
  std::memset(out->pixels_, 0, out->ByteSize());
  // Only pixel bytes are copied, row by row, because the two strides can differ.
  std::size_t row = std::size_t(w) * std::size_t(image->bytes_per_pixel_);
  for (int32_t y = 0; y < h; ++y) std::memcpy(out->PixelAddress(0, y), image->PixelAddress(0, y), row);
  return out;
}

}  // namespace kor
