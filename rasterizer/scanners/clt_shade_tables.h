// The shade tables that light a texel's 5-bit channel levels by an interpolated shade:
// one for 32 bpp surfaces and three (red, green, blue) for each 16 bpp layout.
#pragma once

#include <cstdint>

#include "rasterizer/buffers/clt_pixel_format.h"

// For a 5-bit level c and an 8-bit shade s: (c s) >> 4 below 128, so shade 128 gives the
// full 8-bit channel 8 c and lower shades darken to black; min(8 c + 2 (s - 128), 255)
// above, brightening towards white. Built on first use, thread-safe, constant after.
using CLT_ShadeTable32 = uint32_t[32][256];
const CLT_ShadeTable32& CLT_GetShadeTable32() noexcept;

// For c and a 6-bit shade s: v = (c s) >> 5 below 32, min(c + s - 32, 31) above; each
// table holds v at its channel's shift of the layout (blue at the blue shift).
struct CLT_ShadeTables16 {
  uint32_t red[32][64];
  uint32_t green[32][64];
  uint32_t blue[32][64];
  int32_t shifts[3];  // the red, green and blue shifts the tables were built for
};
// The tables of a layout; all four layouts' tables are built together on first use,
// thread-safe, and never change, so a change of layout only picks other tables.
const CLT_ShadeTables16& CLT_GetShadeTables16(const CLT_PixelFormat16& format) noexcept;

// Makes sure the tables exist (check_format is kept for the callers that ask the tables
// to follow the current layout: every layout's tables are ready, so it changes nothing).
void CLT_BuildShadeTables(bool check_format) noexcept;
