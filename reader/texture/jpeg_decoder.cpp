#include "reader/texture/jpeg_decoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>

#include "core/base/array.h"
#include "core/stream/byte_ring.h"
#include "core/base/error.h"

namespace kor {

namespace {

constexpr int32_t kInputBufferSize = 8192;
// Fills that find nothing over one image; one more fails it. Only a fill with the input
// complete counts, so a stream that merely pauses never does.
constexpr int32_t kMaxEmptyFills = 100;
constexpr size_t kMaxMessage = 200;

const char* const kBrokenPipe = "Tried to read from broken pipe ZILLION times";

// The library's error record first, so that the library's err pointer is also ours.
// Plain data only: it lives in frames that the error exit jumps over.
struct JpegErrorMgr {
  jpeg_error_mgr pub;
  std::jmp_buf* jump;     // the guarded call's landing place; null outside one
  const char* own_where;  // an error of ours raised inside a callback (literals)
  const char* own_what;
  char message[kMaxMessage + 1];
};

// The library's source record, from its permanent pool, with our fields behind it.
struct JpegSource {
  jpeg_source_mgr pub;
  virt_src_mgr* reader;
  JOCTET* buffer;
  int32_t budget;       // bytes the image may still take from the reader
  int32_t skip;         // bytes still to skip when they arrive
  int32_t empty_fills;  // fills that found nothing, over the whole image
  bool start_of_data;
  // Bytes unread in the buffer at the library's last consistent point, -1 when unknown.
  // The stock library does not record it, so each fill derives it from where the
  // library's pointers stand (Fill).
  int32_t commit_mark;
  // What the last fill left in the library's pointers: when they still stand there, the
  // library has reached no consistent point since, and every byte handed to it since
  // its previous one is still needed.
  const JOCTET* set_next;
  size_t set_count;
};

JpegErrorMgr* ErrorsOf(j_common_ptr cinfo) { return reinterpret_cast<JpegErrorMgr*>(cinfo->err); }
JpegSource* SourceOf(j_decompress_ptr cinfo) { return reinterpret_cast<JpegSource*>(cinfo->src); }

extern "C" {

// Keeps the library's message and jumps back to the guarded call that entered the
// library. A C++ exception here would unwind through the library's C frames.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
  JpegErrorMgr* err = ErrorsOf(cinfo);
  if (!err->own_what) {
    char text[JMSG_LENGTH_MAX];
    text[0] = 0;
    (*cinfo->err->format_message)(cinfo, text);
    std::strncpy(err->message, text, kMaxMessage);
    err->message[kMaxMessage] = 0;
  }
  if (err->jump) std::longjmp(*err->jump, 1);
  std::abort();  // a library call outside a guard is a bug of ours; never return into it
}

// Warnings (corrupt but decodable data) are counted by the library and kept off stderr.
void JpegQuiet(j_common_ptr) {}

void JpegInitSource(j_decompress_ptr cinfo) {
  JpegSource* src = SourceOf(cinfo);
  src->commit_mark = -1;
  src->start_of_data = true;
  src->skip = 0;
  src->empty_fills = 0;
}

void SetPointers(JpegSource* src, const JOCTET* next, size_t count) {
  src->pub.next_input_byte = next;
  src->pub.bytes_in_buffer = count;
  src->set_next = next;
  src->set_count = count;
}

[[noreturn]] void RaiseOwn(j_decompress_ptr cinfo, const char* where, const char* what) {
  JpegErrorMgr* err = ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  err->own_where = where;
  err->own_what = what;
  std::strncpy(err->message, what, kMaxMessage);
  err->message[kMaxMessage] = 0;
  JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
}

boolean JpegFillInput(j_decompress_ptr cinfo) {
  JpegSource* src = SourceOf(cinfo);
  JpegErrorMgr* err = ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  if (src->pub.next_input_byte != src->set_next || src->pub.bytes_in_buffer != src->set_count) {
    src->commit_mark = int32_t(src->pub.bytes_in_buffer);
  }
  for (;;) {
    if (src->empty_fills >= kMaxEmptyFills) RaiseOwn(cinfo, "Unknown", kBrokenPipe);
    int32_t want = src->budget < kInputBufferSize ? src->budget : kInputBufferSize;
    int32_t k = want > 0 ? src->reader->Read(src->buffer, want) : 0;
    if (err->own_what) JpegErrorExit(reinterpret_cast<j_common_ptr>(cinfo));
    if (k <= 0) {
      if (k == 0) ++src->empty_fills;
      // The reader has queued every byte since the last consistent point again; the
      // library starts over from there after the suspension.
      SetPointers(src, src->buffer, 0);
      return FALSE;
    }
    src->budget -= k;
    src->start_of_data = false;
    int32_t skipped = src->skip < k ? src->skip : k;
    src->skip -= skipped;
    if (skipped > 0) src->commit_mark = k - skipped;
    if (k > skipped) {
      SetPointers(src, src->buffer + skipped, size_t(k - skipped));
      return TRUE;
    }
  }
}

void JpegSkipInput(j_decompress_ptr cinfo, long n) {
  if (n <= 0) return;
  JpegSource* src = SourceOf(cinfo);
  int64_t pending = int64_t(src->skip) + n;
  if (pending > INT32_MAX) pending = INT32_MAX;
  size_t now = size_t(pending) < src->pub.bytes_in_buffer ? size_t(pending) : src->pub.bytes_in_buffer;
  src->pub.next_input_byte += now;
  src->pub.bytes_in_buffer -= now;
  src->skip = int32_t(pending - int64_t(now));
  // The library skips only at a consistent point: what is left is all it still needs.
  src->commit_mark = int32_t(src->pub.bytes_in_buffer);
}

void JpegTermSource(j_decompress_ptr) {}

}  // extern "C"

// Blocks the current scan codes: every block of each of its components.
int64_t ScanBlocks(j_decompress_ptr cinfo) {
  int64_t blocks = 0;
  for (int i = 0; i < cinfo->comps_in_scan && i < MAX_COMPS_IN_SCAN; ++i) {
    const jpeg_component_info* comp = cinfo->cur_comp_info[i];
    if (comp) blocks += int64_t(comp->width_in_blocks) * int64_t(comp->height_in_blocks);
  }
  return blocks;
}

bool ScanWorkAllowed(int64_t scan_blocks, int64_t bytes) {
  return scan_blocks <= kJpegScanBlocksFloor + kJpegScanBlocksPerByte * bytes;
}

// About what the library takes for a picture: its tables and row buffers and, when it
// keeps the whole picture (buffered mode, or several scans to gather), the coefficients
// of every component, padded to whole sampling units.
int64_t LibraryBytes(j_decompress_ptr cinfo, bool whole_picture) {
  int64_t bytes = int64_t(64) << 10;
  for (int ci = 0; ci < cinfo->num_components; ++ci) {
    const jpeg_component_info* comp = cinfo->comp_info + ci;
    const int64_t h = comp->h_samp_factor > 0 ? comp->h_samp_factor : 1;
    const int64_t v = comp->v_samp_factor > 0 ? comp->v_samp_factor : 1;
    const int64_t w_blocks = (int64_t(comp->width_in_blocks) + h - 1) / h * h;
    const int64_t h_blocks = (int64_t(comp->height_in_blocks) + v - 1) / v * v;
    if (whole_picture) bytes += w_blocks * h_blocks * int64_t(sizeof(JBLOCK));
    bytes += w_blocks * DCTSIZE * v * DCTSIZE * 2;
  }
  bytes += int64_t(cinfo->output_width) * cinfo->out_color_components * cinfo->max_v_samp_factor * DCTSIZE * 2;
  return bytes;
}

// The progress record of a whole-memory decode, with what it checks behind the library's
// fields: the library calls it while it absorbs the scans of a progressive picture, the
// only place to stop one that has too many.
struct ScanCheck {
  jpeg_progress_mgr pub;
  int32_t last_scan;
  int64_t scan_blocks;
  int64_t bytes;
};

extern "C" void JpegCheckScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  j_decompress_ptr record = reinterpret_cast<j_decompress_ptr>(cinfo);
  ScanCheck* check = reinterpret_cast<ScanCheck*>(record->progress);
  if (record->input_scan_number > kJpegMaxScans) RaiseOwn(record, "Unknown", "JPEG: too many scans");
  if (record->input_scan_number != check->last_scan) {
    check->last_scan = record->input_scan_number;
    check->scan_blocks += ScanBlocks(record);
    if (!ScanWorkAllowed(check->scan_blocks, check->bytes)) RaiseOwn(record, "Unknown", "JPEG: too many scans");
  }
}

using GuardedStep = void (*)(j_decompress_ptr, void*);

// Runs step with the library's error exit landing here. Returns false when the library
// raised an error; its state must then be destroyed. Neither this frame nor step holds
// an object with a destructor across the library call, so the jump skips nothing that
// must run.
bool RunGuarded(j_decompress_ptr cinfo, GuardedStep step, void* arg) {
  JpegErrorMgr* volatile err = ErrorsOf(reinterpret_cast<j_common_ptr>(cinfo));
  std::jmp_buf jump;
  err->jump = &jump;
  err->own_where = nullptr;
  err->own_what = nullptr;
  if (setjmp(jump) != 0) {
    err->jump = nullptr;
    return false;
  }
  step(cinfo, arg);
  err->jump = nullptr;
  return true;
}

ErrorX ErrorOf(const JpegErrorMgr& err) {
  if (err.own_what) return ErrorX(err.own_where, err.own_what, false);
  return ErrorX("JPEG lib", err.message, true);
}

void InitErrors(j_decompress_ptr cinfo, JpegErrorMgr* err) {
  std::memset(err, 0, sizeof *err);
  cinfo->err = jpeg_std_error(&err->pub);
  err->pub.error_exit = JpegErrorExit;
  err->pub.output_message = JpegQuiet;
}

struct CreateArgs {
  virt_src_mgr* reader;
  int32_t budget;
  long max_memory;
};

// Makes the record and its source; the source and its buffer live in the record's
// permanent pool and go with it.
void CreateStep(j_decompress_ptr cinfo, void* a) {
  CreateArgs* args = static_cast<CreateArgs*>(a);
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = args->max_memory;
  auto* src = static_cast<JpegSource*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(JpegSource)));
  std::memset(src, 0, sizeof *src);
  src->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kInputBufferSize));
  src->pub.init_source = JpegInitSource;
  src->pub.fill_input_buffer = JpegFillInput;
  src->pub.skip_input_data = JpegSkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = JpegTermSource;
  src->reader = args->reader;
  src->budget = args->budget;
  src->commit_mark = -1;
  SetPointers(src, nullptr, 0);
  cinfo->src = &src->pub;
}

void ReadHeaderStep(j_decompress_ptr cinfo, void* a) { *static_cast<int*>(a) = jpeg_read_header(cinfo, FALSE); }
void CalcOutputStep(j_decompress_ptr cinfo, void*) { jpeg_calc_output_dimensions(cinfo); }
void StartStep(j_decompress_ptr cinfo, void* a) { *static_cast<bool*>(a) = jpeg_start_decompress(cinfo) != FALSE; }
void ConsumeStep(j_decompress_ptr cinfo, void* a) { *static_cast<int*>(a) = jpeg_consume_input(cinfo); }
void FinishStep(j_decompress_ptr cinfo, void*) { jpeg_finish_decompress(cinfo); }

// Scanline i goes to image row (height - 1 - i): rows bottom-up.
struct RowsArgs {
  Image* image;
  int32_t height;
};
void ReadRowsStep(j_decompress_ptr cinfo, void* a) {
  RowsArgs* args = static_cast<RowsArgs*>(a);
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW row = args->image->PixelAddress(0, args->height - 1 - int32_t(cinfo->output_scanline));
    if (jpeg_read_scanlines(cinfo, &row, 1) == 0) break;
  }
}

struct PassArgs {
  RowsArgs rows;
  int32_t scan;
  bool start_suspended;
  bool finish_suspended;
};
void PassStep(j_decompress_ptr cinfo, void* a) {
  PassArgs* args = static_cast<PassArgs*>(a);
  if (!jpeg_start_output(cinfo, args->scan)) {
    args->start_suspended = true;
    return;
  }
  ReadRowsStep(cinfo, &args->rows);
  if (!jpeg_finish_output(cinfo)) args->finish_suspended = true;
}

// Beyond the picture's width x height, every row repeats its last pixel and the rows above
// repeat the picture's top row, so filtering at the edge never meets stale memory.
void PadImage(Image* image, int32_t width, int32_t height) {
  const int32_t bpp = image->BytesPerPixel();
  if (width <= 0 || height <= 0) return;
  if (image->Width() > width) {
    for (int32_t y = 0; y < height; ++y) {
      uint8_t* last = image->PixelAddress(width - 1, y);
      for (int32_t x = width; x < image->Width(); ++x) std::memcpy(image->PixelAddress(x, y), last, size_t(bpp));
    }
  }
  const size_t row_bytes = size_t(image->Width()) * size_t(bpp);
  for (int32_t y = height; y < image->Height(); ++y) {
    std::memcpy(image->PixelAddress(0, y), image->PixelAddress(0, height - 1), row_bytes);
  }
}

bool FitsPicture(const Image* image, int32_t width, int32_t height, int32_t components) {
  return image && image->Width() >= width && image->Height() >= height && image->BytesPerPixel() == components;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The pipe source: bytes fed and not yet handed to the library, and those handed since
// its last consistent point, which a suspension queues again.

class SimpleSrcMgr final : public virt_src_mgr {
 public:
  explicit SimpleSrcMgr(JpegDecoder* decoder) : decoder_(decoder), ring_(256) {}

  int32_t Read(uint8_t* buffer, int32_t maximum) noexcept override;

  // May throw MemErrorX; the ring then holds what it held.
  void Put(const uint8_t* bytes, int32_t n) { ring_.Put(bytes, n, true); }
  void SetInputComplete() noexcept { input_complete_ = true; }
  bool InputComplete() const noexcept { return input_complete_; }
  // Drops every byte held: nobody will read them.
  void Discard() noexcept {
    ring_.Discard();
    handed_.Free();
  }

  JpegErrorMgr errors;
  JpegSource* source = nullptr;  // in the record's pool; null once the record is gone

 private:
  void OutOfMemory() noexcept {
    errors.own_where = "unknown";
    errors.own_what = "malloc failed";
  }

  JpegDecoder* decoder_;  // not owned
  ByteRing ring_;
  Array<uint8_t> handed_;
  bool input_complete_ = false;
};

int32_t SimpleSrcMgr::Read(uint8_t* buffer, int32_t maximum) noexcept {
  (void)decoder_;
  const int32_t mark = source->commit_mark;
  if (mark >= 0) {
    int32_t count = handed_.Count();
    if (mark < count) {
      std::memmove(handed_.Data(), handed_.Data() + (count - mark), size_t(mark));
      handed_.SetSize(mark);
    }
    source->commit_mark = -1;
  }
  int64_t held = ring_.Count();
  if (held == 0) {
    try {
      if (handed_.Count()) ring_.PutBack(handed_.Data(), handed_.Count(), true);
    } catch (ErrorX&) {
      OutOfMemory();
      return 0;
    }
    source->budget += handed_.Count();
    handed_.Clear();
    return input_complete_ ? 0 : -1;
  }
  int32_t k = held < maximum ? int32_t(held) : maximum;
  try {
    handed_.ReserveMore(k);
  } catch (ErrorX&) {
    OutOfMemory();
    return 0;
  }
  k = ring_.Get(buffer, k);
  int32_t at = handed_.Count();
  handed_.SetSize(at + k);
  std::memcpy(handed_.Data() + at, buffer, size_t(k));
  return k;
}

int32_t data_src_mgr::Read(uint8_t* buffer, int32_t maximum) noexcept {
  int32_t k = remaining_ < maximum ? remaining_ : maximum;
  if (k <= 0) return 0;
  std::memcpy(buffer, data_, size_t(k));
  data_ += k;
  remaining_ -= k;
  return k;
}

// ---------------------------------------------------------------------------------------
// JpegDecoder

JpegDecoder::JpegDecoder() = default;

JpegDecoder::~JpegDecoder() {
  EndOfInput();
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!failed_ && source_ && source_->source) {
    // Only a finished image is wrapped up: finishing an unfinished one would decode
    // whatever is still queued for a picture nobody will see.
    if (decompression_started_ && library_done_) RunGuarded(record_, FinishStep, nullptr);
  }
  ReleaseLibrary();
  delete record_;
  delete source_;
  if (owns_image_) delete image_;
}

void JpegDecoder::SetLimits(int64_t max_pixels, int64_t max_library_memory, int32_t max_scans) noexcept {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  max_pixels_ = max_pixels;
  max_library_memory_ = max_library_memory;
  max_scans_ = max_scans;
}

void JpegDecoder::ReleaseLibrary() noexcept {
  if (source_ && source_->source) {
    jpeg_destroy_decompress(record_);
    source_->source = nullptr;
  }
  charge_.Clear();
}

void JpegDecoder::Fail() noexcept {
  failed_ = true;
  input_open_ = false;
  if (source_) {
    source_->SetInputComplete();
    source_->Discard();
  }
  ReleaseLibrary();
}

void JpegDecoder::Start(int32_t byte_count) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (started_) return;
  started_ = true;
  input_open_ = true;
  bytes_expected_ = byte_count < 0 ? 0 : byte_count;
  charge_.Bind();
  try {
    source_ = new SimpleSrcMgr(this);
    record_ = new jpeg_decompress_struct;
  } catch (const std::bad_alloc&) {
    Fail();
    throw MemErrorX("malloc failed", sizeof(jpeg_decompress_struct));
  }
  std::memset(record_, 0, sizeof *record_);
  InitErrors(record_, &source_->errors);
  long max_memory = max_library_memory_ > long(0x7fffffff) ? long(0x7fffffff) : long(max_library_memory_);
  CreateArgs args{source_, bytes_expected_, max_memory};
  if (!RunGuarded(record_, CreateStep, &args)) {
    ErrorX error = ErrorOf(source_->errors);
    jpeg_destroy_decompress(record_);
    failed_ = true;
    input_open_ = false;
    throw error;
  }
  source_->source = SourceOf(record_);
}

void JpegDecoder::Feed(const uint8_t* bytes, int32_t n, bool last) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!started_ || !input_open_ || failed_) return;
  if (!bytes || n < 0) n = 0;
  if (n > bytes_expected_) n = bytes_expected_;
  bytes_expected_ -= n;
  bytes_fed_ += n;
  const bool complete = bytes_expected_ == 0 || !bytes || last;
  try {
    // Bytes after the end of the image are never read: they are not kept either.
    if (n > 0 && !library_done_) source_->Put(bytes, n);
    if (complete) source_->SetInputComplete();
    // With the input complete a suspension means the data ended early. Each further try
    // is one more empty fill for the library, and the hundredth fails the image.
    for (int32_t tries = 0; Advance() && source_->InputComplete() && tries <= kMaxEmptyFills; ++tries) {
    }
  } catch (ErrorX&) {
    Fail();
    throw;
  }
  if (complete) input_open_ = false;
}

// Lets the library parse as far as the data goes. Returns true when it suspended.
bool JpegDecoder::Advance() {
  auto check = [this](bool ok) {
    if (!ok) {
      ErrorX error = ErrorOf(source_->errors);
      Fail();
      throw error;
    }
  };
  if (!header_read_) {
    int result = 0;
    check(RunGuarded(record_, ReadHeaderStep, &result));
    if (result == JPEG_SUSPENDED) return true;
    if (result != JPEG_HEADER_OK) throw ErrorX("Unknown", "JPEG: header is bad", false);
    header_read_ = true;
    record_->buffered_image = TRUE;
  }
  if (!components_checked_) {
    // Checked before decompression starts, which allocates for the whole picture.
    if (int64_t(record_->image_width) * int64_t(record_->image_height) > max_pixels_) {
      throw ErrorX("Unknown", "JPEG: image is too large", false);
    }
    check(RunGuarded(record_, CalcOutputStep, nullptr));
    if (record_->output_components != 1 && record_->output_components != 3) {
      throw ErrorX("Unknown", "JPEG: can read only images with 1 or 3 components", false);
    }
    components_checked_ = true;
  }
  if (!decompression_started_ && !StartDecompress()) return true;
  while (!library_done_) {
    int result = 0;
    check(RunGuarded(record_, ConsumeStep, &result));
    if (result == JPEG_SUSPENDED) return true;
    if (result == JPEG_REACHED_SOS) {
      // Refused before the scan's data is decoded.
      if (record_->input_scan_number > max_scans_) throw ErrorX("Unknown", "JPEG: too many scans", false);
      CountScan();
      scans_available_ = record_->input_scan_number - 1;
    } else if (result == JPEG_REACHED_EOI) {
      scans_available_ = record_->input_scan_number;
      library_done_ = true;
      source_->Discard();
    }
  }
  return false;
}

// Makes the library's whole-picture buffers, once the bytes received can pay for them.
// Returns false when it has to wait for more data.
bool JpegDecoder::StartDecompress() {
  // The first scan codes each of its blocks in one bit at the least (Huffman codes are a
  // bit long or more; arithmetic coding has no such floor and is not held back).
  if (!record_->arith_code && bytes_fed_ < (ScanBlocks(record_) + 7) / 8) {
    // With every byte in, the data ends before the first scan does.
    if (source_->InputComplete()) throw ErrorX("Unknown", kBrokenPipe, false);
    return false;
  }
  charge_.Set(LibraryBytes(record_, true));
  bool ok = false;
  if (!RunGuarded(record_, StartStep, &ok)) {
    ErrorX error = ErrorOf(source_->errors);
    Fail();
    throw error;
  }
  if (!ok) return false;
  decompression_started_ = true;
  if (record_->output_components != 1 && record_->output_components != 3) {
    throw ErrorX("Unknown", "JPEG: can read only images with 1 or 3 components", false);
  }
  output_width_ = int32_t(record_->output_width);
  output_height_ = int32_t(record_->output_height);
  output_components_ = record_->output_components;
  // The first scan was reached with the header.
  CountScan();
  return true;
}

void JpegDecoder::CountScan() {
  scan_blocks_ += ScanBlocks(record_);
  if (!ScanWorkAllowed(scan_blocks_, bytes_fed_)) throw ErrorX("Unknown", "JPEG: too many scans", false);
}

void JpegDecoder::EndOfInput() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!started_) return;
  input_open_ = false;
  if (source_) source_->SetInputComplete();
}

bool JpegDecoder::GetOutputInfo(int32_t* width, int32_t* height, int32_t* components) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (failed_ || scans_available_ <= 0 || !decompression_started_) return false;
  *width = output_width_;
  *height = output_height_;
  *components = output_components_;
  return true;
}

void JpegDecoder::SetImage(Image* image, bool owned) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (image != image_) {
    if (owns_image_) delete image_;
    last_output_scan_ = 0;  // a new image shows nothing yet
  }
  image_ = image;
  owns_image_ = owned;
}

bool JpegDecoder::HasImage() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return image_ != nullptr;
}

Image* JpegDecoder::GetImage() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return image_;
}

bool JpegDecoder::OutputPass() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (failed_ || final_ || !image_ || !decompression_started_ || scans_available_ <= last_output_scan_) return false;
  const int32_t width = output_width_;
  const int32_t height = output_height_;
  if (!FitsPicture(image_, width, height, output_components_)) return false;
  PassArgs args{{image_, height}, scans_available_, false, false};
  if (!RunGuarded(record_, PassStep, &args) || args.start_suspended || args.finish_suspended) {
    Fail();
    return false;
  }
  PadImage(image_, width, height);
  last_output_scan_ = scans_available_;
  if (library_done_) {
    // Nothing more can come: the coefficients have given all they hold.
    final_ = true;
    ReleaseLibrary();
  }
  return true;
}

bool JpegDecoder::IsStarted() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return started_;
}

bool JpegDecoder::IsInputClosed() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return started_ && !input_open_;
}

bool JpegDecoder::HasFailed() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return failed_;
}

bool JpegDecoder::IsFinal() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return final_;
}

int64_t JpegDecoder::ChargedBytes() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return charge_.Bytes();
}

// ---------------------------------------------------------------------------------------

Image* DecodeJpegFromMemory(const uint8_t* data, int32_t size, JpegImageCreator* creator) {
  if (!data || size <= 0) return nullptr;
  jpeg_decompress_struct record;
  std::memset(&record, 0, sizeof record);
  JpegErrorMgr errors;
  InitErrors(&record, &errors);
  data_src_mgr reader(data, size);
  Image* image = nullptr;
  bool owned = false;
  MemoryCharge charge;
  try {
    auto check = [&errors](bool ok) {
      if (!ok) throw ErrorOf(errors);
    };
    CreateArgs args{&reader, size, long(kJpegMaxLibraryMemory)};
    check(RunGuarded(&record, CreateStep, &args));
    int result = 0;
    check(RunGuarded(&record, ReadHeaderStep, &result));
    if (result != JPEG_HEADER_OK) throw ErrorX("Unknown", "JPEG: header is bad", false);
    if (int64_t(record.image_width) * int64_t(record.image_height) > kJpegMaxPixels) {
      throw ErrorX("Unknown", "JPEG: image is too large", false);
    }
    check(RunGuarded(&record, CalcOutputStep, nullptr));
    if (record.output_components != 1 && record.output_components != 3) {
      throw ErrorX("Unknown", "Can read only 1 or 3 component images", false);
    }
    ScanCheck progress;
    std::memset(&progress, 0, sizeof progress);
    progress.pub.progress_monitor = JpegCheckScans;
    progress.bytes = size;
    record.progress = &progress.pub;
    charge.Set(LibraryBytes(&record, record.progressive_mode || record.comps_in_scan < record.num_components));
    bool started = false;
    check(RunGuarded(&record, StartStep, &started));
    // Everything is in memory: a suspension means the data ends early.
    if (!started) throw ErrorX("Unknown", "JPEG: data ends early", false);
    const int32_t width = int32_t(record.output_width);
    const int32_t height = int32_t(record.output_height);
    const int32_t components = record.output_components;
    if (creator) {
      image = creator->CreateImage(width, height, components);
      if (!FitsPicture(image, width, height, components)) throw ErrorX("Unknown", "JPEG: image is too small", false);
    } else {
      image = new Image(width, height, 0, components);
      owned = true;
    }
    RowsArgs rows{image, height};
    check(RunGuarded(&record, ReadRowsStep, &rows));
    if (record.output_scanline < record.output_height) throw ErrorX("Unknown", "JPEG: data ends early", false);
    PadImage(image, width, height);
    // Data missing after the last row (the end marker) costs nothing.
    RunGuarded(&record, FinishStep, nullptr);
    jpeg_destroy_decompress(&record);
    return image;
  } catch (const ErrorX&) {
  } catch (const std::bad_alloc&) {
  }
  if (owned) delete image;
  jpeg_destroy_decompress(&record);
  return nullptr;
}

}  // namespace kor
