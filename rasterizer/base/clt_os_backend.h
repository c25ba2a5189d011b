// The few operating-system services the rasterizer's buffers need, behind one small
// interface, and the memory back end that stands in for them where there is no display.
#pragma once

#include <atomic>
#include <cstdint>

// What the offscreen buffer, the per-thread globals and the context ask of the system:
// the screen's depth and 16-bit layout, pixel memory for a bitmap section, a memory
// device context with a section selected, and a DrawDib handle per thread. Handles are
// opaque pointers (a device context, a section, a DrawDib handle). The process uses one
// back end (CLT_GetOSBackend); each operation may be called from any attached thread.
// Nothing here throws: failures are null or false.
class CLT_OSBackend {
 public:
  virtual ~CLT_OSBackend() = default;

  // Bits per pixel of the screen; 0 when it cannot be read.
  virtual int DisplayBitsPerPixel() = 0;
  // Bits the screen keeps of red, green and blue (CLT_FindChannelBits over a probe
  // pixel of the screen's format); false when no probe surface can be made.
  virtual bool ProbeChannelBits(int bits[3]) = 0;

  // Zeroed pixel memory of image_bytes bytes for the bitmap that bitmap_info describes
  // (a BITMAPINFO: header, then masks or colour table); null on failure. *section gets
  // the handle that DeleteSection takes.
  virtual void* CreateSection(const void* bitmap_info, uint32_t image_bytes, void** section) = 0;
  virtual void DeleteSection(void* section) = 0;
  // A memory device context with the section selected; *previous gets what it replaced.
  // Null on failure.
  virtual void* OpenSectionDC(void* section, void** previous) = 0;
  virtual void CloseSectionDC(void* dc, void* previous) = 0;

  // A DrawDib handle for the calling thread, null when none can be had.
  virtual void* OpenDrawDib() = 0;
  virtual void CloseDrawDib(void* handle) = 0;
};

// The process's back end: the one set last, else the memory back end.
CLT_OSBackend* CLT_GetOSBackend() noexcept;
// Installs a back end for the whole process (null restores the default) and returns the
// previous one. Only while no rasterizer object exists: objects keep handles of the back
// end that made them.
CLT_OSBackend* CLT_SetOSBackend(CLT_OSBackend* backend) noexcept;

// How many bits a display keeps of each channel, found as on a real screen: for i = 7,
// 6, ... 0 the channel value (1 << i) + (1 << i) / 2 goes through round_trip (a colour
// 0x00BBGGRR written to a pixel and read back); the first i at which it comes back as 0
// gives 7 - i bits, and a channel that never does keeps 8.
template <typename RoundTrip>
void CLT_FindChannelBits(RoundTrip&& round_trip, int bits[3]) {
  for (int channel = 0; channel < 3; ++channel) {
    bits[channel] = 8;
    for (int i = 7; i >= 0; --i) {
      const uint32_t value = (1u << i) + (1u << i) / 2;
      const uint32_t back = (round_trip(value << (8 * channel)) >> (8 * channel)) & 0xFF;
      if (back == 0) {
        bits[channel] = 7 - i;
        break;
      }
    }
  }
}

// System memory in place of the screen: sections are plain zeroed memory, device
// contexts and DrawDib handles are tokens, and the "screen" has the depth and 16-bit
// layout it was given (32 bits per pixel by default). Counts what is open, so tests see
// leaks. Any thread; the settings are meant to be changed while nothing renders.
class CLT_MemoryBackend final : public CLT_OSBackend {
 public:
  CLT_MemoryBackend() noexcept = default;

  // The screen to pretend: its depth and the bits its 16-bit pixels keep per channel.
  void SetDisplay(int bits_per_pixel, int red_bits = 5, int green_bits = 5, int blue_bits = 5) noexcept;
  // Test seams: the next section, device context or DrawDib handle cannot be had;
  // the probe cannot run.
  void FailNextSection() noexcept { fail_section_.store(true); }
  void FailNextDC() noexcept { fail_dc_.store(true); }
  void FailNextDrawDib() noexcept { fail_draw_dib_.store(true); }
  void SetProbeFails(bool fails) noexcept { probe_fails_.store(fails); }

  int OpenSections() const noexcept { return sections_.load(); }
  int OpenDCs() const noexcept { return dcs_.load(); }
  int OpenDrawDibs() const noexcept { return draw_dibs_.load(); }

  int DisplayBitsPerPixel() override { return bits_per_pixel_.load(); }
  bool ProbeChannelBits(int bits[3]) override;
  void* CreateSection(const void* bitmap_info, uint32_t image_bytes, void** section) override;
  void DeleteSection(void* section) override;
  void* OpenSectionDC(void* section, void** previous) override;
  void CloseSectionDC(void* dc, void* previous) override;
  void* OpenDrawDib() override;
  void CloseDrawDib(void* handle) override;

 private:
  std::atomic<int> bits_per_pixel_{32};
  std::atomic<int> channel_bits_[3] = {{5}, {5}, {5}};
  std::atomic<bool> fail_section_{false};
  std::atomic<bool> fail_dc_{false};
  std::atomic<bool> fail_draw_dib_{false};
  std::atomic<bool> probe_fails_{false};
  std::atomic<int> sections_{0};
  std::atomic<int> dcs_{0};
  std::atomic<int> draw_dibs_{0};
};

// The memory back end that serves when none was installed.
CLT_MemoryBackend& CLT_DefaultMemoryBackend() noexcept;
