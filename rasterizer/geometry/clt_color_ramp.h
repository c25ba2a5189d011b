// Colour ramps: for every distinct colour, 256 shades from black to the colour and 256
// with a specular highlight, in 32-bit and 16-bit pixel form, found through a hash table.
#pragma once

#include <cstdint>

// One ramp. Entries 0-255 of each table run from the low colour to the colour, 256-511
// are the same shades with the highlight added; the intensity scanners index 512 entries.
// The 16-bit tables are packed in the 16 bpp layout in use when the ramp was built.
struct CLT_ColorRamp {
  uint32_t r;
  uint32_t g;
  uint32_t b;
  uint32_t key;  // 0xFFRRGGBB of the quantised colour
  uint32_t shades[512];
  uint16_t shades16[512];
  CLT_ColorRamp* next;
  uint32_t unused;

  // Fills both tables from packed 0xAARRGGBB colours: shade 0 is low and shade 255 high,
  // shade i between them low + (high - low) x (i + 1) / 256 per byte (the top byte ramps
  // too); shade 256 + i adds the highlight h_i = spec x (i / 2 + 1) / 256 (0 for i < 2)
  // to high, per colour byte, saturating at 255, with a top byte of 0xFF.
  void Build(uint32_t low, uint32_t high, uint32_t spec) noexcept;
};

// The ramps of one context by quantised colour: 2048 buckets of chains and a one-entry
// cache of the ramp found last. Ramps live until Clear (the context's destructor); they
// come from the calling thread's accounted memory. One rendering thread.
class CLT_RampTable {
 public:
  static constexpr int kBuckets = 2048;

  CLT_RampTable() noexcept;
  ~CLT_RampTable();
  CLT_RampTable(const CLT_RampTable&) = delete;
  CLT_RampTable& operator=(const CLT_RampTable&) = delete;

  // The ramp of a colour (channels 0..1; others are clamped), quantised to floor(255 c):
  // the last ramp when its quantised colour is the same, else the table's (built on first
  // use). Null when a new ramp cannot be allocated; the last ramp then stays.
  CLT_ColorRamp* Find(const float colour[3]) noexcept;
  // Frees every ramp.
  void Clear() noexcept;

  const CLT_ColorRamp* LastRamp() const noexcept { return last_; }
  // Times Find walked a bucket chain instead of answering from the cache.
  uint32_t ChainWalks() const noexcept { return walks_; }

 private:
  CLT_ColorRamp* buckets_[kBuckets];
  CLT_ColorRamp* last_ = nullptr;
  uint32_t walks_ = 0;
};
