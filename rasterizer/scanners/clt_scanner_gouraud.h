// The Gouraud scanner: colours interpolated between the vertices, or textured through the
// shade tables with a per-vertex shade.
#pragma once

#include "rasterizer/scanners/clt_scanner.h"

// Also the base of the two texture scanners, which share its texture fields. The texture
// is set by the context's texture setter: for this scanner only in textured Gouraud mode.
// Its two size fields hold log2 of the texture's width and height (the texture scanners
// keep width - 1 and height - 1 there). Draws nothing yet.
class CLT_ScannerGouraud : public CLT_Scanner {
 public:
  CLT_ScannerGouraud() noexcept = default;

  void SelectSpanLoop() override;
  // Vertices and colours (three floats each: r, g, b, or u, v, shade) by the indices.
  virtual void DrawTriangle(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count);
  // The fan (0, 1, 2), (0, 2, 3), ...
  virtual void DrawFan(const float* vertices, const float* colours, const uint32_t* indices, uint32_t count);

  uint8_t perspective = 0;
  const CLT_Surface* texture = nullptr;
  uint32_t texture_size[2] = {0, 0};
  float texture_extent[2] = {0.0f, 0.0f};  // width - 1 and height - 1
};
