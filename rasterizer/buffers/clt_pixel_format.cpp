/*
 * Holds four constant 16-bit layouts and one atomic pointer to the row in use. Setting a format
 * code swaps the pointer, and readers dereference whatever it holds at that moment.
 */
#include "rasterizer/buffers/clt_pixel_format.h"

#include <atomic>

#include "rasterizer/buffers/clt_surface.h"

namespace {

// Halving clears the lowest of each channel's five significant bits in both halves.
constexpr uint32_t Halving(uint32_t cleared) { return ~(cleared | cleared << 16); }

// The row order is tied to the indices in CLT_PixelFormat16ForCode. For 5-6-5 the lowest
// significant bits are 11, 6 and 0, so 0x0841 gives the halving mask 0xF7BEF7BE.
constexpr CLT_PixelFormat16 kFormats[] = {
    {CLT_Surface::kFormat555, 10, 5, 0, 0x7C00, 0x03E0, 0x001F, 0x7C1F, Halving(0x0421)},
    {CLT_Surface::kFormat655, 11, 5, 0, 0xFC00, 0x03E0, 0x001F, 0xFC1F, Halving(0x0821)},
    {CLT_Surface::kFormat556, 11, 6, 1, 0xF800, 0x07C0, 0x003F, 0xF83F, Halving(0x0842)},
    {CLT_Surface::kFormat565, 11, 6, 0, 0xF800, 0x07E0, 0x001F, 0xF81F, Halving(0x0841)},
};

std::atomic<const CLT_PixelFormat16*> g_format{&kFormats[0]};

}  // namespace

const CLT_PixelFormat16& CLT_PixelFormat16ForCode(int32_t code) noexcept {
  switch (code) {
    case CLT_Surface::kFormat655:
      return kFormats[1];
    case CLT_Surface::kFormat556:
      return kFormats[2];
    case CLT_Surface::kFormat565:
      return kFormats[3];
    default:
      return kFormats[0];
  }
}

// Relaxed order is enough because the rows never change; only the pointer does.
const CLT_PixelFormat16& CLT_GetPixelFormat16() noexcept { return *g_format.load(std::memory_order_relaxed); }

void CLT_SetPixelFormat16(int32_t code) noexcept {
  g_format.store(&CLT_PixelFormat16ForCode(code), std::memory_order_relaxed);
}
