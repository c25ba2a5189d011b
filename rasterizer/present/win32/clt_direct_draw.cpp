/*
 * Keeps a colour buffer in video memory through DirectDraw and copies it to the screen. Open makes
 * the primary surface, CreateSurface the offscreen one, and Lock points the context's colour
 * surface at the offscreen memory for drawing until Unlock. Present then copies it to the primary
 * surface, clipped to the window. When a lock gives no usable memory or the copy fails, FallBack
 * drops the offscreen surface and has the context allocate an internal buffer instead.
 */
#include "rasterizer/present/win32/clt_direct_draw.h"

#include <cstring>

#include "rasterizer/base/clt_globals.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/context/clt_context3d.h"

namespace {

// Takes the pointer by reference and clears it, so releasing twice does nothing the second time.
template <typename T>
void ReleaseInterface(T*& object) noexcept {
  if (object) {
    object->Release();
    object = nullptr;
  }
}

}  // namespace

// Asks for the depth of the whole screen, and accepts just the two depths for which Lock can
// describe a surface.
bool CLT_DirectDrawBuffer::ScreenDepthUsable() const noexcept {
  HDC screen = ::GetDC(nullptr);
  if (!screen) return false;
  const int bits = ::GetDeviceCaps(screen, BITSPIXEL);
  ::ReleaseDC(nullptr, screen);
  return bits == 16 || bits == 32;
}

// The primary surface holds its own reference to the clipper, so it has to let go before the
// clipper is really freed by ReleaseInterface.
void CLT_DirectDrawBuffer::DetachClipper() noexcept {
  if (primary_) primary_->SetClipper(nullptr);
}

// With create set, everything is rebuilt from loading the library on; without it, the DirectDraw
// object stays and only the primary surface is made again. An unsuitable screen depth returns
// before anything existing is touched, while later failures mostly end in Close.
bool CLT_DirectDrawBuffer::Open(HWND window, bool create) noexcept {
  if (!ScreenDepthUsable()) return false;
  if (create) {
    Close();
    module_ = ::LoadLibraryA("DDRAW.DLL");
    if (!module_) return false;
    using Create = HRESULT(WINAPI*)(GUID*, IDirectDraw**, IUnknown*);
    auto direct_draw_create = reinterpret_cast<Create>(reinterpret_cast<void*>(::GetProcAddress(module_, "DirectDrawCreate")));
    if (!direct_draw_create || direct_draw_create(nullptr, &direct_draw_, nullptr) != DD_OK) {
      // Cleared first so that Close does not release a pointer left by a failed call.
      direct_draw_ = nullptr;
      Close();
      return false;
    }
  } else {
    if (!direct_draw_) return false;
    DetachClipper();
    ReleaseInterface(clipper_);
    ReleaseInterface(primary_);
  }
  DDSURFACEDESC description;
  std::memset(&description, 0, sizeof(description));
  // DirectDraw checks this size and refuses a description without it.
  description.dwSize = sizeof(description);
  description.dwFlags = DDSD_CAPS;
  description.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  // The cooperative level has to be set before any surface can be created, so the order of the two
  // calls matters.
  if (direct_draw_->SetCooperativeLevel(window, DDSCL_NORMAL) != DD_OK ||
      direct_draw_->CreateSurface(&description, &primary_, nullptr) != DD_OK) {
    primary_ = nullptr;
    Close();
    return false;
  }
  return true;
}

bool CLT_DirectDrawBuffer::CreateSurface(CLT_Context3d* context, int32_t width, int32_t height) noexcept {
  DetachClipper();
  ReleaseInterface(clipper_);
  ReleaseInterface(offscreen_);
  if (!direct_draw_ || !primary_ || !ScreenDepthUsable() || width <= 0 || height <= 0) return false;
  DDSURFACEDESC description;
  std::memset(&description, 0, sizeof(description));
  description.dwSize = sizeof(description);
  description.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  description.dwWidth = DWORD(width);
  description.dwHeight = DWORD(height);
  description.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_VIDEOMEMORY;
  if (direct_draw_->CreateSurface(&description, &offscreen_, nullptr) != DD_OK) {
    offscreen_ = nullptr;
    return false;
  }
  // Stored before the trial lock, because FallBack takes the size of the replacement buffer from
  // here.
  width_ = width;
  height_ = height;
  // A trial lock shows the real pixel format and hands the descriptor to the context. If it fails,
  // Lock has already called FallBack, so the caller must not assume that the old colour buffer is
  // still there.
  if (!Lock(context)) return false;
  Unlock();
  return HasSurface();
}

bool CLT_DirectDrawBuffer::AttachClipper(HWND window) noexcept {
  if (!primary_) return false;
  if (!window) {
    DetachClipper();
    ReleaseInterface(clipper_);
    return true;
  }
  // An existing clipper is kept if it already follows this window, or moved to it if possible;
  // otherwise it is dropped and a new one made below.
  if (clipper_) {
    HWND current = nullptr;
    if (clipper_->GetHWnd(&current) == DD_OK) {
      if (current == window) return true;
      if (clipper_->SetHWnd(0, window) == DD_OK) return true;
    }
    DetachClipper();
    ReleaseInterface(clipper_);
  }
  if (direct_draw_->CreateClipper(0, &clipper_, nullptr) != DD_OK) {
    clipper_ = nullptr;
    return false;
  }
  if (clipper_->SetHWnd(0, window) != DD_OK || primary_->SetClipper(clipper_) != DD_OK) {
    ReleaseInterface(clipper_);
    return false;
  }
  return true;
}

// The size comes from the last CreateSurface and the depth from the context's present surface. The
// primary surface and the DirectDraw object stay, so CreateSurface can be tried again without
// Open.
bool CLT_DirectDrawBuffer::FallBack(CLT_Context3d* context) noexcept {
  const int32_t width = width_, height = height_;
  const int32_t bits = context->color_surface.bits_per_pixel;
  ReleaseSurface();
  return context->AllocInternalOffscreen(width, height, bits, nullptr, false);
}

bool CLT_DirectDrawBuffer::Lock(CLT_Context3d* context) noexcept {
  if (!offscreen_) return false;
  // Locks do not nest: a second call changes nothing, and a single Unlock ends them all.
  if (locked_) return true;
  DDSURFACEDESC description;
  std::memset(&description, 0, sizeof(description));
  description.dwSize = sizeof(description);
  bool usable = false;
  // Waits while the surface is busy instead of failing, and asks DirectDraw not to hold its
  // system-wide lock meanwhile.
  if (offscreen_->Lock(nullptr, &description, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr) == DD_OK) {
    locked_ = true;
    const DDPIXELFORMAT& format = description.ddpfPixelFormat;
    const int32_t bits = int32_t(format.dwRGBBitCount);
    int32_t code = CLT_Surface::kFormatNone;
    // At 16 bits the channel masks decide the layout: a green mask of 0x03E0 is five bits, 0x07E0
    // is six. Any other mix of masks is refused. At 32 bits the masks are not looked at.
    if (bits == 16 && format.dwRBitMask == 0x7C00 && format.dwGBitMask == 0x03E0 && format.dwBBitMask == 0x001F) {
      code = CLT_Surface::kFormat555;
      usable = true;
    } else if (bits == 16 && format.dwRBitMask == 0xF800 && format.dwGBitMask == 0x07E0 &&
               format.dwBBitMask == 0x001F) {
      code = CLT_Surface::kFormat565;
      usable = true;
    } else if (bits == 32) {
      usable = true;
    }
    if (usable) {
      CLT_Surface surface;
      // The pitch is taken as reported, since a row in video memory may be longer than width times
      // bytes per pixel.
      surface.Set(description.lpSurface, int32_t(description.lPitch), int32_t(description.dwWidth),
                  int32_t(description.dwHeight), bits, bits, bits / 8, true, code);
      // Takes the descriptor, the viewport and the 16-bit layout; the scanners keep
      // copies of the descriptor, which a new lock may have moved.
      context->SetColorSurface(&surface);
      context->UpdateScanners();
    }
  }
  // Reached both when the lock failed and when its format is not handled; in the first case Unlock
  // has nothing to do.
  if (!usable) {
    Unlock();
    FallBack(context);
    return false;
  }
  return true;
}

void CLT_DirectDrawBuffer::Unlock() noexcept {
  if (!locked_) return;
  if (offscreen_) offscreen_->Unlock(nullptr);
  locked_ = false;
}

bool CLT_DirectDrawBuffer::Present(CLT_Context3d* context, HWND window, const RECT& destination,
                                   const RECT& source) noexcept {
  if (!HasSurface()) return false;
  RECT screen = destination;
  if (window) {
    POINT corners[2] = {{destination.left, destination.top}, {destination.right, destination.bottom}};
    ::ClientToScreen(window, &corners[0]);
    ::ClientToScreen(window, &corners[1]);
    // In a mirrored (right-to-left) window the converted corners can come out swapped, so they are
    // sorted: x values 500 and 100 give left 100, right 500.
    screen.left = corners[0].x < corners[1].x ? corners[0].x : corners[1].x;
    screen.right = corners[0].x < corners[1].x ? corners[1].x : corners[0].x;
    screen.top = corners[0].y < corners[1].y ? corners[0].y : corners[1].y;
    screen.bottom = corners[0].y < corners[1].y ? corners[1].y : corners[0].y;
  }
  // A null window removes the clipper of an earlier one, which would otherwise cut this copy as
  // well.
  AttachClipper(window);
  CLT_GlobalsOSData* os_data = CLT_GetOSData();
  // Hides the cursor only if it is not already marked hidden, so that each ShowCursor(FALSE) here
  // is matched by one ShowCursor(TRUE) after the copy.
  const bool hid_cursor = os_data && os_data->cursor_hidden == 0;
  if (hid_cursor) {
    os_data->cursor_hidden = -1;
    ::ShowCursor(FALSE);
  }
  RECT from = source;
  const HRESULT result = primary_->Blt(&screen, offscreen_, &from, DDBLT_WAIT, nullptr);
  if (hid_cursor) {
    os_data->cursor_hidden = 0;
    ::ShowCursor(TRUE);
  }
  // Any error, a lost surface included, ends the use of this video memory buffer.
  if (result != DD_OK) {
    FallBack(context);
    return false;
  }
  return true;
}

// A device context obtained here has to go back through ReleaseDC while the same offscreen surface
// still exists.
HDC CLT_DirectDrawBuffer::GetDC() noexcept {
  HDC dc = nullptr;
  if (!offscreen_ || offscreen_->GetDC(&dc) != DD_OK) return nullptr;
  return dc;
}

void CLT_DirectDrawBuffer::ReleaseDC(HDC dc) noexcept {
  if (offscreen_ && dc) offscreen_->ReleaseDC(dc);
}

void CLT_DirectDrawBuffer::ReleaseSurface() noexcept {
  // The lock must end while the offscreen surface is still there to be unlocked.
  Unlock();
  DetachClipper();
  ReleaseInterface(clipper_);
  ReleaseInterface(offscreen_);
}

void CLT_DirectDrawBuffer::Close() noexcept {
  // Surfaces go before the object that made them, and the library last, because the code behind
  // every interface lives in it.
  ReleaseSurface();
  ReleaseInterface(primary_);
  ReleaseInterface(direct_draw_);
  if (module_) {
    ::FreeLibrary(module_);
    module_ = nullptr;
  }
}
