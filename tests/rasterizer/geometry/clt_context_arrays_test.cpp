// The context's array bindings and the state it fans out to the decoders, scanners and
// line object; generated texture coordinates.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rasterizer/context/clt_context3d.h"
#include "tests/support/rasterizer_thread.h"

namespace {

// Checks that a binding or state set on the context reaches the objects that draw with it, and
// that generated texture coordinates are computed and bound correctly. A setter stores its value
// in the context and copies it, in the form each one needs, to the decoders, the scanners or the
// line object. The texture's route also depends on the render mode, so the order of mode and
// texture calls matters in those tests. Generated coordinates land in gen_tex, which the decoders
// then read in place of the caller's array.
class CLTContextArraysTest : public ::testing::Test {
 protected:
  // Makes a 32-bit surface over pixels_, with rows of 4 * width bytes. Surfaces share that one
  // buffer, so a later call clears the texels of an earlier surface; the tests look only at
  // bindings and sizes.
  CLT_Surface Texture(int32_t width, int32_t height) {
    CLT_Surface surface;
    pixels_.assign(size_t(width) * height, 0);
    surface.Set(pixels_.data(), 4 * width, width, height, 32, 32, 4, true, 0);
    return surface;
  }

  // Declared before context_, so it is built first and destroyed last, around the context's whole
  // life.
  kor::test::AttachedThread thread_;
  std::unique_ptr<CLT_Context3d> context_ = std::make_unique<CLT_Context3d>();
  std::vector<uint32_t> pixels_;
};

TEST_F(CLTContextArraysTest, ColourArrayAlwaysStepsThreeFloatsAndReachesEveryDecoder) {
  const float colours[12] = {};
  // A stride of 4 is asked for and 3 is stored.
  context_->SetColorArray(colours, 4, 3);
  EXPECT_EQ(context_->color_stride, 3u);
  EXPECT_EQ(context_->color_count, 3u);
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) EXPECT_EQ(context_->Decoders()[d]->colors, colours);
}

TEST_F(CLTContextArraysTest, CullingAndWindingReachEveryDecoder) {
  context_->SetBackFaceCulling(false);
  // 0x101 has a bit above the low byte, which must not show up in the decoders' front value.
  context_->SetFrontFace(0x101);
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    EXPECT_EQ(context_->Decoders()[d]->both_faces, 1u);
    EXPECT_EQ(context_->Decoders()[d]->front, 1u) << "the low byte only";
  }
  // The opposite values show that the setters also clear what they set; both_faces is the inverse
  // of culling.
  context_->SetBackFaceCulling(true);
  context_->SetFrontFace(0);
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    EXPECT_EQ(context_->Decoders()[d]->both_faces, 0u);
    EXPECT_EQ(context_->Decoders()[d]->front, 0u);
  }
}

TEST_F(CLTContextArraysTest, TextureSizesReachTheScannersAndPowerOfTwoTexturesTheLine) {
  CLT_Surface odd = Texture(64, 48);
  context_->SetRenderMode(CLT_Context3d::kLitTexture);
  context_->SetTexture(&odd);
  EXPECT_EQ(context_->scanner_texture.texture, &odd);
  // The texture scanners hold the last valid index, size - 1: 64 by 48 gives 63 and 47.
  EXPECT_EQ(context_->scanner_texture_rgb.texture_size[0], 63u);
  EXPECT_EQ(context_->scanner_texture_rgb.texture_size[1], 47u);
  EXPECT_EQ(context_->scanner_texture.texture_extent[1], 47.0f);
  EXPECT_EQ(context_->texture_extent[0], 63.0f);
  EXPECT_EQ(context_->line.texture, nullptr) << "48 rows are not a power of two";
  EXPECT_EQ(context_->scanner_gouraud.texture, nullptr) << "only textured Gouraud gives it one";
  // The Gouraud scanner holds the whole part of the base-2 logarithm: 64 gives 6, and 48, between
  // 32 and 64, gives 5. It is filled in even while the scanner has no texture.
  EXPECT_EQ(context_->scanner_gouraud.texture_size[0], 6u);
  EXPECT_EQ(context_->scanner_gouraud.texture_size[1], 5u);

  CLT_Surface square = Texture(256, 2);
  context_->SetRenderMode(CLT_Context3d::kTexturedGouraud);
  context_->SetTexture(&square);
  EXPECT_EQ(context_->scanner_gouraud.texture, &square);
  EXPECT_EQ(context_->scanner_gouraud.texture_size[0], 8u);
  EXPECT_EQ(context_->scanner_gouraud.texture_size[1], 1u);
  EXPECT_EQ(context_->line.texture, &square);
  // The line wraps with a mask of size - 1, which works only for powers of two: 256 gives 255 and
  // 2 gives 1.
  EXPECT_EQ(context_->line.texture_mask[0], 255u);
  EXPECT_EQ(context_->line.texture_mask[1], 1u);

  // A mode change re-applies the texture: outside the textured modes the line loses it.
  context_->SetRenderMode(CLT_Context3d::kGouraud);
  EXPECT_EQ(context_->line.texture, nullptr);
  EXPECT_EQ(context_->scanner_gouraud.texture, nullptr);
  EXPECT_EQ(context_->scanner_texture.texture, &square);

  context_->SetRenderMode(CLT_Context3d::kTexture);
  context_->SetTexture(nullptr);
  EXPECT_EQ(context_->scanner_texture.texture, nullptr);
  EXPECT_EQ(context_->scanner_gouraud.texture, nullptr);
  EXPECT_EQ(context_->line.texture, nullptr);

  struct Case {
    int32_t width;
    uint32_t log2;
  };
  // Sizes on and just below a power of two show the rounding down: 255 gives 7, 256 gives 8.
  for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{255, 7}, Case{256, 8}, Case{3, 1}}) {
    CLT_Surface t = Texture(c.width, 1);
    context_->SetTexture(&t);
    EXPECT_EQ(context_->scanner_gouraud.texture_size[0], c.log2) << c.width;
  }
  // The surfaces of the loop are gone by now, so the context must not go on pointing at the last
  // one.
  context_->SetTexture(nullptr);
}

TEST_F(CLTContextArraysTest, IndexListsAndLineDepthOffset) {
  const uint32_t list[3] = {2, 1, 0};
  context_->SetTexCoordIndexList(list);
  EXPECT_EQ(context_->scanner_texture.tex_index_list, list);
  EXPECT_EQ(context_->scanner_texture_rgb.tex_index_list, list);
  context_->SetNormalIndexList(list);
  EXPECT_EQ(context_->normal_index_list, list);
  context_->SetLineDepthOffset(true);
  EXPECT_EQ(context_->line_depth_offset, 2048u);
  context_->SetLineDepthOffset(false);
  EXPECT_EQ(context_->line_depth_offset, 0u);
}

TEST_F(CLTContextArraysTest, SphereMapOfTheViewAxisIsTheMapsCentre) {
  // Normals (0, 0, 1), (1, 0, 0) and (0, 1, 0) under the identity, and the same through a
  // matrix scaled by 3 (the columns are normalised first).
  const float normals[9] = {0, 0, 1, 1, 0, 0, 0, 1, 0};
  const float positions[9] = {};
  context_->SetPositionArray(positions, 3, 3);
  context_->SetNormalArray(normals, 3, 3);
  const float identity[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  // The translation of 5 must have no effect, since normals are directions.
  const float scaled[12] = {3, 0, 0, 0, 3, 0, 0, 0, 3, 5, 5, 5};
  for (const float* m : {identity, scaled}) {
    context_->SetTexCoordScale(2.0f, 2.0f);
    ASSERT_TRUE(context_->GenerateSphereMap3x4(m));
    // Unlike ApplyTexCoordScale, sphere mapping replaces the bound array with the generated one,
    // with two floats per vertex.
    EXPECT_EQ(context_->tex_data, context_->gen_tex);
    EXPECT_EQ(context_->tex_stride, 2u);
    EXPECT_EQ(context_->tex_count, 3u);
    EXPECT_EQ(context_->tex_coord_scale[0], 16.0f);
    // The normal (0, 0, 1) has e.x = e.y = 0, so both coordinates are 0.5 / 4 = 0.125.
    EXPECT_FLOAT_EQ(context_->gen_tex[0], 0.125f);
    EXPECT_FLOAT_EQ(context_->gen_tex[1], 0.125f);
    EXPECT_FLOAT_EQ(context_->gen_tex[2], 0.25f) << "u = (0.5 + 0.5 e.x) / 4";
    EXPECT_FLOAT_EQ(context_->gen_tex[3], 0.125f);
    EXPECT_FLOAT_EQ(context_->gen_tex[5], 0.0f) << "v = (0.5 - 0.5 e.y) / 4";
    EXPECT_EQ(context_->decoder_t.tex_coords, context_->gen_tex);
  }
  const float identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // The scale is not set again here, and the results must still match, so repeated generation does
  // not compound it.
  ASSERT_TRUE(context_->GenerateSphereMap4x4(identity16));
  EXPECT_FLOAT_EQ(context_->gen_tex[0], 0.125f);
  EXPECT_FLOAT_EQ(context_->gen_tex[2], 0.25f);
  EXPECT_FLOAT_EQ(context_->gen_tex[5], 0.0f);

  context_->SetNormalArray(nullptr, 3, 0);
  EXPECT_FALSE(context_->GenerateSphereMap3x4(identity)) << "no normals to map";
}

TEST_F(CLTContextArraysTest, TexCoordScaleMultipliesTheBoundCoordinatesIntoTheGeneratedArray) {
  const float uv[6] = {1.0f, 2.0f, 0.5f, -1.0f, 4.0f, 8.0f};
  context_->SetTexCoordArray(uv, 2, 3);
  // The factors applied come out as a quarter of these: 0.5 for u and 0.125 for v. So (1, 2)
  // becomes (0.5, 0.25) and (0.5, -1) becomes (0.25, -0.125).
  context_->SetTexCoordScale(2.0f, 0.5f);
  ASSERT_TRUE(context_->ApplyTexCoordScale());
  EXPECT_FLOAT_EQ(context_->gen_tex[0], 0.5f);
  EXPECT_FLOAT_EQ(context_->gen_tex[1], 0.25f);
  EXPECT_FLOAT_EQ(context_->gen_tex[3], -0.125f);
  EXPECT_FLOAT_EQ(context_->gen_tex[4], 2.0f);
  EXPECT_EQ(context_->tex_data, uv) << "the bound array stays bound";
  EXPECT_EQ(context_->decoder_tc.tex_coords, context_->gen_tex);
}

}  // namespace
