// The texture scanners: the textured polygon and fan set-ups, the section loops per texel
// size, surface and depth buffer, with perspective pieces of 16 pixels, and the texel copy
// the inherited flat polygon draws with.
#include "rasterizer/scanners/clt_scanner_texture.h"

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/scanners/clt_scan_rows.h"
#include "rasterizer/scanners/clt_shade_tables.h"

namespace {

using namespace clt_scan;

// The steps within a piece come from a shift right by 4, which divides by this length, so the two
// must change together.
constexpr int32_t kPiece = 16;

// What a section loop reads of the scanner and the texture, gathered once per section.
struct TexelSource {
  // Row multiplies the masked row number by the signed pitch from here, so rows may run upwards or
  // downwards in memory.
  const uint8_t* top;
  intptr_t pitch;
  uint32_t mask_u;
  uint32_t mask_v;
  explicit TexelSource(const CLT_ScannerGouraud& scanner) noexcept
      : top(scanner.texture_top),
        pitch(scanner.texture_pitch),
        mask_u(scanner.texture_size[0]),
        mask_v(scanner.texture_size[1]) {}
  // The texel nearest to 11.21 coordinates already scaled to texels / 4.
  const uint8_t* Row(uint32_t v) const noexcept {
    // One texel is a quarter, which is 1 << 19 in 11.21; adding half of that rounds to the
    // nearest. Row 3.6 becomes 4.1 and is cut to 4. The mask then wraps: with mask 7, row 8 reads
    // row 0 and row -1 reads row 7.
    return top + intptr_t(uint32_t(Signed(v + 0x40000) >> 19) & mask_v) * pitch;
  }
  uint32_t Column(uint32_t u) const noexcept { return uint32_t(Signed(u + 0x40000) >> 19) & mask_u; }
};

// The pixel of one texel. Lit: shaded by the channels (11.21) through the shade tables,
// dithered at 16 bpp; unlit: the texel in the surface's format, or for 8-bit texels the
// destination darkened by it.
template <bool kLit, int kBpp, int kTexel>
struct TexelRule {
  const CLT_PixelFormat16& format;
  const CLT_ShadeTable32& shade32;
  const CLT_ShadeTables16& shade16;

  // Each channel's shade is cut from its fraction bits: 0.5 is 1 << 20, which gives 128 of 256
  // after a shift of 13, 32 of 64 after 15 and 16 of 32 after 16. The destination is read only for
  // unlit 8-bit texels.
  uint32_t operator()(const uint8_t* texels, uint32_t column, const uint32_t* channels, uint32_t dither,
                      const uint8_t* destination) const noexcept {
    if constexpr (kTexel == 8) {
      const uint32_t a = texels[column];
      if constexpr (kLit) {
        if constexpr (kBpp == 32) {
          // The texel scales the interpolated colour: a channel of 0.5 (128) under a texel of 128
          // gives 128 * 128 >> 8 = 64.
          return 0xFF000000u | ((channels[0] >> 13 & 0xFF) * a >> 8) << 16 | ((channels[1] >> 13 & 0xFF) * a >> 8) << 8 |
                 ((channels[2] >> 13 & 0xFF) * a >> 8);
        } else {
          return ((channels[0] >> 16 & 31) * a >> 8) << format.red_shift |
                 ((channels[1] >> 16 & 31) * a >> 8) << format.green_shift |
                 ((channels[2] >> 16 & 31) * a >> 8) << format.blue_shift;
        }
      } else if constexpr (kBpp == 32) {
        const uint32_t old = Load32(destination);
        uint32_t pixel = 0;
        for (int shift = 0; shift < 32; shift += 8) {
          const uint32_t d = old >> shift & 0xFF;
          // Adding 255 before the shift makes both ends exact: a = 0 leaves d unchanged, and a =
          // 255 takes away all of d, as for d = 200, where 51255 >> 8 is 200.
          pixel |= (d - ((d * a + 255) >> 8)) << shift;
        }
        return pixel;
      } else {
        const uint32_t old = Load16(destination);
        // The destination levels have five bits, so the texel is cut to five as well: values below
        // 8 take nothing away and values from 248 up give black.
        const uint32_t a5 = a >> 3;
        const int shifts[3] = {format.red_shift, format.green_shift, format.blue_shift};
        uint32_t pixel = 0;
        for (int shift : shifts) {
          const uint32_t c = old >> shift & 31;
          pixel |= (c - ((c * a5 + 31) >> 5)) << shift;
        }
        return pixel;
      }
    } else {
      uint32_t texel, r5, g5, b5;
      if constexpr (kTexel == 32) {
        texel = Load32(texels + 4 * column);
        // The top five bits of each colour byte are kept, since the shade tables are indexed by
        // 5-bit levels: a byte of 200 becomes level 25.
        r5 = texel >> 19 & 31;
        g5 = texel >> 11 & 31;
        b5 = texel >> 3 & 31;
      } else {
        texel = Load16(texels + 2 * column);
        const int green_excess = format.green_shift - 5;
        // With the green shift at 6, moving the texel down by one puts red at bit 10 and green at
        // bit 5, where the next two lines expect them. On a 32 bpp surface texels are read as
        // 5-5-5 without this step.
        const uint32_t levels = kBpp == 16 && green_excess > 0 ? texel >> green_excess : texel;
        r5 = levels >> 10 & 31;
        g5 = levels >> 5 & 31;
        b5 = texel & 31;
      }
      if constexpr (kLit) {
        if constexpr (kBpp == 32) {
          return shade32[r5][channels[0] >> 13 & 0xFF] << 16 | shade32[g5][channels[1] >> 13 & 0xFF] << 8 |
                 shade32[b5][channels[2] >> 13 & 0xFF];
        } else {
          // The dither is added before the low 15 bits are dropped, so it shows only where it
          // carries a channel into the next shade.
          return shade16.red[r5][(channels[0] + dither) >> 15 & 63] |
                 shade16.green[g5][(channels[1] + dither) >> 15 & 63] |
                 shade16.blue[b5][(channels[2] + dither) >> 15 & 63];
        }
      } else if constexpr (kTexel == 32) {
        // Copied whole, top byte included.
        if constexpr (kBpp == 32) return texel;
        return r5 << format.red_shift | g5 << format.green_shift | b5 << format.blue_shift;
      } else {
        // The texel goes out unconverted, so a 16-bit texture has to be in the surface's own
        // layout already.
        if constexpr (kBpp == 16) return texel;
        return 0xFF000000u | (r5 << 3) << 16 | (g5 << 3 | (g5 & 7)) << 8 | (b5 << 3);
      }
    }
  }
};

template <typename Scanner, bool kLit, int kBpp, bool kDepth, int kTexel>
int32_t TextureSection(CLT_Scanner* base, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  // Scanner is the concrete lit or unlit class, because perspective_now is declared in each of
  // them and not in their common base.
  auto* scanner = static_cast<Scanner*>(base);
  const TexelSource source(*scanner);
  // The rule binds *shades16 even when it is unlit and never reads it, so both scanners must have
  // set that pointer before a section is drawn.
  const TexelRule<kLit, kBpp, kTexel> rule{*scanner->format16, CLT_GetShadeTable32(), *scanner->shades16};
  const bool perspective = scanner->perspective_now;
  const double z_step = scanner->depth_step_xd;
  const double u_step = scanner->step_xf[CLT_ScannerGouraud::kU];
  const double v_step = scanner->step_xf[CLT_ScannerGouraud::kV];
  // A zero fixed-point depth step counts as constant depth along the row, and the run then needs
  // no division every 16 pixels.
  const bool single_piece = scanner->depth_step_x == 0;
  return ScanRows(base, edge_a, edge_b, first, end, [&](int32_t y, int32_t xl, int32_t xr) {
    uint8_t* row = PixelRow(*scanner, y);
    int32_t* depth = kDepth ? DepthRow(*scanner, y) : nullptr;
    DepthWalk z(*scanner, xl, y);
    const uint32_t* dither = kDither + 4 * (y & 3);
    uint32_t channels[3] = {0, 0, 0};
    uint32_t channel_steps[3] = {0, 0, 0};
    if constexpr (kLit) {
      for (int c = 0; c < 3; ++c) {
        channels[c] = At(scanner->reference[c], scanner->step_x[c], scanner->step_y[c], xl, y);
        // The shade is taken by shift and mask, so a start just below zero would turn into a
        // bright one: -1 >> 13 & 0xFF is 255. Only the start of the run is clamped; the steps that
        // follow are added as they are.
        if (Signed(channels[c]) < 0) channels[c] = 0;
        channel_steps[c] = uint32_t(scanner->step_x[c]);
      }
    }
    // Draws count pixels from x on, u and v stepping by du and dv.
    auto draw = [&](int32_t x, int32_t count, uint32_t u, uint32_t v, uint32_t du, uint32_t dv) {
      // u, v, depth and the channels advance at hidden pixels too. Skipping that would shift the
      // texture and the shading of whatever is visible further along the run.
      for (const int32_t stop = x + count; x < stop; ++x, u += du, v += dv, z.Step()) {
        uint8_t* at = row + (kBpp / 8) * x;
        bool visible = true;
        if constexpr (kDepth) {
          const int32_t d = z.Biased();
          // A pixel is visible when its biased depth is greater than the stored one, so at equal
          // depth the earlier pixel stays.
          visible = depth[x] < d;
          if (visible) depth[x] = d;
        }
        if (visible) {
          // The dither column follows the absolute x and its row the absolute y, so the pattern
          // stays fixed to the surface across runs and polygons.
          const uint32_t pixel = rule(source.Row(v), source.Column(u), channels, dither[x & 3], at);
          if constexpr (kBpp == 32) {
            Store32(at, pixel);
          } else {
            Store16(at, pixel);
          }
        }
        if constexpr (kLit) {
          channels[0] += channel_steps[0];
          channels[1] += channel_steps[1];
          channels[2] += channel_steps[2];
        }
      }
    };
    const int32_t count = xr - xl;
    if (!perspective) {
      // Each run evaluates the plane afresh at its first pixel, so stepping errors do not pass
      // from one row to the next.
      const uint32_t u = At(scanner->reference[CLT_ScannerGouraud::kU], scanner->step_x[CLT_ScannerGouraud::kU],
                            scanner->step_y[CLT_ScannerGouraud::kU], xl, y);
      const uint32_t v = At(scanner->reference[CLT_ScannerGouraud::kV], scanner->step_x[CLT_ScannerGouraud::kV],
                            scanner->step_y[CLT_ScannerGouraud::kV], xl, y);
      draw(xl, count, u, v, uint32_t(scanner->step_x[CLT_ScannerGouraud::kU]),
           uint32_t(scanner->step_x[CLT_ScannerGouraud::kV]));
      return;
    }
    // The depth term and the products of u and v with it are linear across the screen, while u and
    // v are not. The planes are therefore evaluated in double precision, and the quotient gives
    // the true coordinate at this pixel.
    double z_term = scanner->reference_depth_term + double(xl) * z_step + double(y) * scanner->depth_step_yd;
    double u_term = scanner->reference_u_term + double(xl) * u_step + double(y) * scanner->step_yf[CLT_ScannerGouraud::kU];
    double v_term = scanner->reference_v_term + double(xl) * v_step + double(y) * scanner->step_yf[CLT_ScannerGouraud::kV];
    double inverse = 1.0 / z_term;
    uint32_t u = uint32_t(CLT_Fixed21(u_term * inverse));
    uint32_t v = uint32_t(CLT_Fixed21(v_term * inverse));
    // Over a row of constant depth u and v are linear: one piece, with the steps of 16.
    const int32_t piece = single_piece ? count : kPiece;
    for (int32_t x = xl; x < xr;) {
      // The terms move on by a full 16 pixels even when fewer remain, because the division of the
      // steps by 16 relies on it. A run of 40 draws 16, 16 and 8 pixels, the last 8 with the slope
      // of a whole piece.
      z_term += kPiece * z_step;
      u_term += kPiece * u_step;
      v_term += kPiece * v_step;
      inverse = 1.0 / z_term;
      const uint32_t u_end = uint32_t(CLT_Fixed21(u_term * inverse));
      const uint32_t v_end = uint32_t(CLT_Fixed21(v_term * inverse));
      // The difference is taken unsigned and then read as signed, so a coordinate that decreases
      // gives a negative step.
      const uint32_t du = uint32_t(Signed(u_end - u) >> 4);
      const uint32_t dv = uint32_t(Signed(v_end - v) >> 4);
      const int32_t length = xr - x < piece ? xr - x : piece;
      draw(x, length, u, v, du, dv);
      x += length;
      // The next piece starts from the divided value and not from the stepped one, so what the
      // shift by 4 cuts off cannot build up beyond one piece.
      u = u_end;
      v = v_end;
    }
  });
}

template <typename Scanner, bool kLit, int kBpp, int kTexel>
CLT_SpanLoop PickSection(bool depth) {
  // Turns the run-time depth choice into a template argument, so that the loop without a depth
  // buffer carries no test for it.
  return depth ? TextureSection<Scanner, kLit, kBpp, true, kTexel> : TextureSection<Scanner, kLit, kBpp, false, kTexel>;
}

template <typename Scanner, bool kLit>
CLT_SpanLoop PickSection(int32_t surface_bpp, int32_t texel_bpp, bool depth) {
  // Every surface depth other than 32 takes the 16 bpp loops, and below every texel size other
  // than 32 and 16 takes the 8-bit ones.
  const bool wide = surface_bpp == 32;
  switch (texel_bpp) {
    case 32:
      return wide ? PickSection<Scanner, kLit, 32, 32>(depth) : PickSection<Scanner, kLit, 16, 32>(depth);
    case 16:
      return wide ? PickSection<Scanner, kLit, 32, 16>(depth) : PickSection<Scanner, kLit, 16, 16>(depth);
    default:
      return wide ? PickSection<Scanner, kLit, 32, 8>(depth) : PickSection<Scanner, kLit, 16, 8>(depth);
  }
}

// The inherited flat polygon on a texture scanner: 32-bit texels copied into a 32 bpp
// surface with linear coordinates from the last textured set-up.
template <bool kDepth>
int32_t TexelCopyLoop(CLT_Scanner* base, int32_t edge_a, int32_t edge_b, int32_t first, int32_t end) {
  // The cast goes to the common base, so one loop serves both texture scanners; all that it reads
  // must therefore live in CLT_ScannerGouraud.
  auto* scanner = static_cast<CLT_ScannerGouraud*>(base);
  const TexelSource source(*scanner);
  return ScanRows(base, edge_a, edge_b, first, end, [&](int32_t y, int32_t xl, int32_t xr) {
    uint8_t* row = PixelRow(*scanner, y);
    int32_t* depth = kDepth ? DepthRow(*scanner, y) : nullptr;
    DepthWalk z(*scanner, xl, y);
    uint32_t u = At(scanner->reference[CLT_ScannerGouraud::kU], scanner->step_x[CLT_ScannerGouraud::kU],
                    scanner->step_y[CLT_ScannerGouraud::kU], xl, y);
    uint32_t v = At(scanner->reference[CLT_ScannerGouraud::kV], scanner->step_x[CLT_ScannerGouraud::kV],
                    scanner->step_y[CLT_ScannerGouraud::kV], xl, y);
    const uint32_t du = uint32_t(scanner->step_x[CLT_ScannerGouraud::kU]);
    const uint32_t dv = uint32_t(scanner->step_x[CLT_ScannerGouraud::kV]);
    for (int32_t x = xl; x < xr; ++x, u += du, v += dv, z.Step()) {
      if constexpr (kDepth) {
        const int32_t d = z.Biased();
        // Continue still runs the loop's increments, so u, v and the depth stay in step over
        // hidden pixels.
        if (!(depth[x] < d)) continue;
        depth[x] = d;
      }
      Store32(row + 4 * x, Load32(source.Row(v) + 4 * source.Column(u)));
    }
  });
}

// The selection both scanners share: the texture's rows and masks, the flat polygon's
// loop and the section loop.
template <typename Scanner, bool kLit>
void SelectTextured(Scanner* scanner, bool texture_usable) {
  // Runs after the base class has made its selection, whose span_loop is tested here and may be
  // replaced below. On this early return that loop stays in place for flat polygons, while the
  // null section_loop stops the textured ones.
  if (!texture_usable || !scanner->span_loop) {
    scanner->section_loop = nullptr;
    return;
  }
  const CLT_Surface& t = *scanner->texture;
  // The wrap masks and scales follow the texture itself, whatever was stored before.
  scanner->texture_size[0] = uint32_t(t.width - 1);
  scanner->texture_size[1] = uint32_t(t.height - 1);
  // Incoming coordinates are a quarter of the caller's, so this scale yields texels / 4. With a
  // width of 256, a caller u of 1 arrives as 0.25 and becomes 63.75, which Column turns into texel
  // 255.
  scanner->texture_extent[0] = float(t.width - 1);
  scanner->texture_extent[1] = float(t.height - 1);
  const bool depth = scanner->depth_buffer != nullptr;
  if (scanner->surface.bits_per_pixel == 32 && t.bits_per_pixel == 32) {
    // Only the pairing of 32-bit texels with a 32 bpp surface copies texels for flat polygons; the
    // others keep the loop of the base selection.
    scanner->span_loop = depth ? TexelCopyLoop<true> : TexelCopyLoop<false>;
  }
  scanner->section_loop = PickSection<Scanner, kLit>(scanner->surface.bits_per_pixel, t.bits_per_pixel, depth);
}

// The textured triangle: edge table, gradients of depth, of the lit channels and of u and
// v (times the depth term with perspective) scaled to texels, then the section walk.
template <typename Scanner, bool kLit>
void DrawTextured(Scanner* scanner, const float* vertices, const float* colours, const float* tex_coords,
                  const uint32_t* indices, uint32_t count) {
  TriangleStart start;
  // Begin has to succeed before any gradient is stored, as the code below uses the corners, edges
  // and gradient it fills in.
  if (!scanner->section_loop || !start.Begin(*scanner, vertices, indices, count)) return;
  const CLT_Scanner::EdgeSetup& setup = start.edges;
  // Both extents must be below 16: a sliver 4 pixels wide and 40 rows high still gets the
  // perspective division.
  const bool small = (setup.max_x - setup.min_x) < 16.0f && (setup.bottom_row - setup.top_row) < 16;
  const bool perspective = scanner->perspective != 0 && !small;
  // Stored before the walk, because TextureSection reads the choice from the scanner, and the
  // products below have to be formed for the same choice.
  scanner->perspective_now = perspective;

  const float* const* p = start.p;
  const Gradient& gradient = start.gradient;
  const float* uv[3];
  const uint32_t* list = scanner->tex_index_list;
  // The cursor is indexed by corner number, not by vertex index, so its first three entries belong
  // to the three corners in order.
  for (int k = 0; k < 3; ++k) uv[k] = tex_coords + 2 * size_t(list ? list[k] : indices[k]);
  scanner->depth_step_xd = start.depth_step_x;
  scanner->depth_step_yd = start.depth_step_y;
  // AtOrigin carries the first corner's value back to x = 0, y = 0, so a section gets any pixel as
  // reference + x * step_x + y * step_y.
  scanner->reference_depth_term = AtOrigin(p[0], p[0][2], start.depth_step_x, start.depth_step_y);
  if constexpr (kLit) {
    const float* c[3];
    for (int k = 0; k < 3; ++k) c[k] = colours + 3 * size_t(indices[k]);
    for (int ch = 0; ch < 3; ++ch) {
      // The steps are kept as floating point and as 11.21; the reference is worked out from the
      // former and rounded once, while the section loops step with the latter.
      gradient.Steps(c[0][ch], c[1][ch], c[2][ch], &scanner->step_xf[ch], &scanner->step_yf[ch]);
      scanner->step_x[ch] = CLT_Fixed21(scanner->step_xf[ch]);
      scanner->step_y[ch] = CLT_Fixed21(scanner->step_yf[ch]);
      scanner->reference[ch] = CLT_Fixed21(AtOrigin(p[0], c[0][ch], scanner->step_xf[ch], scanner->step_yf[ch]));
    }
  } else {
    (void)colours;
  }
  const double extent[2] = {scanner->texture_extent[0], scanner->texture_extent[1]};
  double* reference_terms[2] = {&scanner->reference_u_term, &scanner->reference_v_term};
  for (int axis = 0; axis < 2; ++axis) {
    const int ch = CLT_ScannerGouraud::kU + axis;
    double value[3];
    // With perspective each coordinate is multiplied by its corner's depth term, which
    // TextureSection divides out again; without it the factor 1 leaves a plain linear gradient.
    for (int k = 0; k < 3; ++k) value[k] = double(uv[k][axis]) * (perspective ? double(p[k][2]) : 1.0);
    double step_x, step_y;
    gradient.Steps(value[0], value[1], value[2], &step_x, &step_y);
    // The steps and the reference must be scaled by the same extent, or the texture would slide
    // against the polygon.
    step_x *= extent[axis];
    step_y *= extent[axis];
    scanner->step_xf[ch] = step_x;
    scanner->step_yf[ch] = step_y;
    scanner->step_x[ch] = CLT_Fixed21(step_x);
    scanner->step_y[ch] = CLT_Fixed21(step_y);
    *reference_terms[axis] = AtOrigin(p[0], value[0] * extent[axis], step_x, step_y);
    // The double reference serves the perspective division, the fixed-point one the linear path
    // and TexelCopyLoop.
    scanner->reference[ch] = CLT_Fixed21(*reference_terms[axis]);
  }
  // Comes last, since the sections it walks draw from the values stored above.
  scanner->WalkEdges(setup.top_row, setup.bottom_row, setup.top_edge, setup.bottom_edge, setup.edge_count);
}

// The fan through the triangle; with a cursor, each triangle sees a three-entry list of
// the cursor's entries 0, i - 1 and i, and the cursor is restored after it.
template <typename Scanner, typename Triangle>
void DrawTexturedFanOf(Scanner* scanner, const uint32_t* indices, uint32_t count, Triangle&& triangle) {
  // Fewer than three corners draw nothing. Five corners give the triangles (0, 1, 2), (0, 2, 3)
  // and (0, 3, 4).
  if (count < 3) return;
  const uint32_t* list = scanner->tex_index_list;
  // The first triangle needs no copies: the first three indices and cursor entries are already its
  // own.
  triangle(indices);
  for (uint32_t i = 3; i < count; ++i) {
    const uint32_t corners[3] = {indices[0], indices[i - 1], indices[i]};
    uint32_t entries[3];
    if (list) {
      entries[0] = list[0];
      entries[1] = list[i - 1];
      entries[2] = list[i];
      // DrawTextured reads only entries 0 to 2 of the cursor, so the three that belong to this
      // triangle are gathered for it. The array lives for one pass of the loop, so the member must
      // be set back before the pass ends.
      scanner->tex_index_list = entries;
    }
    triangle(corners);
    scanner->tex_index_list = list;
  }
}

}  // namespace

// ---- Lit. ----

void CLT_ScannerTextureRGB::SelectSpanLoop() {
  CLT_BuildShadeTables(true);
  // Has to precede SelectTextured, which tests the span_loop left by this call.
  CLT_Scanner::SelectSpanLoop();
  shades16 = &CLT_GetShadeTables16(*format16);
  // Noted before the texture is known to be usable, so an unusable one is not tried again at each
  // polygon but only when the pointer changes.
  selected_texture_ = texture;
  SelectTextured<CLT_ScannerTextureRGB, true>(this, TakeTexture(true));
}

int32_t CLT_ScannerTextureRGB::ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) {
  // Without a section loop the end row is returned at once and no pixel is touched.
  return section_loop ? section_loop(this, edge_a, edge_b, first_row, end_row) : end_row;
}

void CLT_ScannerTextureRGB::DrawTexturedPolygon(const float* vertices, const float* colours, const float* tex_coords,
                                                const uint32_t* indices, uint32_t count) {
  // Only the pointer is compared: after a change inside the same texture object, SelectSpanLoop
  // has to be called for the new size or format to count.
  if (texture != selected_texture_) SelectSpanLoop();
  DrawTextured<CLT_ScannerTextureRGB, true>(this, vertices, colours, tex_coords, indices, count);
}

void CLT_ScannerTextureRGB::DrawTexturedFan(const float* vertices, const float* colours, const float* tex_coords,
                                            const uint32_t* indices, uint32_t count) {
  DrawTexturedFanOf(this, indices, count, [&](const uint32_t* corners) {
    // The call is virtual, so a subclass that overrides the polygon also receives each triangle of
    // a fan.
    DrawTexturedPolygon(vertices, colours, tex_coords, corners, 3);
  });
}

// ---- Unlit. ----

void CLT_ScannerTexture::SelectSpanLoop() {
  CLT_Scanner::SelectSpanLoop();
  // Unlit pixels use no shades, yet TextureSection dereferences this pointer when it sets up its
  // rule, so it must not stay null.
  shades16 = &CLT_GetShadeTables16(*format16);
  selected_texture_ = texture;
  SelectTextured<CLT_ScannerTexture, false>(this, TakeTexture(true));
}

int32_t CLT_ScannerTexture::ScanSection(int32_t edge_a, int32_t edge_b, int32_t first_row, int32_t end_row) {
  return section_loop ? section_loop(this, edge_a, edge_b, first_row, end_row) : end_row;
}

void CLT_ScannerTexture::DrawTexturedPolygon(const float* vertices, const float* tex_coords, const uint32_t* indices,
                                             uint32_t count) {
  if (texture != selected_texture_) SelectSpanLoop();
  // The null colours are never read, because the unlit set-up compiles the channel gradients out.
  DrawTextured<CLT_ScannerTexture, false>(this, vertices, nullptr, tex_coords, indices, count);
}

void CLT_ScannerTexture::DrawTexturedFan(const float* vertices, const float* tex_coords, const uint32_t* indices,
                                         uint32_t count) {
  DrawTexturedFanOf(this, indices, count,
                    [&](const uint32_t* corners) { DrawTexturedPolygon(vertices, tex_coords, corners, 3); });
}
