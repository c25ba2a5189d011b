// The context's line and point object.
#pragma once

#include <cstdint>

#include "rasterizer/buffers/clt_surface.h"

// Draws lines (flat, depth-tested or shaded) and fat points into the colour surface.
// The context hands it the viewport, a pointer to the colour descriptor, the depth
// buffer (null: no depth test), the depth bias (epoch plus line depth offset), the
// antialias flag and the texture of the textured modes (set only for power-of-two sizes,
// with their masks). One rendering thread; nothing fails. Draws nothing yet.
class CLT_LineRasterizer {
 public:
  explicit CLT_LineRasterizer(uint32_t blend_level) noexcept;
  CLT_LineRasterizer(const CLT_LineRasterizer&) = delete;
  CLT_LineRasterizer& operator=(const CLT_LineRasterizer&) = delete;

  void SetBlendLevel(uint32_t level) noexcept;
  void DrawLine2D(float x1, float y1, float x2, float y2) noexcept;
  void DrawLineDepth(float x1, float y1, float z1, float x2, float y2, float z2) noexcept;
  void DrawLineShaded(const float a[3], const float attributes_a[3], const float b[3],
                      const float attributes_b[3]) noexcept;
  void DrawFatPoint(float x, float y, float z) noexcept;

  uint8_t antialias = 1;
  uint32_t colour = 0xFF000000;  // 0xFFRRGGBB
  int32_t viewport[4] = {0, 0, 0, 0};
  const CLT_Surface* surface = nullptr;
  int32_t* depth_buffer = nullptr;
  int32_t depth_bias = 0;
  uint32_t blend_level = 0;
  const CLT_Surface* texture = nullptr;
  uint32_t texture_mask[2] = {0, 0};  // width - 1, height - 1
};
