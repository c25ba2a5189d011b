// The Gouraud family: lit vertices, interpolated by the Gouraud scanner.
#include "rasterizer/decoders/decoder_assembly.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/scanners/clt_scanner_gouraud.h"

using namespace clt_decode;

const float clt_decode::kGrey[3] = {0.5f, 0.5f, 0.5f};

bool DecoderG::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  Light(context, indices, count, colour);
  if (count == 3) {
    target->DrawTriangle(positions, shades, indices, 3);
  } else {
    target->DrawFan(positions, shades, indices, count);
  }
  return true;
}

bool DecoderG::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  NormalCursor normals(context);
  ForEachListed(
      indices, count, 3,
      Tested(*this,
             [&](const uint32_t* triangle, uint32_t) {
               Light(context, triangle, 3, colour);
               target->DrawTriangle(positions, shades, triangle, 3);
             }),
      [&](uint32_t n) { normals.Advance(n); });
  return true;
}

bool DecoderG::DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachStripTriangle(indices, count, Tested(*this, [&](const uint32_t* triangle, uint32_t) {
                         Light(context, triangle, 3, colour);
                         target->DrawTriangle(positions, shades, triangle, 3);
                       }));
  return true;
}

bool DecoderGC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  if (count > kMaxPolygon) return false;
  if (count < 3) return true;
  const uint32_t behind = CountBehind(indices, count);
  if (count == 3 || count == 4) {
    if (behind == count) return true;
    if (behind == 0) {
      ProjectAll(indices, count);
      if (!ClipVisible()) return false;
      Light(context, indices, count, colour);
      for (uint32_t i = 0; i < count; ++i) {
        const float* shade = At3(shades, indices[i]);
        for (int c = 0; c < 3; ++c) clip_shades[i][c] = shade[c];
      }
      if (count == 3) {
        target->DrawTriangle(clip_positions[0], clip_shades[0], identity, 3);
      } else {
        target->DrawFan(clip_positions[0], clip_shades[0], identity, 4);
      }
      return true;
    }
  }
  Light(context, indices, count, colour);
  const uint32_t n = ClipNear<3>(
      indices, count,
      [&](uint32_t k, float* out) {
        const float* shade = At3(shades, indices[k]);
        out[0] = shade[0];
        out[1] = shade[1];
        out[2] = shade[2];
      },
      [&](uint32_t j, const float* values) {
        clip_shades[j][0] = values[0];
        clip_shades[j][1] = values[1];
        clip_shades[j][2] = values[2];
      });
  if (n <= 2) return true;
  if (!ClipVisible()) return false;
  target->DrawFan(clip_positions[0], clip_shades[0], identity, n);
  return true;
}
