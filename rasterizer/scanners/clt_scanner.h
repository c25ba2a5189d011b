// The scanner base: one screen polygon into pixels of the colour surface and depth buffer.
#pragma once

#include <cstdint>

#include "rasterizer/buffers/clt_surface.h"

class CLT_Scanner;

// Draws rows first_row to end_row - 1 between two edges of the edge table and returns
// the row after the last one handled.
using CLT_SpanLoop = int32_t (*)(CLT_Scanner* scanner, int32_t edge_a, int32_t edge_b, int32_t first_row,
                                 int32_t end_row);

// The flat-colour scanner and the base of the others. The context hands every scanner
// its viewport, a copy of the colour descriptor, the depth buffer (null: no depth test)
// and the depth bias, then has it select its span loop; decoders then call the drawing
// operations once per polygon. Screen vertices are three floats (x, y growing down, and
// a depth term that grows towards the viewer). One rendering thread; nothing fails.
// The scan conversion itself is not here yet: the drawing operations draw nothing.
class CLT_Scanner {
 public:
  static constexpr int kMaxEdges = 64;

  CLT_Scanner() noexcept;
  virtual ~CLT_Scanner() = default;
  CLT_Scanner(const CLT_Scanner&) = delete;
  CLT_Scanner& operator=(const CLT_Scanner&) = delete;

  virtual void SelectSpanLoop();
  virtual void DrawFlatPolygon(const float* vertices, const uint32_t* indices, uint32_t count, uint32_t colour);
  virtual int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row);
  virtual void WalkEdges(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t bottom_edge,
                         int32_t edge_count);

  CLT_SpanLoop span_loop = nullptr;
  int32_t viewport[4] = {0, 0, 0, 0};  // x0, y0, x1, y1; x1 and y1 exclusive
  CLT_Surface surface;
  int32_t* depth_buffer = nullptr;  // row y at y x surface width
  int32_t depth_bias = 0;
  uint32_t flat_colour = 0;
};
