/*
 * Keeps, from texture formats offered one at a time, the usable one whose bit count lies nearest
 * the target.
 */
#include "renderers/d3d/d3d_texture_format.h"

namespace kor {

namespace {

// Compares first because a plain unsigned difference such as 16 - 32 would wrap.
uint32_t Distance(uint32_t a, uint32_t b) noexcept { return a > b ? a - b : b - a; }

}  // namespace

bool TextureFormatChooser::Offer(bool has_pixel_format, const D3dTextureFormat& offered) noexcept {
  // Palettised and 8-bit formats cannot hold a picture through GDI's blit.
  bool candidate = has_pixel_format &&
                   (offered.flags & (D3dTextureFormat::Rgb | D3dTextureFormat::AlphaPixels)) != 0 &&
                   offered.bit_count >= 9;
  if (!candidate) return true;
  // Ties keep the earlier offer: for a target of 24, a 16-bit format is not replaced by a 32-bit
  // one.
  if (taken_ && Distance(target_bits_, offered.bit_count) >= Distance(target_bits_, chosen_.bit_count)) {
    return true;
  }
  taken_ = true;
  chosen_.flags = offered.flags & (D3dTextureFormat::Rgb | D3dTextureFormat::AlphaPixels);
  chosen_.bit_count = offered.bit_count;
  chosen_.red_mask = offered.red_mask;
  chosen_.green_mask = offered.green_mask;
  chosen_.blue_mask = offered.blue_mask;
  chosen_.alpha_mask = (offered.flags & D3dTextureFormat::AlphaPixels) ? offered.alpha_mask : 0;
  // False ends the search on an exact match.
  return chosen_.bit_count != target_bits_;
}

}  // namespace kor
