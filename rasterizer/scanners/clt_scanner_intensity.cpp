// The intensity and sketch scanners: the triangle set-up of one interpolated intensity,
// the ramp lookups and the sketch bands.
#include "rasterizer/scanners/clt_scanner_intensity.h"

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/scanners/clt_scan_rows.h"

namespace {

using namespace clt_scan;

// Calls write(at, x, intensity) for every pixel of the rows that passes the depth test
// (which stores the new depth), the intensity in 11.21.
template <int kBpp, bool kDepth, typename Write>
int32_t IntensityRows(CLT_ScannerIntensity* scanner, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end,
                      Write&& write) {
  // The ramp and band loops share this row walk and supply only the choice of pixel. The write
  // callback gets the address of the pixel itself, already scaled by 4 or 2 bytes.
  return ScanRows(scanner, edge_a, edge_b, first, end, [&](int32_t y, int32_t xl, int32_t xr) {
    uint8_t* row = PixelRow(*scanner, y);
    int32_t* depth = kDepth ? DepthRow(*scanner, y) : nullptr;
    DepthWalk z(*scanner, xl, y);
    // Stepped as unsigned so that overflow wraps; it is turned back to signed for the callback,
    // where the sketch bands depend on the sign.
    uint32_t intensity = At(scanner->reference_intensity, scanner->intensity_step_x, scanner->intensity_step_y, xl, y);
    const uint32_t step = uint32_t(scanner->intensity_step_x);
    for (int32_t x = xl; x < xr; ++x, intensity += step, z.Step()) {
      if constexpr (kDepth) {
        const int32_t d = z.Biased();
        // A hidden pixel skips the write only; intensity and depth still advance in the loop
        // header.
        if (!(depth[x] < d)) continue;
        depth[x] = d;
      }
      write(row + (kBpp / 8) * x, Signed(intensity));
    }
  });
}

template <int kBpp, bool kDepth>
int32_t RampLoop(CLT_Scanner* base, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  auto* scanner = static_cast<CLT_ScannerIntensity*>(base);
  if constexpr (kBpp == 32) {
    const uint32_t* ramp = scanner->ramp32;
    // Returning end reports the rows as handled, so the section walk moves on without drawing.
    // Only the ramp of the surface's own pixel size is tested.
    if (!ramp) return end;
    return IntensityRows<32, kDepth>(scanner, edge_a, edge_b, first, end, [ramp](uint8_t* at, int32_t intensity) {
      // The mask keeps the index inside the 512 entries by wrapping it: 0.25 reads entry 128, but
      // 1.0 gives 512 and so reads entry 0, the other end of the ramp.
      Store32(at, ramp[(intensity >> 12) & 511]);
    });
  } else {
    const uint16_t* ramp = scanner->ramp16;
    if (!ramp) return end;
    return IntensityRows<16, kDepth>(scanner, edge_a, edge_b, first, end, [ramp](uint8_t* at, int32_t intensity) {
      Store16(at, ramp[(intensity >> 12) & 511]);
    });
  }
}

// Depth testing is built in, so the depth buffer must exist before this is called; ScanSection
// sees to that.
template <int kBpp>
int32_t SketchLoop(CLT_Scanner* base, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  auto* scanner = static_cast<CLT_ScannerSketch*>(base);
  const CLT_PixelFormat16& format = *scanner->format16;
  const uint32_t white = kBpp == 32 ? 0xFFFFFFu : (format.red_mask | format.green_mask | format.blue_mask);
  const uint32_t dark = scanner->dark, middle = scanner->middle, light = scanner->light;
  return IntensityRows<kBpp, true>(scanner, edge_a, edge_b, first, end, [&](uint8_t* at, int32_t intensity) {
    // Each band is 2^18, or 0.125, wide. An intensity of 0.3 is 629145 in 11.21 and falls in band
    // 2, the middle colour.
    const int32_t band = intensity >> 18;
    uint32_t pixel;
    if (band == 0 || band == 1) {
      pixel = dark;
    } else if (band == 2 || band == 3) {
      pixel = middle;
    } else if (intensity < 0x190000) {
      // 0x190000 is 0.78125 in 11.21, which is not a multiple of the band width, so the intensity
      // itself is compared. A negative one has a negative band, misses both tests above and ends
      // here as light.
      pixel = light;
    } else {
      pixel = white;
    }
    if constexpr (kBpp == 32) {
      Store32(at, pixel);
    } else {
      Store16(at, pixel);
    }
  });
}

// Any size other than 32 is taken as 16, so the caller has to rule out the rest first, as
// SelectSpanLoop does with SurfaceDrawable.
CLT_SpanLoop PickRampLoop(int32_t bpp, bool depth) {
  if (bpp == 32) return depth ? RampLoop<32, true> : RampLoop<32, false>;
  return depth ? RampLoop<16, true> : RampLoop<16, false>;
}

}  // namespace

void CLT_ScannerIntensity::SelectSpanLoop() {
  format16 = &CLT_GetPixelFormat16();
  span_loop = SurfaceDrawable() ? PickRampLoop(surface.bits_per_pixel, depth_buffer != nullptr) : nullptr;
}

// WalkEdges arrives here for each section. Without a loop the rows count as done and nothing is
// drawn.
int32_t CLT_ScannerIntensity::ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) {
  return span_loop ? span_loop(this, edge_a, edge_b, first_row, end_row) : end_row;
}

void CLT_ScannerIntensity::DrawTriangle(const float* vertices, const float* intensities, const uint32_t* indices,
                                        uint32_t count) {
  TriangleStart start;
  if (!span_loop || !start.Begin(*this, vertices, indices, count)) return;
  // The intensities are one float per vertex, so the index is used as it is, without the factor 3
  // of the vertices.
  const double i0 = intensities[indices[0]], i1 = intensities[indices[1]], i2 = intensities[indices[2]];
  double ix, iy;
  start.gradient.Steps(i0, i1, i2, &ix, &iy);
  intensity_step_xf = float(ix);
  intensity_step_yf = float(iy);
  intensity_step_x = CLT_Fixed21(ix);
  intensity_step_y = CLT_Fixed21(iy);
  // The reference is carried back from the first corner to pixel (0, 0), the origin from which
  // each row computes its first intensity.
  reference_intensity = CLT_Fixed21(AtOrigin(start.p[0], i0, ix, iy));
  const EdgeSetup& setup = start.edges;
  // The walk calls the virtual ScanSection, so the sketch scanner reuses all of this set-up and
  // replaces only the drawing of the sections.
  WalkEdges(setup.top_row, setup.bottom_row, setup.top_edge, setup.bottom_edge, setup.edge_count);
}

// Each triangle is set up alone, so the intensity is linear within a triangle but may change slope
// across a shared side.
void CLT_ScannerIntensity::DrawFan(const float* vertices, const float* intensities, const uint32_t* indices,
                                   uint32_t count) {
  ForEachFanTriangle(indices, count,
                     [&](const uint32_t* corners) { DrawTriangle(vertices, intensities, corners, 3); });
}

void CLT_ScannerSketch::SelectSpanLoop() {
  // The flat polygon keeps the ramp rule; the sections draw bands.
  CLT_ScannerIntensity::SelectSpanLoop();
}

int32_t CLT_ScannerSketch::ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) {
  // The span loop is not called here; being non-null, it only tells that the surface was drawable
  // at selection. The depth buffer is tested separately because SketchLoop reads and writes it for
  // every pixel.
  if (!span_loop || !depth_buffer) return end_row;
  return surface.bits_per_pixel == 32 ? SketchLoop<32>(this, edge_a, edge_b, first_row, end_row)
                                      : SketchLoop<16>(this, edge_a, edge_b, first_row, end_row);
}
