// The descriptor of a colour, depth or texture surface.
#pragma once

#include <cstdint>

// Where a surface's pixels are and how its rows lie. Row 0 of the screen is memory row 0
// of a top-down surface and the last memory row of a bottom-up one; the signed pitch
// steps one row down the screen and the next-row skip leads from the end of a row's
// pixels to the start of the next row down. A plain value: it owns nothing, any thread.
struct CLT_Surface {
  // 16 bpp layouts by red, green and blue bits; 0 when the surface is not 16 bpp.
  enum Format16 : int32_t {
    kFormatNone = 0,
    kFormat555 = 9,
    kFormat655 = 10,
    kFormat556 = 11,
    kFormat565 = 12,
  };

  uint8_t* bits = nullptr;
  int32_t pitch = 0;  // bytes from one memory row to the next
  int32_t width = 0;
  int32_t height = 0;  // positive
  int32_t bits_per_pixel = 0;
  int32_t bits_per_pixel2 = 0;  // a second copy, from the same value or a second argument
  int32_t bytes_per_pixel = 0;
  int32_t top_down = 0;
  int32_t row_padding = 0;  // pitch - row bytes
  int32_t row_bytes = 0;    // width x bytes per pixel
  int32_t signed_pitch = 0;
  int32_t next_row_skip = 0;
  int32_t format16 = kFormatNone;
  uint8_t valid = 0;

  // Fills every field (the height taken as its magnitude) and sets valid.
  void Set(void* pixels, int32_t row_pitch, int32_t pixel_width, int32_t pixel_height, int32_t bpp,
           int32_t second_bpp, int32_t bytes_pp, bool is_top_down, int32_t format) noexcept;
  // Zeroes every field.
  void Reset() noexcept { *this = CLT_Surface(); }
  // Recomputes row padding, row bytes, signed pitch and next-row skip after the pitch or
  // the orientation changed.
  void UpdateDerived() noexcept;

  // The first byte of screen row y (0 <= y < height).
  uint8_t* Row(int32_t y) const noexcept {
    const int32_t memory_row = top_down ? y : height - 1 - y;
    return bits + intptr_t(memory_row) * pitch;
  }
};
