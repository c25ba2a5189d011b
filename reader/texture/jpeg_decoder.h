// JPEG images decoded while their bytes arrive, and whole JPEGs decoded from memory.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/memory_budget.h"
#include "core/texture/image.h"

// The JPEG library's decompression record; its header stays out of ours (its `boolean`
// and macros clash with the Windows headers that win32 code includes beside ours).
struct jpeg_decompress_struct;

namespace kor {

class SimpleSrcMgr;

// The largest picture, in pixels, that a JPEG may declare. Its header may claim up to
// 65535 x 65535; the whole-image coefficient buffer of buffered decoding and the target
// image both grow with the pixel count, so a larger claim is refused before any of it is
// allocated, with ErrorX("Unknown", "JPEG: image is too large").
constexpr int64_t kJpegMaxPixels = int64_t(4096) * 4096;
// The most memory the JPEG library may take for one image (its tables, coefficient
// buffers and row buffers, not the target image). A progressive picture near
// kJpegMaxPixels needs about 100 MB of coefficients; more than this fails with the
// library's own error instead of growing.
constexpr int64_t kJpegMaxLibraryMemory = int64_t(192) << 20;

// The most scans a JPEG may have. Each scan of a progressive JPEG walks the whole
// picture's coefficients, so a file of thousands of tiny scans would cost minutes of
// decoding for a few kilobytes of data; real files have a few dozen at most. One more
// fails with ErrorX("Unknown", "JPEG: too many scans").
constexpr int32_t kJpegMaxScans = 500;

// The work of a JPEG's scans, counted in blocks: a scan costs every 8 x 8 block of the
// components it codes, however few bytes it takes (a whole band of a progressive picture
// can be skipped in a few bytes). The blocks of all scans so far may reach
// kJpegScanBlocksFloor (ten full scans of the largest colour picture with half-size
// colour planes, sixteen of the largest grey one) plus kJpegScanBlocksPerByte for every byte of the JPEG received; the
// scan that would pass it fails with ErrorX("Unknown", "JPEG: too many scans"). Real
// pictures spend far more than a byte per 64 blocks on their scans.
constexpr int64_t kJpegScanBlocksFloor = int64_t(1) << 22;
constexpr int64_t kJpegScanBlocksPerByte = 64;

// Where a decoder takes its bytes from: one slot.
class virt_src_mgr {
 public:
  // Copies at most maximum bytes into buffer. Returns the count; 0 = none now and the
  // input is complete (or there is none at all); -1 = none now, more may come (the
  // decoder suspends). Called with the decoder's lock held, inside the JPEG library:
  // it must not throw.
  virtual int32_t Read(uint8_t* buffer, int32_t maximum) noexcept = 0;

 protected:
  ~virt_src_mgr() = default;
};

// A virt_src_mgr over memory that the caller keeps alive: hands out the bytes in order,
// then 0.
class data_src_mgr final : public virt_src_mgr {
 public:
  data_src_mgr(const uint8_t* data, int32_t size) noexcept : data_(data), remaining_(size < 0 ? 0 : size) {}
  int32_t Read(uint8_t* buffer, int32_t maximum) noexcept override;

 private:
  const uint8_t* data_;
  int32_t remaining_;
};

// Makes the image a whole-memory decode writes into: width x height pixels of components
// bytes each, at least that large. The creator keeps ownership of what it returns; null
// refuses the decode.
class JpegImageCreator {
 public:
  virtual Image* CreateImage(int32_t width, int32_t height, int32_t components) = 0;

 protected:
  ~JpegImageCreator() = default;
};

// One JPEG decoded as its bytes arrive: the feeding thread hands over bytes whenever
// they come (Feed), the JPEG library parses as far as they go and suspends when they run
// dry; the window thread renders the scans complete so far into the target image
// (OutputPass), a sharper picture with every completed scan of a progressive JPEG, a
// baseline JPEG once it is complete. Grey and colour images (1 or 3 bytes per pixel,
// R G B), rows bottom-up. One lock serialises every library call, so Feed and
// OutputPass may run on two threads. Errors of the data fail the decoder for good: Feed
// throws them, OutputPass reports false, and the image keeps what it last showed.
class JpegDecoder {
 public:
  JpegDecoder();
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;
  // Ends the input and releases the library's state and an owned image.
  ~JpegDecoder();

  // Changes the caps on the picture's pixel count, the library's memory and the scans
  // (defaults: kJpegMaxPixels, kJpegMaxLibraryMemory, kJpegMaxScans). Call before Start.
  void SetLimits(int64_t max_pixels, int64_t max_library_memory, int32_t max_scans = kJpegMaxScans) noexcept;

  // Prepares for a JPEG of byte_count bytes (its declared length; bytes beyond it are
  // ignored). Call once. An exhausted heap throws MemErrorX and leaves the decoder
  // failed; a second call does nothing. The library's memory is charged from then on to
  // the calling thread's current MemoryBudget (none outside a scene read).
  void Start(int32_t byte_count);

  // The next n bytes, on the feeding thread; last (or a null bytes, or reaching the
  // declared length) says no more will come. Parses as far as the data allows. Ignored
  // unless started and the input is still open. Errors throw ErrorX and fail the decoder:
  // ("Unknown", "JPEG: header is bad"), ("Unknown", "JPEG: can read only images with 1
  // or 3 components"), ("Unknown", "JPEG: image is too large"), ("Unknown", "JPEG: too
  // many scans"), ("Unknown", "Tried to
  // read from broken pipe ZILLION times") for data that ends early, ("JPEG lib", the
  // library's message) for corrupt data, MemErrorX, and MemoryBudgetX ("Reader", "Not
  // enough memory") when the budget cannot hold the picture's coefficients.
  // The whole-picture buffers are made only once the bytes received could hold the
  // picture's first scan (a bit per block at the least), so a header that claims a large
  // picture takes no more than its bytes pay for until they arrive.
  void Feed(const uint8_t* bytes, int32_t n, bool last);

  // No more bytes will come: the library sees the end of the data at its next read
  // instead of waiting. Any thread; harmless when repeated.
  void EndOfInput();

  // The picture's width, height and bytes per pixel once a scan is complete; false
  // before that and after a failure. Any thread.
  bool GetOutputInfo(int32_t* width, int32_t* height, int32_t* components);

  // Sets the image output passes write into (an owned previous one is deleted when
  // different). It must be at least the picture's size with its bytes per pixel; the
  // picture goes into its bottom-left corner, and the next pass repaints it whole.
  void SetImage(Image* image, bool owned);
  bool HasImage();
  Image* GetImage();

  // Renders the scans complete now into the image, when there are more of them than
  // the last pass showed: only the newest of them, however many arrived since. Returns
  // whether the image changed. Pixels of the image beyond the picture repeat its right
  // column and its top row. Errors fail the decoder and give false; nothing is thrown.
  // The pass that shows the last scan of a complete picture also releases the library
  // and its whole-picture buffers: the image is final, and later passes (into this image
  // or another one) give false. Window thread.
  bool OutputPass();

  // Start has run.
  bool IsStarted();
  // Started and the input closed: every byte arrived, the input was ended, or the decoder
  // failed. No later byte can change the picture.
  bool IsInputClosed();
  // The data was bad (or memory ran out): no library call is made any more.
  bool HasFailed();
  // The last scan went out and the library's state is gone (see OutputPass).
  bool IsFinal();
  // What the library's memory is charged at now (0 when nothing is held).
  int64_t ChargedBytes();

 private:
  bool Advance();
  bool StartDecompress();
  void CountScan();
  void Fail() noexcept;
  void ReleaseLibrary() noexcept;

  Image* image_ = nullptr;
  bool owns_image_ = false;
  std::recursive_mutex lock_;
  bool decompression_started_ = false;
  int32_t scans_available_ = 0;
  bool failed_ = false;
  int32_t last_output_scan_ = 0;
  jpeg_decompress_struct* record_ = nullptr;
  SimpleSrcMgr* source_ = nullptr;
  bool header_read_ = false;
  bool components_checked_ = false;
  bool input_open_ = false;
  int32_t bytes_expected_ = 0;
  bool started_ = false;
  bool library_done_ = false;  // the library has read the end-of-image marker
  int64_t max_pixels_ = kJpegMaxPixels;
  int64_t max_library_memory_ = kJpegMaxLibraryMemory;
  int32_t max_scans_ = kJpegMaxScans;
  int64_t bytes_fed_ = 0;      // JPEG bytes received so far
  int64_t scan_blocks_ = 0;    // blocks of the scans reached so far
  int32_t output_width_ = 0;   // the picture, kept for GetOutputInfo once the library goes
  int32_t output_height_ = 0;
  int32_t output_components_ = 0;
  bool final_ = false;
  MemoryCharge charge_;        // the library's whole-picture buffers, while it holds them
};

// Decodes a whole JPEG in memory into the creator's image (or, without a creator, a new
// image of the picture's size that the caller owns and deletes). A creator's image larger
// than the picture is filled out by repeating the picture's right column and top row.
// Returns null for no data and for every error (bad or truncated data, 4 components, a
// picture beyond kJpegMaxPixels or kJpegMaxScans, a creator image that is too small); a new image is then
// deleted. Any thread.
Image* DecodeJpegFromMemory(const uint8_t* data, int32_t size, JpegImageCreator* creator);

}  // namespace kor
