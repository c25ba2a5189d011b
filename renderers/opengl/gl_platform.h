// The few window-system calls of the OpenGL renderer besides WGL and what the 3D
// window gives (its device context, the screen depth): pixel formats, buffer swaps,
// the system font, and the DrawDib stretch of the background image into a DIB section. The Win32 layer
// (renderers/opengl/win32/) implements them with GDI and DrawDib; tests put fakes
// behind them, so the renderer's logic runs natively.
#pragma once

#include <cstdint>

namespace kor {

// The 40-byte pixel format descriptor, field for field and byte for byte the Win32
// PIXELFORMATDESCRIPTOR.
struct GLPixelFormat {
  uint16_t size;
  uint16_t version;
  uint32_t flags;
  uint8_t pixel_type;
  uint8_t color_bits;
  uint8_t red_bits, red_shift, green_bits, green_shift, blue_bits, blue_shift;
  uint8_t alpha_bits, alpha_shift;
  uint8_t accum_bits, accum_red_bits, accum_green_bits, accum_blue_bits, accum_alpha_bits;
  uint8_t depth_bits;
  uint8_t stencil_bits;
  uint8_t aux_buffers;
  uint8_t layer_type;
  uint8_t reserved;
  uint32_t layer_mask;
  uint32_t visible_mask;
  uint32_t damage_mask;

  static constexpr uint32_t kDoubleBuffer = 0x00000001;
  static constexpr uint32_t kDrawToWindow = 0x00000004;
  static constexpr uint32_t kSupportOpenGL = 0x00000020;
  static constexpr uint32_t kSwapCopy = 0x00000400;
  static constexpr uint32_t kStereoDontCare = 0x80000000;
};
static_assert(sizeof(GLPixelFormat) == 40, "the descriptor is 40 bytes");

// The 40-byte BITMAPINFOHEADER, field for field.
struct GLBitmapHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // positive: rows bottom-up
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;  // 0: BI_RGB
  uint32_t size_image;
  int32_t x_pels_per_meter;
  int32_t y_pels_per_meter;
  uint32_t colors_used;
  uint32_t colors_important;
};
static_assert(sizeof(GLBitmapHeader) == 40, "the header is 40 bytes");

// Handles are opaque: HDC, HBITMAP and HDRAWDIB in the Windows builds. Every call runs
// on the window thread. None throws; failures come back as 0, null or false.
class GLPlatform {
 public:
  virtual ~GLPlatform() = default;

  // GetDeviceCaps(BITSPIXEL) of the device context.
  virtual int DeviceBitsPerPixel(void* dc) = 0;
  // ChoosePixelFormat, SetPixelFormat and DescribePixelFormat (into *format).
  virtual int ChoosePixelFormat(void* dc, const GLPixelFormat& wanted) = 0;
  virtual bool SetPixelFormat(void* dc, int index, const GLPixelFormat& wanted) = 0;
  virtual int DescribePixelFormat(void* dc, int index, GLPixelFormat* format) = 0;
  virtual bool SwapBuffers(void* dc) = 0;
  // Selects the stock SYSTEM_FONT into the device context, where it stays.
  virtual void SelectSystemFont(void* dc) = 0;

  // DrawDibOpen and DrawDibClose.
  virtual void* OpenDrawDib() = 0;
  virtual void CloseDrawDib(void* draw_dib) = 0;
  // A 24-bit bottom-up DIB section of width x height pixels with no DC; *bits gets its
  // pixels, rows of (3 x width + 3) & ~3 bytes. Null (and *bits null) on failure.
  virtual void* CreateBitmap(int width, int height, uint8_t** bits) = 0;
  virtual void DeleteBitmap(void* bitmap) = 0;
  // Stretches the source picture over the whole bitmap of width x height pixels with
  // DrawDibDraw in a memory DC: header describes pixels (and is followed, for the
  // DIB, by the header's colors_used entries of palette, 0x00RRGGBB). False when it
  // did not draw.
  virtual bool StretchIntoBitmap(void* draw_dib, void* bitmap, int width, int height,
                                 const GLBitmapHeader& header, const uint32_t* palette,
                                 const void* pixels) = 0;
};

// The platform that OpenGL renderers made from now on use; null restores the
// system's (the Win32 one in the Windows builds; natively one where every call fails).
// A renderer keeps the platform it was made with, which must outlive it. UI thread.
void SetGLPlatform(GLPlatform* platform) noexcept;
GLPlatform* GetGLPlatform() noexcept;
// The system's platform; defined by the platform layer.
GLPlatform* SystemGLPlatform() noexcept;

}  // namespace kor
