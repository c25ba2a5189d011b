/*
 * Builds and tears down a bitmap whose header block doubles as the BITMAPINFO given to the OS back
 * end. Create works out the sizes, counts the memory against the thread, fills the header and only
 * then asks for the section, because the back end reads that header. FillDescriptor derives the
 * geometry and the drawing surface from the finished header. Destroy undoes it all in reverse
 * dependency order and leaves the object empty, so Create can start with it and the destructor can
 * follow it. The device context is made on first demand and shared by a count.
 */
#include "rasterizer/buffers/clt_offscreen.h"

#include <cstring>

#include "rasterizer/base/clt_globals.h"
#include "rasterizer/base/clt_os_backend.h"

namespace {

// The largest int32_t, so that strides, image sizes and the casts below keep their value.
constexpr int64_t kMaxImageBytes = 0x7FFFFFFF;

bool SupportedDepth(int32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The format code of a probed 16-bit screen by its red, green and blue bits.
int32_t FormatOfChannels(const int bits[3]) {
  if (bits[0] == 5 && bits[1] == 5 && bits[2] == 5) return CLT_Surface::kFormat555;
  if (bits[0] == 5 && bits[1] == 5 && bits[2] == 6) return CLT_Surface::kFormat556;
  if (bits[0] == 5 && bits[1] == 6 && bits[2] == 5) return CLT_Surface::kFormat565;
  if (bits[0] == 6 && bits[1] == 5 && bits[2] == 5) return CLT_Surface::kFormat655;
  // 0 tells Create that the layout is none of the four, and it then falls back to 5-5-5.
  return 0;
}

}  // namespace

CLT_Offscreen::CLT_Offscreen() noexcept = default;

CLT_Offscreen::CLT_Offscreen(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down,
                             bool dib_section) noexcept {
  Create(width, height, bits_per_pixel, top_down, dib_section);
}

CLT_Offscreen::~CLT_Offscreen() { Destroy(); }

bool CLT_Offscreen::Create(int32_t width, int32_t height, int32_t bits_per_pixel, bool top_down,
                           bool dib_section) noexcept {
  Destroy();
  CLT_OSBackend* backend = CLT_GetOSBackend();
  bool probed = false;
  if (bits_per_pixel == 0) {
    bits_per_pixel = backend->DisplayBitsPerPixel();
    // Only a depth taken from the screen is probed. An explicit 16 gets no masks and format code
    // 0.
    probed = bits_per_pixel == 16;
  }
  if (!SupportedDepth(bits_per_pixel) || width <= 0 || height <= 0) return false;
  // Rounds a row up to whole 32-bit words in 64-bit arithmetic: 5 pixels of 24 bits are 120 bits,
  // (120 + 31) / 32 is 4 words, so 16 bytes.
  const int64_t stride = (int64_t(width) * bits_per_pixel + 31) / 32 * 4;
  const int64_t image_bytes = stride * height;
  if (image_bytes > kMaxImageBytes) return false;

  // Channel bits of a probed buffer; a probe that cannot run gives 5-5-5.
  int channel_bits[3] = {5, 5, 5};
  int32_t format = 0;
  if (probed) {
    // Sets the bits again in case a failed probe has already written some of them.
    if (!backend->ProbeChannelBits(channel_bits)) channel_bits[0] = channel_bits[1] = channel_bits[2] = 5;
    format = FormatOfChannels(channel_bits);
    if (format == 0) {
      format = CLT_Surface::kFormat555;
      channel_bits[0] = channel_bits[1] = channel_bits[2] = 5;
    }
  }
  // A table of 2^bits entries for the palette depths, so that the pixels behind it never
  // start outside the block.
  const uint32_t table_entries = bits_per_pixel <= 8 ? 1u << bits_per_pixel : 0;
  // Three masks take 12 bytes after the 40-byte header; an 8-bit bitmap has 256 entries and so 40
  // + 1024 = 1064 bytes.
  const uint32_t header_bytes = probed ? 40 + 12 : 40 + 4 * table_entries;

  uint32_t block_bytes = header_bytes;
  if (dib_section) {
    // The platform's pixel memory counts against the thread from now on.
    CLT_ReserveBytes(uint32_t(image_bytes));
    // Counted before anything is allocated, so both failure exits below must take the same amount
    // off again.
    CLT_AccountBytes(image_bytes);
  } else {
    block_bytes += uint32_t(image_bytes);
  }
  void* block = CLT_Alloc(block_bytes, true);
  if (!block) {
    if (dib_section) CLT_AccountBytes(-image_bytes);
    return false;
  }
  block_ = block;
  header_ = static_cast<CLT_BitmapInfoHeader*>(block);
  colors_ = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(block) + 40);

  header_->size = 40;
  header_->width = width;
  header_->height = top_down ? -height : height;
  header_->planes = 1;
  header_->bit_count = uint16_t(bits_per_pixel);
  header_->compression = probed ? CLT_BitmapInfoHeader::kBitFields : 0;
  header_->clr_used = table_entries;
  header_->size_image = uint32_t(image_bytes);
  if (probed) {
    // Red sits highest and blue lowest. For 5-6-5 the masks are 0x1F << 11 = 0xF800, 0x3F << 5 =
    // 0x07E0 and 0x001F.
    colors_[0] = ((1u << channel_bits[0]) - 1) << (channel_bits[1] + channel_bits[2]);
    colors_[1] = ((1u << channel_bits[1]) - 1) << channel_bits[2];
    colors_[2] = (1u << channel_bits[2]) - 1;
  }
  if (bits_per_pixel == 1) {
    colors_[0] = 0x00000000;
    colors_[1] = 0x00FFFFFF;
  }
  format16_ = format;

  // The place of packed pixels, straight after the masks or table; a section replaces it below.
  uint8_t* pixels = static_cast<uint8_t*>(block) + header_bytes;
  if (dib_section) {
    void* section = nullptr;
    pixels = static_cast<uint8_t*>(backend->CreateSection(block, uint32_t(image_bytes), &section));
    if (!pixels) {
      CLT_AccountBytes(-image_bytes);
      CLT_Free(block);
      block_ = nullptr;
      header_ = nullptr;
      colors_ = nullptr;
      format16_ = 0;
      return false;
    }
    section_ = section;
    section_bytes_ = uint32_t(image_bytes);
    std::memset(pixels, 0, size_t(image_bytes));
  }
  pixels_ = pixels;
  FillDescriptor();
  valid_ = 1;
  return true;
}

// Reads everything from the header, so the header and pixels_ must be set first. The height is
// stored without its sign, which survives only as top_down_.
void CLT_Offscreen::FillDescriptor() noexcept {
  width_ = header_->width;
  height_ = header_->height < 0 ? -header_->height : header_->height;
  bits_per_pixel_ = header_->bit_count;
  // Create keeps the image below 2 GB, so the products fit in 64 bits and the results in 32.
  stride_ = int32_t((int64_t(bits_per_pixel_) * width_ + 31) / 32 * 4);
  // For the 5-pixel, 24-bit row this is 16 - 15 = 1 byte.
  row_padding_ = int32_t(stride_ - int64_t(bits_per_pixel_) * width_ / 8);
  bytes_per_pixel_ = bits_per_pixel_ / 8;
  top_down_ = header_->height < 1 ? 1 : 0;
  surface_.Set(pixels_, stride_, width_, height_, bits_per_pixel_, bits_per_pixel_, bytes_per_pixel_, top_down_ != 0,
               format16_);
}

void CLT_Offscreen::Destroy() noexcept {
  // A device context still lent out would keep the section selected after it is gone.
  if (dc_count_ > 0) {
    CLT_GetOSBackend()->CloseSectionDC(dc_, previous_bitmap_);
    dc_count_ = 0;
    dc_ = nullptr;
    previous_bitmap_ = nullptr;
  }
  if (section_) {
    // Uses the size remembered at creation, so the thread's count drops by exactly what Create
    // added.
    CLT_AccountBytes(-int64_t(section_bytes_));
    CLT_GetOSBackend()->DeleteSection(section_);
    section_ = nullptr;
    section_bytes_ = 0;
  }
  CLT_Free(block_);
  block_ = nullptr;
  header_ = nullptr;
  colors_ = nullptr;
  pixels_ = nullptr;
  valid_ = 0;
  format16_ = 0;
  surface_.Reset();
  width_ = height_ = bits_per_pixel_ = stride_ = row_padding_ = bytes_per_pixel_ = 0;
  top_down_ = 0;
}

bool CLT_Offscreen::SetBlitMethod(int32_t method) noexcept {
  if (method != kBlitDrawDib) {
    blit_method_ = method;
    return true;
  }
  // DrawDib is refused without a handle for this thread or for a top-down bitmap, and the method
  // in force stays.
  if (!CLT_GetDrawDib() || top_down_) return false;
  blit_method_ = method;
  return true;
}

void CLT_Offscreen::GetRect(int32_t rect[4]) const noexcept {
  rect[0] = 0;
  rect[1] = 0;
  rect[2] = width_;
  rect[3] = height_;
}

void* CLT_Offscreen::GetDC() noexcept {
  // Later callers share the one context, and each GetDC that succeeds needs its own ReleaseDC.
  if (dc_count_ > 0) {
    ++dc_count_;
    return dc_;
  }
  if (!section_) return nullptr;
  void* previous = nullptr;
  void* dc = CLT_GetOSBackend()->OpenSectionDC(section_, &previous);
  if (!dc) return nullptr;
  // The fields are set only after success, so a failed call leaves the count at 0 and the next one
  // tries again.
  dc_ = dc;
  previous_bitmap_ = previous;
  dc_count_ = 1;
  return dc;
}

bool CLT_Offscreen::ReleaseDC() noexcept {
  if (dc_count_ == 0) return false;
  if (--dc_count_ == 0) {
    // The last release passes back the bitmap that was selected before, so the back end can
    // restore it before deleting the context.
    CLT_GetOSBackend()->CloseSectionDC(dc_, previous_bitmap_);
    dc_ = nullptr;
    previous_bitmap_ = nullptr;
  }
  return true;
}
