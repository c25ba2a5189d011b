/*
 * Saves RGB pictures held bottom row first as PNG or binary PPM, loads PPM back, and counts the
 * pixels in which two pictures differ. Both file formats start with the top row, so the writers
 * and the reader go from the last row in memory to the first, and a PPM round trip gives back the
 * same layout. The PNG bytes come from the overload that takes a stride.
 */
#include "tests/support/picture_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tests/support/png_writer.h"

namespace kor::test {

namespace {

// unique_ptr calls its deleter only for a non-null pointer, so a failed fopen never reaches
// fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

bool WritePng(const std::string& path, const RgbPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) return false;
  const int32_t stride = picture.width * 3;
  // PNG starts with the top row, the last one here, and goes down row by row.
  return WritePng(path, picture.width, picture.height, picture.rgb.data() + size_t(picture.height - 1) * size_t(stride),
                  -stride);
}

bool WritePpm(const std::string& path, const RgbPicture& picture) {
  File file(std::fopen(path.c_str(), "wb"));
  if (!file) return false;
  std::fprintf(file.get(), "P6\n%d %d\n255\n", picture.width, picture.height);
  const size_t row = size_t(picture.width) * 3;
  for (int y = picture.height - 1; y >= 0; --y) {
    if (std::fwrite(picture.rgb.data() + size_t(y) * row, 1, row, file.get()) != row) return false;
  }
  return true;
}

bool ReadPpm(const std::string& path, RgbPicture* picture) {
  File file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  int width = 0, height = 0, maximum = 0;
  // The fgetc takes exactly the one whitespace byte after the maximum; a trailing space in the
  // format would also swallow first pixel bytes that look like whitespace. The 4096 limits keep
  // the buffer to about 50 MB.
  if (std::fscanf(file.get(), "P6 %d %d %d", &width, &height, &maximum) != 3 || maximum != 255 || width <= 0 ||
      height <= 0 || width > 4096 || height > 4096 || std::fgetc(file.get()) == EOF) {
    return false;
  }
  picture->width = width;
  picture->height = height;
  picture->rgb.assign(size_t(width) * size_t(height) * 3, 0);
  const size_t row = size_t(width) * 3;
  for (int y = height - 1; y >= 0; --y) {
    if (std::fread(picture->rgb.data() + size_t(y) * row, 1, row, file.get()) != row) return false;
  }
  return true;
}

int CountDifferentPixels(const RgbPicture& a, const RgbPicture& b, int tolerance) {
  if (a.width != b.width || a.height != b.height || a.rgb.size() != b.rgb.size()) return a.width * a.height;
  int different = 0;
  for (size_t i = 0; i < a.rgb.size(); i += 3) {
    for (size_t c = 0; c < 3; ++c) {
      if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > tolerance) {
        ++different;
        // One channel over the tolerance is enough, so a pixel counts once.
        break;
      }
    }
  }
  return different;
}

}  // namespace kor::test
