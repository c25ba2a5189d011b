// Near-plane clipping in the clipped decoders: one, two and three corners behind, corners
// exactly on the plane, attributes carried to the crossings, the projection matching the
// unclipped transform, the texture cursor while clipped, and outlines the clip buffers
// must hold.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "rasterizer/geometry/clt_transform_sse.h"
#include "tests/support/rasterizer_recording.h"

namespace {

using kor::test::DecoderBench;
using kor::test::DrawCall;

constexpr float kNear = 0.015625f;
const uint32_t kTriangle[3] = {0, 1, 2};

// Eye form: x and y scaled, depth z; the screen is x / z + offset.
struct Eye {
  float x, y, z;
};

void PlaceEye(DecoderBench& bench, const std::vector<Eye>& eyes) {
  for (uint32_t v = 0; v < eyes.size(); ++v) bench.Place(v, eyes[v].x, eyes[v].y, eyes[v].z);
}

// The crossing of edge c -> n with the plane, projected, as the decoder computes it.
std::array<float, 3> Crossing(const Eye& c, const Eye& n, float offset_x, float offset_y) {
  const float t = (kNear - c.z) / (n.z - c.z);
  const float x = c.x + (n.x - c.x) * t, y = c.y + (n.y - c.y) * t, z = c.z + (n.z - c.z) * t;
  const double w = 1.0 / double(z);
  return {float(x * w + offset_x), float(y * w + offset_y), float(w)};
}

std::array<float, 3> Projected(const Eye& e, float offset_x, float offset_y) {
  const double w = 1.0 / double(e.z);
  return {float(e.x * w + offset_x), float(e.y * w + offset_y), float(w)};
}

class NearClip : public ::testing::Test {
 protected:
  NearClip() {
    for (Decoder_Base* d : {static_cast<Decoder_Base*>(&bench_.context->decoder_gc),
                            static_cast<Decoder_Base*>(&bench_.context->decoder_tc),
                            static_cast<Decoder_Base*>(&bench_.context->decoder_fc)}) {
      d->projection_offset[0] = 100.0f;
      d->projection_offset[1] = 50.0f;
    }
    bench_.context->SetBackFaceCulling(false);
  }
  DecoderBench bench_;
};

TEST_F(NearClip, OneCornerBehindMakesAQuadOfTwoCornersAndTwoCrossings) {
  const std::vector<Eye> eyes = {{-1, -1, 2}, {1, -1, 2}, {0, 1, -1}};
  PlaceEye(bench_, eyes);
  EXPECT_TRUE(bench_.context->decoder_gc.DecodePolygon(kTriangle, 3, nullptr));
  ASSERT_EQ(bench_.gouraud.calls.size(), 1u);
  const DrawCall& fan = bench_.gouraud.calls[0];
  EXPECT_EQ(fan.op, "fan");
  ASSERT_EQ(fan.count, 4u);
  EXPECT_EQ(fan.vertices[0], Projected(eyes[0], 100, 50));
  EXPECT_EQ(fan.vertices[1], Projected(eyes[1], 100, 50));
  EXPECT_EQ(fan.vertices[2], Crossing(eyes[1], eyes[2], 100, 50));
  EXPECT_EQ(fan.vertices[3], Crossing(eyes[2], eyes[0], 100, 50));
  // The shades of the crossings lie between those of the edge's ends (v / 100 in red).
  const float t = (kNear - 2.0f) / (-1.0f - 2.0f);
  EXPECT_FLOAT_EQ(fan.attributes[2][0], 0.01f + (0.02f - 0.01f) * t);
  EXPECT_FLOAT_EQ(fan.attributes[1][0], 0.01f);
  // The lighting ran once, for all three input corners, before clipping.
  ASSERT_EQ(DecoderBench::light_calls.size(), 1u);
  EXPECT_EQ(DecoderBench::light_calls[0].indices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(NearClip, TwoCornersBehindMakeASmallerTriangleDrawnAsAFan) {
  const std::vector<Eye> eyes = {{-1, -1, 2}, {1, -1, -3}, {0, 1, -1}};
  PlaceEye(bench_, eyes);
  bench_.context->decoder_gc.DecodePolygon(kTriangle, 3, nullptr);
  ASSERT_EQ(bench_.gouraud.calls.size(), 1u);
  const DrawCall& fan = bench_.gouraud.calls[0];
  EXPECT_EQ(fan.op, "fan");
  ASSERT_EQ(fan.count, 3u);
  EXPECT_EQ(fan.vertices[0], Projected(eyes[0], 100, 50));
  EXPECT_EQ(fan.vertices[1], Crossing(eyes[0], eyes[1], 100, 50));
  EXPECT_EQ(fan.vertices[2], Crossing(eyes[2], eyes[0], 100, 50));
  for (const auto& vertex : fan.vertices) EXPECT_LE(vertex[2], 64.0f + 1e-3f);
}

TEST_F(NearClip, AllCornersBehindDrawNothingAndLightNothing) {
  PlaceEye(bench_, {{-1, -1, 0.01f}, {1, -1, -3}, {0, 1, -1}});
  for (Decoder_Base* d : {static_cast<Decoder_Base*>(&bench_.context->decoder_gc),
                          static_cast<Decoder_Base*>(&bench_.context->decoder_fc)}) {
    EXPECT_TRUE(d->DecodePolygon(kTriangle, 3, nullptr));
  }
  EXPECT_TRUE(bench_.gouraud.calls.empty());
  EXPECT_TRUE(bench_.flat.calls.empty());
  EXPECT_TRUE(DecoderBench::light_calls.empty());
}

// A corner exactly at 1/64 is in front and makes no crossing, also on an edge to a
// corner behind: the outline is that corner, one crossing and the third corner.
TEST_F(NearClip, ACornerOnThePlaneIsInFrontAndMakesNoCrossing) {
  std::vector<Eye> eyes = {{-0.01f, -0.01f, kNear}, {1, -1, 2}, {0, 1, 3}};
  PlaceEye(bench_, eyes);
  bench_.context->decoder_gc.DecodePolygon(kTriangle, 3, nullptr);
  ASSERT_EQ(bench_.gouraud.calls.size(), 1u);
  EXPECT_EQ(bench_.gouraud.calls[0].op, "triangle") << "the fast path: nothing behind";
  EXPECT_FLOAT_EQ(bench_.gouraud.calls[0].vertices[0][2], 64.0f);

  bench_.gouraud.calls.clear();
  eyes = {{-0.01f, -0.01f, kNear}, {1, -1, -2}, {0, 1, 3}};
  PlaceEye(bench_, eyes);
  bench_.context->decoder_gc.DecodePolygon(kTriangle, 3, nullptr);
  ASSERT_EQ(bench_.gouraud.calls.size(), 1u);
  const DrawCall& fan = bench_.gouraud.calls[0];
  ASSERT_EQ(fan.count, 3u);
  EXPECT_EQ(fan.vertices[0], Projected(eyes[0], 100, 50));
  EXPECT_EQ(fan.vertices[1], Crossing(eyes[1], eyes[2], 100, 50));
  EXPECT_EQ(fan.vertices[2], Projected(eyes[2], 100, 50));
}

// A batch with one vertex behind the near limit keeps the eye form; a clipped decoder
// projecting the vertices in front lands exactly where the unclipped batch put them.
TEST(NearClipProjection, ClippedVerticesInFrontLandWhereTheUnclippedTransformPutsThem) {
  DecoderBench bench;
  CLT_Context3d& context = *bench.context;
  const float scale[3] = {200.0f, -150.0f, 1.0f}, offset[3] = {320.0f, 240.0f, 0.0f};
  const float projection[16] = {1.2f, 0.1f, 0, 0, 0.05f, 1.6f, 0, 0, 0.2f, 0.3f, 0, 1, 0.1f, -0.2f, 0, 3.0f};
  std::vector<float> positions = {-1, -1, 0.5f, 1, -1, -0.5f, 0, 1, 0.2f, 0.3f, 0.4f, -3.5f};
  CLT_SetFourWideEnabled(false);
  context.SetPositionArray(positions.data(), 3, 3);
  ASSERT_TRUE(context.TransformVertices4x4(projection, scale, offset));
  ASSERT_FALSE(context.IsClippingNeeded());
  const std::vector<float> unclipped(context.projected, context.projected + 9);
  context.SetPositionArray(positions.data(), 3, 4);
  ASSERT_TRUE(context.TransformVertices4x4(projection, scale, offset));
  ASSERT_TRUE(context.IsClippingNeeded()) << "the fourth vertex is behind";
  CLT_SetFourWideEnabled(true);
  context.decoder_gc.target = &bench.gouraud;
  context.light_callback = nullptr;
  context.SetBackFaceCulling(false);
  context.decoder_gc.DecodePolygon(kTriangle, 3, nullptr);
  ASSERT_EQ(bench.gouraud.calls.size(), 1u);
  for (int v = 0; v < 3; ++v) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(bench.gouraud.calls[0].vertices[size_t(v)][size_t(c)], unclipped[3 * v + c]);
  }
}

// Texture coordinates through the cursor: triangle j of a list reads entries 3j .. 3j + 2,
// also when it crosses the plane (then by the identity list over the clip buffers, the
// cursor null during the call); after the list the cursor is at the start again.
TEST_F(NearClip, TexturedListsReadTheirOwnIndexEntriesAlsoWhenCrossingThePlane) {
  for (const int32_t mode : {CLT_Context3d::kTexture, CLT_Context3d::kLitTexture}) {
    DecoderBench bench;
    CLT_Context3d& context = *bench.context;
    context.decoder_tc.projection_offset[0] = 0;
    context.decoder_tc.projection_offset[1] = 0;
    context.SetRenderMode(mode);
    context.SetBackFaceCulling(false);
    // Triangle 0 wholly in front, triangle 1 crossing the plane.
    PlaceEye(bench, {{0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {0, 0, 1}, {1, 0, 1}, {0, 1, -1}});
    for (uint32_t e = 0; e < 16; ++e) {
      bench.tex[2 * e] = float(e);
      bench.tex[2 * e + 1] = 0.5f;
    }
    const uint32_t list[6] = {9, 10, 11, 12, 13, 14};
    context.SetTexCoordIndexList(list);
    // The context sets its own scanners' cursors; the recording ones stand in for them.
    bench.texture.tex_index_list = list;
    bench.lit_texture.tex_index_list = list;
    const uint32_t triangles[6] = {0, 1, 2, 3, 4, 5};
    context.decoder_tc.DecodeTriangles(triangles, 6, nullptr);
    const bool lit = mode == CLT_Context3d::kLitTexture;
    const std::vector<DrawCall>& calls = lit ? bench.lit_texture.calls : bench.texture.calls;
    ASSERT_EQ(calls.size(), 2u) << mode;
    EXPECT_EQ(calls[0].cursor, list);
    EXPECT_EQ(calls[0].tex[0][0], 9.0f);
    EXPECT_EQ(calls[0].tex[2][0], 11.0f);
    // Crossing: a quad of corners 12, 13 and two crossings, read by the identity list.
    EXPECT_EQ(calls[1].cursor, nullptr);
    ASSERT_EQ(calls[1].count, 4u);
    EXPECT_EQ(calls[1].tex[0][0], 12.0f);
    EXPECT_EQ(calls[1].tex[1][0], 13.0f);
    const float t = (kNear - 1.0f) / (-1.0f - 1.0f);
    EXPECT_FLOAT_EQ(calls[1].tex[2][0], 13.0f + (14.0f - 13.0f) * t);
    const CLT_ScannerTexture& unlit_scanner = bench.texture;
    const CLT_ScannerTextureRGB& lit_scanner = bench.lit_texture;
    EXPECT_EQ(lit ? lit_scanner.tex_index_list : unlit_scanner.tex_index_list, list);
    // Lit mode lights each triangle's corners; unlit never.
    EXPECT_EQ(DecoderBench::light_calls.size(), lit ? 2u : 0u);
  }
}

// A zigzag outline alternating in front and behind would make more than 64 clip
// vertices; the clip buffers keep 64 and nothing is written beyond them.
TEST_F(NearClip, AnOutlineThatWouldOverflowTheClipBuffersIsCut) {
  DecoderBench bench(64);
  bench.context->SetBackFaceCulling(false);
  std::vector<uint32_t> indices(63);
  for (uint32_t i = 0; i < 63; ++i) {
    indices[i] = i;
    const double angle = 6.283185307179586 * i / 63.0;
    bench.Place(i, float(std::cos(angle)), float(std::sin(angle)), i % 2 ? -1.0f : 1.0f);
  }
  EXPECT_TRUE(bench.context->decoder_gc.DecodePolygon(indices.data(), 63, nullptr));
  ASSERT_EQ(bench.gouraud.calls.size(), 1u);
  EXPECT_EQ(bench.gouraud.calls[0].count, 64u);
}

}  // namespace
