/*
 * Pixels are drawn into plain vectors that a CLT_Surface points into, and read back from there.
 * Attach lends the surface, depth buffer, viewport and bias to a scanner or line object, which
 * then draws straight into that memory. Pixel access goes through surface.Row, so callers give
 * screen rows whichever way the rows are stored. The vectors must keep their storage while a
 * surface or an attached rasterizer points into them.
 */
#include "tests/support/rasterizer_canvas.h"

#include <cstring>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/lines/clt_line_rasterizer.h"
#include "rasterizer/scanners/clt_scanner.h"
#include "tests/support/png_writer.h"

namespace kor::test {

Canvas::Canvas(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down, bool with_depth,
               int32_t format16, int32_t pad) {
  const int32_t bytes = bits_per_pixel / 8;
  // The row length is rounded up to four bytes, and pad adds whole four-byte units: 5 pixels at 16
  // bpp take 10 bytes, so 12, and 16 with pad 1.
  const int32_t pitch = (width * bytes + 3) / 4 * 4 + 4 * pad;
  memory.assign(size_t(pitch) * size_t(height), 0);
  surface.Set(memory.data(), pitch, width, height, bits_per_pixel, bits_per_pixel, bytes, top_down,
              bits_per_pixel == 16 ? format16 : 0);
  // Depth rows have no padding, whatever the pitch. Without a depth buffer the vector stays empty,
  // which Attach passes on as null.
  if (with_depth) depth.assign(size_t(width) * size_t(height), 0);
}

void Canvas::Attach(CLT_Scanner& scanner, int32_t depth_bias) const {
  const int32_t viewport[4] = {0, 0, surface.width, surface.height};
  Attach(scanner, viewport, depth_bias);
}

void Canvas::Attach(CLT_Scanner& scanner, const int32_t viewport[4], int32_t depth_bias) const {
  std::memcpy(scanner.viewport, viewport, sizeof scanner.viewport);
  scanner.surface = surface;
  scanner.depth_buffer = depth.empty() ? nullptr : const_cast<int32_t*>(depth.data());
  scanner.depth_bias = depth_bias;
  // Comes last, so that the selection sees the new surface and depth buffer.
  scanner.SelectSpanLoop();
}

void Canvas::Attach(CLT_LineRasterizer& line, int32_t depth_bias) const {
  const int32_t viewport[4] = {0, 0, surface.width, surface.height};
  Attach(line, viewport, depth_bias);
}

void Canvas::Attach(CLT_LineRasterizer& line, const int32_t viewport[4], int32_t depth_bias) const {
  std::memcpy(line.viewport, viewport, sizeof line.viewport);
  // The line object keeps a pointer to this canvas's surface, where a scanner is assigned its own,
  // so the canvas must outlive the line's drawing.
  line.surface = &surface;
  line.depth_buffer = depth.empty() ? nullptr : const_cast<int32_t*>(depth.data());
  line.depth_bias = depth_bias;
}

uint32_t Canvas::At(int32_t x, int32_t y) const {
  const uint8_t* at = surface.Row(y) + x * surface.bytes_per_pixel;
  if (surface.bits_per_pixel == 16) {
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
  }
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

void Canvas::Set(int32_t x, int32_t y, uint32_t value) {
  uint8_t* at = surface.Row(y) + x * surface.bytes_per_pixel;
  if (surface.bits_per_pixel == 16) {
    const uint16_t half = uint16_t(value);
    std::memcpy(at, &half, sizeof half);
  } else {
    std::memcpy(at, &value, sizeof value);
  }
}

void Canvas::Fill(uint32_t value) {
  for (int32_t y = 0; y < surface.height; ++y) {
    for (int32_t x = 0; x < surface.width; ++x) Set(x, y, value);
  }
}

void Canvas::FillDepth(int32_t value) {
  for (int32_t& d : depth) d = value;
}

int Canvas::Count(uint32_t value, bool equal) const {
  int count = 0;
  for (int32_t y = 0; y < surface.height; ++y) {
    for (int32_t x = 0; x < surface.width; ++x) count += (At(x, y) == value) == equal ? 1 : 0;
  }
  return count;
}

bool Canvas::WritePng(const std::string& path) const {
  std::vector<uint8_t> rgb(size_t(surface.width) * size_t(surface.height) * 3);
  const CLT_PixelFormat16& format = CLT_PixelFormat16ForCode(surface.format16);
  auto scale = [](uint32_t field, uint32_t mask) {
    uint32_t shift = 0;
    // Moves the mask down to bit 0 and counts the steps: 0x7C00 gives shift 10 and mask 31, so a
    // field of 16 becomes 16 * 255 / 31 = 131. An empty mask yields 0 instead of a division by
    // zero.
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return mask ? uint8_t((field >> shift & mask) * 255 / mask) : uint8_t(0);
  };
  for (int32_t y = 0; y < surface.height; ++y) {
    for (int32_t x = 0; x < surface.width; ++x) {
      const uint32_t p = At(x, y);
      uint8_t* out = &rgb[(size_t(y) * size_t(surface.width) + size_t(x)) * 3];
      if (surface.bits_per_pixel == 16) {
        out[0] = scale(p, format.red_mask);
        out[1] = scale(p, format.green_mask);
        out[2] = scale(p, format.blue_mask);
      } else {
        out[0] = uint8_t(p >> 16);
        out[1] = uint8_t(p >> 8);
        out[2] = uint8_t(p);
      }
    }
  }
  return kor::test::WritePng(path, surface.width, surface.height, rgb.data(), surface.width * 3);
}

Texture::Texture(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down) {
  const int32_t bytes = bits_per_pixel / 8;
  const int32_t pitch = (width * bytes + 3) / 4 * 4;
  memory.assign(size_t(pitch) * size_t(height), 0);
  surface.Set(memory.data(), pitch, width, height, bits_per_pixel, bits_per_pixel, bytes, top_down, 0);
}

void Texture::Set(int32_t column, int32_t row, uint32_t texel) {
  uint8_t* at = surface.Row(row) + column * surface.bytes_per_pixel;
  // Copies as many bytes of texel as a pixel has, which on a little-endian machine are its low
  // ones.
  std::memcpy(at, &texel, size_t(surface.bytes_per_pixel));
}

}  // namespace kor::test
