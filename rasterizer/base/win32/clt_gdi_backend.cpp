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

  bool ProbeChannelBits(int bits[3]) override {
    HDC screen = ::GetDC(nullptr);
    if (!screen) return false;
    HDC memory = ::CreateCompatibleDC(screen);
    HBITMAP probe = memory ? ::CreateCompatibleBitmap(screen, 32, 32) : nullptr;
    ::ReleaseDC(nullptr, screen);
    if (!probe) {
      if (memory) ::DeleteDC(memory);
      return false;
    }
    HGDIOBJ previous = ::SelectObject(memory, probe);
    CLT_FindChannelBits(
        [memory](uint32_t colour) {
          ::SetPixel(memory, 0, 0, COLORREF(colour));
          return uint32_t(::GetPixel(memory, 0, 0));
        },
        bits);
    ::SelectObject(memory, previous);
    ::DeleteObject(probe);
    ::DeleteDC(memory);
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
