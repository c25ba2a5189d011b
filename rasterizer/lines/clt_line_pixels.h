// Pixel work the lines and the fat points share: blends at 32 and 16 bpp, the 16 bpp
// packing of a line colour and the biased depth of a line or point. Internal to lines/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/scanners/clt_scan_rows.h"

namespace clt_line {

// The depth term of the near plane (64) in 11.21, less one.
constexpr int32_t kDepthMax = (int32_t(1) << 27) - 1;

using clt_scan::Load16;
using clt_scan::Load32;
using clt_scan::Store16;
using clt_scan::Store32;

// dst + (src - dst) x alpha / 256 per 8-bit channel (alpha 0..256), rounded down; red and
// blue are worked together, each product staying inside its 16-bit slot.
inline uint32_t Blend32(uint32_t dst, uint32_t src, uint32_t alpha) noexcept {
  const uint32_t keep = 256 - alpha;
  const uint32_t red_blue = ((src & 0xFF00FFu) * alpha + (dst & 0xFF00FFu) * keep) >> 8 & 0xFF00FFu;
  const uint32_t green = ((src & 0xFF00u) * alpha + (dst & 0xFF00u) * keep) >> 8 & 0xFF00u;
  return (dst & 0xFF000000u) | red_blue | green;
}

// The same for the channels of a 16 bpp layout with alpha 0..32.
inline uint32_t Blend16(uint32_t dst, uint32_t src, uint32_t alpha, const CLT_PixelFormat16& format) noexcept {
  const uint32_t keep = 32 - alpha;
  uint32_t out = 0;
  for (const uint32_t mask : {format.red_mask, format.green_mask, format.blue_mask}) {
    out |= ((src & mask) * alpha + (dst & mask) * keep) >> 5 & mask;
  }
  return out;
}

// A 0xFFRRGGBB colour in the 16 bpp layout: the top five bits of each channel.
inline uint32_t Pack16(uint32_t colour, const CLT_PixelFormat16& format) noexcept {
  return format.Pack(colour >> 16 & 0xFF, colour >> 8 & 0xFF, colour & 0xFF);
}

// An 11.21 depth held inside [0, 2^27 - 1], then biased, saturating at the top.
inline int32_t BiasedDepth(int32_t depth, int32_t bias) noexcept {
  if (depth < 0) depth = 0;
  if (depth > kDepthMax) depth = kDepthMax;
  const int64_t biased = int64_t(depth) + bias;
  if (biased > INT32_MAX) return INT32_MAX;
  if (biased < INT32_MIN) return INT32_MIN;
  return int32_t(biased);
}

}  // namespace clt_line
