// A device-independent bitmap in system memory that the rasterizer draws into.
#pragma once

#include <cstdint>

#include "rasterizer/base/clt_base_object.h"
#include "rasterizer/buffers/clt_surface.h"

// The 40-byte header of a device-independent bitmap, field for field as the platform
// lays it out (little-endian), so the header block is a BITMAPINFO as it stands.
struct CLT_BitmapInfoHeader {
  uint32_t size;
  int32_t width;
  int32_t height;  // negative for a top-down bitmap
  uint16_t planes;
  uint16_t bit_count;
  uint32_t compression;  // 0, or kBitFields for masked 16-bit pixels
  uint32_t size_image;
  int32_t x_pels_per_meter;
  int32_t y_pels_per_meter;
  uint32_t clr_used;
  uint32_t clr_important;

  static constexpr uint32_t kBitFields = 3;
};
static_assert(sizeof(CLT_BitmapInfoHeader) == 40, "the platform's header is 40 bytes");

// One bitmap: a header block (header, then three colour masks or a colour table) and
// pixel memory, either a section of the OS back end (CLT_OSBackend; zeroed memory from
// the platform) or, for a packed bitmap, the rest of the header block. Rows are DWORD
// aligned; 0 bits per pixel takes the screen's depth, and a 16-bit screen gives a probed
// buffer whose masks and format code follow the screen's layout. All memory counts
// against the calling thread (CLT_Alloc, CLT_AccountBytes): create, use and destroy it
// on one attached thread. Lends out one counted memory device context. Never throws.
class CLT_Offscreen : public CLT_BaseObject {
 public:
  enum BlitMethod : int32_t { kBlitGDI = 0, kBlitDrawDib = 1 };

  // Empty: nothing allocated, not valid.
  CLT_Offscreen() noexcept;
  // Runs Create; IsValid tells whether it succeeded.
  CLT_Offscreen(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down, bool dib_section) noexcept;
  virtual ~CLT_Offscreen();
  CLT_Offscreen(const CLT_Offscreen&) = delete;
  CLT_Offscreen& operator=(const CLT_Offscreen&) = delete;

  // Makes the bitmap (dropping one made before) and fills the descriptor. Bits per pixel
  // 1, 2, 4, 8, 16, 24 or 32, or 0 for the screen's. False, with nothing kept and the
  // thread's count as before, for another depth, a size of 0 or below, an image of 2 GB or
  // more, or when the header block or the section cannot be had.
  bool Create(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down, bool dib_section) noexcept;

  bool IsValid() const noexcept { return valid_ != 0; }
  // 0 GDI, 1 DrawDib. Any other value is stored (a blit then fails); 1 only when the
  // calling thread has a DrawDib handle and the bitmap is bottom-up (else false, unchanged).
  int32_t GetBlitMethod() const noexcept { return blit_method_; }
  bool SetBlitMethod(int32_t method) noexcept;
  // (0, 0, width, height).
  void GetRect(int32_t rect[4]) const noexcept;

  // The counted memory device context with the section selected: the first call makes
  // it, later ones count. Null for a packed bitmap or when none can be made.
  void* GetDC() noexcept;
  // Drops one reference; the last deletes the device context. False when none is held.
  bool ReleaseDC() noexcept;
  int32_t DCReferences() const noexcept { return dc_count_; }

  const CLT_Surface& Surface() const noexcept { return surface_; }
  CLT_Surface* GetSurface() noexcept { return &surface_; }
  int32_t Format16() const noexcept { return format16_; }
  // The header block as a BITMAPINFO, and its header.
  const void* BitmapInfo() const noexcept { return block_; }
  const CLT_BitmapInfoHeader* Header() const noexcept { return header_; }
  const uint32_t* ColorTable() const noexcept { return colors_; }
  uint8_t* Pixels() const noexcept { return pixels_; }
  void* Section() const noexcept { return section_; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  int32_t BitsPerPixel() const noexcept { return bits_per_pixel_; }
  int32_t Stride() const noexcept { return stride_; }
  int32_t RowPadding() const noexcept { return row_padding_; }
  int32_t BytesPerPixel() const noexcept { return bytes_per_pixel_; }
  bool IsTopDown() const noexcept { return top_down_ != 0; }

 private:
  void Destroy() noexcept;
  void FillDescriptor() noexcept;

  int32_t valid_ = 0;
  int32_t blit_method_ = kBlitGDI;
  CLT_Surface surface_;
  int32_t format16_ = 0;
  int32_t dc_count_ = 0;
  void* dc_ = nullptr;
  void* previous_bitmap_ = nullptr;
  void* block_ = nullptr;  // accounted
  CLT_BitmapInfoHeader* header_ = nullptr;
  uint32_t* colors_ = nullptr;  // masks or colour table, after the header
  uint8_t* pixels_ = nullptr;
  void* section_ = nullptr;
  uint32_t section_bytes_ = 0;  // counted against the thread while the section lives
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t bits_per_pixel_ = 0;
  int32_t stride_ = 0;
  int32_t row_padding_ = 0;
  int32_t bytes_per_pixel_ = 0;
  uint8_t top_down_ = 0;
};
