#include "core/texture/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/base/error.h"

namespace {

using kor::Image;

// Fills every byte of the picture area with a value that names its position, leaving
// the row padding alone.
void FillPattern(Image& image) {
  for (int32_t y = 0; y < image.Height(); ++y)
    for (int32_t x = 0; x < image.Width() * image.BytesPerPixel(); ++x)
      image.PixelAddress(0, y)[x] = uint8_t(1 + (x * 7 + y * 13) % 251);
}

TEST(Image, ZeroStrideRoundsRowUpToFourBytes) {
  struct Case { int32_t width, bpp, stride; };
  const Case cases[] = {{5, 3, 16}, {4, 3, 12}, {1, 1, 4}, {5, 1, 8}, {0, 3, 0}, {3, 4, 12}};
  for (const Case& c : cases) {
    Image image(c.width, 2, 0, c.bpp);
    EXPECT_EQ(image.Stride(), c.stride) << c.width << "x" << c.bpp;
    EXPECT_EQ(image.ByteSize(), size_t(c.stride) * 2);
    EXPECT_TRUE(image.Owned());
  }
  Image explicit_stride(5, 2, 20, 3);
  EXPECT_EQ(explicit_stride.Stride(), 20);
}

TEST(Image, PixelAddressCountsRowsByStride) {
  Image image(5, 4, 0, 3);
  EXPECT_EQ(image.PixelAddress(0, 0), image.Pixels());
  EXPECT_EQ(image.PixelAddress(2, 3), image.Pixels() + 2 * 3 + 3 * 16);
}

TEST(Image, BadSizesThrowImageError) {
  struct Case { int32_t width, height, stride, bpp; };
  const Case cases[] = {
      {-1, 4, 0, 3},            // negative width
      {4, -1, 0, 3},            // negative height
      {4, 4, -4, 3},            // negative stride
      {4, 4, 0, 0},             // no bytes per pixel
      {4, 4, 0, 5},             // more than four
      {5, 4, 14, 3},            // stride shorter than a row
      {0x7fffffff, 1, 0, 3},    // row size overflows 32 bits
  };
  for (const Case& c : cases) {
    try {
      Image image(c.width, c.height, c.stride, c.bpp);
      ADD_FAILURE() << "no throw for " << c.width << " " << c.height << " " << c.stride << " " << c.bpp;
    } catch (const kor::MemErrorX&) {
      ADD_FAILURE() << "memory error instead of a size error";
    } catch (const kor::ErrorX& e) {
      EXPECT_STREQ(e.Where(), "Image");
      EXPECT_STREQ(e.What(), "bad image size");
    }
  }
}

TEST(Image, BufferBeyondAddressSpaceIsRefusedNotWrapped) {
  // 2^16 x 2^16 x 1 is 2^32 bytes: with a 32-bit size_t the product would wrap to 0.
  // (With 64 bits it is a real request for the heap, not a size error.)
  if (sizeof(size_t) > 4) GTEST_SKIP() << "needs a 32-bit size_t";
  try {
    Image image(1 << 16, 1 << 16, 0, 1);
    FAIL() << "an image of 2^32 bytes was made";
  } catch (const kor::MemErrorX&) {
    FAIL() << "the size wrapped into a heap request";
  } catch (const kor::ErrorX& e) {
    EXPECT_STREQ(e.What(), "bad image size");
  }
}

TEST(Image, BorrowedBufferIsNotFreed) {
  uint8_t buffer[32] = {};
  {
    Image image(buffer, 2, 2, 8, 3, false);
    image.PixelAddress(1, 1)[0] = 42;
    EXPECT_FALSE(image.Owned());
  }
  EXPECT_EQ(buffer[11], 42);  // still ours to read, and the sanitizer saw no free of it
}

TEST(Image, SwapChannelsTwiceRestoresAndOnceSwaps) {
  Image image(5, 3, 0, 3);
  std::memset(image.Pixels(), 0xEE, image.ByteSize());
  FillPattern(image);
  std::unique_ptr<uint8_t[]> before(new uint8_t[image.ByteSize()]);
  std::memcpy(before.get(), image.Pixels(), image.ByteSize());

  image.SwapChannels(0, 2);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 5; ++x) {
      const uint8_t* now = image.PixelAddress(x, y);
      const uint8_t* old = before.get() + x * 3 + y * 16;
      EXPECT_EQ(now[0], old[2]);
      EXPECT_EQ(now[1], old[1]);
      EXPECT_EQ(now[2], old[0]);
    }
  // Row padding (bytes 15 of each row) is not a pixel and stays as it was.
  for (int32_t y = 0; y < 3; ++y) EXPECT_EQ(image.PixelAddress(0, y)[15], 0xEE);

  image.SwapChannels(0, 2);
  EXPECT_EQ(std::memcmp(before.get(), image.Pixels(), image.ByteSize()), 0);
}

TEST(Image, SwapChannelsOutsideThePixelThrows) {
  Image grey(4, 4, 0, 1);
  std::memset(grey.Pixels(), 9, grey.ByteSize());
  for (auto ab : {std::pair<int, int>{0, 2}, {-1, 0}, {0, 1}}) {
    EXPECT_THROW(grey.SwapChannels(ab.first, ab.second), kor::ErrorX);
  }
  for (size_t i = 0; i < grey.ByteSize(); ++i) ASSERT_EQ(grey.Pixels()[i], 9);
  EXPECT_NO_THROW(grey.SwapChannels(0, 0));
}

TEST(Image, ToPowerOfTwoReturnsSameImageWhenSidesArePowersOfTwo) {
  Image image(256, 128, 0, 3);
  EXPECT_EQ(Image::ToPowerOfTwo(&image, false), &image);
  Image square(64, 64, 0, 1);
  EXPECT_EQ(Image::ToPowerOfTwo(&square, true), &square);
  EXPECT_EQ(Image::ToPowerOfTwo(nullptr, true), nullptr);
}

struct PowerCase {
  int32_t width, height, bpp;
  bool square;
  int32_t new_width, new_height;
};

class ToPowerOfTwoCopy : public ::testing::TestWithParam<PowerCase> {};

// The picture lands at the bottom-left corner byte for byte, and every other byte of the
// new image is zero (padding that a filtering renderer samples must not be stale memory).
TEST_P(ToPowerOfTwoCopy, CopiesPictureAndZeroesTheRest) {
  const PowerCase& c = GetParam();
  Image image(c.width, c.height, 0, c.bpp);
  FillPattern(image);
  std::unique_ptr<Image> out(Image::ToPowerOfTwo(&image, c.square));
  ASSERT_NE(out.get(), &image);
  EXPECT_EQ(out->Width(), c.new_width);
  EXPECT_EQ(out->Height(), c.new_height);
  EXPECT_EQ(out->BytesPerPixel(), c.bpp);
  EXPECT_TRUE(out->Owned());
  int32_t row = c.width * c.bpp;
  for (int32_t y = 0; y < out->Height(); ++y) {
    const uint8_t* p = out->PixelAddress(0, y);
    for (int32_t x = 0; x < out->Stride(); ++x) {
      uint8_t expected = (y < c.height && x < row) ? image.PixelAddress(0, y)[x] : 0;
      ASSERT_EQ(p[x], expected) << "at byte " << x << " of row " << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ToPowerOfTwoCopy,
    ::testing::Values(PowerCase{100, 60, 3, false, 128, 64},
                      PowerCase{256, 128, 3, true, 256, 256},
                      PowerCase{100, 60, 3, true, 128, 128},
                      PowerCase{3, 200, 3, true, 256, 256},
                      // Grey rows are width bytes long: copying 3 x width would read
                      // past the end of the input's last row.
                      PowerCase{33, 7, 1, false, 64, 8},
                      PowerCase{5, 1, 1, false, 8, 1}));

TEST(Image, ToPowerOfTwoOfGreyImageAtEndOfItsBufferReadsOnlyItsRows) {
  // A tightly packed grey buffer of exactly width x height bytes: any over-read of the
  // last row is outside the heap block and trips the address sanitizer.
  const int32_t w = 12, h = 5;
  uint8_t* buffer = static_cast<uint8_t*>(kor::MallocOrThrow(size_t(w) * h));
  for (int32_t i = 0; i < w * h; ++i) buffer[i] = uint8_t(i + 1);
  Image image(buffer, w, h, w, 1, true);
  std::unique_ptr<Image> out(Image::ToPowerOfTwo(&image, false));
  ASSERT_EQ(out->Width(), 16);
  ASSERT_EQ(out->Height(), 8);
  EXPECT_EQ(out->PixelAddress(11, 4)[0], w * h);
  EXPECT_EQ(out->PixelAddress(12, 4)[0], 0);
}

TEST(Image, ToPowerOfTwoRefusesSidesBeyondTwoToThe30) {
  uint8_t pixel[4] = {};
  // A borrowed one-row view that claims a huge width: only the side check is reached.
  Image image(pixel, (1 << 30) + 1, 0, 0, 1, false);
  EXPECT_THROW(Image::ToPowerOfTwo(&image, false), kor::ErrorX);
}

}  // namespace
