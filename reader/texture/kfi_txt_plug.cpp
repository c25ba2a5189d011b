#include "reader/texture/kfi_txt_plug.h"

#include <cstring>
#include <mutex>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/texture/image.h"
#include "core/texture/txt_cache.h"
#include "reader/container/kfi_file.h"

namespace kor {

namespace {

void WriteHeader(TxtInfo* record, const TxtHeader& header) {
  record->linear_min = header.settings[0];
  record->linear_mag = header.settings[1];
  record->mipmaps = header.settings[2];
  record->repeat_s = header.settings[3];
  record->repeat_t = header.settings[4];
  record->modulate = header.settings[5];
  record->extra_setting = header.extra;
  record->SetName(header.name.Count() ? header.name.Data() : "");
}

}  // namespace

void ReadTxtName(BitStream& stream, Array<char>& name) {
  const uint32_t n = ReadBoundedUInt(stream);
  const int64_t pad = (8 - (StreamBitPos(stream) & 7)) & 7;
  if (int64_t(n) * 8 + pad > BitsBeforeLimit(stream)) throw ErrorX("ReadString", "invalid string length", false);
  stream.AlignToByte();
  name.Clear();
  uint8_t chunk[1024];
  for (uint32_t done = 0; done < n;) {
    uint32_t k = n - done < sizeof chunk ? n - done : uint32_t(sizeof chunk);
    stream.Get(chunk, 0, int64_t(k) * 8);
    if (std::memchr(chunk, 0, k)) throw ErrorX("ReadString", "NULL in the middle of string", false);
    name.ReserveMore(k);
    int32_t at = name.Count();
    name.SetSize(at + int32_t(k));
    std::memcpy(name.Data() + at, chunk, k);
    done += k;
  }
  name.PushBack(0);
}

RefPtr<TxtInfo> ApplyTxtHeader(TxtCacheAccess* access, const TxtHeader& header) {
  RefPtr<TxtInfo> record;
  if (!access) {
    record = new TxtInfo();
    WriteHeader(record.Get(), header);
    record->SetBudget(MemoryBudget::Current());
    return record;
  }
  // The settings are read by the window thread under the scene lock.
  std::lock_guard<TxtCacheAccess> hold(*access);
  record = access->Get(header.id);
  if (!record) throw ErrorX("TxtCache", "texture id out of range", false);
  WriteHeader(record.Get(), header);
  // Images are made later by load steps on the window thread: they go on this read's
  // budget, not on whichever read last named the record.
  record->SetBudget(MemoryBudget::Current());
  return record;
}

void CreateTxtImage(TxtInfo* record, KFIJpegPlug* jpeg, int32_t width, int32_t height, int32_t bytes_per_pixel) {
  if (!record || !jpeg) throw ErrorX("kftxm", "bad image type", false);
  // The decoder caps the picture; rounding to powers of two at most quadruples it, but a
  // square record would turn a long thin picture into a huge one.
  int64_t w = width, h = height;
  if (record->power_of_two) {
    w = Image::RoundUpToPowerOfTwo(width);
    h = Image::RoundUpToPowerOfTwo(height);
  }
  if (record->square) w = h = (w > h ? w : h);
  if (w * h > 4 * kJpegMaxPixels) throw ErrorX("Unknown", "JPEG: image is too large", false);
  Image* image = record->CreateImage(width, height, bytes_per_pixel);
  jpeg->SetImage(image, false);
}

void TxtLoadStep(TxtInfo* record, KFIJpegPlug* jpeg) {
  if (!record || !jpeg) return;
  try {
    Image* mine = jpeg->Decoder().GetImage();
    if (mine && record->GetImage() != mine) jpeg->SetImage(nullptr, false);
    if (jpeg->Update()) record->NotifyChanged();
  } catch (ErrorX&) {
    // The step changed nothing; the decoder reports the rest.
  }
}

KFITxtPlug::KFITxtPlug() { SetName("txt", false); }

void KFITxtPlug::Read(BitStream& stream, KFIFile& file) {
  struct Ended {
    std::atomic<bool>& flag;
    ~Ended() { flag.store(true, std::memory_order_release); }
  } ended{read_ended_};
  const int64_t start = StreamBitPos(stream);
  TxtHeader header;
  for (int32_t& setting : header.settings) setting = ReadBoundedUInt(stream) != 0;
  header.id = int32_t(ReadBoundedUInt(stream));
  header.extra = int32_t(ReadBoundedUInt(stream));
  for (int i = 0; i < 3; ++i) ReadBoundedUInt(stream);
  ReadTxtName(stream, header.name);
  record_ = ApplyTxtHeader(access_, header);
  record_seen_.store(record_.Get(), std::memory_order_release);
  // Declared bits minus header bits: never negative while the stream's limit is the
  // body's end, but a count from the stream is checked before it becomes a length.
  int64_t jpeg_bits = int64_t(BodyBits()) - (StreamBitPos(stream) - start);
  if (jpeg_bits < 0) throw ErrorX("ReadBody", "Unexpected end of file", false);
  jpeg_.SetImageCreator(this);
  jpeg_.SetTagInfo("jpeg", int32_t(jpeg_bits));
  jpeg_.Read(stream, file);
  ReserveImage();
}

void KFITxtPlug::ReserveImage() {
  int32_t width, height, components;
  if (!jpeg_.Decoder().GetOutputInfo(&width, &height, &components)) return;
  try {
    if (access_) {
      std::lock_guard<TxtCacheAccess> hold(*access_);
      record_->ReserveImage(width, height, components);
    } else {
      record_->ReserveImage(width, height, components);
    }
  } catch (MemoryBudgetX&) {
    // The tag is lost: no load step may make its picture later.
    refused_.store(true, std::memory_order_release);
    throw;
  }
}

void KFITxtPlug::CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) {
  CreateTxtImage(record_seen_.load(std::memory_order_acquire), &jpeg_, width, height, bytes_per_pixel);
}

void KFITxtPlug::LoadStep() {
  if (refused_.load(std::memory_order_acquire)) return;
  TxtLoadStep(record_seen_.load(std::memory_order_acquire), &jpeg_);
}

bool KFITxtPlug::GetOutputInfo(int32_t* width, int32_t* height, int32_t* components) {
  return jpeg_.Decoder().GetOutputInfo(width, height, components);
}

bool KFITxtPlug::IsLoaded() {
  // A tag that failed before its JPEG started needs no steps either.
  return jpeg_.Decoder().IsInputClosed() || read_ended_.load(std::memory_order_acquire);
}

}  // namespace kor
