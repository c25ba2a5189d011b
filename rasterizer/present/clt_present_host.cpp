/*
 * Chooses the present host and OS back end for the process, converts pixels between surface
 * formats and 0x00RRGGBB, and implements a window that exists only in memory. Present and BlitToDC
 * both place the viewport with CLT_PresentDestination, then let Copy read the colour surface pixel
 * by pixel into the picture. A background goes the other way: CreateBackground makes a stretched
 * copy behind an opaque pointer, DrawBackground packs it into the surface, and the caller ends its
 * life with DestroyBackground.
 */
#include "rasterizer/present/clt_present_host.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/base/error.h"
#include "core/texture/image.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/buffers/clt_surface.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/base/clt_os_backend.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/context/clt_context3d.h"

namespace {

// Null stands for the system's host, so restoring the default is just storing null.
std::atomic<CLT_PresentHost*> g_present_host{nullptr};
std::atomic<bool> g_keep_os_backend{false};

// Right and bottom are exclusive, so equal edges are already empty; inverted rectangles count as
// empty too.
bool IsEmpty(const int32_t rect[4]) noexcept { return rect[0] >= rect[2] || rect[1] >= rect[3]; }

// The stretched background: rows top-down, 0x00RRGGBB.
struct MemoryBackground {
  int32_t width;
  int32_t height;
  std::vector<uint32_t> pixels;
};

}  // namespace

CLT_PresentHost* CLT_GetPresentHost() noexcept {
  // One load serves both the test and the result, so an exchange in between cannot turn a tested
  // pointer into null.
  CLT_PresentHost* host = g_present_host.load();
  return host ? host : CLT_SystemPresentHost();
}

CLT_PresentHost* CLT_SetPresentHost(CLT_PresentHost* host) noexcept { return g_present_host.exchange(host); }

uint32_t CLT_SurfacePixelRGB(const CLT_Surface& surface, int32_t x, int32_t y) noexcept {
  if (!surface.bits || x < 0 || y < 0 || x >= surface.width || y >= surface.height) return 0;
  const uint8_t* row = surface.Row(y);
  if (surface.bytes_per_pixel == 4) {
    uint32_t pixel;
    std::memcpy(&pixel, row + 4 * x, 4);
    return pixel & 0x00FFFFFFu;
  }
  if (surface.bytes_per_pixel == 2) {
    uint16_t pixel;
    std::memcpy(&pixel, row + 2 * x, 2);
    const CLT_PixelFormat16& format = CLT_PixelFormat16ForCode(surface.format16);
    auto widen = [pixel](int32_t shift) {
      // Green is read as five bits like the others. Repeating the top three bits below makes the
      // range reach both ends: 31 gives 248 | 7 = 255, 16 gives 128 | 4 = 132, and 0 stays 0.
      const uint32_t five = (uint32_t(pixel) >> shift) & 31u;
      return (five << 3) | (five >> 2);
    };
    return widen(format.red_shift) << 16 | widen(format.green_shift) << 8 | widen(format.blue_shift);
  }
  return 0;
}

uint32_t CLT_SurfacePackRGB(const CLT_Surface& surface, uint32_t rgb) noexcept {
  if (surface.bytes_per_pixel == 2) {
    return CLT_PixelFormat16ForCode(surface.format16).Pack(rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
  }
  return rgb & 0x00FFFFFFu;
}

// True says only that a colour buffer exists, since the outcome of SetBlitMethod is not passed on;
// CLT_IsDrawDibBlit reads back the method in force.
bool CLT_SetDrawDibBlit(CLT_Context3d* context, bool on) noexcept {
  CLT_Offscreen* offscreen = context->GetOffscreen();
  if (!offscreen) return false;
  if (on) {
    offscreen->SetBlitMethod(CLT_Offscreen::kBlitDrawDib);
  } else {
    offscreen->SetBlitMethod(CLT_Offscreen::kBlitGDI);
  }
  return true;
}

bool CLT_IsDrawDibBlit(CLT_Context3d* context) noexcept {
  const CLT_Offscreen* offscreen = context->GetOffscreen();
  return offscreen && offscreen->GetBlitMethod() == CLT_Offscreen::kBlitDrawDib;
}

void CLT_PresentDestination(const CLT_Context3d& context, const int32_t client[4], bool centred,
                            int32_t destination[4]) noexcept {
  const int32_t width = context.color_surface.width;
  const int32_t height = context.color_surface.height;
  int32_t left = 0, top = 0;
  if (centred) {
    // The centring uses the whole surface, and the viewport then moves along with it, so a smaller
    // viewport keeps its place within the surface. The cast drops the fraction toward zero: a
    // surface 641 wide in a client area 0..800 gives -320 + 400 = 80.
    left = int32_t(-width * 0.5) + ((client[0] + client[2]) >> 1);
    top = int32_t(-height * 0.5) + ((client[1] + client[3]) >> 1);
  } else {
    left = context.blit_offset[0];
    top = context.blit_offset[1];
  }
  destination[0] = context.viewport[0] + left;
  destination[1] = context.viewport[1] + top;
  destination[2] = context.viewport[2] + left;
  destination[3] = context.viewport[3] + top;
}

void CLT_MemoryPresentHost::SetClientSize(int32_t width, int32_t height) {
  // Negative sizes become 0 before the conversion to size_t, which would otherwise turn them into
  // huge allocations.
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  // Every pixel goes back to 0, even when the size is unchanged.
  picture_.assign(size_t(width_) * size_t(height_), 0u);
  copies_ = 0;
}

uint32_t CLT_MemoryPresentHost::PictureAt(int32_t x, int32_t y) const noexcept {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return picture_[size_t(y) * size_t(width_) + size_t(x)];
}

bool CLT_MemoryPresentHost::ClientSize(void*, int32_t* width, int32_t* height) {
  *width = width_;
  *height = height_;
  return true;
}

void CLT_MemoryPresentHost::Copy(const CLT_Context3d& context, const int32_t destination[4],
                                 const int32_t source[4]) {
  // Recorded and counted before clipping, so the stored rectangle may reach outside the picture,
  // and a copy that is clipped away entirely still counts.
  std::memcpy(last_destination_, destination, sizeof(last_destination_));
  ++copies_;
  const CLT_Surface& surface = context.color_surface;
  for (int32_t row = source[1]; row < source[3]; ++row) {
    // Only the destination's left and top are used: pixels move one to one and are never scaled.
    // Rows and columns outside either the picture or the surface are skipped singly.
    const int32_t y = destination[1] + (row - source[1]);
    if (y < 0 || y >= height_ || row < 0 || row >= surface.height) continue;
    for (int32_t column = source[0]; column < source[2]; ++column) {
      const int32_t x = destination[0] + (column - source[0]);
      if (x < 0 || x >= width_ || column < 0 || column >= surface.width) continue;
      picture_[size_t(y) * size_t(width_) + size_t(x)] = CLT_SurfacePixelRGB(surface, column, row);
    }
  }
}

bool CLT_MemoryPresentHost::Present(CLT_Context3d* context, void*, bool centred) {
  if (!context->GetOffscreen()) return false;
  const int32_t client[4] = {0, 0, width_, height_};
  int32_t destination[4];
  CLT_PresentDestination(*context, client, centred, destination);
  // Nothing to copy is a success, but it leaves the copy count and the last destination alone.
  if (IsEmpty(context->viewport) || IsEmpty(destination)) return true;
  Copy(*context, destination, context->viewport);
  return true;
}

bool CLT_MemoryPresentHost::BlitToDC(CLT_Context3d* context, void*) {
  if (!context->GetOffscreen()) return false;
  int32_t destination[4];
  // The client rectangle is read only when centring, so zeros do here.
  const int32_t none[4] = {0, 0, 0, 0};
  CLT_PresentDestination(*context, none, false, destination);
  // This test comes before the one for render locks, so an empty viewport gives true even while a
  // lock is held.
  if (IsEmpty(context->viewport) || IsEmpty(destination)) return true;
  if (context->RenderLocks() != 0) return false;
  Copy(*context, destination, context->viewport);
  return true;
}

void* CLT_MemoryPresentHost::CreateBackground(CLT_Context3d*, const kor::Image& image, int32_t width,
                                              int32_t height) {
  // Checked before anything is allocated; the divisions by width and height below also rely on it.
  if (width <= 0 || height <= 0 || image.Width() <= 0 || image.Height() <= 0) {
    throw kor::ErrorX("Unknown", "CreateCompatibleBitmap", false);
  }
  auto* cache = new MemoryBackground{width, height, {}};
  cache->pixels.resize(size_t(width) * size_t(height));
  const int32_t bytes = image.BytesPerPixel();
  // Each cache pixel takes the nearest image pixel at or before its scaled position. With an image
  // 4 rows high and a cache of 2, y = 0 reads image row 3 (the top) and y = 1 reads row 1. The
  // 64-bit products keep large sizes from overflowing.
  for (int32_t y = 0; y < height; ++y) {
    // Image rows are bottom-up; cache rows top-down.
    const int32_t image_row = image.Height() - 1 - int32_t(int64_t(y) * image.Height() / height);
    const uint8_t* row = image.Pixels() + size_t(image_row) * size_t(image.Stride());
    for (int32_t x = 0; x < width; ++x) {
      const uint8_t* pixel = row + size_t(int64_t(x) * image.Width() / width) * size_t(bytes);
      const uint32_t r = pixel[0];
      // Images with fewer than three bytes per pixel become grey from their first byte.
      const uint32_t g = bytes >= 3 ? pixel[1] : r;
      const uint32_t b = bytes >= 3 ? pixel[2] : r;
      cache->pixels[size_t(y) * size_t(width) + size_t(x)] = r << 16 | g << 8 | b;
    }
  }
  ++backgrounds_;
  return cache;
}

void CLT_MemoryPresentHost::DrawBackground(CLT_Context3d* context, void* cache_handle, int32_t x, int32_t y,
                                           int32_t width, int32_t height) {
  const auto* cache = static_cast<const MemoryBackground*>(cache_handle);
  CLT_Surface& surface = context->color_surface;
  if (!cache || !surface.bits) return;
  // The rectangle names the same place in cache and surface, so one clip serves both: x = -5 with
  // width 20 draws columns 0 to 14, taken from cache columns 0 to 14.
  const int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
  const int32_t x1 = std::min({x + width, cache->width, surface.width});
  const int32_t y1 = std::min({y + height, cache->height, surface.height});
  for (int32_t row = y0; row < y1; ++row) {
    uint8_t* out = surface.Row(row);
    for (int32_t column = x0; column < x1; ++column) {
      const uint32_t pixel = CLT_SurfacePackRGB(surface, cache->pixels[size_t(row) * size_t(cache->width) + size_t(column)]);
      if (surface.bytes_per_pixel == 4) {
        std::memcpy(out + 4 * column, &pixel, 4);
      } else if (surface.bytes_per_pixel == 2) {
        // A packed 16-bit pixel sits in the low half of the value. For surfaces of other pixel
        // sizes neither branch writes anything.
        const uint16_t half = uint16_t(pixel);
        std::memcpy(out + 2 * column, &half, 2);
      }
    }
  }
}

// The cast must name the type CreateBackground allocated. Null is ignored without touching the
// count, which therefore stays equal to the number of live caches.
void CLT_MemoryPresentHost::DestroyBackground(void* cache) noexcept {
  if (!cache) return;
  delete static_cast<MemoryBackground*>(cache);
  --backgrounds_;
}

void CLT_KeepOSBackendForTesting() noexcept { g_keep_os_backend.store(true); }

void CLT_UseSystemOSBackend() noexcept {
  CLT_OSBackend* system = CLT_SystemOSBackend();
  // The swap happens only while the default memory back end is still in place and no thread is
  // attached, so a back end set by someone else survives. Where the system's back end is that same
  // default, nothing is done.
  if (!g_keep_os_backend.load() && CLT_GetOSBackend() == &CLT_DefaultMemoryBackend() && system != &CLT_DefaultMemoryBackend() &&
      CLT_AttachedThreadCount() == 0) {
    CLT_SetOSBackend(system);
  }
}

#if !defined(_WIN32)
CLT_PresentHost* CLT_SystemPresentHost() noexcept {
  // Built on the first call and kept until the process ends; callers must not delete it.
  static CLT_MemoryPresentHost host;
  return &host;
}

CLT_OSBackend* CLT_SystemOSBackend() noexcept { return &CLT_DefaultMemoryBackend(); }
#endif
