// The scanner base: one screen polygon into pixels of the colour surface and depth buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/buffers/clt_surface.h"

class CLT_Scanner;

// Draws rows first_row to end_row - 1 between two edges of the edge table and returns
// the row after the last one handled.
using CLT_SpanLoop = int32_t (*)(CLT_Scanner* scanner, int32_t edge_a, int32_t edge_b, int32_t first_row,
                                 int32_t end_row);

// The flat-colour scanner and the base of the others. The context hands every scanner
// its viewport (inside the colour surface), a copy of the colour descriptor, the depth
// buffer (null: no depth test; one entry per colour pixel, rows top-down) and the depth
// bias, then has it select its span loop; decoders then call the drawing operations once
// per polygon. Screen vertices are three floats (x, y growing down, and a depth term that
// grows towards the viewer); index lists name vertices by number, and every index must
// lie inside the caller's vertex array.
//
// Fill rule: a row is covered from the upper end's y to the nearest integer (inclusive)
// to the lower end's (exclusive); a pixel when its centre lies strictly right of the left
// edge and at or left of the right edge, at 1/1024 of a pixel. Depth is an 11.21 number,
// larger is closer, held below 2^27 (the near plane) so that the epoch bias cannot carry
// it over 2^31; a pixel is written only when strictly closer than what is stored.
//
// Any input is safe: non-finite or huge coordinates, slivers and non-convex outlines
// draw something or nothing but stay inside the viewport and end; polygons of more than
// kMaxEdges vertices draw nothing. A surface other than 16 or 32 bits per pixel, or one
// without pixels, draws nothing. One rendering thread; nothing fails.
class CLT_Scanner {
 public:
  static constexpr int kMaxEdges = 64;
  // The depth of the near plane, 64 in 11.21, less one.
  static constexpr int32_t kDepthMax = (int32_t(1) << 27) - 1;

  CLT_Scanner() noexcept;
  virtual ~CLT_Scanner() = default;
  CLT_Scanner(const CLT_Scanner&) = delete;
  CLT_Scanner& operator=(const CLT_Scanner&) = delete;

  // Installs the span loop for the current surface and depth buffer (the flat loops here).
  virtual void SelectSpanLoop();
  // A convex polygon of 3 to kMaxEdges vertices in one colour (already in the surface's
  // pixel format; the low 16 bits at 16 bpp).
  virtual void DrawFlatPolygon(const float* vertices, const uint32_t* indices, uint32_t count, uint32_t colour);
  // Draws the rows between two edges. Here, and in the scanners that draw through their
  // span loop, it draws nothing and returns end_row.
  virtual int32_t ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row);
  // Walks the filled edge table from the top edge, one ScanSection per section;
  // bottom_edge is not used.
  virtual void WalkEdges(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t bottom_edge,
                         int32_t edge_count);

  // The depth steps per pixel and per row of the plane through three screen vertices
  // (constant depth when they have no area).
  void SetupDepthSlopes(const float* a, const float* b, const float* c) noexcept;

  // What building the edge table found.
  struct EdgeSetup {
    int32_t edge_count = 0;
    int32_t top_edge = 0;      // the first entry that starts at top_row
    int32_t bottom_edge = 0;   // an entry that ends at bottom_row
    int32_t top_row = 0;
    int32_t bottom_row = 0;
    float min_x = 0.0f;        // of the vertices
    float max_x = 0.0f;
    bool all_left = false;     // every vertex left of x0
    bool all_right = false;    // every vertex right of x1
    const float* first_upper = nullptr;  // the upper end of the first edge kept
    // Whether a polygon is to be drawn: not wholly left or right, two edges or more.
    bool Drawable() const noexcept { return !all_left && !all_right && edge_count >= 2; }
  };
  // Fills the edge table from the outline (count 3 to kMaxEdges; otherwise no entry).
  EdgeSetup BuildEdges(const float* vertices, const uint32_t* indices, uint32_t count) noexcept;

  // The section walk over the edge table calling draw(edge_a, edge_b, first, end) -> next
  // row; unrolled as in WalkEdges when unrolled is set. Ends after at most as many steps
  // as there are edges, whatever the outline.
  template <typename Draw>
  void WalkSections(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t edge_count, bool unrolled,
                    Draw&& draw);

  CLT_SpanLoop span_loop = nullptr;
  int32_t viewport[4] = {0, 0, 0, 0};  // x0, y0, x1, y1; x1 and y1 exclusive
  CLT_Surface surface;
  int32_t* depth_buffer = nullptr;  // row y at y x surface width
  int32_t depth_bias = 0;
  uint32_t flat_colour = 0;

  // The edge table (entries in outline order of the edges kept): x at the current row and
  // its step per row (22.10), first row and end row.
  int32_t edge_x[kMaxEdges];
  int32_t edge_step[kMaxEdges];
  int32_t edge_first[kMaxEdges];
  int32_t edge_end[kMaxEdges];

  // The reference pixel and the depth at its centre (11.21), with the depth steps per
  // pixel and per row (11.21 and as floats).
  int32_t reference_x = 0;
  int32_t reference_y = 0;
  int32_t reference_depth = 0;
  int32_t depth_step_x = 0;
  int32_t depth_step_y = 0;
  float depth_step_xf = 0.0f;
  float depth_step_yf = 0.0f;

  // The 16 bpp layout the span loops pack with, taken at selection.
  const CLT_PixelFormat16* format16 = nullptr;

 protected:
  // Whether the surface copy can be drawn into: pixels, 16 or 32 bits per pixel.
  bool SurfaceDrawable() const noexcept;
};

template <typename Draw>
void CLT_Scanner::WalkSections(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t edge_count,
                               bool unrolled, Draw&& draw) {
  if (edge_count < 2) return;
  if (edge_count == 2) {
    draw(0, 1, top_row, bottom_row);
    return;
  }
  const int32_t last = edge_count - 1;
  auto next = [last](int32_t e) { return e == last ? 0 : e + 1; };
  auto previous = [last](int32_t e) { return e == 0 ? last : e - 1; };
  int32_t e1 = top_edge;
  bool forward = true;
  int32_t e2 = next(e1);
  if (edge_first[e2] != top_row) {
    e2 = previous(e1);
    forward = false;
  }
  auto low_end = [this](int32_t a, int32_t b) { return edge_end[a] < edge_end[b] ? edge_end[a] : edge_end[b]; };
  int32_t row = draw(e1, e2, top_row, low_end(e1, e2));
  // A convex outline needs edge_count - 2 steps; the bound only makes a broken one end.
  const int32_t steps = unrolled && edge_count <= 4 ? edge_count - 2 : edge_count;
  for (int32_t step = 0; step < steps && (unrolled && edge_count <= 4 ? true : row < bottom_row); ++step) {
    if (edge_end[e1] < edge_end[e2]) {
      e1 = forward ? previous(e1) : next(e1);
    } else {
      e2 = forward ? next(e2) : previous(e2);
    }
    row = draw(e1, e2, row, low_end(e1, e2));
  }
}
