// Where the software renderer's frames go: the window's client size, the copy of the
// colour buffer to a window or a device context, and the cached background picture.
// The Windows builds put GDI and DrawDib behind it (rasterizer/present/win32/); natively
// a memory host stands in for the window.
#pragma once

#include <cstdint>
#include <vector>

class CLT_Context3d;

namespace kor {
class Image;
}

// One host serves the process (CLT_GetPresentHost). Every call comes from the thread of
// the renderer that makes it (the rasterizer's per-thread globals are looked up there).
// Rectangles are (left, top, right, bottom) with rows counted down from the top of the
// colour surface. Nothing throws except CreateBackground, which throws kor::ErrorX
// ("Unknown", name of the failed call) after undoing what it made.
class CLT_PresentHost {
 public:
  virtual ~CLT_PresentHost() = default;

  // The window's client width and height; false (and 0 x 0) when they cannot be read.
  virtual bool ClientSize(void* window, int32_t* width, int32_t* height) = 0;
  // Copies the context's viewport to the window: centred in its client area, or at the
  // viewport's own place moved by the context's blit offset. True when there was nothing
  // to copy; false without a colour buffer.
  virtual bool Present(CLT_Context3d* context, void* window, bool centred) = 0;
  // Copies the viewport to the device context at its own place moved by the blit offset.
  // False without a colour buffer or while a render lock is held.
  virtual bool BlitToDC(CLT_Context3d* context, void* dc) = 0;

  // The image stretched to width x height once, for later clears; null never (failures
  // throw). image is not changed when the call returns.
  virtual void* CreateBackground(CLT_Context3d* context, const kor::Image& image, int32_t width,
                                 int32_t height) = 0;
  // Copies the part (x, y, w, h) of the cache to the same place of the colour buffer.
  virtual void DrawBackground(CLT_Context3d* context, void* cache, int32_t x, int32_t y, int32_t width,
                              int32_t height) = 0;
  virtual void DestroyBackground(void* cache) noexcept = 0;
};

// The process's host: the one set last, else the system's (the Win32 host in the
// Windows builds, the memory host elsewhere).
CLT_PresentHost* CLT_GetPresentHost() noexcept;
// Installs a host (null restores the system's) and returns the previous one. Only while
// no software renderer exists.
CLT_PresentHost* CLT_SetPresentHost(CLT_PresentHost* host) noexcept;
// The system's host; defined by the platform layer.
CLT_PresentHost* CLT_SystemPresentHost() noexcept;
// The system's OS back end for the buffers: GDI in the Windows builds, the memory back
// end elsewhere. CLT_UseSystemOSBackend installs it while no thread is attached and no
// other back end was set (the software renderer's factory calls it).
class CLT_OSBackend;
CLT_OSBackend* CLT_SystemOSBackend() noexcept;
void CLT_UseSystemOSBackend() noexcept;
// From now on CLT_UseSystemOSBackend leaves the back end as it is (tests that pretend a
// screen through the memory back end).
void CLT_KeepOSBackendForTesting() noexcept;

// A window in memory: every window handle has the client size set last, and Present and
// BlitToDC copy into a 32-bit picture (0x00RRGGBB, rows top-down) of that size, so tests
// see what reached the "screen". The background cache is a stretched 32-bit copy of the
// image (nearest pixel, as DrawDib stretches). Holds one picture for all windows and
// device contexts. One thread.
class CLT_MemoryPresentHost final : public CLT_PresentHost {
 public:
  CLT_MemoryPresentHost() noexcept = default;

  void SetClientSize(int32_t width, int32_t height);
  int32_t ClientWidth() const noexcept { return width_; }
  int32_t ClientHeight() const noexcept { return height_; }
  // The picture as it was last presented; presents and blits since the last
  // SetClientSize; the destination of the last copy.
  const std::vector<uint32_t>& Picture() const noexcept { return picture_; }
  uint32_t PictureAt(int32_t x, int32_t y) const noexcept;
  int32_t CopyCount() const noexcept { return copies_; }
  const int32_t* LastDestination() const noexcept { return last_destination_; }
  int32_t OpenBackgrounds() const noexcept { return backgrounds_; }

  bool ClientSize(void* window, int32_t* width, int32_t* height) override;
  bool Present(CLT_Context3d* context, void* window, bool centred) override;
  bool BlitToDC(CLT_Context3d* context, void* dc) override;
  void* CreateBackground(CLT_Context3d* context, const kor::Image& image, int32_t width, int32_t height) override;
  void DrawBackground(CLT_Context3d* context, void* cache, int32_t x, int32_t y, int32_t width,
                      int32_t height) override;
  void DestroyBackground(void* cache) noexcept override;

 private:
  // Copies source (surface rows) of the colour surface to destination of the picture,
  // clipped to both.
  void Copy(const CLT_Context3d& context, const int32_t destination[4], const int32_t source[4]);

  int32_t width_ = 0;
  int32_t height_ = 0;
  std::vector<uint32_t> picture_;
  int32_t copies_ = 0;
  int32_t last_destination_[4] = {0, 0, 0, 0};
  int32_t backgrounds_ = 0;
};

// The colour buffer's blit method: DrawDib (on) when the thread has a DrawDib handle and
// the buffer is bottom-up, else it stays; off is GDI. False without a colour buffer.
bool CLT_SetDrawDibBlit(CLT_Context3d* context, bool on) noexcept;
bool CLT_IsDrawDibBlit(CLT_Context3d* context) noexcept;

// The colour of surface pixel (x, y) (row 0 at the top) as 0x00RRGGBB, for 32 and 16 bpp
// surfaces (16-bit channels widened by repeating their top bits); 0 outside.
uint32_t CLT_SurfacePixelRGB(const struct CLT_Surface& surface, int32_t x, int32_t y) noexcept;
// The packed pixel of a colour 0x00RRGGBB for a 32 or 16 bpp surface.
uint32_t CLT_SurfacePackRGB(const struct CLT_Surface& surface, uint32_t rgb) noexcept;

// Where Present puts the viewport: the surface rectangle moved so that its centre is the
// client rectangle's centre (centred), or the viewport moved by the blit offset.
void CLT_PresentDestination(const CLT_Context3d& context, const int32_t client[4], bool centred,
                            int32_t destination[4]) noexcept;
