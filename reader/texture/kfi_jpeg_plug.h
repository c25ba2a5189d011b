// The plug of the "jpeg" tag: a bare JPEG image decoded while its bytes arrive.
#pragma once

#include <cstdint>

#include "core/texture/image.h"
#include "reader/texture/jpeg_decoder.h"
#include "reader/container/kfi_plug.h"

namespace kor {

// A plug whose body becomes an image.
class KFISnapPlug : public KFIPlug {
 public:
  // The image that decoding writes into; an owned previous one is deleted when different.
  virtual void SetImage(Image* image, bool owned) = 0;
  // Makes (or has made) an image of width x height pixels of bytes_per_pixel bytes and
  // hands it to SetImage. Bad sizes throw ErrorX.
  virtual void CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) = 0;
};

// Makes the image of a JPEG plug on its behalf: a texture puts the picture into its
// record's image. It hands the image to the plug through KFISnapPlug::SetImage.
class KFIJpegSnapCreator {
 public:
  virtual void CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) = 0;

 protected:
  ~KFIJpegSnapCreator() = default;
};

// "jpeg": the body is the bytes of a JPEG file, fed to its decoder as they arrive, read
// from the stream on the reader thread or pushed by a multiplexed group. Update renders
// what has arrived on the window thread. A JPEG error while reading fails the decoder and
// passes on (costing the tag); the image keeps what it showed.
class KFIJpegPlug : public KFISnapPlug {
 public:
  KFIJpegPlug() { SetName("jpeg", false); }

  // Feeds the body bits / 8 bytes to the decoder as the stream provides them, then ends
  // its input. An empty body ends the input at once.
  void Read(BitStream& stream, KFIFile& file) override;
  // Pushed mode: starts the decoder for the body's bytes; true.
  bool BeginData(KFIFile& file) override;
  void PutData(const uint8_t* data, int32_t n) override;
  void EndData() override;

  void SetImage(Image* image, bool owned) override { decoder_.SetImage(image, owned); }
  // Forwards to the image creator when one is set; otherwise a new owned image.
  void CreateImage(int32_t width, int32_t height, int32_t bytes_per_pixel) override;

  // Window thread: makes the image once the first scan is complete, then renders the
  // scans complete now. Returns whether the image changed. Image creation errors throw.
  // Once the last scan is shown no image is made any more (the decoder holds nothing
  // left to paint it with).
  bool Update();

  // Not owned; set before the body is read.
  void SetImageCreator(KFIJpegSnapCreator* creator) noexcept { creator_ = creator; }
  JpegDecoder& Decoder() noexcept { return decoder_; }

 private:
  JpegDecoder decoder_;
  KFIJpegSnapCreator* creator_ = nullptr;
};

}  // namespace kor
