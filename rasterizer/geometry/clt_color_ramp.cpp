/*
 * Builds 512-entry shade tables for colours and keeps them in a chained hash table. Find quantises
 * a colour to bytes, tries the last ramp returned, then walks a bucket, and builds a new ramp only
 * when none matches. The table owns its ramps, so pointers from Find hold until Clear or
 * destruction.
 */
#include "rasterizer/geometry/clt_color_ramp.h"

#include <cstring>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/buffers/clt_pixel_format.h"

namespace {

uint32_t Byte(uint32_t colour, int shift) { return (colour >> shift) & 0xFF; }

}  // namespace

void CLT_ColorRamp::Build(uint32_t low, uint32_t high, uint32_t spec) noexcept {
  const CLT_PixelFormat16& format = CLT_GetPixelFormat16();
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t shade;
    if (i == 0) {
      shade = low;
    } else if (i == 255) {
      shade = high;
    } else {
      shade = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const int32_t from = int32_t(Byte(low, shift));
        // The span is signed because a byte may fall. For span -1 and i = 1 the adjusted division
        // gives -257 / 256 = -1, where plain truncation would give 0.
        const int32_t span = int32_t(Byte(high, shift)) - from;
        // Floor division by 256, also for a falling byte.
        const int32_t step = (span * int32_t(i + 1) - (span < 0 ? 255 : 0)) / 256;
        shade |= uint32_t(from + step) << shift;
      }
    }
    uint32_t lit = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      // The upper half starts at the full colour and adds highlight: for a spec byte of 255, i = 2
      // adds 255 * 2 >> 8 = 1 and i = 255 adds 127. The sum is then capped at 255 to stay within
      // its byte.
      const uint32_t highlight = i < 2 ? 0 : Byte(spec, shift) * (i / 2 + 1) >> 8;
      const uint32_t channel = Byte(high, shift) + highlight;
      lit |= (channel > 255 ? 255u : channel) << shift;
    }
    shades[i] = shade;
    shades[256 + i] = lit;
    // Packed in the 16-bit format current at build time; Find returns stored ramps without
    // repacking them.
    shades16[i] = uint16_t(format.Pack(Byte(shade, 16), Byte(shade, 8), Byte(shade, 0)));
    shades16[256 + i] = uint16_t(format.Pack(Byte(lit, 16), Byte(lit, 8), Byte(lit, 0)));
  }
}

CLT_RampTable::CLT_RampTable() noexcept { std::memset(buckets_, 0, sizeof buckets_); }

CLT_RampTable::~CLT_RampTable() { Clear(); }

CLT_ColorRamp* CLT_RampTable::Find(const float colour[3]) noexcept {
  const uint32_t r = CLT_QuantiseChannel(colour[0]);
  const uint32_t g = CLT_QuantiseChannel(colour[1]);
  const uint32_t b = CLT_QuantiseChannel(colour[2]);
  const uint32_t key = 0xFF000000u | r << 16 | g << 8 | b;
  // The cache compares the quantised colour itself: a sum of weighted channels would let
  // different byte colours share a key.
  if (last_ && last_->key == key) return last_;
  ++walks_;
  // Different colours can share a bucket: blue 2 alone and green 1 alone both give 2, hence the
  // key comparison in the walk. Channels up to 255 reach index 1785.
  CLT_ColorRamp** link = &buckets_[b + 2 * g + 4 * r];
  for (; *link; link = &(*link)->next) {
    if ((*link)->key == key) {
      last_ = *link;
      return last_;
    }
  }
  // On failure the chain and last_ are still untouched, so the table stays usable.
  CLT_ColorRamp* ramp = static_cast<CLT_ColorRamp*>(CLT_Alloc(sizeof(CLT_ColorRamp), false));
  if (!ramp) return nullptr;
  ramp->r = r;
  ramp->g = g;
  ramp->b = b;
  ramp->key = key;
  ramp->next = nullptr;
  ramp->unused = 0;
  ramp->Build(0x00000000u, key, 0x00FFFFFFu);
  *link = ramp;
  last_ = ramp;
  return ramp;
}

void CLT_RampTable::Clear() noexcept {
  for (CLT_ColorRamp*& head : buckets_) {
    while (head) {
      CLT_ColorRamp* next = head->next;
      CLT_Free(head);
      head = next;
    }
  }
  // Must be reset, or the next Find would read a freed ramp.
  last_ = nullptr;
}
