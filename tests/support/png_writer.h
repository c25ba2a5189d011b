// Test-only PNG output of a picture, for screenshots that a person (or a test) looks at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::test {

// The bytes of a PNG file of width x height 8-bit RGB pixels, rows top down, each row
// 3 x width bytes at rgb + y x stride (a picture stored bottom row first is passed as
// its last row and a negative stride). The image data is stored, not compressed (a zlib
// stream of stored blocks), so no compression library is needed; pictures of a few
// hundred pixels square stay well below a megabyte. Width and height must be at least 1.
std::vector<uint8_t> EncodePng(int32_t width, int32_t height, const uint8_t* rgb, int32_t stride);

// Writes EncodePng's bytes to path; false when the file cannot be written.
bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb, int32_t stride);

// The checksums PNG and zlib use, exposed for tests of the encoder.
uint32_t PngCrc32(const uint8_t* data, size_t size, uint32_t crc = 0);
uint32_t ZlibAdler32(const uint8_t* data, size_t size, uint32_t adler = 1);

}  // namespace kor::test
