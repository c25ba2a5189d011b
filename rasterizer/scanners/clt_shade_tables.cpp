/*
 * Builds the tables that turn a colour level and a shade into a lit channel value, for 32 bpp and
 * for four 16 bpp layouts. Each set is filled by the constructor of a function-local static, so
 * the first caller pays for it and later ones only get a reference.
 */
#include "rasterizer/scanners/clt_shade_tables.h"

#include "rasterizer/buffers/clt_surface.h"

namespace {

struct ShadeTable32 {
  CLT_ShadeTable32 table;
  ShadeTable32() noexcept {
    for (uint32_t c = 0; c < 32; ++c) {
      for (uint32_t s = 0; s < 256; ++s) {
        // Subtracting the smaller of s and 128 keeps the unsigned difference from wrapping for
        // dark shades. Level 20 at shade 200 gives 160 + 144 = 304, held at 255.
        const uint32_t bright = 8 * c + 2 * (s - (s >= 128 ? 128 : s));
        table[c][s] = s < 128 ? (c * s) >> 4 : (bright > 255 ? 255 : bright);
      }
    }
  }
};

struct AllTables16 {
  CLT_ShadeTables16 formats[4];
  AllTables16() noexcept {
    // This order is what CLT_GetShadeTables16 relies on when it maps a format code to an index.
    const int32_t codes[4] = {CLT_Surface::kFormat555, CLT_Surface::kFormat655, CLT_Surface::kFormat556,
                              CLT_Surface::kFormat565};
    for (int f = 0; f < 4; ++f) {
      const CLT_PixelFormat16& format = CLT_PixelFormat16ForCode(codes[f]);
      CLT_ShadeTables16& tables = formats[f];
      tables.shifts[0] = format.red_shift;
      tables.shifts[1] = format.green_shift;
      tables.shifts[2] = format.blue_shift;
      for (uint32_t c = 0; c < 32; ++c) {
        for (uint32_t s = 0; s < 64; ++s) {
          const uint32_t bright = c + s - (s >= 32 ? 32 : s);
          // Level 20 gives 10 at shade 16, 28 at shade 40 and is held at 31 from shade 43.
          const uint32_t v = s < 32 ? (c * s) >> 5 : (bright > 31 ? 31 : bright);
          tables.red[c][s] = v << format.red_shift;
          tables.green[c][s] = v << format.green_shift;
          tables.blue[c][s] = v << format.blue_shift;
        }
      }
    }
  }
};

const AllTables16& Tables16() noexcept {
  static const AllTables16 tables;
  return tables;
}

}  // namespace

const CLT_ShadeTable32& CLT_GetShadeTable32() noexcept {
  static const ShadeTable32 table;
  return table.table;
}

const CLT_ShadeTables16& CLT_GetShadeTables16(const CLT_PixelFormat16& format) noexcept {
  switch (format.code) {
    case CLT_Surface::kFormat655:
      return Tables16().formats[1];
    case CLT_Surface::kFormat556:
      return Tables16().formats[2];
    case CLT_Surface::kFormat565:
      return Tables16().formats[3];
    // Serves 5-5-5 and any unknown code.
    default:
      return Tables16().formats[0];
  }
}

void CLT_BuildShadeTables(bool /*check_format*/) noexcept {
  (void)CLT_GetShadeTable32();
  (void)Tables16();
}
