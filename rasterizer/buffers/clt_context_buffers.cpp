// The context's colour buffer and z-buffer: allocation, clears, the depth epoch and the
// viewport.
#include <cstring>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/base/clt_os_backend.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/context/clt_context3d.h"

namespace {

void Store16(uint8_t* at, uint32_t pixel) {
  // The copy through memcpy makes no demand on the alignment of the address and breaks no aliasing
  // rule.
  const uint16_t value = uint16_t(pixel);
  std::memcpy(at, &value, sizeof value);
}

void Store32(uint8_t* at, uint32_t value) { std::memcpy(at, &value, sizeof value); }

}  // namespace

void CLT_Context3d::SetClearColor(float r, float g, float b) noexcept {
  // Written so that a NaN, which fails every comparison, becomes kCLT_ColorMax instead of being
  // stored.
  clear_color[0] = r < kCLT_ColorMax ? r : kCLT_ColorMax;
  clear_color[1] = g < kCLT_ColorMax ? g : kCLT_ColorMax;
  clear_color[2] = b < kCLT_ColorMax ? b : kCLT_ColorMax;
}

// Fills a rectangle given as left, top, right, bottom, the last two exclusive; null means the
// whole surface. The result is clipped to the viewport and the surface, and nothing is written
// when it comes out empty or there is no pixel memory.
void CLT_Context3d::ClearColor(const int32_t rect[4]) noexcept {
  int32_t left = 0, top = 0, right = color_surface.width, bottom = color_surface.height;
  if (rect) {
    left = rect[0];
    top = rect[1];
    right = rect[2];
    bottom = rect[3];
  }
  // Within the viewport and, since the viewport outlives a released buffer, the surface.
  if (left < viewport[0]) left = viewport[0];
  if (top < viewport[1]) top = viewport[1];
  if (right > viewport[2]) right = viewport[2];
  if (bottom > viewport[3]) bottom = viewport[3];
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > color_surface.width) right = color_surface.width;
  if (bottom > color_surface.height) bottom = color_surface.height;
  if (left >= right || top >= bottom || !color_surface.bits) return;

  const uint32_t r = CLT_ChannelByte(clear_color[0]);
  const uint32_t g = CLT_ChannelByte(clear_color[1]);
  const uint32_t b = CLT_ChannelByte(clear_color[2]);
  const int32_t bytes_per_pixel = color_surface.bytes_per_pixel;

  for (int32_t y = top; y < bottom; ++y) {
    uint8_t* row = color_surface.Row(y);
    switch (color_surface.bits_per_pixel) {
      case 32: {
        const uint32_t pixel = 0xFF000000u | r << 16 | g << 8 | b;
        for (int32_t x = left; x < right; ++x) Store32(row + 4 * x, pixel);
        break;
      }
      case 16: {
        // Every channel at its layout's shift, blue too (5-5-6 keeps blue in bits 1-6).
        const uint32_t pixel = CLT_GetPixelFormat16().Pack(r, g, b);
        int32_t x = left;
        // An odd first pixel goes alone so that the pairs start at an even x. For left 1 and right
        // 5 that is pixel 1 alone, pixels 2 and 3 as a pair, then pixel 4 alone. The early return
        // guarantees left < right, so this store stays inside the rectangle.
        if (x & 1) Store16(row + 2 * x++, pixel);
        const uint32_t pair = pixel << 16 | pixel;
        for (; x + 1 < right; x += 2) Store32(row + 2 * x, pair);
        if (x < right) Store16(row + 2 * x, pixel);
        break;
      }
      default:
        // A CLT_Offscreen of 1, 2 or 4 bits has 0 bytes per pixel, and such a surface is left as
        // it is.
        if (bytes_per_pixel > 0) {
          std::memset(row + intptr_t(left) * bytes_per_pixel, int(b), size_t(right - left) * size_t(bytes_per_pixel));
        }
        break;
    }
  }
}

// Each scanner and the line drawer hold their own copy of the bias, so this must follow every
// change of depth_bias. Lines get line_depth_offset on top, added before the conversion to signed.
void CLT_Context3d::HandDepthBias() noexcept {
  const int32_t bias = CLT_AsSigned(depth_bias);
  for (CLT_Scanner* scanner : scanners_) scanner->depth_bias = bias;
  line.depth_bias = CLT_AsSigned(depth_bias + line_depth_offset);
}

// Clears by moving the bias on by one kDepthEpoch, without touching the pixels. Only when the bias
// reaches 0x80000000, where it would turn negative as a signed value, is the memory zeroed and the
// bias restarted at 0. The rectangle is ignored, since one bias serves the whole buffer.
void CLT_Context3d::ClearDepth(const int32_t* /*rect*/) noexcept {
  if (!depth_buffer) return;
  depth_bias += kDepthEpoch;
  if (depth_bias >= 0x80000000u) {
    // The buffer's own extent: a borrowed depth surface may be smaller than the colour one.
    const uint64_t pixels = uint64_t(uint32_t(depth_surface.width > 0 ? depth_surface.width : 0)) *
                            uint32_t(depth_surface.height > 0 ? depth_surface.height : 0);
    std::memset(depth_buffer, 0, size_t(pixels) * sizeof(int32_t));
    depth_bias = 0;
  }
  HandDepthBias();
}

// The rectangle limits only the colour clear; depth is cleared as a whole.
void CLT_Context3d::ClearBoth(const int32_t rect[4]) noexcept {
  ClearDepth(rect);
  ClearColor(rect);
}

// Copies the descriptor but not the pixels, so the memory must outlive its use here. The
// comparison has to come before the copy, and the viewport goes back to the full surface even when
// nothing changed.
bool CLT_Context3d::SetColorSurface(const CLT_Surface* surface) noexcept {
  // Any change of memory or shape reaches the scanners at once: their copies of the
  // descriptor must never point at memory that has gone.
  const bool changed = surface->width != color_surface.width || surface->height != color_surface.height ||
                       surface->bits_per_pixel != scanner_depth || surface->bits != color_surface.bits ||
                       surface->pitch != color_surface.pitch || surface->top_down != color_surface.top_down;
  color_surface = *surface;
  viewport[0] = 0;
  viewport[1] = 0;
  viewport[2] = color_surface.width;
  viewport[3] = color_surface.height;
  if (color_surface.bits_per_pixel == 16) CLT_SetPixelFormat16(color_surface.format16);
  if (changed) UpdateScanners();
  const int64_t pixels = int64_t(viewport[2] > 0 ? viewport[2] : 0) * (viewport[3] > 0 ? viewport[3] : 0);
  // Saturates, so a huge surface cannot wrap round to a small count and pass the size test below.
  color_pixels = pixels > UINT32_MAX ? UINT32_MAX : uint32_t(pixels);
  // Only a z-buffer allocated here is replaced, and only when it has too few pixels: going from
  // 640x480 (307200) to 800x600 (480000) reallocates, the way back does not.
  if (zbuffer_ && zbuffer_pixels < color_pixels) AllocInternalZBuffer();
  return true;
}

bool CLT_Context3d::SetDepthSurface(const CLT_Surface* surface) noexcept {
  depth_surface = *surface;
  // Depth rows are taken as tightly packed 32-bit values, whatever pitch the caller gave. A width
  // whose row would overflow 32 bits gets pitch 0.
  depth_surface.pitch = depth_surface.width > 0 && depth_surface.width <= INT32_MAX / 4 ? 4 * depth_surface.width : 0;
  if (depth_surface.valid) depth_surface.UpdateDerived();
  depth_buffer = reinterpret_cast<int32_t*>(depth_surface.bits);
  // The scanners take the new buffer now rather than at the next update, so none keeps
  // writing into one that was released.
  UpdateScanners();
  return true;
}

bool CLT_Context3d::AllocInternalOffscreen(int32_t width, int32_t height, int32_t depth, void* /*window*/,
                                           bool use_direct_draw) noexcept {
  if (depth == 0) depth = CLT_GetOSBackend()->DisplayBitsPerPixel();
  // Any depth but 16 becomes 32, so a 24-bit screen gets a 32-bit buffer. A 16 is passed to Create
  // as 0, which makes it ask the screen and probe its channel layout.
  const int32_t chosen = depth == 16 ? 16 : 32;
  if (width < 2) width = 2;
  if (height < 2) height = 2;
  // A buffer that already matches is kept with its contents, and the viewport is not reset.
  if (offscreen_ && offscreen_->IsValid() && width == color_surface.width && height == color_surface.height &&
      chosen == color_surface.bits_per_pixel && use_direct_draw == HasDirectDraw()) {
    return true;
  }
  ReleaseColorBuffer();
  // Without a DirectDraw back end a request for one gets the bitmap buffer.
  CLT_ReserveBytes(sizeof(CLT_Offscreen));
  offscreen_ = new CLT_Offscreen();
  if (!offscreen_) return false;
  // Kept even when creation fails: it is empty and draws nothing.
  if (!offscreen_->Create(width, height, chosen == 16 ? 0 : 32, false, true)) return false;
  return SetColorSurface(offscreen_->GetSurface());
}

bool CLT_Context3d::AllocInternalZBuffer() noexcept {
  CLT_Surface descriptor;
  // Compares pixel counts, not shapes: after a change from 640x480 to 480x640 the same memory
  // serves under a new descriptor.
  if (zbuffer_ && zbuffer_pixels == color_pixels) {
    descriptor.Set(zbuffer_, 4 * color_surface.width, color_surface.width, color_surface.height, 32, 32, 4, true, 0);
    return SetDepthSurface(&descriptor);
  }
  ReleaseZBuffer();
  const uint64_t pixels = uint64_t(uint32_t(color_surface.width > 0 ? color_surface.width : 0)) *
                          uint32_t(color_surface.height > 0 ? color_surface.height : 0);
  // CLT_Alloc is given a 32-bit size. 40000 x 30000 pixels would need 4.8 billion bytes, so the
  // request is refused; the old z-buffer has been released by then.
  if (pixels * 4 > UINT32_MAX) return false;
  zbuffer_ = static_cast<int32_t*>(CLT_Alloc(uint32_t(pixels * 4), true));
  if (!zbuffer_) return false;
  zbuffer_pixels = uint32_t(pixels);
  descriptor.Set(zbuffer_, 4 * color_surface.width, color_surface.width, color_surface.height, 32, 32, 4, true, 0);
  return SetDepthSurface(&descriptor);
}

void CLT_Context3d::ReleaseColorBuffer() noexcept {
  // The device context belongs to the buffer that goes.
  while (dc_count_ > 0) ReleaseDC();
  delete offscreen_;
  offscreen_ = nullptr;
  color_surface.Reset();
  // Hands the emptied descriptor to the scanners, which would otherwise keep the address of the
  // deleted pixels.
  UpdateScanners();
}

void CLT_Context3d::ReleaseZBuffer() noexcept {
  // A borrowed depth surface may be in use while the internal buffer exists; in that case it stays
  // attached and only the internal memory goes.
  if (zbuffer_ && depth_buffer == zbuffer_) {
    depth_buffer = nullptr;
    // Reset would lose the valid flag, so it is carried across.
    const uint8_t valid = depth_surface.valid;
    depth_surface.Reset();
    depth_surface.valid = valid;
    UpdateScanners();
  }
  // Freed only after the scanners have been updated, so none still points into it.
  CLT_Free(zbuffer_);
  zbuffer_ = nullptr;
  zbuffer_pixels = 0;
}

// Clamps to the surface: (-5, 10, 700, 400) on 640x480 becomes (0, 10, 640, 400). The corners are
// not put in order, so an inverted rectangle is stored as such, and ClearColor then draws nothing.
// The scanners and the line drawer keep copies, which are refreshed here.
void CLT_Context3d::SetViewport(int32_t x0, int32_t y0, int32_t x1, int32_t y1) noexcept {
  if (x0 < 1) x0 = 0;
  if (y0 < 1) y0 = 0;
  if (x1 > color_surface.width) x1 = color_surface.width;
  if (y1 > color_surface.height) y1 = color_surface.height;
  viewport[0] = x0;
  viewport[1] = y0;
  viewport[2] = x1;
  viewport[3] = y1;
  for (CLT_Scanner* scanner : scanners_) std::memcpy(scanner->viewport, viewport, sizeof viewport);
  std::memcpy(line.viewport, viewport, sizeof viewport);
}

void CLT_Context3d::SetViewportRect(const int32_t rect[4]) noexcept {
  if (rect) {
    SetViewport(rect[0], rect[1], rect[2], rect[3]);
  } else {
    SetViewport(0, 0, color_surface.width, color_surface.height);
  }
}

void CLT_Context3d::GetViewport(int32_t out[4]) const noexcept { std::memcpy(out, viewport, sizeof viewport); }
