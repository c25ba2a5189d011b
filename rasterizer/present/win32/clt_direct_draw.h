// The DirectDraw back buffer: the colour buffer as an offscreen DirectDraw surface,
// locked while the rasterizer draws and blitted to the primary surface through a clipper.
#pragma once

#include <windows.h>
#include <ddraw.h>

#include <cstdint>

class CLT_Context3d;

// DDRAW.DLL is loaded by name when the buffer opens, so a system without it only loses
// this back end. Every failure answers false and leaves the buffer closed or without its
// surface; Lock and Present fall back to a bitmap colour buffer of the same size in the
// context (CLT_Context3d::AllocInternalOffscreen). One thread: the renderer's.
class CLT_DirectDrawBuffer {
 public:
  CLT_DirectDrawBuffer() noexcept = default;
  ~CLT_DirectDrawBuffer() { Close(); }
  CLT_DirectDrawBuffer(const CLT_DirectDrawBuffer&) = delete;
  CLT_DirectDrawBuffer& operator=(const CLT_DirectDrawBuffer&) = delete;

  // With create: closes everything, loads DDRAW.DLL and makes the DirectDraw object;
  // without: keeps the object and drops the clipper. Then the normal cooperative level
  // on window and the primary surface. The screen must have 16 or 32 bits per pixel.
  bool Open(HWND window, bool create) noexcept;
  // An offscreen surface of width x height in video memory, locked once to describe it
  // to context (its colour surface). False (no surface) when it cannot be made.
  bool CreateSurface(CLT_Context3d* context, int32_t width, int32_t height) noexcept;
  // The clipper of window on the primary surface (null releases it).
  bool AttachClipper(HWND window) noexcept;
  // Locks the surface and makes it the context's colour surface: 32 bits, or 16 in the
  // 5-5-5 or 5-6-5 layout (the process's 16-bit layout follows). The scanners get the
  // new descriptor too, since the surface may move between locks. Any other outcome
  // drops the surface and gives the context a bitmap buffer of the same size; false
  // when even that fails.
  bool Lock(CLT_Context3d* context) noexcept;
  void Unlock() noexcept;
  // Blits source (surface pixels) to destination (client pixels of window) with the
  // cursor hidden; a failed blit drops the surface and falls back as Lock does.
  bool Present(CLT_Context3d* context, HWND window, const RECT& destination, const RECT& source) noexcept;
  // The surface's device context (null without one); give it back with ReleaseDC.
  HDC GetDC() noexcept;
  void ReleaseDC(HDC dc) noexcept;

  void ReleaseSurface() noexcept;
  void Close() noexcept;
  bool HasSurface() const noexcept { return offscreen_ != nullptr && primary_ != nullptr; }
  bool IsLocked() const noexcept { return locked_; }

 private:
  bool ScreenDepthUsable() const noexcept;
  void DetachClipper() noexcept;
  bool FallBack(CLT_Context3d* context) noexcept;

  HMODULE module_ = nullptr;
  IDirectDraw* direct_draw_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawSurface* offscreen_ = nullptr;
  IDirectDrawClipper* clipper_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool locked_ = false;
};
