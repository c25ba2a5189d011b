// What every decoder shares: the back-face test, the unclipped assembly into
// RasterPolygon and the clipped assembly into DecodePolygon, and the clipped decoders'
// projection helpers.
#include "rasterizer/decoders/decoder_base.h"

#include "rasterizer/decoders/decoder_assembly.h"

using namespace clt_decode;

// The orientation test yields 0 or 1 and is compared with front, so a degenerate triangle, which
// yields 0, passes when front is 0 and is dropped when it is 1.
bool Decoder_Base::Passes(const float* a, const float* b, const float* c) const noexcept {
  return both_faces != 0 || uint32_t(CLT_IsFrontFacing(a, b, c)) == front;
}

// ---- Unclipped. ----

bool Decoder::Visible(const uint32_t* indices) const noexcept {
  // Reads three indices, so the caller must have at least three; in a longer polygon the later
  // corners have no say.
  return Passes(positions + 3 * size_t(indices[0]), positions + 3 * size_t(indices[1]),
                positions + 3 * size_t(indices[2]));
}

bool Decoder::DecodePolygon(const uint32_t* indices, uint32_t count, const float* colour) {
  if (count > kMaxPolygon) return false;
  // Must come before the visibility test, which would read past a shorter list.
  if (count < 3) return true;
  if (!Visible(indices)) return false;
  return RasterPolygon(indices, count, colour);
}

bool Decoder::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  // The cursor moves after each triangle, so triangle k is drawn with it 3k entries past its
  // start, even if earlier ones were culled. RasterPolygon's result is dropped.
  ForEachListedStepping(context, indices, count, 3,
                        Tested(*this, [&](const uint32_t* p, uint32_t n) { RasterPolygon(p, n, colour); }));
  return true;
}

bool Decoder::DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachListedStepping(context, indices, count, 4,
                        Tested(*this, [&](const uint32_t* p, uint32_t n) { RasterPolygon(p, n, colour); }));
  return true;
}

bool Decoder::DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  // Indices 5, 6, 7, 8 give (5, 6, 7) and (7, 6, 8); the swap keeps the winding, so one front
  // value serves the whole strip. The normal cursor is not moved here.
  ForEachStripTriangle(indices, count,
                       Tested(*this, [&](const uint32_t* p, uint32_t n) { RasterPolygon(p, n, colour); }));
  return true;
}

bool Decoder::DecodeTriFan(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachFanTriangle(indices, count, Tested(*this, [&](const uint32_t* p, uint32_t n) { RasterPolygon(p, n, colour); }));
  return true;
}

bool Decoder::DecodeQuadStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  // Each pair after the first adds a quad, its last two corners swapped to follow the outline;
  // with seven indices, two quads are drawn and the last index is ignored.
  ForEachStripQuad(indices, count, Tested(*this, [&](const uint32_t* p, uint32_t n) { RasterPolygon(p, n, colour); }));
  return true;
}

// ---- Clipped. ----

DecoderClipped::DecoderClipped() noexcept : clip_positions(), clip_shades() {
  // The initialiser list zeroes the two clip buffers but not this table, so it is filled here.
  for (uint32_t i = 0; i < uint32_t(kClipVertices); ++i) identity[i] = i;
}

bool DecoderClipped::DecodeTriangles(const uint32_t* indices, uint32_t count, const float* colour) {
  // No facing test at this point, because the positions are still in eye form; it has to wait
  // until DecodePolygon has screen vertices.
  ForEachListedStepping(context, indices, count, 3, [&](const uint32_t* p, uint32_t n) { DecodePolygon(p, n, colour); });
  return true;
}

bool DecoderClipped::DecodeQuads(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachListedStepping(context, indices, count, 4, [&](const uint32_t* p, uint32_t n) { DecodePolygon(p, n, colour); });
  return true;
}

bool DecoderClipped::DecodeTriStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachStripTriangle(indices, count, [&](const uint32_t* p, uint32_t n) { DecodePolygon(p, n, colour); });
  return true;
}

bool DecoderClipped::DecodeTriFan(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachFanTriangle(indices, count, [&](const uint32_t* p, uint32_t n) { DecodePolygon(p, n, colour); });
  return true;
}

bool DecoderClipped::DecodeQuadStrip(const uint32_t* indices, uint32_t count, const float* colour) {
  ForEachStripQuad(indices, count, [&](const uint32_t* p, uint32_t n) { DecodePolygon(p, n, colour); });
  return true;
}

// A polygon of five or more vertices goes to the general path without its depths being looked at,
// so one wholly behind the plane also arrives there, and ClipNear then returns 0 vertices.
DecoderClipped::ClipStart DecoderClipped::Start(const uint32_t* indices, uint32_t count) noexcept {
  if (count > kMaxPolygon) return ClipStart::kRejected;
  if (count < 3) return ClipStart::kNothing;
  if (count > 4) return ClipStart::kCrossing;
  const uint32_t behind = CountBehind(indices, count);
  if (behind == count) return ClipStart::kNothing;
  if (behind != 0) return ClipStart::kCrossing;
  // Projection has to come first, since the facing test reads clip positions 0 to 2. On kInFront
  // they stay filled for the caller; on kCrossing nothing has been projected.
  ProjectAll(indices, count);
  return ClipVisible() ? ClipStart::kInFront : ClipStart::kRejected;
}

uint32_t DecoderClipped::CountBehind(const uint32_t* indices, uint32_t count) const noexcept {
  uint32_t behind = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Written as a negated >= so that a NaN depth counts as behind. A depth of exactly 1/64 is in
    // front, in agreement with ClipNear.
    if (!(positions[3 * size_t(indices[i]) + 2] >= kNearLimit)) ++behind;
  }
  return behind;
}

void DecoderClipped::ProjectAll(const uint32_t* indices, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    // There is no depth check here: the vertices must have passed CountBehind, which keeps 1/z at
    // 64 or less.
    CLT_ProjectClipVertex(positions + 3 * size_t(indices[i]), projection_offset[0], projection_offset[1],
                          clip_positions[i]);
  }
}

// Reads the three slots whatever they hold, so ProjectAll or ClipNear must have written them for
// this polygon.
bool DecoderClipped::ClipVisible() const noexcept { return Passes(clip_positions[0], clip_positions[1], clip_positions[2]); }

// Slot i receives the shade of the same vertex whose position ProjectAll puts in slot i. The count
// is not checked against the 64 slots.
void DecoderClipped::CopyShades(const uint32_t* indices, uint32_t count) noexcept {
  for (uint32_t i = 0; i < count; ++i) {
    const float* shade = At3(shades, indices[i]);
    for (int c = 0; c < 3; ++c) clip_shades[i][c] = shade[c];
  }
}

uint32_t DecoderClipped::ClipNearWithShades(const uint32_t* indices, uint32_t count) noexcept {
  return ClipNear<3>(
      indices, count,
      [&](uint32_t k, float* out) {
        // k is a corner of the outline, not a vertex number, hence the step through indices.
        const float* shade = At3(shades, indices[k]);
        out[0] = shade[0];
        out[1] = shade[1];
        out[2] = shade[2];
      },
      [&](uint32_t j, const float* values) {
        // j is the slot ClipNear has just given a position, so the two buffers stay in step. On an
        // edge from depth 1/32 to 0, t is 0.5, and shades 0.25 and 0.75 arrive here as 0.5.
        clip_shades[j][0] = values[0];
        clip_shades[j][1] = values[1];
        clip_shades[j][2] = values[2];
      });
}
