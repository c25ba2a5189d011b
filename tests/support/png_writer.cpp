/*
 * Builds a PNG in memory and writes it to a file without a compression library. The rows are
 * copied behind filter bytes, wrapped in a zlib stream of stored blocks, and framed as the chunks
 * IHDR, IDAT and IEND, each closed by its CRC. The Adler-32 covers the raw filtered bytes, while
 * the CRC covers the chunk as stored.
 */
#include "tests/support/png_writer.h"

#include <cstddef>
#include <cstdio>

namespace kor::test {

namespace {

void PutBigEndian32(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(uint8_t(value >> 24));
  out.push_back(uint8_t(value >> 16));
  out.push_back(uint8_t(value >> 8));
  out.push_back(uint8_t(value));
}

// length, type, data, and the CRC over type and data.
void PutChunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
  PutBigEndian32(out, uint32_t(data.size()));
  size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // type_at skips the length field, which the CRC leaves out.
  PutBigEndian32(out, PngCrc32(out.data() + type_at, out.size() - type_at));
}

}  // namespace

// The inversion on entry undoes the one on return, so passing an earlier result as crc continues
// the checksum over the next bytes.
uint32_t PngCrc32(const uint8_t* data, size_t size, uint32_t crc) {
  crc = ~crc;
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    // The mask is all ones when the low bit is set and zero otherwise, which applies the
    // polynomial without a branch.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

uint32_t ZlibAdler32(const uint8_t* data, size_t size, uint32_t adler) {
  uint32_t low = adler & 0xFFFF;
  uint32_t high = adler >> 16;
  for (size_t i = 0; i < size; ++i) {
    low = (low + data[i]) % 65521;
    high = (high + low) % 65521;
  }
  return high << 16 | low;
}

std::vector<uint8_t> EncodePng(int32_t width, int32_t height, const uint8_t* rgb, int32_t stride) {
  // The filtered image: each row led by filter type 0 (none).
  std::vector<uint8_t> raw;
  raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
  for (int32_t y = 0; y < height; ++y) {
    raw.push_back(0);
    const uint8_t* row = rgb + ptrdiff_t(y) * ptrdiff_t(stride);
    raw.insert(raw.end(), row, row + size_t(width) * 3);
  }

  // zlib: header (deflate, 32 KiB window, no dictionary, check bits), stored blocks of
  // at most 65535 bytes, Adler-32 of the uncompressed data.
  std::vector<uint8_t> zlib = {0x78, 0x01};
  size_t at = 0;
  // 70000 raw bytes become a block of 65535 and a last one of 4465; only the last has its flag
  // set.
  do {
    size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    bool last = at + n == raw.size();
    zlib.push_back(last ? 1 : 0);
    zlib.push_back(uint8_t(n));
    zlib.push_back(uint8_t(n >> 8));
    // A stored block repeats its length as a ones' complement, low byte first like the length
    // itself.
    zlib.push_back(uint8_t(~n));
    zlib.push_back(uint8_t(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + long(at), raw.begin() + long(at + n));
    at += n;
  } while (at < raw.size());
  PutBigEndian32(zlib, ZlibAdler32(raw.data(), raw.size()));

  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  PutBigEndian32(header, uint32_t(width));
  PutBigEndian32(header, uint32_t(height));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, adaptive filters, no interlace
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  return png;
}

bool WritePng(const std::string& path, int32_t width, int32_t height, const uint8_t* rgb, int32_t stride) {
  std::vector<uint8_t> png = EncodePng(width, height, rgb, stride);
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose comes first in the condition so that the file is closed even after a short write, and a
  // failed final flush also returns false.
  return std::fclose(file) == 0 && written;
}

}  // namespace kor::test
