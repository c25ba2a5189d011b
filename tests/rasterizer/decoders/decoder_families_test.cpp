// What the decoder families draw: pixel packing and the sketch tones (in the layout in
// use), the intensity ramp lookup, flat pixels, the texture family's lighting and cursor,
// wire-frame outlines, line lists and strips (also flat with per-vertex colours and
// textured), clipped segments and points.
#include <gtest/gtest.h>

#include <vector>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/decoders/clt_decoder_math.h"
#include "tests/support/rasterizer_canvas.h"
#include "tests/support/rasterizer_recording.h"

namespace {

using kor::test::Canvas;
using kor::test::DecoderBench;

constexpr float kNear = 0.015625f;

class LayoutRestorer : public ::testing::Test {
 protected:
  ~LayoutRestorer() override { CLT_SetPixelFormat16(CLT_Surface::kFormat555); }
};

using DecoderPixels = LayoutRestorer;

TEST_F(DecoderPixels, PackingRoundsToTheNearest65536thAndClamps) {
  const float a[3] = {1.0f, 0.5f, 0.0f}, b[3] = {-0.2f, 2.0f, 0.999f}, white[3] = {1, 1, 1};
  EXPECT_EQ(CLT_PackRGB32(a), 0xFFFF8000u);
  EXPECT_EQ(CLT_PackRGB32(b), 0xFF00FFFFu);
  EXPECT_EQ(CLT_PackRGB16(white), 0x7FFFu);
  CLT_SetPixelFormat16(CLT_Surface::kFormat565);
  EXPECT_EQ(CLT_PackRGB16(white), 0xFFDFu);
  CLT_Surface surface;
  surface.bits_per_pixel = 24;
  EXPECT_EQ(CLT_PackRGBForSurface(&surface, white), 0u);
  surface.bits_per_pixel = 16;
  EXPECT_EQ(CLT_PackRGBForSurface(&surface, white), 0xFFDFu);
}

TEST_F(DecoderPixels, SketchTonesAtBothDepthsAndInTheLayoutInUse) {
  struct Case {
    float grey;
    uint32_t bpp;
    uint32_t dark, middle, light;
  };
  const Case cases[] = {
      {0.5f, 32, 0xFF404040u, 0xFF808080u, 0x80BFBFBFu}, {0.5f, 16, 0x2108u, 0x4210u, 0x5EF7u},
      {1.0f, 32, 0xFF7F7F7Fu, 0xFFC0C0C0u, 0x80DFDFDFu}, {1.0f, 16, 0x3DEFu, 0x6318u, 0x6F7Bu},
  };
  for (const Case& c : cases) {
    const float colour[3] = {c.grey, c.grey, c.grey};
    uint32_t dark, middle, light;
    CLT_SketchTones(colour, &dark, &middle, &light, c.bpp);
    EXPECT_EQ(dark, c.dark) << c.grey << " at " << c.bpp;
    EXPECT_EQ(middle, c.middle) << c.grey << " at " << c.bpp;
    EXPECT_EQ(light, c.light) << c.grey << " at " << c.bpp;
  }
  // On a 5-6-5 display the five-bit tones sit at its shifts, not 5-5-5's.
  CLT_SetPixelFormat16(CLT_Surface::kFormat565);
  const float white[3] = {1, 1, 1};
  uint32_t dark, middle, light;
  CLT_SketchTones(white, &dark, &middle, &light, 16);
  EXPECT_EQ(dark, 15u << 11 | 15u << 6 | 15u);
  EXPECT_EQ(middle, 24u << 11 | 24u << 6 | 24u);
  EXPECT_EQ(light, 27u << 11 | 27u << 6 | 27u);
}

TEST(DecoderFamilies, IntensityRampsAreLookedUpOncePerColourAndGreyWithoutOne) {
  DecoderBench bench;
  CLT_Context3d& context = *bench.context;
  for (uint32_t v = 0; v < 3; ++v) bench.Place(v, float(v) * 10, float(v % 2) * 10, 1);
  context.SetBackFaceCulling(false);
  const uint32_t triangle[3] = {0, 1, 2};
  const float red[3] = {1.0f, 0.0f, 0.0f};
  context.decoder_i.DecodePolygon(triangle, 3, red);
  context.decoder_i.DecodeTriangles(triangle, 3, red);
  EXPECT_EQ(context.ramps.ChainWalks(), 1u);
  EXPECT_EQ(bench.intensity.ramp32, context.ramps.LastRamp()->shades);
  EXPECT_EQ(bench.intensity.ramp16, context.ramps.LastRamp()->shades16);
  context.decoder_ic.DecodePolygon(triangle, 3, nullptr);
  EXPECT_EQ(context.ramps.LastRamp()->key, 0xFF7F7F7Fu) << "the ramp of (0.5, 0.5, 0.5)";
  ASSERT_EQ(bench.intensity.calls.size(), 3u);
  // The intensities come from the intensity callback through the key array.
  EXPECT_FLOAT_EQ(bench.intensity.calls[0].attributes[1][0], 0.01f);
  EXPECT_TRUE(DecoderBench::light_calls[0].intensity);
}

TEST(DecoderFamilies, FlatPolygonsTakeTheColourUnlitOrTheDefaultPixel) {
  DecoderBench bench;
  CLT_Context3d& context = *bench.context;
  Canvas canvas(4, 4, 32);
  context.SetColorSurface(&canvas.surface);
  for (uint32_t v = 0; v < 3; ++v) bench.Place(v, float(v) * 10, float(v % 2) * 10, 1);
  context.SetBackFaceCulling(false);
  const uint32_t triangle[3] = {0, 1, 2};
  context.decoder_f.DecodePolygon(triangle, 3, nullptr);
  const float colour[3] = {0.0f, 1.0f, 0.5f};
  context.decoder_fc.DecodePolygon(triangle, 3, colour);
  ASSERT_EQ(bench.flat.calls.size(), 2u);
  EXPECT_EQ(bench.flat.calls[0].colour, 0u);
  EXPECT_EQ(bench.flat.calls[1].colour, 0xFF00FF80u);
  EXPECT_TRUE(DecoderBench::light_calls.empty());
}

TEST(DecoderFamilies, TexturedTrianglesAreLitOnlyInLitTextureMode) {
  for (const int32_t mode : {CLT_Context3d::kTexture, CLT_Context3d::kLitTexture}) {
    DecoderBench bench;
    CLT_Context3d& context = *bench.context;
    context.SetRenderMode(mode);
    // Triangle 0 a front face, triangle 1 a back face.
    bench.Place(0, 0, 0, 1);
    bench.Place(1, 10, 0, 1);
    bench.Place(2, 0, 10, 1);
    const uint32_t triangles[6] = {0, 1, 2, 0, 2, 1};
    const uint32_t list[6] = {3, 4, 5, 6, 7, 8};
    context.SetTexCoordIndexList(list);
    bench.texture.tex_index_list = bench.lit_texture.tex_index_list = list;
    context.decoder_t.DecodeTriangles(triangles, 6, nullptr);
    const bool lit = mode == CLT_Context3d::kLitTexture;
    EXPECT_EQ(DecoderBench::light_calls.size(), lit ? 1u : 0u);
    const auto& calls = lit ? bench.lit_texture.calls : bench.texture.calls;
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].cursor, list);
    // The scanner's cursor is back at the list's start.
    EXPECT_EQ(lit ? bench.lit_texture.tex_index_list : bench.texture.tex_index_list, list);
  }
}

// Wire frames drawn into a canvas through the context's line object.
class WireFrame : public ::testing::Test {
 protected:
  WireFrame() : bench_(100), canvas_(48, 48, 32) {
    canvas_.Attach(bench_.context->line);
    bench_.context->line.antialias = 0;
  }
  DecoderBench bench_;
  Canvas canvas_;
};

// Vertex v is lit to red v / 100: vertices 10, 40 and 90 give reds 25, 102 and 229.
uint32_t RedOf(uint32_t v) { return CLT_ChannelByte(float(v) / 100.0f); }

TEST_F(WireFrame, ATriangleDrawsThreeEdgesInItsCornersShadesAndABackFaceNone) {
  bench_.Place(10, 4.5f, 4.5f, 1);
  bench_.Place(40, 40.5f, 4.5f, 1);
  bench_.Place(90, 4.5f, 40.5f, 1);
  const uint32_t triangle[3] = {10, 40, 90};
  EXPECT_TRUE(bench_.context->decoder_w.DecodePolygon(triangle, 3, nullptr));
  EXPECT_EQ(canvas_.At(20, 4) >> 16 & 0xFF, RedOf(10)) << "edge 10 -> 40";
  EXPECT_EQ(canvas_.At(22, 22) >> 16 & 0xFF, RedOf(40)) << "edge 40 -> 90";
  EXPECT_EQ(canvas_.At(4, 20) >> 16 & 0xFF, RedOf(90)) << "edge 90 -> 10";
  canvas_.Fill(0);
  const uint32_t mirrored[3] = {10, 90, 40};
  EXPECT_FALSE(bench_.context->decoder_w.DecodePolygon(mirrored, 3, nullptr));
  EXPECT_EQ(canvas_.Count(0, false), 0);
}

TEST_F(WireFrame, LineStripsAndListsMakeTheirSegments) {
  // Five vertices on a staircase: each segment on rows of its own.
  for (uint32_t v = 0; v < 5; ++v) bench_.Place(v, 4.5f + 8 * v, 4.5f + 8 * v, 1);
  bench_.context->SetRenderMode(CLT_Context3d::kFlat);
  const float green[3] = {0, 1, 0};
  auto segments = [&] {
    int drawn = 0;
    for (int s = 0; s < 4; ++s) drawn += canvas_.At(8 + 8 * s, 8 + 8 * s) != 0 ? 1 : 0;
    return drawn;
  };
  bench_.context->decoder_w.DecodeLines(nullptr, 4, green, true);
  EXPECT_EQ(segments(), 3);
  canvas_.Fill(0);
  bench_.context->decoder_w.DecodeLines(nullptr, 5, green, false);
  EXPECT_EQ(segments(), 2) << "segments (0, 1) and (2, 3); the fifth vertex is ignored";
  EXPECT_EQ(canvas_.At(16, 16), 0u);
  EXPECT_EQ(canvas_.At(8, 8), 0xFF00FF00u);
  EXPECT_TRUE(DecoderBench::light_calls.empty()) << "flat lines take the colour unlit";
}

// Flat mode with per-vertex colours bound passes no colour: the lines take the lit
// shades as in the other modes instead of reading a colour that is not there.
TEST_F(WireFrame, FlatLinesWithoutAColourUseTheShades) {
  bench_.Place(40, 4.5f, 10.5f, 1);
  bench_.Place(41, 40.5f, 10.5f, 1);
  bench_.context->SetRenderMode(CLT_Context3d::kFlat);
  const uint32_t segment[2] = {40, 41};
  bench_.context->decoder_w.DecodeLines(segment, 2, nullptr, false);
  ASSERT_EQ(DecoderBench::light_calls.size(), 1u);
  EXPECT_EQ(canvas_.At(5, 10) >> 16 & 0xFF, RedOf(40));
}

TEST_F(WireFrame, TextureModeLinesCarryTextureCoordinates) {
  kor::test::Texture texture(4, 4);
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) texture.Set(c, r, 0x0000FFu * uint32_t(c == 2));
  }
  CLT_Context3d& context = *bench_.context;
  context.SetRenderMode(CLT_Context3d::kTexture);
  context.SetTexture(&texture.surface);
  ASSERT_EQ(context.line.texture, &texture.surface);
  bench_.Place(0, 4.5f, 10.5f, 1);
  bench_.Place(1, 40.5f, 10.5f, 1);
  bench_.tex[0] = bench_.tex[2] = 0.5f;  // texel 2 all along
  context.decoder_w.DecodeLines(nullptr, 2, nullptr, false);
  EXPECT_EQ(canvas_.At(20, 10), 0xFF0000FFu);
  EXPECT_TRUE(DecoderBench::light_calls.empty());
}

TEST_F(WireFrame, ClippedSegmentsAreShortenedAtThePlaneOrDropped) {
  CLT_Context3d& context = *bench_.context;
  context.decoder_wc.projection_offset[0] = 24.0f;
  context.decoder_wc.projection_offset[1] = 24.0f;
  // Eye form: (x, y, z) projects to (x / z + 24, y / z + 24). The segment runs from the
  // centre to the right and behind: shortened at the plane, it still leaves the canvas.
  bench_.Place(10, 0.0f, 0.0f, 1.0f);
  bench_.Place(20, 10.0f, 0.0f, -1.0f);
  bench_.Place(30, 0.1f, 0.0f, kNear);
  const uint32_t crossing[2] = {10, 20};
  context.decoder_wc.DecodeLines(crossing, 2, nullptr, false);
  EXPECT_EQ(context.line.colour, CLT_PackRGB32(&bench_.shades[30])) << "the start vertex's packed shade";
  EXPECT_NE(canvas_.At(40, 24), 0u);
  EXPECT_EQ(canvas_.At(20, 24), 0u);
  canvas_.Fill(0);
  const uint32_t on_plane[2] = {30, 20};
  context.decoder_wc.DecodeLines(on_plane, 2, nullptr, false);
  EXPECT_EQ(canvas_.Count(0, false), 0) << "from exactly 1/64 to a vertex behind: no segment";
}

TEST_F(WireFrame, AClippedTriangleWithOneCornerBehindDrawsFourEdges) {
  CLT_Context3d& context = *bench_.context;
  context.SetBackFaceCulling(false);
  context.decoder_wc.projection_offset[0] = 24.0f;
  context.decoder_wc.projection_offset[1] = 24.0f;
  // Close to the plane, so that the cut projects onto the canvas: corners at screen
  // (9, 9) and (39, 9), crossings near (13.2, 21.6) and (34.8, 21.6).
  bench_.Place(0, -0.3f, -0.3f, 0.02f);
  bench_.Place(1, 0.3f, -0.3f, 0.02f);
  bench_.Place(2, 0.0f, 0.3f, 0.01f);
  const uint32_t triangle[3] = {0, 1, 2};
  context.decoder_wc.DecodePolygon(triangle, 3, nullptr);
  int rows_with_long_runs = 0;
  for (int y = 0; y < 48; ++y) {
    int run = 0;
    for (int x = 0; x < 48; ++x) run += canvas_.At(x, y) != 0 ? 1 : 0;
    if (run > 10) ++rows_with_long_runs;
  }
  EXPECT_EQ(rows_with_long_runs, 2) << "the top edge and the edge along the cut";
}

TEST_F(WireFrame, ClippedPointListsSkipTheNearPlaneWhichPolygonPointsDraw) {
  CLT_Context3d& context = *bench_.context;
  context.SetBackFaceCulling(false);
  context.decoder_pc.projection_offset[0] = 24.0f;
  context.decoder_pc.projection_offset[1] = 24.0f;
  bench_.Place(0, 0.0f, 0.0f, kNear);
  bench_.Place(1, 10.0f, 0.0f, 1.0f);
  bench_.Place(2, 0.0f, 10.0f, 1.0f);
  context.decoder_pc.DecodePoints(nullptr, 1, nullptr);
  EXPECT_EQ(canvas_.Count(0, false), 0);
  const uint32_t triangle[3] = {0, 1, 2};
  context.decoder_pc.DecodePolygon(triangle, 3, nullptr);
  EXPECT_NE(canvas_.At(24, 24), 0u);
  EXPECT_NE(canvas_.At(34, 24), 0u);
  EXPECT_EQ(canvas_.Count(0, false), 3 * 13);
}

}  // namespace
