// Pictures that tests save to look at and keep as goldens: PNG (png_writer.h) and
// binary PPM. Pixels are 8-bit RGB rows, bottom row first, as OpenGL reads them back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::test {

struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width x height x 3, bottom row first

  const uint8_t* At(int x, int y) const { return rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3; }
};

// False when the file cannot be written.
bool WritePng(const std::string& path, const RgbPicture& picture);
bool WritePpm(const std::string& path, const RgbPicture& picture);
// False when the file is missing or not a binary PPM of 8-bit samples.
bool ReadPpm(const std::string& path, RgbPicture* picture);

// The number of pixels where some channel differs by more than tolerance; a size
// mismatch counts every pixel.
int CountDifferentPixels(const RgbPicture& a, const RgbPicture& b, int tolerance);

}  // namespace kor::test
