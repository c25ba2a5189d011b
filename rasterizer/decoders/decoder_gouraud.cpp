// The Gouraud family: lit vertices, interpolated by the Gouraud scanner.
#include "rasterizer/decoders/decoder_assembly.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/scanners/clt_scanner_gouraud.h"

using namespace clt_decode;

// Shared with the ramp and sketch decoders, which fall back on it when the colour argument is
// null.
const float clt_decode::kGrey[3] = {0.5f, 0.5f, 0.5f};

bool DecoderG::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  // Lighting has to come first: the draw reads shades by vertex index, and those entries are what
  // Light prepares.
  Light(context, indices, count, colour);
  if (count == 3) {
    target->DrawTriangle(positions, shades, indices, 3);
  } else {
    target->DrawFan(positions, shades, indices, count);
  }
  return true;
}

bool DecoderG::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  // Lighting happens inside the callback given to Tested, directly before each draw, so a vertex
  // shared by several triangles is handed to Light again for each of them.
  ForEachListedStepping(context, indices, count, 3, Tested(*this, [&](const uint32_t* triangle, uint32_t) {
                          Light(context, triangle, 3, colour);
                          target->DrawTriangle(positions, shades, triangle, 3);
                        }));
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
  return Decode(
      indices, count,
      [&] {
        Light(context, indices, count, colour);
        // Brings the shades into corner order beside clip_positions, so one identity list serves
        // both arrays.
        CopyShades(indices, count);
        if (count == 3) {
          target->DrawTriangle(clip_positions[0], clip_shades[0], identity, 3);
        } else {
          target->DrawFan(clip_positions[0], clip_shades[0], identity, 4);
        }
        return true;
      },
      [&] {
        Light(context, indices, count, colour);
        // The clip may change the number of corners, so everything below uses n and no longer
        // count or indices.
        const uint32_t n = ClipNearWithShades(indices, count);
        if (n <= 2) return true;
        // The visibility test needs the clipped corners, so it can only follow the clip. A polygon
        // that fails it reports false, unlike one clipped away, which reports true.
        if (!ClipVisible()) return false;
        target->DrawFan(clip_positions[0], clip_shades[0], identity, n);
        return true;
      });
}
