// The context's line and point object.
#pragma once

#include <cstdint>

#include "rasterizer/buffers/clt_surface.h"

// Draws lines (flat, depth-tested or shaded) and fat points into the colour surface.
// The context hands it the viewport, a pointer to the colour descriptor, the depth
// buffer (null: no depth test), the depth bias (epoch plus line depth offset), the
// antialias flag and the texture of the textured modes (set only for power-of-two sizes,
// with their masks).
//
// Endpoints are screen x, y (y down) and the depth term 1/w. Lines are pulled 0.008 in w
// toward the viewer, clipped to the viewport and drawn pixel by pixel inside it; they
// test depth (stored <= line passes) but never write it. Antialiased lines blend by
// coverage (flat and shaded lines) or over two pixels across the line (depth lines);
// the blend tables turn coverage into alpha. Points are a 3 x 3 block with four arm
// pixels, drawn only when wholly inside the viewport; they write depth where they are
// not hidden. Depths are held below the near plane (2^27) and saturate with the bias,
// so the last depth epoch cannot wrap them.
//
// Non-finite coordinates, zero-length lines and surfaces other than 16 or 32 bits per
// pixel draw nothing. One rendering thread; nothing fails.
class CLT_LineRasterizer {
 public:
  explicit CLT_LineRasterizer(uint32_t blend_level) noexcept;
  CLT_LineRasterizer(const CLT_LineRasterizer&) = delete;
  CLT_LineRasterizer& operator=(const CLT_LineRasterizer&) = delete;

  // The blend tables for a level (above 256 counts as 256; 128 halves every alpha).
  void SetBlendLevel(uint32_t level) noexcept;
  // A line in the colour, without depth.
  void DrawLine2D(float x1, float y1, float x2, float y2) noexcept;
  // A line in the colour, depth-tested (without a depth buffer as DrawLine2D).
  void DrawLineDepth(float x1, float y1, float z1, float x2, float y2, float z2) noexcept;
  // A line whose ends carry three channels (0..1): red, green and blue, or, with a
  // texture set, u and v (one texel per 0.25) and an unused third.
  void DrawLineShaded(const float a[3], const float attributes_a[3], const float b[3],
                      const float attributes_b[3]) noexcept;
  // A dot at (x, y) of depth term z in the colour.
  void DrawFatPoint(float x, float y, float z) noexcept;

  uint8_t antialias = 1;
  uint32_t colour = 0xFF000000;  // 0xFFRRGGBB
  uint8_t blend[257];            // alpha 0..255 of a coverage 0..256
  uint8_t blend_short[33];       // alpha 0..31 of a coverage 0..32 (16 bpp)
  // The antialiasing set-up of the last line: half-width across the line and the minor
  // coordinate at the first pixel boundary of the major axis (16.16).
  int32_t aa_half_width = 0;
  int32_t aa_minor_start = 0;
  // The last shaded line's starts and steps per major step: depth (11.21, bias included)
  // and three channels (16.16).
  int32_t shade_depth = 0;
  int32_t shade_channels[3] = {0, 0, 0};
  int32_t shade_depth_step = 0;
  int32_t shade_channel_steps[3] = {0, 0, 0};
  int32_t viewport[4] = {0, 0, 0, 0};  // left, top, right, bottom; right and bottom exclusive
  const CLT_Surface* surface = nullptr;
  int32_t* depth_buffer = nullptr;
  int32_t depth_bias = 0;
  uint32_t blend_level = 0xFFFFFFFFu;  // none built yet
  const CLT_Surface* texture = nullptr;
  uint32_t texture_mask[2] = {0, 0};  // width - 1, height - 1
};
