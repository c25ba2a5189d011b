// The rasterizer's OS back end on Windows: the screen through GDI, bitmap sections from
// CreateDIBSection and a DrawDib handle per thread.
#include <windows.h>
#include <vfw.h>

#include <cstring>

#include "rasterizer/base/clt_os_backend.h"
#include "rasterizer/present/clt_present_host.h"

namespace {

class GdiBackend final : public CLT_OSBackend {
 public:
  int DisplayBitsPerPixel() override {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return 0;
    const int bits = ::GetDeviceCaps(screen, BITSPIXEL);
    ::ReleaseDC(nullptr, screen);
    return bits;
  }

  // The probe writes the screen's own pixel (0, 0) and puts it back: a bitmap compatible
  // with the screen need not keep the screen's layout (Wine keeps 16-bit ones in 5-5-5
  // on any screen), the screen does.
  bool ProbeChannelBits(int bits[3]) override {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return false;
    const COLORREF kept = ::GetPixel(screen, 0, 0);
    if (kept == CLR_INVALID) {
      ::ReleaseDC(nullptr, screen);
      return false;
    }
    CLT_FindChannelBits(
        [screen](uint32_t colour) {
          ::SetPixel(screen, 0, 0, COLORREF(colour));
          return uint32_t(::GetPixel(screen, 0, 0));
        },
        bits);
    ::SetPixel(screen, 0, 0, kept);
    ::ReleaseDC(nullptr, screen);
    return true;
  }

  void* CreateSection(const void* bitmap_info, uint32_t image_bytes, void** section) override {
    void* pixels = nullptr;
    HBITMAP bitmap = ::CreateDIBSection(nullptr, static_cast<const BITMAPINFO*>(bitmap_info), DIB_RGB_COLORS,
                                        &pixels, nullptr, 0);
    if (!bitmap || !pixels) {
      if (bitmap) ::DeleteObject(bitmap);
      *section = nullptr;
      return nullptr;
    }
    std::memset(pixels, 0, image_bytes);
    *section = bitmap;
    return pixels;
  }

  void DeleteSection(void* section) override {
    if (section) ::DeleteObject(static_cast<HBITMAP>(section));
  }

  void* OpenSectionDC(void* section, void** previous) override {
    HDC screen = ::GetWindowDC(nullptr);
    HDC memory = ::CreateCompatibleDC(screen);
    if (screen) ::ReleaseDC(nullptr, screen);
    if (!memory) return nullptr;
    *previous = ::SelectObject(memory, static_cast<HBITMAP>(section));
    return memory;
  }

  void CloseSectionDC(void* dc, void* previous) override {
    if (!dc) return;
    ::SelectObject(static_cast<HDC>(dc), static_cast<HGDIOBJ>(previous));
    ::DeleteDC(static_cast<HDC>(dc));
  }

  void* OpenDrawDib() override { return reinterpret_cast<void*>(::DrawDibOpen()); }

  void CloseDrawDib(void* handle) override {
    if (handle) ::DrawDibClose(reinterpret_cast<HDRAWDIB>(handle));
  }
};

}  // namespace

CLT_OSBackend* CLT_SystemOSBackend() noexcept {
  static GdiBackend backend;
  return &backend;
}
