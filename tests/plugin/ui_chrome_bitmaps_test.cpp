// The chrome's checked-in bitmaps, read byte by byte: each has the size the chrome's
// layout is built on, is a plain 24-bit bottom-up file, and the black style's pictures
// keep their surroundings at level 0, the entry that recolouring turns into the
// background.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::string kChromeDir = std::string(KOR_TEST_DATA_DIR) + "/../../resources/chrome/";

std::vector<uint8_t> ReadFile(const std::string& name) {
  std::ifstream in(kChromeDir + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::vector<uint8_t>& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& bytes, size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); }

struct Expected {
  const char* file;
  int32_t width;
};

// All 16 pixels high.
const Expected kBitmaps[] = {
    {"black_logo.bmp", 16},        {"black_banner.bmp", 102},       {"black_digits.bmp", 70},
    {"black_face_icon.bmp", 20},   {"fancy_logo.bmp", 28},          {"fancy_logo_pressed.bmp", 28},
    {"fancy_logo_blank.bmp", 28},  {"fancy_top_tile.bmp", 39},      {"fancy_face_panel.bmp", 78},
    {"fancy_banner.bmp", 105},     {"fancy_digits.bmp", 70},        {"fancy_help.bmp", 26},
    {"fancy_help_pressed.bmp", 26}, {"fancy_home.bmp", 26},         {"fancy_home_pressed.bmp", 26},
    {"fancy_left_edge.bmp", 4},    {"fancy_right_edge.bmp", 4},     {"slider_left_end.bmp", 10},
    {"slider_right_end.bmp", 10},  {"slider_empty.bmp", 27},        {"slider_filled.bmp", 30},
    {"slider_thumb.bmp", 22},      {"slider_thumb_disabled.bmp", 14},
};

TEST(ChromeBitmaps, EachIsA24BitFileOfTheLayoutsSize) {
  for (const Expected& bitmap : kBitmaps) {
    const std::vector<uint8_t> bytes = ReadFile(bitmap.file);
    ASSERT_GE(bytes.size(), 54u) << bitmap.file;
    const uint32_t row_bytes = (uint32_t(bitmap.width) * 3 + 3) & ~3u;
    EXPECT_EQ(bytes[0], 'B') << bitmap.file;
    EXPECT_EQ(bytes[1], 'M') << bitmap.file;
    EXPECT_EQ(U32(bytes, 2), bytes.size()) << bitmap.file;
    EXPECT_EQ(U32(bytes, 10), 54u) << bitmap.file;                // pixels right after the two headers
    EXPECT_EQ(U32(bytes, 14), 40u) << bitmap.file;                // BITMAPINFOHEADER
    EXPECT_EQ(int32_t(U32(bytes, 18)), bitmap.width) << bitmap.file;
    EXPECT_EQ(int32_t(U32(bytes, 22)), 16) << bitmap.file;        // positive: bottom-up
    EXPECT_EQ(U16(bytes, 26), 1) << bitmap.file;
    EXPECT_EQ(U16(bytes, 28), 24) << bitmap.file;
    EXPECT_EQ(U32(bytes, 30), 0u) << bitmap.file;                 // BI_RGB
    EXPECT_EQ(bytes.size(), 54u + row_bytes * 16) << bitmap.file;
  }
}

TEST(ChromeBitmaps, BlackPicturesAreGreyOnLevelZero) {
  // The 16 x 16 logo by hand: row 15 of the file is the picture's top row; its corners
  // are level 0, and every pixel is grey (equal channels), so it maps to one ramp entry.
  for (const char* name : {"black_logo.bmp", "black_banner.bmp", "black_digits.bmp", "black_face_icon.bmp"}) {
    const std::vector<uint8_t> bytes = ReadFile(name);
    ASSERT_GE(bytes.size(), 54u) << name;
    const int32_t width = int32_t(U32(bytes, 18));
    const uint32_t row_bytes = (uint32_t(width) * 3 + 3) & ~3u;
    auto pixel = [&](int32_t x, int32_t y_from_top) { return &bytes[54 + row_bytes * (15 - y_from_top) + 3 * x]; };
    for (int32_t y : {0, 15}) {
      for (int32_t x : {0, width - 1}) {
        const uint8_t* corner = pixel(x, y);
        EXPECT_EQ(corner[0] | corner[1] | corner[2], 0) << name << " at " << x << "," << y;
      }
    }
    int32_t lit = 0;
    for (int32_t y = 0; y < 16; ++y) {
      for (int32_t x = 0; x < width; ++x) {
        const uint8_t* p = pixel(x, y);
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << name << " at " << x << "," << y;
        if (p[0] > 128) ++lit;
      }
    }
    EXPECT_GT(lit, 0) << name;  // something shows against the background
  }
  // The logo's top bar (rows 4 and 5, columns 4 to 11) is full white: entry 255, the
  // contrast of any background.
  const std::vector<uint8_t> logo = ReadFile("black_logo.bmp");
  ASSERT_EQ(logo.size(), 54u + 48u * 16u);
  EXPECT_EQ(logo[54 + 48 * (15 - 4) + 3 * 7], 255);
  EXPECT_EQ(logo[54 + 48 * (15 - 5) + 3 * 11 + 2], 255);
}

}  // namespace
