// Test-only drawing targets for the scanners and the line object: a colour surface of
// 16 or 32 bits per pixel (top-down or bottom-up) with an optional depth buffer, pixel
// reads by screen row, and PNG output of what was drawn.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rasterizer/buffers/clt_surface.h"

class CLT_Scanner;
class CLT_LineRasterizer;

namespace kor::test {

class Canvas {
 public:
  // width x height pixels, rows padded to a multiple of four bytes (plus pad bytes, to
  // show rows of different lengths), 16 bpp in the 5-5-5 layout's code unless format16 says.
  Canvas(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down = true, bool with_depth = false,
         int32_t format16 = CLT_Surface::kFormat555, int32_t pad = 0);

  // Hands the whole surface (or the viewport given), the depth buffer when there is one
  // and depth_bias to the scanner and lets it select its span loop.
  void Attach(CLT_Scanner& scanner, int32_t depth_bias = 0) const;
  void Attach(CLT_Scanner& scanner, const int32_t viewport[4], int32_t depth_bias = 0) const;
  void Attach(CLT_LineRasterizer& line, int32_t depth_bias = 0) const;
  void Attach(CLT_LineRasterizer& line, const int32_t viewport[4], int32_t depth_bias = 0) const;

  // The pixel value at screen (x, y): 32 bits, or 16 in the low half.
  uint32_t At(int32_t x, int32_t y) const;
  void Set(int32_t x, int32_t y, uint32_t value);
  void Fill(uint32_t value);
  int32_t& Depth(int32_t x, int32_t y) { return depth[size_t(y) * size_t(surface.width) + size_t(x)]; }
  void FillDepth(int32_t value);
  // How many pixels differ from value.
  int Count(uint32_t value, bool equal = false) const;
  // The picture as 8-bit RGB (16 bpp scaled up from the layout's fields) into path.
  bool WritePng(const std::string& path) const;

  std::vector<uint8_t> memory;
  std::vector<int32_t> depth;
  CLT_Surface surface;
};

// A surface over 32-bit texels 0x00RRGGBB (or 16- or 8-bit ones), top-down.
struct Texture {
  Texture(int32_t width, int32_t height, int32_t bits_per_pixel = 32, bool top_down = true);
  void Set(int32_t column, int32_t row, uint32_t texel);
  std::vector<uint8_t> memory;
  CLT_Surface surface;
};

}  // namespace kor::test
