// The Gouraud scanner: colours interpolated between the vertices, or textured through the
// shade tables with a per-vertex shade.
#pragma once

#include "rasterizer/scanners/clt_scanner.h"

struct CLT_ShadeTables16;

// Red, green and blue are interpolated linearly in screen space as 11.21 fractions of
// full intensity (the 8-bit channel is the value >> 13); 16 bpp surfaces get a 4 x 4
// ordered dither. Vertex colours must lie inside [0, 1) with a margin (the lighting
// clamps them so); the scanner does not clamp, but a value outside only gives a wrong
// colour, never a write outside the surface or a read outside a table.
//
// Textured Gouraud mode: the context sets the texture (and log2 of its width and height
// in texture_size) while the render mode is 5; the channels then carry u, v (one repeat
// per 16.0, wrapping) and a shade that lights the texel through the shade tables. A
// texture set or cleared after the last selection is noticed at the next triangle, so a
// textured loop never runs without its texture; a texture that cannot be read (no
// pixels, no area, or not 16 or 32 bits per texel) draws as plain Gouraud.
//
// Also the base of the two texture scanners, which keep width - 1 and height - 1 in the
// size fields instead and use the perspective fields.
class CLT_ScannerGouraud : public CLT_Scanner {
 public:
  enum Channel { kRed, kGreen, kBlue, kU, kV, kChannels };

  CLT_ScannerGouraud() noexcept = default;

  void SelectSpanLoop() override;
  // Vertices and colours (three floats each: r, g, b, or u, v, shade) by the indices;
  // the edge table takes count vertices (3 to kMaxEdges), the gradients the first three.
  virtual void DrawTriangle(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count);
  // The fan (0, 1, 2), (0, 2, 3), ... through DrawTriangle.
  virtual void DrawFan(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count);
  // The section walk calling the span loop; bottom_edge is not used.
  void WalkSpans(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t bottom_edge, int32_t edge_count);

  // Steps per pixel and per row (as doubles and 11.21) and the 11.21 values at the centre
  // of the reference pixel (0, 0), by Channel.
  double step_xf[kChannels] = {};
  double step_yf[kChannels] = {};
  int32_t step_x[kChannels] = {};
  int32_t step_y[kChannels] = {};
  int32_t reference[kChannels] = {};
  // The perspective set-up of the texture scanners at the centre of pixel (0, 0): the
  // depth term and u x depth, v x depth in texels, with the depth term's steps.
  double reference_depth_term = 0.0;
  double reference_u_term = 0.0;
  double reference_v_term = 0.0;
  double depth_step_xd = 0.0;
  double depth_step_yd = 0.0;

  uint8_t perspective = 0;
  const CLT_Surface* texture = nullptr;
  uint32_t texture_size[2] = {0, 0};
  float texture_extent[2] = {0.0f, 0.0f};  // width - 1 and height - 1

  // What the textured loops read, taken at selection: the texture's top row and the step
  // to the next row down, and the 16 bpp shade tables of the layout in use.
  const uint8_t* texture_top = nullptr;
  intptr_t texture_pitch = 0;
  const CLT_ShadeTables16* shades16 = nullptr;

 protected:
  // The texture the installed loop was chosen for.
  const CLT_Surface* selected_texture_ = nullptr;
  // Takes the texture's rows; false when it cannot be read with texels of these sizes.
  bool TakeTexture(bool allow_8bit) noexcept;
};
