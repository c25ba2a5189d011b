// Test-only JPEG encoder, synthetic pictures, and the bodies of the image and texture tags
// "jpeg", "txt" and "txm".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scene_writer.h"

namespace kor {
class Image;
}

namespace kor::test {

// A picture as the encoder takes it: rows top-down, components bytes per pixel (1 grey,
// 3 R G B, 4 C M Y K).
struct TestPicture {
  int32_t width = 0;
  int32_t height = 0;
  int32_t components = 0;
  std::vector<uint8_t> pixels;
};

// A picture that exercises a JPEG coder: smooth gradients, hard-edged shapes (discs, bars,
// a checker patch) and seeded noise. The same seed gives the same picture.
TestPicture RenderPicture(int32_t width, int32_t height, int32_t components, uint32_t seed);

enum class JpegKind { kBaseline, kProgressive, kGrey, kCmyk };

// Encodes with the JPEG library's compressor: progressive through its simple progression
// script, else baseline. Returns the file's bytes; empty when the library refused.
std::vector<uint8_t> EncodeJpeg(const TestPicture& picture, bool progressive, int quality = 85);
// Progressive with one scan per coefficient, component and bit plane pass (a DC scan,
// then for every component and coefficient 1..63 a first scan and two refinements): a
// valid file of 3 x 63 x 3 + 1 scans for a colour picture.
std::vector<uint8_t> EncodeJpegWithManyScans(const TestPicture& picture);
// A rendered picture of the kind's components, encoded: grey and CMYK are baseline.
std::vector<uint8_t> MakeJpeg(JpegKind kind, int32_t width, int32_t height, uint32_t seed);

// Decodes a whole JPEG in one go with the JPEG library's own memory source, outside any
// code under test: rows top-down. False (with the library's message) on an error.
bool DecodeJpegReference(const std::vector<uint8_t>& jpeg, TestPicture* out, std::string* error = nullptr);
// The same with a source that hands the library fill_bytes bytes per fill and never
// suspends (an end marker follows the data). On damaged data the library's result depends
// on how much input it sees at once, so this is the yardstick for a decoder that gets the
// bytes in pieces of that size.
bool DecodeJpegReferenceInFills(const std::vector<uint8_t>& jpeg, size_t fill_bytes, TestPicture* out);

// Compares the picture part (bottom-left corner) of a bottom-up image with a top-down
// picture; returns the first difference as text, empty when they are equal.
std::string PictureDifference(Image& image, const TestPicture& picture);

// Offsets of every marker 0xFF code in a JPEG's bytes (the offset of its 0xFF).
std::vector<size_t> FindMarkers(const std::vector<uint8_t>& jpeg, uint8_t code);

// The six texture settings in file order.
struct TxtSettings {
  uint32_t linear_min = 1;
  uint32_t linear_mag = 1;
  uint32_t mipmaps = 0;
  uint32_t repeat_s = 1;
  uint32_t repeat_t = 1;
  uint32_t modulate = 0;
};

// "jpeg": the file's bytes.
BitWriter JpegTagBody(const std::vector<uint8_t>& jpeg);
// "txt": six settings as universal integers, the id, the extra setting, three ignored
// integers, the name (byte-aligned string), the JPEG bytes.
BitWriter TxtTagBody(const TxtSettings& settings, uint32_t id, uint32_t extra, const std::string& name,
                     const std::vector<uint8_t>& jpeg);
// The "txt" header alone (everything before the JPEG bytes).
BitWriter TxtTagHeader(const TxtSettings& settings, uint32_t id, uint32_t extra, const std::string& name);
// "txm": six settings as single bits, the id, the extra setting, the name, then the nested
// tag (normally a "jpeg" tag).
BitWriter TxmTagBody(const TxtSettings& settings, uint32_t id, uint32_t extra, const std::string& name,
                     const TagSpec& nested);

}  // namespace kor::test
