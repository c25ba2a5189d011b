#include "tests/support/picture_files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace kor::test {

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& body) {
  PutBigEndian(out, uint32_t(body.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  PutBigEndian(out, Crc32(out.data() + start, out.size() - start));
}

}  // namespace

bool WritePng(const std::string& path, const RgbPicture& picture) {
  // Scanlines top row first, each behind filter byte 0.
  std::vector<uint8_t> raw;
  const size_t row = size_t(picture.width) * 3;
  for (int y = picture.height - 1; y >= 0; --y) {
    raw.push_back(0);
    const uint8_t* line = picture.rgb.data() + size_t(y) * row;
    raw.insert(raw.end(), line, line + row);
  }
  // A zlib stream of stored blocks of at most 65535 bytes.
  std::vector<uint8_t> zlib = {0x78, 0x01};
  size_t offset = 0;
  do {
    size_t length = raw.size() - offset < 65535 ? raw.size() - offset : 65535;
    bool last = offset + length == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(uint8_t(length));
    zlib.push_back(uint8_t(length >> 8));
    zlib.push_back(uint8_t(~length));
    zlib.push_back(uint8_t(~length >> 8));
    zlib.insert(zlib.end(), raw.begin() + std::ptrdiff_t(offset), raw.begin() + std::ptrdiff_t(offset + length));
    offset += length;
  } while (offset < raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t byte : raw) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  PutBigEndian(zlib, b << 16 | a);

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian(header, uint32_t(picture.width));
  PutBigEndian(header, uint32_t(picture.height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  File file(std::fopen(path.c_str(), "wb"));
  return file && std::fwrite(png.data(), 1, png.size(), file.get()) == png.size();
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
        break;
      }
    }
  }
  return different;
}

}  // namespace kor::test
