// The process-wide 16 bpp pixel layout that every scanner and line routine packs with.
#pragma once

#include <cstdint>

// One 16-bit layout: where the five significant bits of each channel go (a channel byte
// c is packed as (c >> 3) << shift; the sixth bit of a six-bit channel stays 0), each
// channel's full field, and the mask that halves two pixels held in one 32-bit word
// before they are added (every bit set except the lowest of each channel's five bits).
struct CLT_PixelFormat16 {
  int32_t code;  // CLT_Surface::Format16
  int32_t red_shift;
  int32_t green_shift;
  int32_t blue_shift;
  uint32_t red_mask;
  uint32_t green_mask;
  uint32_t blue_mask;
  uint32_t red_blue_mask;
  uint32_t halving_mask;

  // The pixel of channel bytes r, g, b (0..255), every channel at its own shift.
  uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) const noexcept {
    return (r >> 3) << red_shift | (g >> 3) << green_shift | (b >> 3) << blue_shift;
  }
};

// The layout of a format code: 10 (6-5-5), 11 (5-5-6), 12 (5-6-5); any other code gives
// 5-5-5 (code 9).
const CLT_PixelFormat16& CLT_PixelFormat16ForCode(int32_t code) noexcept;
// The layout in use, 5-5-5 until a 16 bpp colour surface is taken. One set serves the
// whole process: taking a 16 bpp surface rewrites it for every context. Race-free to
// read and write from any thread (an atomic pointer to constant rows).
const CLT_PixelFormat16& CLT_GetPixelFormat16() noexcept;
void CLT_SetPixelFormat16(int32_t code) noexcept;

// The largest colour channel value the rasterizer produces, 1 - 1/256.
constexpr float kCLT_ColorMax = 0.99609375f;
