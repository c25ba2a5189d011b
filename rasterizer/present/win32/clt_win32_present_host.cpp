// The software renderer's window edge on Windows: client size, the colour buffer to a
// window or device context with GDI or DrawDib, and the background cache as a GDI
// bitmap stretched once with DrawDib.
#include <windows.h>
#include <vfw.h>

#include <cstring>
#include <vector>

#include "core/base/error.h"
#include "core/texture/image.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/present/clt_present_host.h"

namespace {

// Rectangles here run left, top, right, bottom with the right and bottom edges outside, so an
// inverted rectangle counts as empty just like one of zero width.
bool IsEmpty(const int32_t rect[4]) noexcept { return rect[0] >= rect[2] || rect[1] >= rect[3]; }

// The window's DC for one present; every path gives it back.
class ClientDC {
 public:
  // GetDC with a null window answers the DC of the whole screen, so a handle here does not prove
  // that a window was given.
  explicit ClientDC(HWND window) noexcept : window_(window), dc_(::GetDC(window)) {}
  ~ClientDC() {
    if (dc_) ::ReleaseDC(window_, dc_);
  }
  // A copy would release the same DC a second time in its own destructor.
  ClientDC(const ClientDC&) = delete;
  ClientDC& operator=(const ClientDC&) = delete;
  HDC Get() const noexcept { return dc_; }

 private:
  HWND window_;
  HDC dc_;
};

// Copies source of the offscreen buffer to destination of dc, at equal size.
bool BlitRect(CLT_Offscreen* offscreen, HDC dc, const int32_t destination[4], const int32_t source[4]) {
  // Both rectangles become origin plus size for the GDI calls. The two sizes are passed on
  // separately, so unequal ones would stretch.
  const int dw = destination[2] - destination[0], dh = destination[3] - destination[1];
  const int sw = source[2] - source[0], sh = source[3] - source[1];
  switch (offscreen->GetBlitMethod()) {
    case CLT_Offscreen::kBlitGDI: {
      if (offscreen->Section()) {
        // A section is a real bitmap handle, and GDI reads one only through a memory DC; the null
        // argument makes that DC compatible with the screen.
        HDC memory = ::CreateCompatibleDC(nullptr);
        if (!memory) return false;
        // GDI lets a bitmap sit in one DC at a time. The old object is therefore selected back
        // before the DC is deleted, which leaves the section free for the next present.
        HGDIOBJ previous = ::SelectObject(memory, static_cast<HBITMAP>(offscreen->Section()));
        const BOOL done = ::StretchBlt(dc, destination[0], destination[1], dw, dh, memory, source[0], source[1], sw,
                                       sh, SRCCOPY);
        ::SelectObject(memory, previous);
        ::DeleteDC(memory);
        return done != FALSE;
      }
      // A packed bottom-up bitmap counts its source rows from the bottom.
      const int source_y = offscreen->IsTopDown() ? source[1] : offscreen->Height() - source[3];
      // In a bottom-up buffer 480 rows high, source rows 100 to 200 start at 480 - 200 = 280. The
      // call answers the number of scan lines copied, so zero is reported as failure.
      return ::StretchDIBits(dc, destination[0], destination[1], dw, dh, source[0], source_y, sw, sh,
                             offscreen->Pixels(), static_cast<const BITMAPINFO*>(offscreen->BitmapInfo()),
                             DIB_RGB_COLORS, SRCCOPY) != 0;
    }
    case CLT_Offscreen::kBlitDrawDib: {
      HDRAWDIB draw_dib = reinterpret_cast<HDRAWDIB>(CLT_GetDrawDib());
      // This path takes bottom-up buffers only; a top-down one is refused before anything is
      // drawn.
      if (!draw_dib || offscreen->IsTopDown()) return false;
      BITMAPINFOHEADER header;
      // DrawDibDraw wants a writable header pointer, so it gets a local copy and the buffer's own
      // header stays as it is.
      std::memcpy(&header, offscreen->Header(), sizeof(header));
      return ::DrawDibDraw(draw_dib, dc, destination[0], destination[1], dw, dh, &header, offscreen->Pixels(),
                           source[0], source[1], sw, sh, 0) != FALSE;
    }
    default:
      return false;
  }
}

// A memory DC with the scaled background selected into it. The object that the bitmap displaced is
// kept because it has to go back before the DC is deleted.
struct Win32Background {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ previous = nullptr;
};

// The order matters: GDI does not delete a bitmap that is still selected, so the old object
// returns first, then the DC goes, then the bitmap. Each handle is tested, which lets
// CreateBackground hand over a half-built cache.
void FreeBackground(Win32Background* cache) noexcept {
  if (!cache) return;
  if (cache->dc && cache->previous) ::SelectObject(cache->dc, cache->previous);
  if (cache->dc) ::DeleteDC(cache->dc);
  if (cache->bitmap) ::DeleteObject(cache->bitmap);
  delete cache;
}

class Win32PresentHost final : public CLT_PresentHost {
 public:
  bool ClientSize(void* window, int32_t* width, int32_t* height) override {
    RECT client = {0, 0, 0, 0};
    *width = *height = 0;
    // The sizes are zeroed before this test, so a caller that ignores the result still reads 0 x 0
    // and not stale numbers.
    if (!window || !::GetClientRect(static_cast<HWND>(window), &client)) return false;
    *width = client.right - client.left;
    *height = client.bottom - client.top;
    return true;
  }

  // The result tells whether the context has a colour buffer, not how the blit went; an empty
  // viewport or destination counts as done.
  bool Present(CLT_Context3d* context, void* window_handle, bool centred) override {
    CLT_Offscreen* offscreen = context->GetOffscreen();
    if (!offscreen) return false;
    HWND window = static_cast<HWND>(window_handle);
    ClientDC window_dc(window);
    RECT client = {0, 0, 0, 0};
    if (window) ::GetClientRect(window, &client);
    const int32_t client_rect[4] = {client.left, client.top, client.right, client.bottom};
    int32_t destination[4];
    CLT_PresentDestination(*context, client_rect, centred, destination);
    if (IsEmpty(context->viewport) || IsEmpty(destination)) return true;
    // A 16-bit buffer goes through GDI, which knows its masks.
    if (context->color_surface.bits_per_pixel == 16) offscreen->SetBlitMethod(CLT_Offscreen::kBlitGDI);
    // BlitRect reads the blit method from the buffer, so the switch to GDI has to come before this
    // call. The switch stays set on the buffer afterwards.
    if (window_dc.Get()) BlitRect(offscreen, window_dc.Get(), destination, context->viewport);
    return true;
  }

  bool BlitToDC(CLT_Context3d* context, void* dc) override {
    CLT_Offscreen* offscreen = context->GetOffscreen();
    if (!offscreen) return false;
    // There is no window to measure here, so the destination is worked out from an empty client
    // rectangle and without centring.
    const int32_t none[4] = {0, 0, 0, 0};
    int32_t destination[4];
    CLT_PresentDestination(*context, none, false, destination);
    if (IsEmpty(context->viewport) || IsEmpty(destination)) return true;
    // While the context holds render locks the blit is refused. Empty rectangles have already been
    // answered with true, locked or not.
    if (context->RenderLocks() != 0) return false;
    // DrawDib does not take the masks of a 16-bit buffer; GDI does.
    if (context->color_surface.bits_per_pixel == 16) offscreen->SetBlitMethod(CLT_Offscreen::kBlitGDI);
    BlitRect(offscreen, static_cast<HDC>(dc), destination, context->viewport);
    return true;
  }

  // The caller owns the returned cache and gives it back through DestroyBackground. The failures
  // tested here free what exists so far and then throw.
  void* CreateBackground(CLT_Context3d* context, const kor::Image& image, int32_t width, int32_t height) override {
    auto* cache = new Win32Background();
    HDC context_dc = static_cast<HDC>(context->GetDC());
    if (context_dc) {
      cache->dc = ::CreateCompatibleDC(context_dc);
      // The bitmap is made from the context's DC and not from the new memory DC, which still holds
      // its initial monochrome bitmap and would yield a monochrome one.
      if (cache->dc) cache->bitmap = ::CreateCompatibleBitmap(context_dc, width, height);
      context->ReleaseDC();
    }
    // This also catches a context without a DC, since no memory DC is made in that case. The
    // borrowed DC has already been given back, so the throws below do not keep it.
    if (!cache->dc) {
      FreeBackground(cache);
      throw kor::ErrorX("Unknown", "CreateCompatibleDC", false);
    }
    if (!cache->bitmap) {
      FreeBackground(cache);
      throw kor::ErrorX("Unknown", "CreateCompatibleBitmap", false);
    }
    cache->previous = ::SelectObject(cache->dc, cache->bitmap);

    // DrawDib gets 24-bit rows, blue first: grey images (1 or 2 bytes) would otherwise
    // need a palette, and the image stays untouched.
    const int32_t image_width = image.Width(), image_height = image.Height();
    // DIB rows are padded to four bytes: a width of 5 needs 15 bytes and gets 16, while a width of
    // 4 needs 12 and gets 12.
    const int32_t row_bytes = (3 * image_width + 3) & ~3;
    std::vector<uint8_t> pixels(size_t(row_bytes) * size_t(image_height));
    const int32_t bytes = image.BytesPerPixel();
    for (int32_t y = 0; y < image_height; ++y) {
      const uint8_t* in = image.Pixels() + size_t(y) * size_t(image.Stride());
      uint8_t* out = pixels.data() + size_t(y) * size_t(row_bytes);
      for (int32_t x = 0; x < image_width; ++x, in += bytes, out += 3) {
        // The byte order is turned round, first input byte last. With one or two bytes per pixel
        // the first byte fills all three channels and a second one is ignored.
        out[2] = in[0];
        out[1] = bytes >= 3 ? in[1] : in[0];
        out[0] = bytes >= 3 ? in[2] : in[0];
      }
    }
    BITMAPINFOHEADER header;
    std::memset(&header, 0, sizeof(header));
    header.biSize = sizeof(header);
    header.biWidth = image_width;
    // A positive height declares the rows bottom-up, so the first image row in memory becomes the
    // lowest row of the picture.
    header.biHeight = image_height;
    header.biPlanes = 1;
    header.biBitCount = 24;
    header.biCompression = BI_RGB;
    HDRAWDIB draw_dib = reinterpret_cast<HDRAWDIB>(CLT_GetDrawDib());
    // The one stretch to the cache size happens here; later clears copy pixels one to one.
    if (!draw_dib || !::DrawDibDraw(draw_dib, cache->dc, 0, 0, width, height, &header, pixels.data(), 0, 0,
                                    image_width, image_height, 0)) {
      FreeBackground(cache);
      throw kor::ErrorX("Unknown", "DrawDibDraw", false);
    }
    ::GdiFlush();
    return cache;
  }

  void DrawBackground(CLT_Context3d* context, void* cache_handle, int32_t x, int32_t y, int32_t width,
                      int32_t height) override {
    auto* cache = static_cast<Win32Background*>(cache_handle);
    HDC context_dc = static_cast<HDC>(context->GetDC());
    // The DC is fetched before the cache is tested, so the early return has to give it back as
    // well.
    if (!cache || !context_dc) {
      if (context_dc) context->ReleaseDC();
      return;
    }
    ::BitBlt(context_dc, x, y, width, height, cache->dc, x, y, SRCCOPY);
    // The scanners write the section directly next: let GDI finish first.
    ::GdiFlush();
    context->ReleaseDC();
  }

  void DestroyBackground(void* cache) noexcept override { FreeBackground(static_cast<Win32Background*>(cache)); }
};

}  // namespace

// The host is built on the first call and lives until the program ends; callers must not delete
// it.
CLT_PresentHost* CLT_SystemPresentHost() noexcept {
  static Win32PresentHost host;
  return &host;
}
