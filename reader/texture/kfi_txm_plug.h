// The plug of the "txm" tag: a texture header followed by a nested "jpeg" tag, read from
// the stream or pushed in pieces by a multiplexed group.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/base/ref_obj.h"
#include "core/texture/txt_info.h"
#include "reader/texture/kfi_jpeg_plug.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {

class MemBitStream;
class TxtCacheAccess;

// "txm": six single bits of settings, the id, the extra setting, the name (a byte-aligned
// string), then a nested tag that must be "jpeg". Pushed data is buffered until the whole
// header and the nested tag's header have arrived, however small the pieces; the rest
// goes to the nested plug as it comes. Errors throw ErrorX and cost the tag: ("kftxm",
// "bad image type") for another nested tag, BitStreamX("unexpected eof") for pushed data
// that ends inside the header, the nested body's own errors.
class KFITxmPlug : public KFIVtxtPlug, public KFIJpegSnapCreator {
 public:
  KFITxmPlug();
  ~KFITxmPlug() override;

  void Read(BitStream& stream, KFIFile& file) override;
  bool BeginData(KFIFile& file) override;
  void PutData(const uint8_t* data, int32_t n) override;
  void EndData() override;

  TxtInfo* GetTexture() override { return record_seen_.load(std::memory_order_acquire); }
  void SetTextureAccess(TxtCacheAccess* access) override { access_ = access; }
  void LoadStep() override;
  bool GetOutputInfo(int32_t* width, int32_t* height, int32_t* components) override;
  bool IsLoaded() override;

  void CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) override;

  // The nested image plug once its header has been read, else null. Not referenced.
  KFIJpegPlug* Jpeg() const noexcept { return jpeg_seen_.load(std::memory_order_acquire); }

 private:
  // Parses the buffered header; false when more bytes are needed (never with final).
  bool TryPushedHeader(bool final);
  void Adopt(KFIPlugRef plug);

  KFIPlugRef nested_;
  std::atomic<KFIJpegPlug*> jpeg_seen_{nullptr};  // nested_ published to the window thread
  RefPtr<TxtInfo> record_;
  std::atomic<TxtInfo*> record_seen_{nullptr};
  TxtCacheAccess* access_ = nullptr;
  KFIFile* file_ = nullptr;
  std::unique_ptr<MemBitStream> pushed_;  // pushed header bytes until the header is read
  bool header_pending_ = true;
  int64_t next_try_bytes_ = 0;  // buffered size at which the header is parsed again
  bool data_ended_ = false;
  std::atomic<bool> finished_{false};  // nothing more will reach the image
};

}  // namespace kor
