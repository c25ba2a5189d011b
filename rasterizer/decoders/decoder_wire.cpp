// The wire-frame and point families: outlines and corners of polygons, and the
// renderer's lines and points, drawn through the line object.
#include "rasterizer/decoders/decoder_assembly.h"
#include "rasterizer/decoders/decoder_families.h"
#include "rasterizer/lines/clt_line_rasterizer.h"

using namespace clt_decode;

namespace {

// A null list stands for the vertices in their natural order.
uint32_t VertexAt(const uint32_t* indices, uint32_t k) { return indices ? indices[k] : k; }

// Calls draw(a, b) for each segment of a line list (step 2) or strip (step 1).
template <typename Draw>
void ForEachSegment(const uint32_t* indices, uint32_t count, bool strip, Draw&& draw) {
  // Also guards the loop bound below: count is unsigned, so count - 1 would wrap round to a huge
  // value for 0.
  if (count < 2) return;
  const uint32_t step = strip ? 1 : 2;
  // Five vertices as a list give (0, 1) and (2, 3), the odd last one being dropped; as a strip
  // they give four segments, (0, 1) to (3, 4).
  for (uint32_t i = 0; i < count - 1; i += step) draw(VertexAt(indices, i), VertexAt(indices, i + 1));
}

// The outline of n screen vertices, edge e from corner e to corner e + 1 (the closing
// edge last, or first when closing_first), each in the packed shade of its start.
template <typename Position, typename Shade>
void Outline(CLT_LineRasterizer* line, uint32_t n, bool closing_first, Position&& position, Shade&& shade) {
  auto edge = [&](uint32_t from, uint32_t to) {
    // The colour is state of the line object and not an argument of DrawLineDepth, so it must be
    // set before every edge.
    line->colour = CLT_PackRGB32(shade(from));
    const float* a = position(from);
    const float* b = position(to);
    line->DrawLineDepth(a[0], a[1], a[2], b[0], b[1], b[2]);
  };
  // With four corners this order is 3-0, 0-1, 1-2, 2-3. n must not be 0, as n - 1 would wrap.
  if (closing_first) edge(n - 1, 0);
  for (uint32_t i = 0; i + 1 < n; ++i) edge(i, i + 1);
  if (!closing_first) edge(n - 1, 0);
}

}  // namespace

// ---- Wire frame. ----

bool DecoderW::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  Light(context, indices, count, colour);
  Outline(
      target, count, false, [&](uint32_t i) { return At3(positions, indices[i]); },
      [&](uint32_t i) { return At3(shades, indices[i]); });
  return true;
}

bool DecoderW::DecodeLines(const uint32_t* indices, uint32_t count, const float* colour, bool strip) {
  if (count < 2) return true;
  const int32_t mode = context->render_mode;
  // The only two cases that skip the lighting callback are this one and the textured one below;
  // neither reads the shades array.
  if (mode == CLT_Context3d::kFlat && colour) {
    ForEachSegment(indices, count, strip, [&](uint32_t a, uint32_t b) {
      target->DrawLineShaded(At3(positions, a), colour, At3(positions, b), colour);
    });
  } else if (mode == CLT_Context3d::kTexture && target->texture) {
    ForEachSegment(indices, count, strip, [&](uint32_t a, uint32_t b) {
      const float* ta = At2(tex_coords, a);
      const float* tb = At2(tex_coords, b);
      // Texture coordinates travel in the shade arguments of DrawLineShaded. At2 yields pairs, so
      // a zero fills the third float that the other calls supply.
      const float uv_a[3] = {ta[0], ta[1], 0.0f};
      const float uv_b[3] = {tb[0], tb[1], 0.0f};
      target->DrawLineShaded(At3(positions, a), uv_a, At3(positions, b), uv_b);
    });
  } else {
    // Flat lines with per-vertex colours bound have no colour argument: they take the
    // shades of their vertices as every other mode does.
    Light(context, indices, count, colour);
    ForEachSegment(indices, count, strip, [&](uint32_t a, uint32_t b) {
      target->DrawLineShaded(At3(positions, a), At3(shades, a), At3(positions, b), At3(shades, b));
    });
  }
  return true;
}

bool DecoderWC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  return Decode(
      indices, count,
      [&] {
        Light(context, indices, count, colour);
        // Positions are read by corner but shades by vertex, since the shades were not copied
        // here: with indices {7, 2, 9}, corner 1 pairs clip_positions[1] with shade 2.
        Outline(
            target, count, false, [&](uint32_t i) { return clip_positions[i]; },
            [&](uint32_t i) { return At3(shades, indices[i]); });
        return true;
      },
      [&] {
        Light(context, indices, count, colour);
        const uint32_t n = ClipNearWithShades(indices, count);
        if (n <= 2) return true;
        if (!ClipVisible()) return false;
        // After clipping, corners no longer match entries of indices, so the shades come from
        // clip_shades by corner too.
        Outline(
            target, n, true, [&](uint32_t i) { return clip_positions[i]; },
            [&](uint32_t i) { return clip_shades[i]; });
        return true;
      });
}

bool DecoderWC::DecodeLines(const uint32_t* indices, uint32_t count, const float* colour, bool strip) {
  if (count < 2) return true;
  // Lights the listed vertices once, before any segment is tested, so vertices of dropped segments
  // are lit as well. The list may be null here, and Light must then take it as 0 .. count-1, as
  // VertexAt does.
  Light(context, indices, count, colour);
  const float near_limit = kNearLimit;
  ForEachSegment(indices, count, strip, [&](uint32_t a, uint32_t b) {
    // Working copies: moving an end must not alter the shared arrays, because in a strip the next
    // segment starts from the same vertex at its original place.
    float eye_a[3], eye_b[3], shade_a[3], shade_b[3];
    for (int c = 0; c < 3; ++c) {
      eye_a[c] = At3(positions, a)[c];
      eye_b[c] = At3(positions, b)[c];
      shade_a[c] = At3(shades, a)[c];
      shade_b[c] = At3(shades, b)[c];
    }
    const float za = eye_a[2], zb = eye_b[2];
    // Written as a negated test so that a NaN depth enters this block too, where it fails the
    // crossing test and the segment is dropped.
    if (!(za >= near_limit && zb >= near_limit)) {
      // One end must be strictly in front and the other strictly behind, so zb - za below cannot
      // be zero. A segment that merely touches the plane from behind is dropped.
      const bool crosses = (za > near_limit || zb > near_limit) && (za < near_limit || zb < near_limit);
      if (!crosses) return;
      // The end behind moves to the plane, its shade with it.
      const float t = (near_limit - za) / (zb - za);
      // t runs from a to b whichever end moves. With za = -0.984375 and zb = 1.015625, t = 1 / 2 =
      // 0.5, so end a goes to the middle of the segment.
      float* moved = za < near_limit ? eye_a : eye_b;
      float* moved_shade = za < near_limit ? shade_a : shade_b;
      for (int c = 0; c < 3; ++c) {
        // Reads the original arrays and not the copies, so the component just written never feeds
        // into the next one.
        moved[c] = At3(positions, a)[c] + (At3(positions, b)[c] - At3(positions, a)[c]) * t;
        moved_shade[c] = At3(shades, a)[c] + (At3(shades, b)[c] - At3(shades, a)[c]) * t;
      }
    }
    // Taken after the move, so a start end shifted to the plane contributes its interpolated
    // shade.
    target->colour = CLT_PackRGB32(shade_a);
    float screen_a[3], screen_b[3];
    // Projection waits until the end behind has been moved to the plane; the shortening above
    // works on eye coordinates.
    CLT_ProjectClipVertex(eye_a, projection_offset[0], projection_offset[1], screen_a);
    CLT_ProjectClipVertex(eye_b, projection_offset[0], projection_offset[1], screen_b);
    target->DrawLineShaded(screen_a, shade_a, screen_b, shade_b);
  });
  return true;
}

// ---- Points. ----

bool DecoderP::RasterPolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  Light(context, indices, count, colour);
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = At3(positions, indices[i]);
    // DrawFatPoint receives only a position, so the point's colour has to be in the line object
    // beforehand.
    target->colour = CLT_PackRGB32(At3(shades, indices[i]));
    target->DrawFatPoint(p[0], p[1], p[2]);
  }
  return true;
}

bool DecoderP::DecodePoints(const uint32_t* indices, uint32_t count, const float* colour) {
  // An empty list returns before the lighting callback is invoked.
  if (count == 0) return true;
  Light(context, indices, count, colour);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t v = VertexAt(indices, k);
    const float* p = At3(positions, v);
    target->colour = CLT_PackRGB32(At3(shades, v));
    target->DrawFatPoint(p[0], p[1], p[2]);
  }
  return true;
}

bool DecoderPC::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  return Decode(
      indices, count,
      [&] {
        Light(context, indices, count, colour);
        for (uint32_t i = 0; i < count; ++i) {
          target->colour = CLT_PackRGB32(At3(shades, indices[i]));
          // These corners are used as screen positions as they stand, whereas DrawEyePoint has to
          // project its vertex itself.
          target->DrawFatPoint(clip_positions[i][0], clip_positions[i][1], clip_positions[i][2]);
        }
        return true;
      },
      [&] {
        // No edges are clipped: the corners in front become points, without a back-face test.
        Light(context, indices, count, colour);
        // Each corner is judged alone, so a polygon crossing the plane still shows its front
        // corners. With false, a corner exactly at the near limit is drawn.
        for (uint32_t i = 0; i < count; ++i) DrawEyePoint(indices[i], false);
        return true;
      });
}

bool DecoderPC::DecodePoints(const uint32_t* indices, uint32_t count, const float* colour) {
  if (count == 0) return true;
  Light(context, indices, count, colour);
  // With true, a vertex exactly at the near limit is left out, unlike a polygon corner at the same
  // depth.
  for (uint32_t k = 0; k < count; ++k) DrawEyePoint(VertexAt(indices, k), true);
  return true;
}

// Expects the shade of v to be lit already; both callers run Light first.
void DecoderPC::DrawEyePoint(uint32_t v, bool strictly_in_front) {
  const float* eye = At3(positions, v);
  // The negated comparisons also reject a NaN depth.
  if (strictly_in_front ? !(eye[2] > kNearLimit) : !(eye[2] >= kNearLimit)) return;
  float screen[3];
  CLT_ProjectClipVertex(eye, projection_offset[0], projection_offset[1], screen);
  target->colour = CLT_PackRGB32(At3(shades, v));
  target->DrawFatPoint(screen[0], screen[1], screen[2]);
}
