// Lines: the blend tables, depth pull, clipping to the viewport, the fixed-point set-up
// along the major axis and the cell walks (plain, coverage antialiasing and the
// two-pixel antialiasing of depth lines) for flat, depth and shaded lines.
#include "rasterizer/lines/clt_line_rasterizer.h"

#include <cmath>
#include <utility>

#include "rasterizer/geometry/clt_fast_sqrt.h"
#include "rasterizer/lines/clt_line_pixels.h"

namespace {

using namespace clt_line;

// An endpoint with its depth term and three channels, carried through the clip.
struct End {
  // z is a depth term that grows towards the viewer. a holds red, green and blue, or texture
  // coordinates in its first two entries when a texture is read.
  float x, y, z;
  float a[3];
};

// One bit per side, so a corner region has two bits set and a bit shared by both ends means the
// line lies wholly beyond that side.
enum Outcode : uint32_t { kRight = 1, kLeft = 2, kAbove = 4, kBelow = 8 };

struct ClipRect {
  float left, top, right, bottom;
  // The comparisons are strict, so a point exactly on a boundary gets code 0. The clip relies on
  // this: an end it has placed on a boundary no longer violates it.
  uint32_t Code(const End& e) const noexcept {
    uint32_t code = 0;
    if (e.x > right) code |= kRight;
    if (e.x < left) code |= kLeft;
    if (e.y > bottom) code |= kBelow;
    if (e.y < top) code |= kAbove;
    return code;
  }
};

// Moves one end the fraction t of the way to the other. The coordinate being clipped is left
// alone; the caller sets it to the boundary itself, which avoids a rounding error that could leave
// it still outside.
void Interpolate(End& moved, const End& other, float t, bool x_known) {
  if (x_known) {
    moved.y += (other.y - moved.y) * t;
  } else {
    moved.x += (other.x - moved.x) * t;
  }
  moved.z += (other.z - moved.z) * t;
  for (int c = 0; c < 3; ++c) moved.a[c] += (other.a[c] - moved.a[c]) * t;
}

// Cohen-Sutherland: true with both ends inside (boundaries included) after at most 8
// passes, each moving the outside end onto the boundary it violates.
bool Clip(End& p, End& q, const ClipRect& rect) {
  for (int pass = 0;; ++pass) {
    uint32_t code_p = rect.Code(p), code_q = rect.Code(q);
    if ((code_p | code_q) == 0) return true;
    // A shared bit rejects the line at once. The pass limit ends the loop even if rounding keeps
    // an end outside.
    if ((code_p & code_q) != 0 || pass == 8) return false;
    if (code_p == 0) {
      // This exchanges the caller's ends as well, so their order after the clip is not the order
      // passed in. The walk set-up sorts them again.
      std::swap(p, q);
      std::swap(code_p, code_q);
    }
    if (code_p & (kRight | kLeft)) {
      const float bound = code_p & kRight ? rect.right : rect.left;
      const float span = q.x - p.x;
      // From (-10, 0) to (10, 20) with left = 0, t = 10 / 20 = 0.5 and the end moves to (0, 10).
      // The span is taken before p.x is overwritten.
      if (span != 0.0f) Interpolate(p, q, (bound - p.x) / span, true);
      p.x = bound;
    } else {
      const float bound = code_p & kBelow ? rect.bottom : rect.top;
      const float span = q.y - p.y;
      if (span != 0.0f) Interpolate(p, q, (bound - p.y) / span, false);
      p.y = bound;
    }
  }
}

// w 0.008 nearer: z becomes 1 / (1/z - 0.008).
float Pull(float z) { return float(1.0 / (1.0 / double(z) - 0.008)); }

bool Finite(float x1, float y1, float x2, float y2) {
  return std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2) && std::isfinite(y2);
}

// 11.21 of a depth term, limited first so that the conversion stays exact.
int32_t DepthFixed(double z) {
  // The negated test also sends NaN to 0. Above 64 the result is 2^27, the same as for exactly 64,
  // and the biasing step later brings it down to the maximum.
  if (!(z > 0.0)) return 0;
  if (z > 64.0) return kDepthMax + 1;
  return CLT_Fixed21(z);
}

// The fixed-point walk of one line along its major axis.
struct Walk {
  bool x_major = false;
  int32_t first = 0;        // floor of the major start: the first cell
  int32_t last = 0;         // floor of the major end
  int32_t begin = 0;        // the first cell inside the viewport
  int32_t end = 0;          // one past the last cell inside it
  int32_t minor_lo = 0;     // the viewport across the line
  int32_t minor_hi = 0;
  uint32_t slope = 0;       // 16.16 minor per major step
  uint32_t minor = 0;       // plain position at cell begin
  uint32_t boundary = 0;    // antialiasing position at the lower boundary of cell begin
  int32_t half_width = 0;   // 16.16
  uint32_t first_factor = 256;  // 1 - frac(major start), in 1/256
  uint32_t last_factor = 256;   // frac(major end)
  double major_delta = 0.0;
  int32_t skipped = 0;      // cells of [first, begin) passed over

  // Orders the ends along the major axis (the larger delta; Y on a tie) and sets up the
  // positions. False for a line of no length.
  bool Setup(End& p, End& q, const int32_t viewport[4], bool with_aa) {
    const float dx = p.x - q.x, dy = p.y - q.y;
    x_major = std::fabs(dx) > std::fabs(dy);
    const float delta = x_major ? dx : dy;
    if (delta == 0.0f) return false;
    // Swaps the whole ends, so depth and channels follow their positions. Callers must read p and
    // q for gradients after this call, when p is the end with the smaller major coordinate and
    // major_delta is positive.
    if ((x_major ? p.x : p.y) > (x_major ? q.x : q.y)) std::swap(p, q);
    const double major_1 = x_major ? p.x : p.y, major_2 = x_major ? q.x : q.y;
    const double minor_1 = x_major ? p.y : p.x, minor_2 = x_major ? q.y : q.x;
    major_delta = major_2 - major_1;
    // The major axis has the larger delta, so the slope stays within -1 to 1 and each step along
    // the line moves across it by at most one pixel.
    const double s = (minor_2 - minor_1) / major_delta;
    const int32_t major_1_fixed = CLT_Fixed16(major_1), major_2_fixed = CLT_Fixed16(major_2);
    first = major_1_fixed >> 16;
    last = major_2_fixed >> 16;
    // A start at 2.25 covers three quarters of its cell: (0x10000 - 0x4000) >> 8 = 192. An end at
    // 5.25 covers one quarter of its cell, 64, and an end on a whole number gives 0.
    first_factor = uint32_t(0x10000 - (major_1_fixed & 0xFFFF)) >> 8;
    last_factor = uint32_t(major_2_fixed & 0xFFFF) >> 8;
    const int32_t major_lo = x_major ? viewport[0] : viewport[1];
    const int32_t major_hi = x_major ? viewport[2] : viewport[3];
    minor_lo = x_major ? viewport[1] : viewport[0];
    minor_hi = x_major ? viewport[3] : viewport[2];
    // The walk covers the cells from begin up to but not including end. Every position must be
    // moved on by the skipped cells, or the line would shift along itself when its start lies
    // outside the viewport.
    begin = first > major_lo ? first : major_lo;
    end = last + 1 < major_hi ? last + 1 : major_hi;
    skipped = begin - first;
    slope = uint32_t(CLT_Fixed16(s));
    // Modulo arithmetic handles negative slopes: -0.5 is 0xFFFF8000, and two skipped cells add
    // 0xFFFF0000, which is -1.0.
    minor = uint32_t(CLT_Fixed16(minor_1)) + uint32_t(skipped) * slope;
    if (with_aa) {
      // dx and dy date from before the swap, but they are squared here, so their signs do not
      // matter.
      const double squared = double(dx) * dx + double(dy) * dy;
      const double length = squared * CLT_RSqrtSteps(squared, 1);
      // Half the extent of a one-pixel-wide line measured along the minor axis. For deltas 4 and 3
      // the length is 5 and half is about 0.625; a diagonal gives about 0.707. The test below sets
      // a floor of 0.5 and also catches NaN.
      double half = 0.5 * length / std::fabs(major_delta);
      if (!(half > 0.5)) half = 0.5;
      half_width = CLT_Fixed16(half);
      const double next = std::fabs(major_1) < 24000.0 ? double((major_1_fixed >> 16) + 1) : std::trunc(major_1) + 1.0;
      // The centre of the line where it leaves the first cell. With a major start of 2.25, a minor
      // start of 5 and slope 0.5, next is 3 and the position is 5 + 0.75 x 0.5 = 5.375.
      boundary = uint32_t(CLT_Fixed16(minor_1 + (next - major_1) * s)) + uint32_t(skipped) * slope;
    }
    return true;
  }
  // The row factor of a cell: partial at the ends.
  uint32_t Factor(int32_t cell) const noexcept {
    uint32_t factor = 256;
    // A line inside a single cell gets both factors: 192 and 64 give 256 -> 192 -> 48.
    if (cell == first) factor = factor * first_factor >> 8;
    if (cell == last) factor = factor * last_factor >> 8;
    return factor;
  }
};

// The coverage of one cell: up to three pixels across the line with weights 0..256.
struct Coverage {
  int32_t pixel[3];
  uint32_t weight[3];
  int count;
};

// Samples the line's two edges at two places in the cell and averages them. c is the centre at the
// far boundary of the cell, so the samples are found by stepping back. Sums are 64-bit because the
// edges may leave the 32-bit range.
Coverage CoverCell(uint32_t c, uint32_t slope, int32_t half_width, uint32_t factor) {
  const int32_t s = CLT_AsSigned(slope);
  // The line's extent across the cell at three quarters and at one quarter of it.
  const int64_t lo_3 = int64_t(CLT_AsSigned(c)) - half_width - s / 4;
  const int64_t hi_3 = int64_t(CLT_AsSigned(c)) + half_width - s / 4;
  const int64_t lo_1 = lo_3 - s / 2, hi_1 = hi_3 - s / 2;
  // a and b are the outermost edges over both samples, a_in and b_in the innermost. Taking minimum
  // and maximum makes this work for either sign of the slope.
  const int64_t a = lo_3 < lo_1 ? lo_3 : lo_1, b = hi_3 > hi_1 ? hi_3 : hi_1;
  const int64_t a_in = lo_3 > lo_1 ? lo_3 : lo_1, b_in = hi_3 < hi_1 ? hi_3 : hi_1;
  auto floor16 = [](int64_t v) { return int32_t(v >> 16); };
  auto frac16 = [](int64_t v) { return uint32_t(v & 0xFFFF); };
  Coverage cover{};
  const int32_t left = floor16(a), right = floor16(b);
  // The shift by 9 makes one sample worth at most 128, so two samples together reach 256.
  uint32_t left_weight = (0x10000 - frac16(a)) >> 9;
  uint32_t right_weight = frac16(b) >> 9;
  cover.pixel[0] = left;
  cover.pixel[1] = right;
  cover.count = 2;
  // half_width is at least half a pixel, so right is at least left + 1. A level line at 5.25 spans
  // 4.75 to 5.75: pixel 4 gets 32 + 32 = 64 and pixel 5 gets 96 + 96 = 192.
  if (right == left + 1) {
    left_weight += (0x10000 - frac16(a_in)) >> 9;
    right_weight += frac16(b_in) >> 9;
  } else {
    const int64_t inner = b_in - a_in;
    // With three pixels the middle one takes the width that both samples cover. On a diagonal that
    // is about 1.414 - 0.5 = 0.914 pixels, or 234 of 256, and each outer pixel keeps its single
    // sample.
    const uint32_t middle = inner <= 0 ? 0 : (inner >> 8 > 256 ? 256 : uint32_t(inner >> 8));
    if (middle != 0) {
      cover.pixel[2] = (left + right) >> 1;
      cover.weight[2] = middle * factor >> 8;
      cover.count = 3;
    }
  }
  // The cap comes before the end factor, so a partial end cell is scaled down from full coverage
  // and not from an excess.
  cover.weight[0] = (left_weight > 256 ? 256 : left_weight) * factor >> 8;
  cover.weight[1] = (right_weight > 256 ? 256 : right_weight) * factor >> 8;
  return cover;
}

// Where a line writes: the surface, the depth rows and the pixel format.
class Target {
 public:
  // Dereferences line.surface, so callers check it for null first. The object keeps references and
  // must not outlive the draw call.
  Target(const CLT_LineRasterizer& line) noexcept
      : surface_(*line.surface), depth_(line.depth_buffer), format_(CLT_GetPixelFormat16()), line_(line) {}

  bool Drawable() const noexcept {
    return surface_.bits && surface_.width > 0 && (surface_.bits_per_pixel == 16 || surface_.bits_per_pixel == 32);
  }
  bool Wide() const noexcept { return surface_.bits_per_pixel == 32; }
  bool HasDepth() const noexcept { return depth_ != nullptr; }
  // Depth rows are as wide as the surface and have no padding. Callers must make sure that a depth
  // buffer exists and that the pixel is inside the viewport.
  int32_t Stored(int32_t x, int32_t y) const noexcept { return depth_[intptr_t(y) * surface_.width + x]; }
  // Writes colour (0xFFRRGGBB) opaque, or blended by a 0..256 coverage.
  void Opaque(int32_t x, int32_t y, uint32_t colour) const noexcept {
    uint8_t* at = surface_.Row(y);
    if (Wide()) {
      Store32(at + 4 * x, colour);
    } else {
      Store16(at + 2 * x, Pack16(colour, format_));
    }
  }
  void Covered(int32_t x, int32_t y, uint32_t colour, uint32_t weight) const noexcept {
    if (weight > 256) weight = 256;
    uint8_t* at = surface_.Row(y);
    if (Wide()) {
      at += 4 * x;
      // The table turns coverage into an alpha that includes the blend level. At 16 bpp the
      // coverage is reduced to 0..32 first, to match the shorter table and the 0..32 alpha of that
      // blend.
      Store32(at, Blend32(Load32(at), colour, line_.blend[weight]));
    } else {
      at += 2 * x;
      Store16(at, Blend16(Load16(at), Pack16(colour, format_), line_.blend_short[weight >> 3], format_));
    }
  }

 private:
  const CLT_Surface& surface_;
  const int32_t* depth_;
  const CLT_PixelFormat16& format_;
  const CLT_LineRasterizer& line_;
};

}  // namespace

CLT_LineRasterizer::CLT_LineRasterizer(uint32_t level) noexcept { SetBlendLevel(level); }

// Rebuilds both coverage tables, or returns at once when the level is the one already held.
void CLT_LineRasterizer::SetBlendLevel(uint32_t level) noexcept {
  if (level == blend_level) return;
  if (level > 256) level = 256;
  blend[0] = 0;
  // At level 192, coverage 128 gives 96. The entries for no coverage and full coverage do not
  // depend on the level; full coverage is 255, the most a byte holds.
  for (uint32_t i = 1; i < 256; ++i) blend[i] = uint8_t((i * level) >> 8);
  blend[256] = 255;
  blend_short[0] = 0;
  // The level is reduced to 0..32 as well: level 192 becomes 24, and coverage 16 gives 16 x 24 >>
  // 5 = 12.
  for (uint32_t i = 1; i < 32; ++i) blend_short[i] = uint8_t((i * (level >> 3)) >> 5);
  blend_short[32] = 31;
  blend_level = level;
}

void CLT_LineRasterizer::DrawLine2D(float x1, float y1, float x2, float y2) noexcept {
  if (!surface || !Finite(x1, y1, x2, y2)) return;
  const Target target(*this);
  if (!target.Drawable()) return;
  End p{x1, y1, 0.0f, {0, 0, 0}}, q{x2, y2, 0.0f, {0, 0, 0}};
  // One pixel larger than the viewport, because an antialiased line running just outside can still
  // cover edge pixels, and because the partial factor of a clipped end then falls on a cell that
  // is not drawn. The walk and the test across the line keep writes inside.
  const ClipRect rect{float(viewport[0] - 1), float(viewport[1] - 1), float(viewport[2] + 1), float(viewport[3] + 1)};
  if (!Clip(p, q, rect)) return;
  Walk walk;
  if (!walk.Setup(p, q, viewport, antialias != 0)) return;
  const uint32_t line_colour = colour;
  for (int32_t cell = walk.begin; cell < walk.end; ++cell) {
    const uint32_t k = uint32_t(cell - walk.begin);
    if (antialias) {
      // The position is computed from the cell index and not accumulated, so skipping a pixel
      // cannot disturb later cells.
      const Coverage cover = CoverCell(walk.boundary + k * walk.slope, walk.slope, walk.half_width, walk.Factor(cell));
      for (int i = 0; i < cover.count; ++i) {
        const int32_t across = cover.pixel[i];
        if (across < walk.minor_lo || across >= walk.minor_hi) continue;
        if (walk.x_major) {
          target.Covered(cell, across, line_colour, cover.weight[i]);
        } else {
          target.Covered(across, cell, line_colour, cover.weight[i]);
        }
      }
    } else {
      const int32_t across = CLT_AsSigned(walk.minor + k * walk.slope) >> 16;
      if (across < walk.minor_lo || across >= walk.minor_hi) continue;
      walk.x_major ? target.Opaque(cell, across, line_colour) : target.Opaque(across, cell, line_colour);
    }
  }
  // Published after the walk. Both are 0 when antialiasing is off, and the start already includes
  // the skipped cells; a line rejected earlier leaves the previous values.
  aa_half_width = walk.half_width;
  aa_minor_start = CLT_AsSigned(walk.boundary);
}

void CLT_LineRasterizer::DrawLineDepth(float x1, float y1, float z1, float x2, float y2, float z2) noexcept {
  if (!depth_buffer) {
    DrawLine2D(x1, y1, x2, y2);
    return;
  }
  if (!surface || !Finite(x1, y1, x2, y2)) return;
  const Target target(*this);
  if (!target.Drawable()) return;
  // The pull is applied before the clip, so the clip and the walk interpolate the pulled terms.
  End p{x1, y1, Pull(z1), {0, 0, 0}}, q{x2, y2, Pull(z2), {0, 0, 0}};
  // The viewport, as for every other line: a wire frame stays inside it.
  const ClipRect rect{float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])};
  if (!Clip(p, q, rect)) return;
  Walk walk;
  // Set up without the coverage terms even when antialiasing is on, because the two-pixel split
  // below works from the plain position.
  if (!walk.Setup(p, q, viewport, false)) return;
  const int32_t depth_1 = DepthFixed(p.z), depth_2 = DepthFixed(q.z);
  // Dividing by 2^21 returns the difference to real units before it is converted again. From 1.0
  // to 3.0 over 4 pixels the step is 0.5, or 1048576.
  const uint32_t depth_step = uint32_t(CLT_Fixed21((double(depth_2) - depth_1) / 2097152.0 / walk.major_delta));
  const uint32_t depth_start = uint32_t(depth_1) + uint32_t(walk.skipped) * depth_step;
  const uint32_t line_colour = colour;
  int32_t end = walk.end;
  if (!antialias) {
    // Without antialiasing the rows are counted from the major delta.
    const double major_1 = walk.x_major ? p.x : p.y;
    const double major_2 = walk.x_major ? q.x : q.y;
    // From 2.75 to 5.25 the delta 2.5 gives 3 rows, cells 2 to 4, although the end lies in cell 5.
    // From 2.25 to 5.75 it gives 4 rows and cell 5 is drawn.
    const int32_t rows = ((CLT_Fixed16(major_2) - CLT_Fixed16(major_1)) >> 16) + 1;
    if (walk.first + rows < end) end = walk.first + rows;
  }
  // An equal depth passes, so a line can show on a surface of its own depth. Lines test the buffer
  // but never write to it.
  auto visible = [&](int32_t x, int32_t y, int32_t depth) { return target.Stored(x, y) <= depth; };
  for (int32_t cell = walk.begin; cell < end; ++cell) {
    const uint32_t k = uint32_t(cell - walk.begin);
    const int32_t depth = BiasedDepth(CLT_AsSigned(depth_start + k * depth_step), depth_bias);
    const uint32_t position = walk.minor + k * walk.slope;
    const int32_t across = CLT_AsSigned(position) >> 16;
    if (!antialias) {
      if (across < walk.minor_lo || across >= walk.minor_hi) continue;
      const int32_t x = walk.x_major ? cell : across, y = walk.x_major ? across : cell;
      if (visible(x, y, depth)) target.Opaque(x, y, line_colour);
      continue;
    }
    // Two pixels across the line, split by the fraction of the position; partial at the ends.
    const uint32_t fraction = position & 0xFFFF;
    uint32_t near_weight, far_weight;
    if (cell == walk.first || cell == walk.last) {
      const uint32_t factor = walk.Factor(cell);
      // With fraction 0.25 and factor 128 the weights are 96 and 32. Inside the line the same
      // fraction gives 191 and 64, which always sum to 255.
      near_weight = (0x10000 - fraction) * factor >> 16;
      far_weight = fraction * factor >> 16;
    } else {
      far_weight = fraction >> 8;
      near_weight = 255 - far_weight;
    }
    const uint32_t weights[2] = {near_weight, far_weight};
    // Each of the two pixels is tested against its own stored depth, so one may be hidden while
    // the other is drawn.
    for (int i = 0; i < 2; ++i) {
      const int32_t pixel_across = across + i;
      if (pixel_across < walk.minor_lo || pixel_across >= walk.minor_hi) continue;
      const int32_t x = walk.x_major ? cell : pixel_across, y = walk.x_major ? pixel_across : cell;
      if (visible(x, y, depth)) target.Covered(x, y, line_colour, weights[i]);
    }
  }
}

void CLT_LineRasterizer::DrawLineShaded(const float a[3], const float attributes_a[3], const float b[3],
                                        const float attributes_b[3]) noexcept {
  if (!surface || !Finite(a[0], a[1], b[0], b[1])) return;
  const Target target(*this);
  if (!target.Drawable()) return;
  End p{a[0], a[1], Pull(a[2]), {attributes_a[0], attributes_a[1], attributes_a[2]}};
  End q{b[0], b[1], Pull(b[2]), {attributes_b[0], attributes_b[1], attributes_b[2]}};
  const ClipRect rect{float(viewport[0]), float(viewport[1]), float(viewport[2]), float(viewport[3])};
  if (!Clip(p, q, rect)) return;
  Walk walk;
  if (!walk.Setup(p, q, viewport, antialias != 0)) return;

  // A texture is read only when its rows and masks are sound: 32-bit texels inside it.
  const CLT_Surface* t = texture;
  const bool textured = t && t->bits && t->width > 0 && t->height > 0 && t->bits_per_pixel == 32;
  const uint8_t* texture_top = nullptr;
  intptr_t texture_pitch = 0;
  uint32_t mask_u = 0, mask_v = 0;
  if (textured) {
    // Row 0 is the top row. In a bottom-up surface it lies last in memory, so addressing starts
    // there and steps backwards.
    texture_pitch = t->top_down ? intptr_t(t->pitch) : -intptr_t(t->pitch);
    texture_top = t->top_down ? t->bits : t->bits + intptr_t(t->height - 1) * t->pitch;
    // ANDing with width - 1 keeps every column below the width even if the width is not a power of
    // two: with width 100 the result cannot exceed 99.
    mask_u = texture_mask[0] & uint32_t(t->width - 1);
    mask_v = texture_mask[1] & uint32_t(t->height - 1);
  }

  const double delta = walk.major_delta;
  const int32_t depth_1 = DepthFixed(p.z), depth_2 = DepthFixed(q.z);
  const uint32_t depth_step = uint32_t(CLT_Fixed21((double(depth_2) - depth_1) / 2097152.0 / delta));
  uint32_t depth = uint32_t(depth_1) + uint32_t(walk.skipped) * depth_step;
  uint32_t channels[3], steps[3];
  for (int c = 0; c < 3; ++c) {
    // Steps come from the unlimited end values, and from p and q as the set-up has sorted them.
    steps[c] = uint32_t(CLT_Fixed16((double(q.a[c]) - p.a[c]) / delta));
    int32_t start = CLT_Fixed16(p.a[c]);
    // Texture coordinates may take any value, since the masks wrap them. Colour channels are held
    // to 0..0xFFFF.
    if (textured && c < 2) {
      start += 8192;  // half a texel
    } else {
      start = start < 0 ? 0 : (start > 0xFFFF ? 0xFFFF : start);
    }
    channels[c] = uint32_t(start) + uint32_t(walk.skipped) * steps[c];
    // These record the start of the clipped line, before the skipped cells are added.
    shade_channels[c] = start;
    shade_channel_steps[c] = CLT_AsSigned(steps[c]);
  }
  shade_depth = BiasedDepth(depth_1, depth_bias);
  shade_depth_step = CLT_AsSigned(depth_step);

  // Needed at every pixel even though the start is limited: the step comes from unlimited values,
  // so a channel can leave the range along the line.
  auto clamp_channel = [](uint32_t value) -> uint32_t {
    const int32_t v = CLT_AsSigned(value);
    return v < 0 ? 0u : (v > 0xFFFF ? 0xFFFFu : uint32_t(v));
  };
  for (int32_t cell = walk.begin; cell < walk.end; ++cell) {
    const uint32_t k = uint32_t(cell - walk.begin);
    uint32_t pixel_colour;
    if (textured) {
      // The shift by 14 makes a texel 0.25 of a coordinate unit: 2.0 plus the half texel is
      // 139264, column 8, which a mask of 7 wraps to 0. Negative coordinates wrap the same way,
      // -0.25 giving column 7.
      const uint32_t column = (channels[0] >> 14) & mask_u;
      const uint32_t row = (channels[1] >> 14) & mask_v;
      pixel_colour = 0xFF000000u | Load32(texture_top + intptr_t(row) * texture_pitch + 4 * column);
    } else {
      pixel_colour = 0xFF000000u | (clamp_channel(channels[0]) >> 8) << 16 | (clamp_channel(channels[1]) >> 8) << 8 |
                     (clamp_channel(channels[2]) >> 8);
    }
    const int32_t biased = BiasedDepth(CLT_AsSigned(depth), depth_bias);
    // Without a depth buffer every pixel passes, and the null check must come first because the
    // stored depth is read through that pointer.
    auto passes = [&](int32_t x, int32_t y) { return !target.HasDepth() || target.Stored(x, y) <= biased; };
    if (antialias) {
      const Coverage cover = CoverCell(walk.boundary + k * walk.slope, walk.slope, walk.half_width, walk.Factor(cell));
      for (int i = 0; i < cover.count; ++i) {
        const int32_t across = cover.pixel[i];
        if (across < walk.minor_lo || across >= walk.minor_hi) continue;
        const int32_t x = walk.x_major ? cell : across, y = walk.x_major ? across : cell;
        if (passes(x, y)) target.Covered(x, y, pixel_colour, cover.weight[i]);
      }
    } else {
      const int32_t across = CLT_AsSigned(walk.minor + k * walk.slope) >> 16;
      if (across >= walk.minor_lo && across < walk.minor_hi) {
        const int32_t x = walk.x_major ? cell : across, y = walk.x_major ? across : cell;
        if (passes(x, y)) target.Opaque(x, y, pixel_colour);
      }
    }
    // Advances once per cell whether or not anything was drawn, which keeps depth and channels in
    // step with the position computed from k.
    depth += depth_step;
    for (int c = 0; c < 3; ++c) channels[c] += steps[c];
  }
  aa_half_width = walk.half_width;
  aa_minor_start = CLT_AsSigned(walk.boundary);
}
