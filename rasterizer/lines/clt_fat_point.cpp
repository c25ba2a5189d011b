// Fat points: a 3 x 3 block with four arm pixels, depth-tested cell by cell.
#include <cmath>

#include "rasterizer/lines/clt_line_pixels.h"
#include "rasterizer/lines/clt_line_rasterizer.h"

using namespace clt_line;

void CLT_LineRasterizer::DrawFatPoint(float x, float y, float z) noexcept {
  if (!surface || !std::isfinite(x) || !std::isfinite(y)) return;
  const CLT_Surface& target = *surface;
  if (!target.bits || (target.bits_per_pixel != 16 && target.bits_per_pixel != 32)) return;
  const int32_t px = CLT_Fixed16(x) >> 16;
  const int32_t py = CLT_Fixed16(y) >> 16;
  // The whole dot or nothing: every pixel of it inside the viewport.
  if (px < viewport[0] + 2 || px > viewport[2] - 3 || py < viewport[1] + 2 || py > viewport[3] - 3) return;
  const int32_t depth = BiasedDepth(!(z > 0.0f) ? 0 : (z > 64.0f ? kDepthMax : CLT_Fixed21(z)), depth_bias);
  const intptr_t width = target.width;
  auto stored = [&](int32_t cx, int32_t cy) -> int32_t& { return depth_buffer[intptr_t(cy) * width + cx]; };

  // Hidden where a nearer surface is stored: such a cell keeps its pixel and its depth,
  // and the point is not drawn at all when every cell of the block is such a cell.
  bool visible[3][3];
  bool any = false;
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      const bool shown = !depth_buffer || stored(px + dx, py + dy) <= depth;
      visible[dy + 1][dx + 1] = shown;
      any = any || shown;
    }
  }
  if (!any) return;

  const bool wide = target.bits_per_pixel == 32;
  const CLT_PixelFormat16& format = CLT_GetPixelFormat16();
  const uint32_t pixel = wide ? colour : Pack16(colour, format);
  auto at = [&](int32_t cx, int32_t cy) { return target.Row(cy) + (wide ? 4 : 2) * intptr_t(cx); };
  for (int dy = -1; dy <= 1; ++dy) {
    for (int dx = -1; dx <= 1; ++dx) {
      if (!visible[dy + 1][dx + 1]) continue;
      if (depth_buffer) stored(px + dx, py + dy) = depth;
      wide ? Store32(at(px + dx, py + dy), pixel) : Store16(at(px + dx, py + dy), pixel);
    }
  }
  // The arms: about a quarter of the colour when antialiased; they take no depth, and a
  // nearer surface hides them too.
  const int32_t arms[4][2] = {{0, -2}, {-2, 0}, {2, 0}, {0, 2}};
  for (const auto& arm : arms) {
    const int32_t cx = px + arm[0], cy = py + arm[1];
    if (depth_buffer && stored(cx, cy) > depth) continue;
    uint8_t* p = at(cx, cy);
    if (!antialias) {
      wide ? Store32(p, pixel) : Store16(p, pixel);
    } else if (wide) {
      Store32(p, Blend32(Load32(p), pixel, 65));
    } else {
      Store16(p, Blend16(Load16(p), pixel, 9, format));
    }
  }
}
