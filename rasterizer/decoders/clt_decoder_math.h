// The small conversions and geometry the decoders use: colours to pixels, the sketch
// band colours, the orientation test and the projection of clipped vertices.
#pragma once

#include <cstdint>

struct CLT_Surface;

// A colour (channels nominally 0..1; outside is clamped) as a 32 bpp pixel:
// 0xFF000000 | r8 << 16 | g8 << 8 | b8, where c8 = floor(c x 256) of the channel rounded
// to 1/65536 (ties to even), at most 255.
uint32_t CLT_PackRGB32(const float colour[3]) noexcept;
// The same as a 16 bpp pixel of the layout in use (low 16 bits): each channel's top five
// bits at its shift (so the lowest bit of a six-bit channel is 0).
uint32_t CLT_PackRGB16(const float colour[3]) noexcept;
// CLT_PackRGB16 for a 16 bpp surface, CLT_PackRGB32 for 32, 0 for any other depth.
uint32_t CLT_PackRGBForSurface(const CLT_Surface* surface, const float colour[3]) noexcept;

// Whether a, b, c (screen x and y, y down) run clockwise: the cross product, in double
// precision, above 0 (a degenerate triangle is not clockwise).
inline bool CLT_IsFrontFacing(const float a[3], const float b[3], const float c[3]) noexcept {
  const double d = (double(a[0]) - b[0]) * (double(b[1]) - c[1]) - (double(a[1]) - b[1]) * (double(b[0]) - c[0]);
  return d > 0.0;
}

// An eye-form vertex (x, y scaled, depth z in front of the near plane) to screen x, y
// and the depth term 1/z, the eye axis at (offset_x, offset_y). The same arithmetic as
// the vertex transform's own projection, so a vertex lands where it would unclipped.
void CLT_ProjectClipVertex(const float eye[3], float offset_x, float offset_y, float out[3]) noexcept;

// The three band colours of the sketch scanner for a colour: dark at half strength,
// middle limited to 192 (24 in five bits), light about halfway between middle and white
// (top byte 0x80 at 32 bits). At 16 bits per pixel they are packed in the layout in use;
// every other depth gets 32-bit pixels.
void CLT_SketchTones(const float colour[3], uint32_t* dark, uint32_t* middle, uint32_t* light,
                     uint32_t bits_per_pixel) noexcept;

// out = a - b per component; returns out.
float* CLT_SubVec3(float out[3], const float a[3], const float b[3]) noexcept;
