// The plug of the "txt" tag: a texture header followed by its JPEG image, and what the
// two texture tags share.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/array.h"
#include "core/base/ref_obj.h"
#include "core/texture/txt_info.h"
#include "reader/texture/kfi_jpeg_plug.h"
#include "reader/texture/kfi_vtxt_plug.h"

namespace kor {

class BitStream;
class TxtCacheAccess;

// A texture's header as both texture tags carry it.
struct TxtHeader {
  // linear minification, linear magnification, mipmaps, repeat s, repeat t, modulate
  int32_t settings[6] = {0, 0, 0, 1, 1, 0};
  int32_t id = 0;
  int32_t extra = 85;
  Array<char> name;
};

// Reads a texture name: a universal-integer length, zero bits up to a byte boundary, the
// bytes. Unlike the stream's own string reader, nothing of it, the padding included, is
// read past the stream's limit: ("ReadBody", "Unexpected end of file") for the length,
// ("ReadString", "invalid string length") for the bytes, ("ReadString", "NULL in the
// middle of string"). Memory grows only with the bytes actually read.
void ReadTxtName(BitStream& stream, Array<char>& name);

// The record of the header's id in the view (made when missing), or, without a view, a
// record of its own that belongs to no cache; the header's settings and name are written
// into it under the scene lock. Reader thread. An id beyond the cache's range throws
// ErrorX("TxtCache", "texture id out of range").
RefPtr<TxtInfo> ApplyTxtHeader(TxtCacheAccess* access, const TxtHeader& header);

// The image creator of both texture tags: the record's own image (power-of-two or square
// as the record says), handed to the JPEG plug without ownership. An allocation that
// would pass four times kJpegMaxPixels throws ErrorX("Unknown", "JPEG: image is too
// large"). Window thread, under the scene lock.
void CreateTxtImage(TxtInfo* record, KFIJpegPlug* jpeg, int32_t width, int32_t height, int32_t bytes_per_pixel);

// One load step of a texture: renders the scans complete now into the record's image and
// tells the cache when it changed. When another tag of the same id has given the record
// a new image, this one starts over on a fresh image instead of writing into the old
// one. Errors make the step report no change. Window thread, under the scene lock.
void TxtLoadStep(TxtInfo* record, KFIJpegPlug* jpeg);

// "txt": six universal integers of settings, the id, the extra setting, three ignored
// integers, the name (a byte-aligned string), then the JPEG bytes that fill the rest of
// the declared body. The record's image is charged to the read's memory budget once the
// picture's size is known ("Reader", "Not enough memory" past it). The JPEG is fed to the member plug as it arrives on the reader
// thread; load steps on the window thread improve the record's image. No pushed mode.
// Errors of the header or the JPEG throw ErrorX and cost the tag.
class KFITxtPlug : public KFIVtxtPlug, public KFIJpegSnapCreator {
 public:
  KFITxtPlug();

  void Read(BitStream& stream, KFIFile& file) override;

  TxtInfo* GetTexture() override { return record_seen_.load(std::memory_order_acquire); }
  void SetTextureAccess(TxtCacheAccess* access) override { access_ = access; }
  void LoadStep() override;
  bool GetOutputInfo(int32_t* width, int32_t* height, int32_t* components) override;
  bool IsLoaded() override;

  void CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) override;

  KFIJpegPlug& Jpeg() noexcept { return jpeg_; }

 private:
  // Reader thread, once the JPEG has been fed: charges the record's image to the read's
  // budget before any load step makes it, so a picture past the budget costs this tag
  // (MemoryBudgetX) on the reader thread and no step draws it later.
  void ReserveImage();

  KFIJpegPlug jpeg_;  // a member, never referenced
  RefPtr<TxtInfo> record_;
  std::atomic<TxtInfo*> record_seen_{nullptr};  // record_ published to the window thread
  TxtCacheAccess* access_ = nullptr;
  std::atomic<bool> read_ended_{false};
  std::atomic<bool> refused_{false};  // the picture did not fit the read's budget
};

}  // namespace kor
