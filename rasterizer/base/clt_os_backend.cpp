/*
 * Keeps the process's choice of OS back end in one atomic pointer, where null stands for the
 * memory back end defined here. That back end hands out heap blocks as sections, device contexts
 * and DrawDib handles, raising a counter on each successful open and lowering it on each close of
 * a non-null handle. A failure armed through the header's setters is consumed by the next open
 * that reaches its test, so one call fails and the following one works again.
 */
#include "rasterizer/base/clt_os_backend.h"

#include <cstring>
#include <new>

namespace {

std::atomic<CLT_OSBackend*> g_backend{nullptr};

// What a memory "device context" remembers: the section it shows.
struct MemoryDC {
  void* section;
};

// A DrawDib handle of the memory back end carries nothing.
struct MemoryDrawDib {
  int unused;
};

// The aligned new in CreateSection and the aligned delete in DeleteSection must use the same
// value, or the release is undefined.
constexpr std::align_val_t kSectionAlignment{16};

}  // namespace

CLT_OSBackend* CLT_GetOSBackend() noexcept {
  // Acquire pairs with the release half of the exchange below, so a thread that sees a new pointer
  // also sees the object behind it fully built.
  CLT_OSBackend* backend = g_backend.load(std::memory_order_acquire);
  return backend ? backend : &CLT_DefaultMemoryBackend();
}

CLT_OSBackend* CLT_SetOSBackend(CLT_OSBackend* backend) noexcept {
  CLT_OSBackend* previous = g_backend.exchange(backend, std::memory_order_acq_rel);
  // Null is never returned, so a caller can hand the result back later to restore what was in use.
  return previous ? previous : &CLT_DefaultMemoryBackend();
}

CLT_MemoryBackend& CLT_DefaultMemoryBackend() noexcept {
  static CLT_MemoryBackend backend;
  return backend;
}

void CLT_MemoryBackend::SetDisplay(int bits_per_pixel, int red_bits, int green_bits, int blue_bits) noexcept {
  bits_per_pixel_.store(bits_per_pixel);
  channel_bits_[0].store(red_bits);
  channel_bits_[1].store(green_bits);
  channel_bits_[2].store(blue_bits);
}

bool CLT_MemoryBackend::ProbeChannelBits(int bits[3]) {
  if (probe_fails_.load()) return false;
  int kept[3];
  for (int channel = 0; channel < 3; ++channel) {
    kept[channel] = channel_bits_[channel].load();
    if (kept[channel] < 0) kept[channel] = 0;
    if (kept[channel] > 8) kept[channel] = 8;
  }
  // A pixel of the pretended screen keeps the top bits of each channel.
  auto round_trip = [&kept](uint32_t colour) {
    uint32_t back = 0;
    for (int channel = 0; channel < 3; ++channel) {
      const uint32_t value = (colour >> (8 * channel)) & 0xFF;
      // The clamp above keeps this shift within 0 to 8. With 5 bits kept, 0xFF00 >> 5 is 0x7F8 and
      // the mask 0xF8: the probe value 12 (i = 3) comes back as 8, 6 (i = 2) comes back as 0, and
      // 7 - 2 gives 5.
      const uint32_t mask = (0xFF00u >> kept[channel]) & 0xFF;
      back |= (value & mask) << (8 * channel);
    }
    return back;
  };
  CLT_FindChannelBits(round_trip, bits);
  return true;
}

void* CLT_MemoryBackend::CreateSection(const void* bitmap_info, uint32_t image_bytes, void** section) {
  *section = nullptr;
  // The armed failure is tested last, so a call refused for its arguments leaves it armed.
  if (!bitmap_info || image_bytes == 0 || fail_section_.exchange(false)) return nullptr;
  void* pixels = ::operator new[](image_bytes, kSectionAlignment, std::nothrow);
  if (!pixels) return nullptr;
  std::memset(pixels, 0, image_bytes);
  sections_.fetch_add(1);
  *section = pixels;
  return pixels;
}

void CLT_MemoryBackend::DeleteSection(void* section) {
  if (!section) return;
  ::operator delete[](section, kSectionAlignment);
  sections_.fetch_sub(1);
}

void* CLT_MemoryBackend::OpenSectionDC(void* section, void** previous) {
  *previous = nullptr;
  if (!section || fail_dc_.exchange(false)) return nullptr;
  MemoryDC* dc = new (std::nothrow) MemoryDC{section};
  if (dc) dcs_.fetch_add(1);
  return dc;
}

void CLT_MemoryBackend::CloseSectionDC(void* dc, void*) {
  if (!dc) return;
  delete static_cast<MemoryDC*>(dc);
  dcs_.fetch_sub(1);
}

void* CLT_MemoryBackend::OpenDrawDib() {
  if (fail_draw_dib_.exchange(false)) return nullptr;
  MemoryDrawDib* handle = new (std::nothrow) MemoryDrawDib{0};
  if (handle) draw_dibs_.fetch_add(1);
  return handle;
}

void CLT_MemoryBackend::CloseDrawDib(void* handle) {
  if (!handle) return;
  delete static_cast<MemoryDrawDib*>(handle);
  draw_dibs_.fetch_sub(1);
}
