// The Gouraud scanner: set-up of a triangle's colour gradients and its span loops, plain
// and textured through the shade tables, dithered at 16 bpp.
#include "rasterizer/scanners/clt_scanner_gouraud.h"

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/scanners/clt_scan_rows.h"
#include "rasterizer/scanners/clt_shade_tables.h"

namespace {

using namespace clt_scan;

// The three interpolated channels along a run.
struct Channels {
  // The 11.21 values are kept unsigned so that running past the range wraps instead of being
  // signed overflow; a negative step still subtracts, as its two's complement.
  uint32_t value[3];
  uint32_t step[3];
  // Every run starts afresh from the reference at pixel (0, 0), so the rounding of the steps is
  // not carried from one row to the next.
  Channels(const CLT_ScannerGouraud& scanner, int32_t x, int32_t y) noexcept {
    for (int c = 0; c < 3; ++c) {
      value[c] = At(scanner.reference[c], scanner.step_x[c], scanner.step_y[c], x, y);
      step[c] = uint32_t(scanner.step_x[c]);
    }
  }
  void Step() noexcept {
    value[0] += step[0];
    value[1] += step[1];
    value[2] += step[2];
  }
};

// kTexel: 0 for plain colours, else the texel size (16 or 32) of the textured mode.
template <int kBpp, bool kDepth, int kTexel>
int32_t GouraudLoop(CLT_Scanner* base, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  // The cast holds only while this loop is installed on a Gouraud scanner or one derived from it.
  auto* scanner = static_cast<CLT_ScannerGouraud*>(base);
  const CLT_PixelFormat16& format = *scanner->format16;
  const CLT_ShadeTable32* shade32 = kTexel != 0 ? &CLT_GetShadeTable32() : nullptr;
  const CLT_ShadeTables16* shade16 = scanner->shades16;
  const uint8_t* texture_top = scanner->texture_top;
  const intptr_t texture_pitch = scanner->texture_pitch;
  // One repeat of the texture spans 16.0 (2^25 in 11.21); log2 of the size picks the bits.
  const uint32_t shift_u = scanner->texture_size[0] < 25 ? 25 - scanner->texture_size[0] : 0;
  // The test keeps the subtraction from wrapping to a huge shift count when the size is above 25.
  const uint32_t shift_v = scanner->texture_size[1] < 25 ? 25 - scanner->texture_size[1] : 0;
  // How far green sits above its place in a 5-5-5 pixel: a green_shift of 6 gives 1, a green_shift
  // of 5 gives 0.
  const int green_excess = format.green_shift - 5;
  return ScanRows(base, edge_a, edge_b, first, end, [&](int32_t y, int32_t xl, int32_t xr) {
    uint8_t* row = PixelRow(*scanner, y);
    int32_t* depth = kDepth ? DepthRow(*scanner, y) : nullptr;
    DepthWalk z(*scanner, xl, y);
    Channels ch(*scanner, xl, y);
    const uint32_t* dither = kDither + 4 * (y & 3);
    for (int32_t x = xl; x < xr; ++x, ch.Step(), z.Step()) {
      if constexpr (kDepth) {
        const int32_t d = z.Biased();
        // Even for a hidden pixel, continue runs the loop's step expressions, so colours and depth
        // keep pace with x.
        if (!(depth[x] < d)) continue;
        depth[x] = d;
      }
      uint32_t pixel;
      if constexpr (kTexel == 0) {
        if constexpr (kBpp == 32) {
          // The mask keeps a channel out of its neighbour's bits, but a value out of range wraps:
          // 0.5 gives 128, while 1.0 gives 256 and so 0.
          pixel = 0xFF000000u | ((ch.value[0] >> 13) & 0xFF) << 16 | ((ch.value[1] >> 13) & 0xFF) << 8 |
                  ((ch.value[2] >> 13) & 0xFF);
        } else {
          const uint32_t d = dither[x & 3];
          // Dither can push a nearly full channel over the top, which is why the colours need a
          // margin below 1. 0x1FC000, about 0.992, plus 0xB800 is 0x207800, level 32, which the
          // mask turns into 0.
          pixel = ((ch.value[0] + d) >> 16 & 31) << format.red_shift |
                  ((ch.value[1] + d) >> 16 & 31) << format.green_shift | ((ch.value[2] + d) >> 16 & 31);
        }
      } else {
        // The mask keeps 25 bits, which is the wrap at 16.0, and the shift leaves the column. With
        // 256 texels the shift is 17: u = 4.0 is 2^23 and gives column 64, and u = -4.0 wraps to
        // 12.0 and gives column 192.
        const uint32_t column = (ch.value[0] & 0x1FFFFFFu) >> shift_u;
        const uint32_t texel_row = (ch.value[1] & 0x1FFFFFFu) >> shift_v;
        const uint8_t* texels = texture_top + intptr_t(texel_row) * texture_pitch;
        uint32_t r5, g5, b5;
        if constexpr (kTexel == 32) {
          const uint32_t texel = Load32(texels + 4 * column);
          // Takes the top five bits of each 8-bit channel, since the shade tables are indexed by
          // 5-bit levels: a red of 200 becomes 25.
          r5 = texel >> 19 & 31;
          g5 = texel >> 11 & 31;
          b5 = texel >> 3 & 31;
        } else {
          const uint32_t texel = Load16(texels + 2 * column);
          // For a 16 bpp target with a wider green, the shift brings red and green to bits 10 and
          // 5. Blue must come from the unshifted texel, as the shift would drop its lowest bit.
          const uint32_t levels = kBpp == 16 && green_excess > 0 ? texel >> green_excess : texel;
          r5 = levels >> 10 & 31;
          g5 = levels >> 5 & 31;
          b5 = texel & 31;
        }
        if constexpr (kBpp == 32) {
          const uint32_t s = ch.value[2] >> 13 & 0xFF;
          pixel = (*shade32)[r5][s] << 16 | (*shade32)[g5][s] << 8 | (*shade32)[b5][s];
        } else {
          // The shade has 64 levels here, each 0x8000 wide, so the dither spans nearly two of
          // them: a shade of 0.5 reads level 32 or 33 depending on the pixel.
          const uint32_t s = (ch.value[2] + dither[x & 3]) >> 15 & 63;
          pixel = shade16->red[r5][s] | shade16->green[g5][s] | shade16->blue[b5][s];
        }
      }
      if constexpr (kBpp == 32) {
        Store32(row + 4 * x, pixel);
      } else {
        Store16(row + 2 * x, pixel);
      }
    }
  });
}

template <int kBpp, int kTexel>
CLT_SpanLoop PickGouraud(bool depth) {
  return depth ? GouraudLoop<kBpp, true, kTexel> : GouraudLoop<kBpp, false, kTexel>;
}

}  // namespace

// The fields are cleared before any test, so a refused texture never leaves the rows of the one
// before in place.
bool CLT_ScannerGouraud::TakeTexture(bool allow_8bit) noexcept {
  const CLT_Surface* t = texture;
  texture_top = nullptr;
  texture_pitch = 0;
  if (!t || !t->bits || t->width <= 0 || t->height <= 0) return false;
  const int32_t bpp = t->bits_per_pixel;
  if (bpp != 16 && bpp != 32 && !(allow_8bit && bpp == 8)) return false;
  // Rows counted from the texture's top row, whichever way it lies in memory.
  texture_pitch = t->top_down ? intptr_t(t->pitch) : -intptr_t(t->pitch);
  // For a bottom-up texture the top row is the last in memory. With height 4 and pitch 256 it
  // starts at bits + 768 and the step is -256, so row 3 comes back to bits.
  texture_top = t->top_down ? t->bits : t->bits + intptr_t(t->height - 1) * t->pitch;
  return true;
}

void CLT_ScannerGouraud::SelectSpanLoop() {
  format16 = &CLT_GetPixelFormat16();
  shades16 = &CLT_GetShadeTables16(*format16);
  // Recorded before the surface test, so that DrawTriangle does not select again for every
  // triangle when the surface cannot be drawn.
  selected_texture_ = texture;
  if (!SurfaceDrawable()) {
    span_loop = nullptr;
    return;
  }
  const bool depth = depth_buffer != nullptr;
  const bool wide = surface.bits_per_pixel == 32;
  int texel = 0;
  // A refused texture leaves texel at 0, which picks the plain loop below.
  if (TakeTexture(false)) {
    texel = texture->bits_per_pixel;
    // The texel bits follow the texture itself: 2^size never exceeds its width or height.
    for (int axis = 0; axis < 2; ++axis) {
      uint32_t halvings = 0;
      // Counts the whole power of two in the size: 256 gives 8, and 100 gives 6, so only its first
      // 64 columns or rows are read.
      for (uint32_t v = uint32_t(axis == 0 ? texture->width : texture->height) >> 1; v != 0; v >>= 1) ++halvings;
      texture_size[axis] = halvings;
    }
  }
  if (texel == 32) {
    span_loop = wide ? PickGouraud<32, 32>(depth) : PickGouraud<16, 32>(depth);
  } else if (texel == 16) {
    span_loop = wide ? PickGouraud<32, 16>(depth) : PickGouraud<16, 16>(depth);
  } else {
    span_loop = wide ? PickGouraud<32, 0>(depth) : PickGouraud<16, 0>(depth);
  }
}

void CLT_ScannerGouraud::DrawTriangle(const float* vertices, const float* colours, const uint32_t* indices,
                                      uint32_t count) {
  // The texture may have changed since the loop was chosen.
  if (texture != selected_texture_) SelectSpanLoop();
  TriangleStart start;
  // The loop is tested after the possible reselection, which may have just cleared it.
  if (!span_loop || !start.Begin(*this, vertices, indices, count)) return;
  const float* c0 = colours + 3 * size_t(indices[0]);
  const float* c1 = colours + 3 * size_t(indices[1]);
  const float* c2 = colours + 3 * size_t(indices[2]);
  // The three channels share the triangle's gradient and differ only in their corner values. Steps
  // and references must be set before the walk, as the loop starts each run from them.
  for (int c = 0; c < 3; ++c) {
    start.gradient.Steps(c0[c], c1[c], c2[c], &step_xf[c], &step_yf[c]);
    step_x[c] = CLT_Fixed21(step_xf[c]);
    step_y[c] = CLT_Fixed21(step_yf[c]);
    reference[c] = CLT_Fixed21(AtOrigin(start.p[0], c0[c], step_xf[c], step_yf[c]));
  }
  const EdgeSetup& setup = start.edges;
  WalkSpans(setup.top_row, setup.bottom_row, setup.top_edge, setup.bottom_edge, setup.edge_count);
}

// Each triangle gets its own gradients, since the colours of more than three vertices need not lie
// in one plane.
void CLT_ScannerGouraud::DrawFan(const float* vertices, const float* colours, const uint32_t* indices,
                                 uint32_t count) {
  ForEachFanTriangle(indices, count,
                     [&](const uint32_t* corners) { DrawTriangle(vertices, colours, corners, 3); });
}

// Calls the span loop directly, where WalkEdges would go through ScanSection, which draws nothing
// in the base class. The walk ends once bottom_row is reached.
void CLT_ScannerGouraud::WalkSpans(int32_t top_row, int32_t bottom_row, int32_t top_edge, int32_t /*bottom_edge*/,
                                   int32_t edge_count) {
  const CLT_SpanLoop loop = span_loop;
  if (!loop || edge_count > kMaxEdges) return;
  WalkSections(top_row, bottom_row, top_edge, edge_count, false,
               [&](int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
                 return loop(this, edge_a, edge_b, first, end);
               });
}
