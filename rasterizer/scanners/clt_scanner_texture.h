// The texture scanners: lit (texels shaded by the vertex colours) and unlit.
#pragma once

#include "rasterizer/scanners/clt_scanner_gouraud.h"

// Both sample the nearest texel of the current texture (8, 16 or 32 bits per texel, rows
// from its top row), wrapping through the masks width - 1 and height - 1 kept in the
// inherited size fields (a true repeat for power-of-two sizes; inside the texture for any
// size). Texture coordinates arrive as the caller's times 0.25; the set-up scales them by
// width - 1 and height - 1, so the texel column is the nearest to caller u x (width - 1).
// With the perspective flag (on from construction) u and v are divided by the depth term
// at every sixteenth pixel of a run and interpolated linearly in between; polygons less
// than 16 pixels wide and 16 rows high are drawn linearly throughout.
//
// A polygon's texture coordinates are read by its vertex indices or, while the cursor
// tex_index_list is set, by the cursor's first entries (the decoders step it from one
// primitive to the next). Indices and cursor entries must lie inside the caller's arrays.
// Without a readable texture nothing is drawn; a texture changed since the last
// selection is noticed at the next polygon. One rendering thread; nothing fails.
class CLT_ScannerTextureRGB : public CLT_ScannerGouraud {
 public:
  CLT_ScannerTextureRGB() noexcept { perspective = 1; }

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;
  // Vertices (three floats), colours (three floats: the lit red, green and blue that
  // shade each texel), texture coordinates (two floats); the decoders pass 3 vertices.
  virtual void DrawTexturedPolygon(const float* vertices, const float* colours, const float* tex_coords,
                                   const uint32_t* indices, uint32_t count);
  // The fan (0, 1, 2), (0, 2, 3), ...; with the cursor set, triangle i reads the cursor's
  // entries 0, i - 1 and i.
  virtual void DrawTexturedFan(const float* vertices, const float* colours, const float* tex_coords,
                               const uint32_t* indices, uint32_t count);

  const uint32_t* tex_index_list = nullptr;

  // The section loop of the installed texture and surface; null when nothing can be drawn.
  CLT_SpanLoop section_loop = nullptr;
  // Perspective for the polygon being drawn (the flag, off for small polygons).
  bool perspective_now = false;
};

class CLT_ScannerTexture : public CLT_ScannerGouraud {
 public:
  CLT_ScannerTexture() noexcept { perspective = 1; }

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;
  // Vertices and texture coordinates as for the lit scanner, without colours. 8-bit
  // texels darken what is drawn already.
  virtual void DrawTexturedPolygon(const float* vertices, const float* tex_coords, const uint32_t* indices,
                                   uint32_t count);
  virtual void DrawTexturedFan(const float* vertices, const float* tex_coords, const uint32_t* indices,
                               uint32_t count);

  const uint32_t* tex_index_list = nullptr;

  CLT_SpanLoop section_loop = nullptr;
  bool perspective_now = false;
};
