// The intensity-ramp and sketch families: one intensity per vertex from the intensity
// callback, drawn through the ramp of the colour or the sketch bands.
#include "rasterizer/decoders/decoder_assembly.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/geometry/clt_color_ramp.h"
#include "rasterizer/scanners/clt_scanner_intensity.h"

using namespace clt_decode;

namespace {

// Points the scanner at the ramp of the colour (grey without one); the table answers a
// repeated colour from its last ramp. False when a new ramp cannot be allocated.
bool SelectRamp(CLT_Context3d* context, CLT_ScannerIntensity* target, const float* colour) {
  // The table owns the ramp. The scanner only borrows pointers into it, so they hold until the
  // table is cleared.
  const CLT_ColorRamp* ramp = context->ramps.Find(colour ? colour : kGrey);
  if (!ramp) return false;
  // Both depths are set together, so the scanner never pairs the 32-bit shades of one colour with
  // the 16-bit shades of another.
  target->ramp32 = ramp->shades;
  target->ramp16 = ramp->shades16;
  return true;
}

void SelectTones(CLT_Context3d* context, CLT_ScannerSketch* target, const float* colour) {
  // The three band colours are written straight into the scanner in the surface's pixel depth.
  // Nothing is allocated here, so unlike SelectRamp this step has no failure to report.
  CLT_SketchTones(colour ? colour : kGrey, &target->dark, &target->middle, &target->light,
                  uint32_t(context->color_surface.bits_per_pixel));
}

// Positions and intensities are read through the same index list, so both must be in vertex order
// (with the caller's indices) or both in corner order (with identity).
void DrawIntensities(CLT_ScannerIntensity* target, const float* positions, const float* intensities,
                     const uint32_t* indices, uint32_t count) {
  if (count == 3) {
    target->DrawTriangle(positions, intensities, indices, 3);
  } else {
    target->DrawFan(positions, intensities, indices, count);
  }
}

// The clipped polygon of either family, after its ramp or bands are set: the intensity
// callback, clipping with the intensity carried, then the triangle or fan.
bool ClipIntensityPolygon(DecoderClipped& decoder, float* clip_intensities, CLT_ScannerIntensity* target,
                          const uint32_t* indices, uint32_t count) {
  CLT_Context3d* context = decoder.context;
  // The pointer is taken before the intensity callback runs and read after it, which relies on the
  // callback filling this same array in place.
  const float* keys = context->keys;
  return decoder.Decode(
      indices, count,
      [&] {
        LightIntensities(context, indices, count);
        // Reorders from vertex to corner: with indices {7, 2, 9}, entry 0 takes keys[7], entry 1
        // keys[2] and entry 2 keys[9], matching clip_positions.
        for (uint32_t i = 0; i < count; ++i) clip_intensities[i] = keys[indices[i]];
        DrawIntensities(target, decoder.clip_positions[0], clip_intensities, decoder.identity, count);
        return true;
      },
      [&] {
        LightIntensities(context, indices, count);
        // One extra float travels with each corner. The first callback fetches it by input corner
        // k through indices, the second stores it by output corner j, so clip_intensities ends up
        // parallel to clip_positions.
        const uint32_t n = decoder.ClipNear<1>(
            indices, count, [&](uint32_t k, float* out) { out[0] = keys[indices[k]]; },
            [&](uint32_t j, const float* values) { clip_intensities[j] = values[0]; });
        if (n <= 2) return true;
        if (!decoder.ClipVisible()) return false;
        target->DrawFan(decoder.clip_positions[0], clip_intensities, decoder.identity, n);
        return true;
      });
}

}  // namespace

bool DecoderI::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  // A failed ramp ends the call before the intensity callback, so the key array stays as it was.
  if (!SelectRamp(context, target, colour)) return false;
  LightIntensities(context, indices, count);
  DrawIntensities(target, positions, context->keys, indices, count);
  return true;
}

bool DecoderI::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  // The ramp is chosen once for the whole list since the colour is the same for every triangle.
  // Lists too short for a triangle leave the scanner's ramp alone.
  if (count < 3 || !SelectRamp(context, target, colour)) return true;
  ForEachListedStepping(context, indices, count, 3, Tested(*this, [&](const uint32_t* triangle, uint32_t) {
                          // The keys are refreshed for just these three vertices, immediately
                          // before the draw that reads them.
                          LightIntensities(context, triangle, 3);
                          target->DrawTriangle(positions, context->keys, triangle, 3);
                        }));
  return true;
}

bool DecoderI::DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  if (count < 3 || !SelectRamp(context, target, colour)) return true;
  ForEachStripTriangle(indices, count, Tested(*this, [&](const uint32_t* triangle, uint32_t) {
                         LightIntensities(context, triangle, 3);
                         target->DrawTriangle(positions, context->keys, triangle, 3);
                       }));
  return true;
}

bool DecoderIC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  // Both count checks precede the ramp lookup, so a rejected or empty polygon neither allocates a
  // ramp nor repoints the scanner.
  if (count > kMaxPolygon) return false;
  if (count < 3) return true;
  if (!SelectRamp(context, target, colour)) return false;
  return ClipIntensityPolygon(*this, clip_intensities, target, indices, count);
}

bool DecoderS::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  SelectTones(context, target, colour);
  LightIntensities(context, indices, count);
  // The sketch scanner is passed as a CLT_ScannerIntensity, which lets both families share the
  // drawing and clipping helpers; only the set-up before them differs.
  DrawIntensities(target, positions, context->keys, indices, count);
  return true;
}

bool DecoderSC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  if (count > kMaxPolygon) return false;
  if (count < 3) return true;
  // The bands must be set before the shared helper, which draws with whatever the scanner holds at
  // that point.
  SelectTones(context, target, colour);
  return ClipIntensityPolygon(*this, clip_intensities, target, indices, count);
}
