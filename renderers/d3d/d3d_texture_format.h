// The choice of the pixel format that texture surfaces are created with.
#pragma once

#include <cstdint>

#include "renderers/d3d/d3d_port.h"

namespace kor {

// Fed the formats a device offers, one by one, in the device's order; keeps the RGB
// (or alpha-carrying) format of more than 8 bits whose bit count lies nearest to the
// target, the earliest of equally near ones. The first such format is always taken, so
// that a device offering only formats far from the target (only 32-bit ones, say) still
// gets one. An exact match ends the enumeration. A plain value, one thread.
class TextureFormatChooser {
 public:
  // Video-memory textures aim at 16 bits, system-memory ones at 24.
  static constexpr uint32_t kVideoMemoryBits = 16;
  static constexpr uint32_t kSystemMemoryBits = 24;

  explicit TextureFormatChooser(uint32_t target_bits) noexcept : target_bits_(target_bits) {}

  // One offered format; has_pixel_format tells whether the description carries one at
  // all. Returns false when the enumeration should stop.
  bool Offer(bool has_pixel_format, const D3dTextureFormat& offered) noexcept;

  // The format taken; bit_count 0 when none was.
  const D3dTextureFormat& Chosen() const noexcept { return chosen_; }
  uint32_t TargetBits() const noexcept { return target_bits_; }

 private:
  uint32_t target_bits_;
  D3dTextureFormat chosen_;
  bool taken_ = false;
};

}  // namespace kor
