// The flat family (and the pick pair): one pixel per polygon, no lighting.
#include "rasterizer/decoders/decoder_assembly.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/scanners/clt_scanner.h"

using namespace clt_decode;

namespace {

// Packed anew on each call. The 32-bit or 16-bit layout follows the context's colour surface,
// while the default pixel is used as stored.
uint32_t FlatPixel(const Decoder_Base& decoder, const float* colour) {
  return colour ? CLT_PackRGBForSurface(&decoder.context->color_surface, colour) : decoder.default_flat_pixel;
}

}  // namespace

bool DecoderF::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  target->DrawFlatPolygon(positions, indices, count, FlatPixel(*this, colour));
  return true;
}

bool DecoderFC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  // The corners lie in polygon order in clip_positions, so the identity list addresses them, not
  // the caller's vertex indices.
  auto draw = [&](uint32_t n) {
    target->DrawFlatPolygon(clip_positions[0], identity, n, FlatPixel(*this, colour));
    return true;
  };
  return Decode(
      indices, count, [&] { return draw(count); },
      [&] {
        // A flat polygon carries nothing but positions through the clip, hence zero extra values
        // and empty callbacks.
        const uint32_t n = ClipNear<0>(
            indices, count, [](uint32_t, float*) {}, [](uint32_t, const float*) {});
        // Clipped away entirely counts as handled, not as a failure.
        if (n <= 2) return true;
        return ClipVisible() && draw(n);
      });
}
