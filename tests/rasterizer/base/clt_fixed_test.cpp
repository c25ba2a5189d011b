// The one fixed-point conversion of the rasterizer: rounding, scales, wrap, and the
// channel conversions built on it.
#include "rasterizer/base/clt_fixed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

TEST(CLTFixed, RoundsHalfToEvenInEveryScale) {
  struct Case {
    double value;
    int32_t nearest, fixed16, fixed21, fixed10;
  };
  const Case cases[] = {
      {2.5, 2, 2 * 65536 + 32768, 5 << 20, 2560},
      {3.5, 4, 3 * 65536 + 32768, 7 << 20, 3584},
      {-2.5, -2, -(2 * 65536 + 32768), -(5 << 20), -2560},
      {-3.5, -4, -(3 * 65536 + 32768), -(7 << 20), -3584},
      {0.5, 0, 32768, 1 << 20, 512},
      {1.5, 2, 98304, 3 << 20, 1536},
      {-0.5, 0, -32768, -(1 << 20), -512},
      {0.0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CLT_RoundToInt(c.value), c.nearest) << c.value;
    EXPECT_EQ(CLT_Fixed16(c.value), c.fixed16) << c.value;
    EXPECT_EQ(CLT_Fixed21(c.value), c.fixed21) << c.value;
    EXPECT_EQ(CLT_Fixed10(c.value), c.fixed10) << c.value;
  }
  // Ties in the scaled value round to even too: 2.5 and 3.5 units of the last place.
  EXPECT_EQ(CLT_Fixed16(2.5 / 65536), 2);
  EXPECT_EQ(CLT_Fixed16(3.5 / 65536), 4);
  EXPECT_EQ(CLT_Fixed16(-2.5 / 65536), -2);
  EXPECT_EQ(CLT_Fixed16(-3.5 / 65536), -4);
  EXPECT_EQ(CLT_Fixed21(0.5), 0x100000);
}

TEST(CLTFixed, WrapsModulo32BitsBeyondTheRange) {
  // 40000 x 65536 = 2,621,440,000 does not fit in 31 bits: it wraps to the negative side.
  EXPECT_EQ(CLT_Fixed16(40000.0), int32_t(2621440000LL - 4294967296LL));
  EXPECT_EQ(CLT_Fixed16(-40000.0), int32_t(4294967296LL - 2621440000LL));
  EXPECT_EQ(CLT_RoundToInt(4294967296.0 + 7.0), 7);
  EXPECT_EQ(CLT_RoundToInt(2147483648.0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(CLT_Fixed10(2097152.0), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(CLT_FixedBits<36>(-1.0 / 65536), 0xFFFFFFFFu);
}

TEST(CLTFixed, NonFiniteValuesGiveDefinedBits) {
  // No undefined conversion: whatever bits come back, the call itself is sound.
  (void)CLT_Fixed16(std::numeric_limits<double>::quiet_NaN());
  (void)CLT_Fixed21(std::numeric_limits<double>::infinity());
  (void)CLT_RoundToInt(-std::numeric_limits<double>::infinity());
  (void)CLT_Fixed10(1e300);
  SUCCEED();
}

TEST(CLTFixed, SignedReadingOfBits) {
  EXPECT_EQ(CLT_AsSigned(0u), 0);
  EXPECT_EQ(CLT_AsSigned(0x7FFFFFFFu), 2147483647);
  EXPECT_EQ(CLT_AsSigned(0x80000000u), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(CLT_AsSigned(0xFFFFFFFFu), -1);
}

TEST(CLTFixed, ChannelBytesClampOutsideTheRange) {
  struct Case {
    double channel;
    uint32_t byte;
  };
  // floor(c x 256), with 255 for anything at or above 1 and 0 below 0.
  const Case cases[] = {{0.0, 0},   {0.99609375, 255}, {1.2, 255},     {1.0, 255}, {-0.2, 0},
                        {0.5, 128}, {0.3, 76},         {1000.0, 255},  {-3.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(CLT_ChannelByte(c.channel), c.byte) << c.channel;
}

TEST(CLTFixed, QuantisesColoursToFloorOf255Times) {
  struct Case {
    float channel;
    uint32_t byte;
  };
  const Case cases[] = {{1.0f, 255}, {0.999f, 254}, {0.5f, 127}, {0.0f, 0}, {-0.5f, 0}, {3.0f, 255},
                        {128.0f / 255.0f, 128}};
  for (const Case& c : cases) EXPECT_EQ(CLT_QuantiseChannel(c.channel), c.byte) << c.channel;
  EXPECT_LE(CLT_QuantiseChannel(std::numeric_limits<float>::quiet_NaN()), 255u);
}

}  // namespace
