// The texture family: texture coordinates (by vertex or through the scanner's cursor into
// the texture-coordinate index list), lit in render mode 6, unlit otherwise.
#include "rasterizer/decoders/decoder_assembly.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/scanners/clt_scanner_texture.h"

using namespace clt_decode;

namespace {

bool LitMode(const CLT_Context3d* context) { return context->render_mode == CLT_Context3d::kLitTexture; }

// The cursor of the scanner in use.
template <typename Decoder>
const uint32_t*& CursorOf(Decoder& decoder, bool lit) {
  return lit ? decoder.lit_target->tex_index_list : decoder.texture_target->tex_index_list;
}

// One visible polygon on the screen vertices given: a triangle, or a fan of more.
template <typename Decoder>
void DrawTextured(Decoder& decoder, bool lit, const float* vertices, const float* colours, const float* tex,
                  const uint32_t* indices, uint32_t count) {
  if (lit) {
    if (count == 3) {
      decoder.lit_target->DrawTexturedPolygon(vertices, colours, tex, indices, 3);
    } else {
      decoder.lit_target->DrawTexturedFan(vertices, colours, tex, indices, count);
    }
  } else if (count == 3) {
    decoder.texture_target->DrawTexturedPolygon(vertices, tex, indices, 3);
  } else {
    decoder.texture_target->DrawTexturedFan(vertices, tex, indices, count);
  }
}

}  // namespace

bool DecoderT::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  const bool lit = LitMode(context);
  if (lit) Light(context, indices, count, colour);
  DrawTextured(*this, lit, positions, shades, tex_coords, indices, count);
  return true;
}

bool DecoderT::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  const bool lit = LitMode(context);
  const uint32_t*& cursor = CursorOf(*this, lit);
  ForEachListedStepping(
      context, indices, count, 3,
      Tested(*this,
             [&](const uint32_t* triangle, uint32_t) {
               if (lit) Light(context, triangle, 3, colour);
               DrawTextured(*this, lit, positions, shades, tex_coords, triangle, 3);
             }),
      [&](uint32_t n) {
        if (cursor) cursor += n;
      });
  cursor = context->tex_index_list;
  return true;
}

bool DecoderT::DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  const bool lit = LitMode(context);
  ForEachStripTriangle(indices, count, Tested(*this, [&](const uint32_t* triangle, uint32_t) {
                         if (lit) Light(context, triangle, 3, colour);
                         DrawTextured(*this, lit, positions, shades, tex_coords, triangle, 3);
                       }));
  return true;
}

bool DecoderTC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  const bool lit = LitMode(context);
  const uint32_t*& cursor = CursorOf(*this, lit);
  const uint32_t* list = cursor;
  auto corner_tex = [&](uint32_t k) { return At2(tex_coords, list ? list[k] : indices[k]); };
  return Decode(
      indices, count,
      [&] {
        // With a list the scanner reads the coordinates through its cursor itself.
        const float* tex = tex_coords;
        if (!list) {
          for (uint32_t i = 0; i < count; ++i) {
            clip_tex_coords[i][0] = corner_tex(i)[0];
            clip_tex_coords[i][1] = corner_tex(i)[1];
          }
          tex = clip_tex_coords[0];
        }
        if (lit) {
          Light(context, indices, count, colour);
          CopyShades(indices, count);
        }
        DrawTextured(*this, lit, clip_positions[0], clip_shades[0], tex, identity, count);
        return true;
      },
      [&] {
        if (lit) Light(context, indices, count, colour);
        const auto gather = [&](uint32_t k, float* out) {
          out[0] = corner_tex(k)[0];
          out[1] = corner_tex(k)[1];
          if (lit) {
            const float* shade = At3(shades, indices[k]);
            out[2] = shade[0];
            out[3] = shade[1];
            out[4] = shade[2];
          } else {
            out[2] = out[3] = out[4] = 0.0f;
          }
        };
        const auto put = [&](uint32_t j, const float* values) {
          clip_tex_coords[j][0] = values[0];
          clip_tex_coords[j][1] = values[1];
          clip_shades[j][0] = values[2];
          clip_shades[j][1] = values[3];
          clip_shades[j][2] = values[4];
        };
        const uint32_t n = ClipNear<5>(indices, count, gather, put);
        if (n <= 2) return true;
        if (!ClipVisible()) return false;
        // The clip buffers hold the coordinates now: the scanner reads them by the identity
        // list.
        cursor = nullptr;
        if (lit) {
          lit_target->DrawTexturedFan(clip_positions[0], clip_shades[0], clip_tex_coords[0], identity, n);
        } else {
          texture_target->DrawTexturedFan(clip_positions[0], clip_tex_coords[0], identity, n);
        }
        cursor = list;
        return true;
      });
}

// The clipped lists: every primitive through DecodePolygon, the cursor of the scanner in
// use stepped with the normal cursor and set back to the start of the list at the end.
void DecoderTC::DecodeListed(const uint32_t* indices, uint32_t count, uint32_t n, const float* colour) {
  const uint32_t*& cursor = CursorOf(*this, LitMode(context));
  ForEachListedStepping(
      context, indices, count, n, [&](const uint32_t* p, uint32_t size) { DecodePolygon(p, size, colour); },
      [&](uint32_t size) {
        if (cursor) cursor += size;
      });
  cursor = context->tex_index_list;
}

bool DecoderTC::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  DecodeListed(indices, count, 3, colour);
  return true;
}

bool DecoderTC::DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) {
  DecodeListed(indices, count, 4, colour);
  return true;
}
