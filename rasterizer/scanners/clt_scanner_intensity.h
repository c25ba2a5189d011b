// The intensity scanner (colour ramps) and the sketch scanner (four bands).
#pragma once

#include "rasterizer/scanners/clt_scanner.h"

// One intensity per vertex, interpolated as an 11.21 number and looked up in the ramp of
// the current colour at index intensity >> 12 (intensity x 512: full diffuse light, 0.5,
// is entry 256, the start of the highlight half). The intensity decoder points both ramps
// at a ramp's shade tables before drawing; without a ramp for the surface nothing is
// drawn. Intensities outside [0, 1) give wrong entries, never a read outside the ramp.
class CLT_ScannerIntensity : public CLT_Scanner {
 public:
  CLT_ScannerIntensity() noexcept = default;

  // Installs, for the inherited flat polygon, loops that apply the ramp rule.
  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;
  // Vertices (three floats) and intensities (one float) by the indices; the edge table
  // takes count vertices (3 to kMaxEdges), the gradients the first three.
  virtual void DrawTriangle(const float* vertices, const float* intensities, const uint32_t* indices,
                            uint32_t count);
  // The fan (0, 1, 2), (0, 2, 3), ... through DrawTriangle.
  virtual void DrawFan(const float* vertices, const float* intensities, const uint32_t* indices, uint32_t count);

  const uint32_t* ramp32 = nullptr;  // 512 pixels
  const uint16_t* ramp16 = nullptr;  // 512 pixels of the 16 bpp layout
  float intensity_step_xf = 0.0f;
  float intensity_step_yf = 0.0f;
  int32_t intensity_step_x = 0;
  int32_t intensity_step_y = 0;
  int32_t reference_intensity = 0;  // at the centre of pixel (0, 0)
};

// The intensity quantised into bands: below 0.25 the dark colour, below 0.5 the middle,
// below 0.78125 (and for negative intensities) the light colour, white above; the three
// colours are in the surface's pixel format (the low 16 bits at 16 bpp). Sketches draw
// only with a depth buffer: a scanner without one draws nothing.
class CLT_ScannerSketch : public CLT_ScannerIntensity {
 public:
  CLT_ScannerSketch() noexcept = default;

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;

  uint32_t dark = 0;
  uint32_t middle = 0;
  uint32_t light = 0;
};
