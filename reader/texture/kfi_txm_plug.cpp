/*
 * Reads a texture header and the JPEG tag nested in it, either straight from a stream in Read or
 * from pieces handed to BeginData, PutData and EndData. Pushed bytes collect in a buffer until the
 * header parses; later ones go directly to the nested plug. Both ways write the header into a
 * record, then publish the record and the nested plug with release stores. The load-step side
 * picks them up with acquire loads and does nothing while either is null.
 */
#include "reader/texture/kfi_txm_plug.h"

#include <cstring>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "reader/container/kfi_file.h"
#include "reader/texture/kfi_txt_plug.h"

namespace kor {

namespace {

// Apart from moving the stream this writes only to header, so pushed mode can run it again over
// the same bytes.
void ReadTxmHeader(BitStream& stream, TxtHeader& header) {
  for (int32_t& setting : header.settings) {
    RequireBits(stream, 1);
    setting = int32_t(stream.ReadBit());
  }
  header.id = int32_t(ReadBoundedUInt(stream));
  header.extra = int32_t(ReadBoundedUInt(stream));
  ReadTxtName(stream, header.name);
}

KFIJpegPlug* AsJpeg(const KFIPlugRef& plug) {
  auto* jpeg = dynamic_cast<KFIJpegPlug*>(plug.Get());
  if (!jpeg) throw ErrorX("kftxm", "bad image type", false);
  return jpeg;
}

}  // namespace

KFITxmPlug::KFITxmPlug() { SetName("txm", false); }

KFITxmPlug::~KFITxmPlug() = default;

void KFITxmPlug::Adopt(KFIPlugRef plug) {
  KFIJpegPlug* jpeg = AsJpeg(plug);
  jpeg->SetImageCreator(this);
  nested_ = std::move(plug);
  // Published last: a load step that sees the plug may call back into CreateImage at once, which
  // needs the creator set above.
  jpeg_seen_.store(jpeg, std::memory_order_release);
}

void KFITxmPlug::Read(BitStream& stream, KFIFile& file) {
  // Sets the flag on every way out, exceptions included, so that IsLoaded turns true even when the
  // header fails.
  struct Ended {
    std::atomic<bool>& flag;
    ~Ended() { flag.store(true, std::memory_order_release); }
  } ended{finished_};
  TxtHeader header;
  ReadTxmHeader(stream, header);
  record_ = ApplyTxtHeader(access_, header);
  record_seen_.store(record_.Get(), std::memory_order_release);
  Adopt(ReadTag(stream, file.Registry()));
  ErrorX error(nullptr, nullptr, false);
  ReadBody(stream, nested_.Get(), file, &error);
  // A failure in the nested body comes back in error; throwing it makes this tag fail too.
  if (error.Where() || error.What()) throw error;
}

bool KFITxmPlug::BeginData(KFIFile& file) {
  file_ = &file;
  pushed_.reset(new MemBitStream(64));
  pushed_->Reset(BitStream::kRead);
  // The header cannot reach past the body: a name or nested header that claims more is
  // corrupt, not a reason to wait for more data.
  if (BodyBits() > 0) pushed_->SetLimit(BodyBits());
  header_pending_ = true;
  next_try_bytes_ = 0;
  return true;
}

bool KFITxmPlug::TryPushedHeader(bool final) {
  MemBitStream& stream = *pushed_;
  // Each try parses from the first byte; header and plug are locals, so a failed try leaves no
  // half-read state.
  stream.Buffer().SetCursor(0);
  TxtHeader header;
  KFIPlugRef plug;
  try {
    ReadTxmHeader(stream, header);
    plug = ReadTag(stream, file_ ? file_->Registry() : nullptr);
  } catch (BitStreamX& e) {
    if (final || std::strcmp(e.What(), "unexpected eof") != 0) throw;
    // Parsed again once the buffer has doubled, so tiny pieces cost linear time.
    next_try_bytes_ = 2 * (stream.Fill() / 8);
    return false;
  }
  // Checked before the record is touched, so a wrong nested tag changes no texture settings.
  AsJpeg(plug);
  if (int64_t(plug->BodyBits()) > BitsBeforeLimit(stream)) throw ErrorX("ReadBody", "Unexpected end of file", false);
  record_ = ApplyTxtHeader(access_, header);
  record_seen_.store(record_.Get(), std::memory_order_release);
  Adopt(plug);
  header_pending_ = false;
  KFIJpegPlug* jpeg = jpeg_seen_.load(std::memory_order_relaxed);
  jpeg->BeginData(*file_);
  // The nested header ends on a byte boundary (its name is aligned, its length 32 bits).
  int64_t rest = (stream.Fill() - stream.Cursor()) / 8;
  // Keeps the buffer alive until the bytes behind the header are passed on.
  std::unique_ptr<MemBitStream> done(std::move(pushed_));
  if (rest > 0) jpeg->PutData(done->CursorByte(), int32_t(rest));
  return true;
}

void KFITxmPlug::PutData(const uint8_t* data, int32_t n) {
  if (finished_.load(std::memory_order_relaxed) || n <= 0 || !data) return;
  if (!header_pending_) {
    if (KFIJpegPlug* jpeg = Jpeg()) jpeg->PutData(data, n);
    return;
  }
  if (!pushed_) return;  // BeginData was not called
  try {
    pushed_->AppendBytes(data, n);
    if (pushed_->Fill() / 8 >= next_try_bytes_) TryPushedHeader(false);
  } catch (...) {
    finished_.store(true, std::memory_order_release);
    pushed_.reset();
    throw;
  }
}

void KFITxmPlug::EndData() {
  if (data_ended_) return;
  data_ended_ = true;
  try {
    // The last try ignores next_try_bytes_; a header still incomplete now throws.
    if (header_pending_ && pushed_ && !finished_.load(std::memory_order_relaxed)) TryPushedHeader(true);
  } catch (...) {
    finished_.store(true, std::memory_order_release);
    pushed_.reset();
    throw;
  }
  if (KFIJpegPlug* jpeg = Jpeg()) jpeg->EndData();
  finished_.store(true, std::memory_order_release);
}

void KFITxmPlug::CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) {
  CreateTxtImage(record_seen_.load(std::memory_order_acquire), Jpeg(), width, height, bytes_per_pixel);
}

void KFITxmPlug::LoadStep() { TxtLoadStep(record_seen_.load(std::memory_order_acquire), Jpeg()); }

bool KFITxmPlug::GetOutputInfo(int32_t* width, int32_t* height, int32_t* components) {
  KFIJpegPlug* jpeg = Jpeg();
  return jpeg && jpeg->Decoder().GetOutputInfo(width, height, components);
}

bool KFITxmPlug::IsLoaded() {
  // Covers a tag that failed before it had a nested plug to ask.
  if (finished_.load(std::memory_order_acquire)) return true;
  KFIJpegPlug* jpeg = Jpeg();
  return jpeg && jpeg->Decoder().IsInputClosed();
}

}  // namespace kor
