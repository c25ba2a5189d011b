// The texture scanners: lit (texels shaded by the vertex colours) and unlit.
#pragma once

#include "rasterizer/scanners/clt_scanner_gouraud.h"

// Both keep width - 1 and height - 1 of the texture in the inherited size fields (as
// wrap masks) and floats, and read texture coordinates by vertex index or, while a
// texture-coordinate index list is set, through their own cursor into it. Perspective
// correction starts on. Draw nothing yet.
class CLT_ScannerTextureRGB : public CLT_ScannerGouraud {
 public:
  CLT_ScannerTextureRGB() noexcept { perspective = 1; }

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;
  virtual void DrawTexturedPolygon(const float* vertices, const float* colours, const float* tex_coords,
                                   const uint32_t* indices, uint32_t count);
  virtual void DrawTexturedFan(const float* vertices, const float* colours, const float* tex_coords,
                               const uint32_t* indices, uint32_t count);

  const uint32_t* tex_index_list = nullptr;
};

class CLT_ScannerTexture : public CLT_ScannerGouraud {
 public:
  CLT_ScannerTexture() noexcept { perspective = 1; }

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;
  virtual void DrawTexturedPolygon(const float* vertices, const float* tex_coords, const uint32_t* indices,
                                   uint32_t count);
  virtual void DrawTexturedFan(const float* vertices, const float* tex_coords, const uint32_t* indices,
                               uint32_t count);

  const uint32_t* tex_index_list = nullptr;
};
