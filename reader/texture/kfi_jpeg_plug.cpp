#include "reader/texture/kfi_jpeg_plug.h"

#include <new>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "reader/container/kfi_file.h"

namespace kor {

namespace {

// Bytes asked of the stream at a time: a pipe stream fetches them in one refill.
constexpr int64_t kFeedBytes = 256;

}  // namespace

void KFIJpegPlug::Read(BitStream& stream, KFIFile&) {
  int64_t remaining = BodyBits() / 8;
  decoder_.Start(int32_t(remaining));
  try {
    while (remaining > 0) {
      stream.Provide((remaining < kFeedBytes ? remaining : kFeedBytes) * 8);
      int64_t n = stream.BitsAvailable() / 8;
      if (n > remaining) n = remaining;
      if ((stream.Cursor() & 7) == 0) {
        decoder_.Feed(stream.CursorByte(), int32_t(n), n == remaining);
        stream.Skip(n * 8);
      } else {
        // A body that does not start on a byte boundary of the buffer: copy it out.
        uint8_t bytes[kFeedBytes];
        if (n > kFeedBytes) n = kFeedBytes;
        stream.Get(bytes, 0, n * 8);
        decoder_.Feed(bytes, int32_t(n), n == remaining);
      }
      remaining -= n;
    }
  } catch (...) {
    // A stream that breaks off leaves no decoder waiting for bytes.
    decoder_.EndOfInput();
    throw;
  }
  decoder_.EndOfInput();
}

bool KFIJpegPlug::BeginData(KFIFile&) {
  decoder_.Start(BodyBits() / 8);
  return true;
}

void KFIJpegPlug::PutData(const uint8_t* data, int32_t n) { decoder_.Feed(data, n, false); }

void KFIJpegPlug::EndData() { decoder_.EndOfInput(); }

void KFIJpegPlug::CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) {
  if (creator_) {
    creator_->CreateImage(width, height, bytes_per_pixel);
    return;
  }
  Image* image = new (std::nothrow) Image(width, height, 0, bytes_per_pixel);
  if (!image) throw MemErrorX("malloc failed", sizeof(Image));
  SetImage(image, true);
}

bool KFIJpegPlug::Update() {
  if (!decoder_.HasImage()) {
    // A picture that has shown its last scan has let go of its coefficients: a new image
    // would stay empty.
    if (decoder_.IsFinal()) return false;
    int32_t width, height, components;
    if (!decoder_.GetOutputInfo(&width, &height, &components)) return false;
    CreateImage(width, height, components);
  }
  return decoder_.OutputPass();
}

}  // namespace kor
