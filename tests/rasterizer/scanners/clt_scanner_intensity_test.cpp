// The intensity scanner's ramp index by intensity at 32 and 16 bpp and the sketch bands,
// which need a depth buffer.
#include "rasterizer/scanners/clt_scanner_intensity.h"

#include <gtest/gtest.h>

#include "tests/support/rasterizer_canvas.h"

namespace {

using kor::test::Canvas;

// The long edge runs along x + y = 39, so the triangle takes in the whole of an 8 x 8 canvas,
// whose far corner sums to 16. Its depth is a constant 1.
const float kCover[3][3] = {{-1.0f, -1.0f, 1.0f}, {40.0f, -1.0f, 1.0f}, {-1.0f, 40.0f, 1.0f}};
const uint32_t kCorners[3] = {0, 1, 2};

struct Ramp {
  uint32_t wide[512];
  uint16_t narrow[512];
  // Each entry holds its own index, so a pixel read back tells which entry was chosen; at 32 bpp
  // the index sits under a top byte of 0xFF.
  Ramp() {
    for (uint32_t i = 0; i < 512; ++i) {
      wide[i] = 0xFF000000u | i;
      narrow[i] = uint16_t(i);
    }
  }
};

// Intensity 0 to 1 spans the 512 entries: 0.25 x 512 is entry 128, and 0.999 x 512 = 511.488 gives
// the last one, 511.
TEST(CLTScannerIntensity, IntensityPicksTheRampEntryAtItsHalfScale) {
  const Ramp ramp;
  const struct {
    float intensity;
    uint32_t entry;
  } cases[] = {{0.0f, 0}, {0.25f, 128}, {0.5f, 256}, {0.999f, 511}, {0.75f, 384}};
  for (const int32_t bpp : {32, 16}) {
    Canvas canvas(8, 8, bpp);
    CLT_ScannerIntensity scanner;
    scanner.ramp32 = ramp.wide;
    scanner.ramp16 = ramp.narrow;
    canvas.Attach(scanner);
    for (const auto& c : cases) {
      // Equal corners keep the intensity constant, so one pixel stands for the whole triangle.
      const float intensities[3] = {c.intensity, c.intensity, c.intensity};
      scanner.DrawTriangle(&kCover[0][0], intensities, kCorners, 3);
      EXPECT_EQ(canvas.At(4, 4), bpp == 32 ? ramp.wide[c.entry] : c.entry) << c.intensity << " at " << bpp;
    }
  }
}

TEST(CLTScannerIntensity, NoRampDrawsNothingAndWildIntensitiesStayInsideIt) {
  const Ramp ramp;
  Canvas canvas(8, 8, 32, true, true);
  CLT_ScannerIntensity scanner;
  canvas.Attach(scanner);
  const float intensities[3] = {0.3f, 0.3f, 0.3f};
  scanner.DrawTriangle(&kCover[0][0], intensities, kCorners, 3);
  EXPECT_EQ(canvas.Count(0, false), 0);
  scanner.ramp32 = ramp.wide;
  const float wild[3] = {-3.0f, 7.0f, 1e9f};
  scanner.DrawTriangle(&kCover[0][0], wild, kCorners, 3);
  // Even entry 0 is non-zero through its top byte, so whichever entry is picked shows against the
  // cleared canvas.
  EXPECT_GT(canvas.Count(0, false), 0);
}

// A band includes its lower bound: 0.25 is already middle, 0.5 light and 0.78125 white. A negative
// intensity takes the light colour, not the dark one.
TEST(CLTScannerSketch, IntensityBandsPickTheColours) {
  Canvas canvas(8, 8, 32, true, true);
  CLT_ScannerSketch scanner;
  scanner.dark = 0xFF111111u;
  scanner.middle = 0xFF222222u;
  scanner.light = 0x80333333u;
  canvas.Attach(scanner);
  const struct {
    float intensity;
    uint32_t pixel;
  } cases[] = {{0.1f, 0xFF111111u}, {0.25f, 0xFF222222u}, {0.3f, 0xFF222222u}, {0.5f, 0x80333333u},
               {0.78125f, 0xFFFFFFu}, {0.9f, 0xFFFFFFu}, {-0.2f, 0x80333333u}};
  // The canvas is not cleared between cases, so without a rising depth the first case's pixels
  // would stay and hide the later colours.
  int32_t depth = 1;
  for (const auto& c : cases) {
    const float intensities[3] = {c.intensity, c.intensity, c.intensity};
    float v[3][3];
    for (int k = 0; k < 3; ++k) {
      for (int i = 0; i < 3; ++i) v[k][i] = kCover[k][i];
      v[k][2] = float(depth);
    }
    ++depth;  // each nearer than the one before
    scanner.DrawTriangle(&v[0][0], intensities, kCorners, 3);
    EXPECT_EQ(canvas.At(3, 3), c.pixel) << c.intensity;
  }
}

TEST(CLTScannerSketch, SixteenBppWhiteIsEveryChannelBitAndNoDepthDrawsNothing) {
  Canvas canvas(8, 8, 16, true, true);
  CLT_SetPixelFormat16(CLT_Surface::kFormat555);
  CLT_ScannerSketch scanner;
  // The three colours stay unset here, because 0.9 falls in the white band, which uses none of
  // them.
  canvas.Attach(scanner);
  const float white[3] = {0.9f, 0.9f, 0.9f};
  scanner.DrawTriangle(&kCover[0][0], white, kCorners, 3);
  // Five bits for each channel: 31 << 10 | 31 << 5 | 31.
  EXPECT_EQ(canvas.At(2, 2), 0x7FFFu);
  Canvas plain(8, 8, 32);
  CLT_ScannerSketch without_depth;
  plain.Attach(without_depth);
  without_depth.DrawTriangle(&kCover[0][0], white, kCorners, 3);
  EXPECT_EQ(plain.Count(0, false), 0);
}

}  // namespace
