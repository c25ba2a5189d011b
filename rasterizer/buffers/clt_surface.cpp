/*
 * Fills a surface descriptor and derives its row steps, computing in 64 bits and clamping to 32.
 */
#include "rasterizer/buffers/clt_surface.h"

namespace {

// Descriptor fields are 32-bit; products of nonsense sizes saturate instead of overflowing.
int32_t Clamp32(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return int32_t(value);
}

}  // namespace

void CLT_Surface::Set(void* pixels, int32_t row_pitch, int32_t pixel_width, int32_t pixel_height, int32_t bpp,
                      int32_t second_bpp, int32_t bytes_pp, bool is_top_down, int32_t format) noexcept {
  bits = static_cast<uint8_t*>(pixels);
  pitch = row_pitch;
  width = pixel_width;
  // Widening before the negation lets INT32_MIN become INT32_MAX instead of overflowing.
  height = Clamp32(pixel_height < 0 ? -int64_t(pixel_height) : int64_t(pixel_height));
  bits_per_pixel = bpp;
  bits_per_pixel2 = second_bpp;
  bytes_per_pixel = bytes_pp;
  top_down = is_top_down ? 1 : 0;
  format16 = format;
  UpdateDerived();
  valid = 1;
}

void CLT_Surface::UpdateDerived() noexcept {
  row_bytes = Clamp32(int64_t(width) * bytes_per_pixel);
  row_padding = Clamp32(int64_t(pitch) - row_bytes);
  signed_pitch = top_down ? pitch : Clamp32(-int64_t(pitch));
  // With 400 row bytes and a pitch of 408, a bottom-up skip is 8 - 816 = -808: 400 back to the
  // row's start, then 408 to the memory row before it.
  next_row_skip = top_down ? row_padding : Clamp32(int64_t(row_padding) - 2 * int64_t(pitch));
}
