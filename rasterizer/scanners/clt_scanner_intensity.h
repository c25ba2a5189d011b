// The intensity scanner (colour ramps) and the sketch scanner (four bands).
#pragma once

#include "rasterizer/scanners/clt_scanner.h"

// One intensity per vertex, looked up in the ramp of the current colour; the intensity
// decoder points both ramps at a ramp's shade tables before drawing. Draws nothing yet.
class CLT_ScannerIntensity : public CLT_Scanner {
 public:
  CLT_ScannerIntensity() noexcept = default;

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;
  virtual void DrawTriangle(const float* vertices, const float* intensities, const uint32_t* indices,
                            uint32_t count);
  virtual void DrawFan(const float* vertices, const float* intensities, const uint32_t* indices, uint32_t count);

  const uint32_t* ramp32 = nullptr;  // 512 pixels
  const uint16_t* ramp16 = nullptr;  // 512 pixels of the 16 bpp layout
};

// The intensity quantised into bands drawn in three colours (in the surface's pixel
// format) and white. Draws nothing yet.
class CLT_ScannerSketch : public CLT_ScannerIntensity {
 public:
  CLT_ScannerSketch() noexcept = default;

  void SelectSpanLoop() override;
  int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) override;

  uint32_t dark = 0;
  uint32_t middle = 0;
  uint32_t light = 0;
};
