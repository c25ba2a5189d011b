/*
 * Turns float colours into pixel values and projects eye-form vertices to the screen. The packers
 * reduce each channel to a byte first, while the sketch tones start from one clamped 16-bit
 * channel from which both the eight-bit and five-bit values are cut. Nothing is kept between
 * calls, but 16 bpp results depend on the pixel layout in use at the time.
 */
#include "rasterizer/decoders/clt_decoder_math.h"

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/buffers/clt_surface.h"

namespace {

// The channel to the nearest 1/65536, held inside 0..65535.
uint32_t Channel16(float c) {
  const int32_t x = CLT_Fixed16(c);
  // A NaN differs from itself, so it gives 0 whatever the conversion returned.
  if (!(c == c) || x <= 0) return 0;
  // 1.0 converts to 0x10000, whose top byte of 256 would spill into the next channel; held at
  // 0xFFFF it gives 255.
  return x > 0xFFFF ? 0xFFFFu : uint32_t(x);
}

}  // namespace

uint32_t CLT_PackRGB32(const float colour[3]) noexcept {
  return 0xFF000000u | CLT_ChannelByte(colour[0]) << 16 | CLT_ChannelByte(colour[1]) << 8 |
         CLT_ChannelByte(colour[2]);
}

uint32_t CLT_PackRGB16(const float colour[3]) noexcept {
  return CLT_GetPixelFormat16().Pack(CLT_ChannelByte(colour[0]), CLT_ChannelByte(colour[1]),
                                     CLT_ChannelByte(colour[2]));
}

uint32_t CLT_PackRGBForSurface(const CLT_Surface* surface, const float colour[3]) noexcept {
  switch (surface->bits_per_pixel) {
    case 16:
      return CLT_PackRGB16(colour);
    case 32:
      return CLT_PackRGB32(colour);
    default:
      return 0;
  }
}

void CLT_ProjectClipVertex(const float eye[3], float offset_x, float offset_y, float out[3]) noexcept {
  // The depth must not be zero; sums stay in double and are rounded to float once, when stored.
  const double w = 1.0 / double(eye[2]);
  out[0] = float(eye[0] * w + offset_x);
  out[1] = float(eye[1] * w + offset_y);
  out[2] = float(w);
}

void CLT_SketchTones(const float colour[3], uint32_t* dark, uint32_t* middle, uint32_t* light,
                     uint32_t bits_per_pixel) noexcept {
  uint32_t c8[3], c5[3];
  for (int i = 0; i < 3; ++i) {
    const uint32_t x = Channel16(colour[i]);
    c8[i] = x >> 8;
    c5[i] = x >> 11;
  }
  if (bits_per_pixel == 16) {
    const CLT_PixelFormat16& format = CLT_GetPixelFormat16();
    const int shifts[3] = {format.red_shift, format.green_shift, format.blue_shift};
    uint32_t d = 0, m = 0, l = 0;
    for (int i = 0; i < 3; ++i) {
      const uint32_t mid = c5[i] < 24 ? c5[i] : 24;
      d |= (c5[i] >> 1) << shifts[i];
      m |= mid << shifts[i];
      // A full channel, 31, is held to 24 and gives (408 + 465) / 32 = 27; 0 gives 14, so the
      // result fits five bits.
      l |= ((17 * mid + 465) / 32) << shifts[i];
    }
    *dark = d;
    *middle = m;
    *light = l;
    return;
  }
  uint32_t d = 0xFF000000u, m = 0xFF000000u, l = 0x80000000u;
  for (int i = 0; i < 3; ++i) {
    const int shift = 16 - 8 * i;
    const uint32_t mid = c8[i] < 192 ? c8[i] : 192;
    d |= (c8[i] >> 1) << shift;
    m |= mid << shift;
    // 192 gives (24768 + 32385) / 256 = 223, and 0 gives 126.
    l |= ((129 * mid + 32385) / 256) << shift;
  }
  *dark = d;
  *middle = m;
  *light = l;
}

float* CLT_SubVec3(float out[3], const float a[3], const float b[3]) noexcept {
  // Each component is read before it is written, so out may be a or b itself.
  out[0] = a[0] - b[0];
  out[1] = a[1] - b[1];
  out[2] = a[2] - b[2];
  return out;
}
