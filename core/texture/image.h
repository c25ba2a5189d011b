// The one pixel buffer of the engine: decoders write into it, textures keep one and the
// renderers upload it or draw it behind the scene.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kor {

// A block of 8-bit pixels, 1 (grey) or 3 (R, G, B) bytes each, rows stored bottom-up
// (the first row in memory is the bottom row of the picture, as in a device-independent
// bitmap). An image either owns its buffer (frees it when destroyed) or borrows one.
// Not thread-safe: the texture record's owner locks around it.
class Image {
 public:
  // Allocates stride x height bytes, not initialised, and owns them. A stride of 0 means
  // width x bytes per pixel rounded up to a multiple of 4. Negative sizes, a bytes per
  // pixel outside 1..4, a non-zero stride shorter than a row, or a buffer size that does
  // not fit in memory throw ErrorX("Image", "bad image size"); an exhausted heap throws
  // MemErrorX.
  Image(int32_t width, int32_t height, int32_t stride, int32_t bytes_per_pixel);

  // Wraps a buffer of at least stride x height bytes that the caller keeps alive; with
  // owned set the image frees it (it must then come from the C heap). Sizes are checked
  // as above; on a throw the caller still owns the buffer.
  Image(uint8_t* pixels, int32_t width, int32_t height, int32_t stride, int32_t bytes_per_pixel,
        bool owned);

  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image();

  uint8_t* Pixels() noexcept { return pixels_; }
  const uint8_t* Pixels() const noexcept { return pixels_; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  int32_t Stride() const noexcept { return stride_; }
  int32_t BytesPerPixel() const noexcept { return bytes_per_pixel_; }
  bool Owned() const noexcept { return owned_; }
  // stride x height.
  std::size_t ByteSize() const noexcept { return std::size_t(stride_) * std::size_t(height_); }

  // The first byte of pixel (x, y), y counted from the bottom row. The caller keeps
  // x and y inside the image.
  uint8_t* PixelAddress(int32_t x, int32_t y) noexcept {
    return pixels_ + std::ptrdiff_t(x) * bytes_per_pixel_ + std::ptrdiff_t(y) * stride_;
  }

  // Exchanges the bytes at offsets a and b of every pixel (RGB to BGR and back, around
  // uploads to surfaces that want the other order). Offsets outside the pixel throw
  // ErrorX("Image", "bad channel") and leave the image untouched.
  void SwapChannels(int32_t a, int32_t b);

  // Returns image itself when both sides are powers of two (and, with square, equal).
  // Otherwise returns a new owned image, with the input's bytes per pixel, whose sides
  // are the input's rounded up to powers of two (with square, both the larger of the
  // two); the old rows sit at its bottom-left corner and every other byte is zero, so
  // filtering at the picture's edge never samples stale memory. The caller deletes a
  // new image; the input is untouched. Null gives null; sides beyond 2^30 throw
  // ErrorX("Image", "bad image size").
  static Image* ToPowerOfTwo(Image* image, bool square);

  // The smallest power of two not below n (1 for n <= 1); n beyond 2^30 throws
  // ErrorX("Image", "bad image size").
  static int32_t RoundUpToPowerOfTwo(int32_t n);

 private:
  void CheckAndSetSize(int32_t width, int32_t height, int32_t stride, int32_t bytes_per_pixel);

  uint8_t* pixels_;
  int32_t width_;
  int32_t height_;
  int32_t stride_;
  int32_t bytes_per_pixel_;
  bool owned_;
};

}  // namespace kor
