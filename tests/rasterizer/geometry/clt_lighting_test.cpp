// Vertex lighting: the four lighting models and their per-vertex cache, the RGB and
// intensity equations (two-sided, specular, lit texture, clamps, non-uniform scale), the
// textured Gouraud values and the colour keys.
#include "rasterizer/geometry/clt_lighting.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "rasterizer/context/clt_context3d.h"
#include "tests/support/rasterizer_thread.h"

namespace {

constexpr uint32_t kVertices = 4;

// Each test picks a model with SetLightingModel, changes lights or arrays as needed, then calls
// Light, which runs light_callback and reads the result from lit. The keys persist between calls
// within a test, so the models that consult them need MarkUnlit before a vertex counts as new
// again.
class CLTLightingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CLT_Context3d& c = *context_;
    // Normals 0 and 1 face the light, 2 faces away and 3 is tilted 45 degrees between x and z.
    // Tests choose the vertex index for its normal.
    normals_ = {0, 0, 1, 0, 0, 1, 0, 0, -1, 0.70710678f, 0, 0.70710678f};
    c.SetPositionArray(positions_, 3, kVertices);
    c.SetNormalArray(normals_.data(), 3, kVertices);
    // The tests read lit and keys afterwards, so a failure here ends the test before its body
    // runs.
    ASSERT_TRUE(c.PrepareVertexWork(kVertices, kVertices, 0, kVertices));
    c.MarkUnlit();
    // One light straight down the z axis, white, no ambient, no specular.
    CLT_Light& light = c.lights[0];
    light.lighting_direction[0] = 0.0f;
    light.lighting_direction[1] = 0.0f;
    light.lighting_direction[2] = 1.0f;
    // With diffuse 1 and a normal along the light, the lit value equals the vertex colour: 0.5 in
    // gives 0.5 out.
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 1.0f;
    // Black specular leaves the diffuse term alone; only the specular test turns it on.
    c.SetMaterialSpecular(0.0f, 0.0f, 0.0f);
    c.SetViewDirection(0.0f, 0.0f, -1.0f);
  }

  // Lights vertex v (one-entry list) with the colour and returns its lit values.
  std::vector<float> Light(uint32_t v, const float colour[3]) {
    // The address of the by-value parameter serves as the one-entry vertex list. The colour may be
    // null, which selects the default colour.
    context_->light_callback(context_.get(), &v, 1, colour);
    // lit holds three floats per vertex, indexed by vertex number. Returning copies lets a test
    // compare an earlier result with a later one.
    return {context_->lit[3 * v], context_->lit[3 * v + 1], context_->lit[3 * v + 2]};
  }

  // Members are built in declaration order and destroyed in reverse, so the context lives entirely
  // within the lifetime of thread_.
  kor::test::AttachedThread thread_;
  std::unique_ptr<CLT_Context3d> context_ = std::make_unique<CLT_Context3d>();
  float positions_[3 * kVertices] = {};
  // Three floats per normal, so the intensity test's &normals_[6] is the normal of vertex 2.
  std::vector<float> normals_;
};

const float kRed[3] = {1.0f, 0.0f, 0.0f};
const float kGreen[3] = {0.0f, 1.0f, 0.0f};
// 0.5 lies well inside the lit range, so results from it show the equation and not the clamp.
const float kHalf[3] = {0.5f, 0.5f, 0.5f};
const float kWhite[3] = {1.0f, 1.0f, 1.0f};
const float kBlack[3] = {0.0f, 0.0f, 0.0f};

TEST_F(CLTLightingTest, KeyedModelRelightsForANewColourAndOnceModelDoesNot) {
  context_->SetLightingModel(CLT_Context3d::kLightKeyed);
  EXPECT_FLOAT_EQ(Light(0, kHalf)[0], 0.5f);
  // There is no MarkUnlit in between: the changed colour alone must cause the relight. Red 0 and
  // green 1 then end at the two clamp limits.
  const std::vector<float> green = Light(0, kGreen);
  EXPECT_FLOAT_EQ(green[0], kCLT_LitMin);
  EXPECT_FLOAT_EQ(green[1], kCLT_LitMax);

  context_->MarkUnlit();
  context_->SetLightingModel(CLT_Context3d::kLightOnce);
  EXPECT_FLOAT_EQ(Light(1, kRed)[0], kCLT_LitMax);
  const std::vector<float> kept = Light(1, kGreen);
  EXPECT_FLOAT_EQ(kept[0], kCLT_LitMax) << "lit once per batch: the red result stays";
  EXPECT_FLOAT_EQ(kept[1], kCLT_LitMin);
  // The lit-once key is 0, below the key of even a black colour, so it cannot be mistaken for a
  // colour's key.
  EXPECT_EQ(context_->keys[1], 0.0f);

  // Always lights again; keys are left alone.
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  // Vertex 1 still carries the lit-once key from above, and this model must ignore it.
  EXPECT_FLOAT_EQ(Light(1, kGreen)[1], kCLT_LitMax);
  EXPECT_EQ(context_->keys[1], 0.0f);
}

TEST_F(CLTLightingTest, ByteColoursThatSharedAWeightedSumGetTheirOwnKeys) {
  // 64/255 of red and 1/255 of green weigh the same in 4096 b + 64 g + r.
  const float first[3] = {64.0f / 255.0f, 0.0f, 0.0f};
  const float second[3] = {0.0f, 1.0f / 255.0f, 0.0f};
  // Both sums are 64/255, about 0.251. A key built from that sum would let the second colour keep
  // the first one's lit values.
  ASSERT_FLOAT_EQ(4096 * first[2] + 64 * first[1] + first[0], 4096 * second[2] + 64 * second[1] + second[0]);
  EXPECT_NE(CLT_ColorKey(first), CLT_ColorKey(second));
  context_->SetLightingModel(CLT_Context3d::kLightKeyed);
  EXPECT_GT(Light(0, first)[0], 0.2f);
  // The second colour has no red, so a relight gives the lower bound; a stale result would still
  // read about 0.251.
  EXPECT_FLOAT_EQ(Light(0, second)[0], kCLT_LitMin) << "the vertex is lit again for the second colour";
  // Keys never collide with the unlit mark or the lit-once key.
  EXPECT_GT(CLT_ColorKey(kBlack), 0.0f);
  // This is 2^24 = 16777216, which a float holds exactly; above it some whole numbers no longer
  // fit.
  EXPECT_EQ(CLT_ColorKey(kWhite), float(0xFFFFFF + 1));
}

TEST_F(CLTLightingTest, ColourComesFromTheArrayThenTheArgumentThenTheDefault) {
  const float colours[3 * kVertices] = {0.25f, 0.25f, 0.25f, 0.75f, 0.75f, 0.75f, 0, 0, 0, 0, 0, 0};
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  EXPECT_FLOAT_EQ(Light(0, nullptr)[0], 0.5f) << "the default colour";
  context_->SetColorArray(colours, 3, kVertices);
  // The green channel tells the sources apart: the array entry of vertex 1 has 0.75, the red
  // argument has 0.
  EXPECT_FLOAT_EQ(Light(1, kRed)[1], 0.75f) << "the vertex's own colour wins";
  // A null array with count 0 removes the per-vertex colours, so the argument counts again.
  context_->SetColorArray(nullptr, 3, 0);
  EXPECT_FLOAT_EQ(Light(1, kRed)[1], kCLT_LitMin);
}

TEST_F(CLTLightingTest, TwoSidedLightingLightsTheBackLikeTheFront) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  const float front = Light(0, kHalf)[0];
  context_->SetTwoSided(false);
  // The normal (0, 0, -1) and the light direction (0, 0, 1) have the dot product -1, which must
  // not darken or light the vertex when one-sided; only the lower clamp remains.
  EXPECT_FLOAT_EQ(Light(2, kHalf)[0], kCLT_LitMin) << "a normal facing away gets nothing";
  context_->SetTwoSided(true);
  EXPECT_FLOAT_EQ(Light(2, kHalf)[0], front);
}

TEST_F(CLTLightingTest, SpecularTermIsRationalAndOnlyWhenActive) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  CLT_Light& light = context_->lights[0];
  light.specular[0] = light.specular[1] = light.specular[2] = 0.5f;
  context_->SetViewDirection(0.70710678f, 0.0f, -0.70710678f);
  context_->SetMaterialSpecular(0.2f, 0.2f, 0.2f);
  // A dark base colour keeps the sum of diffuse and highlight below the upper clamp, which would
  // otherwise hide the specular term.
  const float quarter[3] = {0.25f, 0.25f, 0.25f};
  // Normal (0, 0, 1): d = 1, the reflection (0, 0, -1), s = 0.7071; q = k - k s + s.
  const float s = 0.70710678f;
  const float k = context_->specular_exponent;
  // The fraction s / q is 1 at s = 1 and 0 at s = 0, so specular_scale is the peak of the
  // highlight. The exponent and scale are read from the context, so the expected value follows its
  // settings.
  const float factor = context_->specular_scale * s / (k - k * s + s);
  EXPECT_NEAR(Light(0, quarter)[0], 0.25f + 0.5f * 0.2f * factor, 1e-6);

  context_->specular_scale = 0.0f;
  EXPECT_FLOAT_EQ(Light(0, quarter)[0], 0.25f) << "scale 0: no specular";
  // The scale is made non-zero again so that the black material alone accounts for the missing
  // highlight.
  context_->specular_scale = 2.0f;
  context_->SetMaterialSpecular(0.0f, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(Light(0, quarter)[0], 0.25f) << "black material specular: none";
  // Seen from the side the light comes from, the highlight is gone (s <= 0).
  context_->SetMaterialSpecular(0.2f, 0.2f, 0.2f);
  // The reflection (0, 0, -1) against this view gives s = -1.
  context_->SetViewDirection(0.0f, 0.0f, 1.0f);
  EXPECT_FLOAT_EQ(Light(0, quarter)[0], 0.25f);
}

TEST_F(CLTLightingTest, LitTextureModeHalvesTheDiffuseAfterClampingIt) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  context_->lights[0].diffuse[0] = 1.8f;
  context_->SetRenderMode(CLT_Context3d::kLitTexture);
  // 1.8 is clamped to 1 and then halved to 0.5; halving first would give 0.9.
  EXPECT_FLOAT_EQ(Light(0, kWhite)[0], 0.5f);
  context_->lights[0].diffuse[0] = 0.6f;
  EXPECT_FLOAT_EQ(Light(0, kWhite)[0], 0.3f);
}

TEST_F(CLTLightingTest, ResultsAreClampedToTheLitRange) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  // Ambient on top of full diffuse pushes white beyond the upper bound.
  context_->SetLightAmbient(0.5f, 0.5f, 0.5f);
  const std::vector<float> white = Light(0, kWhite);
  // The bounds are 247/256 and 2/256, which floats hold exactly, so exact comparison is right
  // here.
  for (float channel : white) EXPECT_EQ(channel, 0.96484375f);
  context_->SetLightAmbient(0.0f, 0.0f, 0.0f);
  const std::vector<float> black = Light(0, kBlack);
  for (float channel : black) EXPECT_EQ(channel, 0.0078125f);
  const float nan = std::nanf("");
  const float broken[3] = {nan, nan, nan};
  // Ordered comparisons with a NaN are false, so the order of the clamp's comparisons decides the
  // outcome. Rewriting the clamp must keep the lower bound as the result.
  EXPECT_EQ(Light(0, broken)[0], 0.0078125f) << "not a number becomes the lower bound";
}

TEST_F(CLTLightingTest, LightingOffCopiesColoursClampedSoNoChannelOverflows) {
  context_->SetLightingModel(CLT_Context3d::kCopyColors);
  const float colour[3] = {1.0f, 0.5f, -0.25f};
  const std::vector<float> copied = Light(0, colour);
  EXPECT_EQ(copied[0], 0.96484375f);
  EXPECT_EQ(copied[1], 0.5f);
  EXPECT_EQ(copied[2], 0.0078125f);
  EXPECT_EQ(context_->keys[0], 0.0f);
  // The first copy set the key to 0, so the black colour is not read and the earlier clamped red
  // stays.
  EXPECT_EQ(Light(0, kBlack)[0], 0.96484375f) << "copied once per batch";
}

TEST_F(CLTLightingTest, SwitchedOffAndPointLightsAddNothing) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  context_->lights[0].off = 1;
  EXPECT_EQ(Light(0, kWhite)[0], 0.0078125f);
  // The light is switched on again first, so the next check depends on its kind alone.
  context_->lights[0].off = 0;
  context_->lights[0].kind = CLT_Light::kPoint;
  EXPECT_EQ(Light(0, kWhite)[0], 0.0078125f);
  context_->lights[0].kind = CLT_Light::kDirectional1;
  EXPECT_EQ(Light(0, kWhite)[0], 0.96484375f);
}

TEST_F(CLTLightingTest, NonUniformScaleBendsTheNormalsAsTheObjectIsStretched) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  const float half_grey[3] = {0.5f, 0.5f, 0.5f};
  // Normal (1, 0, 1) / sqrt 2 under the scale (1, 1, 3): (1, 0, 3) / sqrt 10 in lighting space.
  EXPECT_NEAR(Light(3, half_grey)[0], 0.5f * 0.70710678f, 1e-6);
  const float stretch[12] = {1, 0, 0, 0, 1, 0, 0, 0, 3, 0, 0, 0};
  float out[12];
  context_->DecomposeScale3x4(stretch, out);
  // Without this flag the check below would not be exercising the non-uniform case.
  ASSERT_EQ(context_->non_uniform, 1);
  EXPECT_NEAR(Light(3, half_grey)[0], 0.5f * 3.0f / std::sqrt(10.0f), 1e-4);
}

TEST_F(CLTLightingTest, NormalIndexListChoosesEachEntrysNormal) {
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  // Vertices 0 and 1 both have front-facing normals of their own, so a dark vertex 0 can only come
  // from the list.
  const uint32_t corners[2] = {2, 0};  // entry 0 takes normal 2 (facing away), entry 1 normal 0
  const uint32_t vertices[2] = {0, 1};
  context_->SetNormalIndexList(corners);
  context_->light_callback(context_.get(), vertices, 2, kHalf);
  EXPECT_EQ(context_->lit[0], 0.0078125f);
  EXPECT_FLOAT_EQ(context_->lit[3], 0.5f);
  context_->SetNormalIndexList(nullptr);
}

TEST_F(CLTLightingTest, TexturedGouraudModeGivesScaledCoordinatesAndAnIntensity) {
  const float uv[2 * kVertices] = {0.5f, 0.25f, 1.0f, 2.0f, 0, 0, 0, 0};
  context_->SetTexCoordArray(uv, 2, kVertices);
  context_->SetTexCoordScale(1.0f, 2.0f);
  context_->SetRenderMode(CLT_Context3d::kTexturedGouraud);
  context_->SetLightingModel(CLT_Context3d::kLightAlways);
  const std::vector<float> lit = Light(1, kWhite);
  // The expected values are coordinate times scale times 16: 1 * 1 * 16 = 16 and 2 * 2 * 16 = 64.
  // Vertex 0 below gives 0.5 * 1 * 16 and 0.25 * 2 * 16, both 8.
  EXPECT_EQ(lit[0], 16.0f);
  EXPECT_EQ(lit[1], 64.0f);
  EXPECT_FLOAT_EQ(lit[2], 0.5f) << "full diffuse light is intensity 0.5";
  // Lighting off: the colour's blue stays in the intensity slot, clamped.
  context_->SetLightingModel(CLT_Context3d::kCopyColors);
  context_->MarkUnlit();
  const float colour[3] = {0.1f, 0.2f, 1.0f};
  const std::vector<float> copied = Light(0, colour);
  EXPECT_EQ(copied[0], 8.0f);
  EXPECT_EQ(copied[1], 8.0f);
  EXPECT_EQ(copied[2], 0.96484375f);
}

TEST_F(CLTLightingTest, IntensityIsHalfScaleRedLight) {
  CLT_Light& light = context_->lights[0];
  light.diffuse[0] = 0.9f;
  const uint32_t vertex = 0;
  EXPECT_FLOAT_EQ(CLT_LightIntensity(context_.get(), vertex, &normals_[0]), 0.45f);
  light.diffuse[0] = 3.0f;
  // Diffuse 3 is clamped to 1 before halving, so intensity never passes 0.5 here.
  EXPECT_FLOAT_EQ(CLT_LightIntensity(context_.get(), vertex, &normals_[0]), 0.5f);
  EXPECT_EQ(CLT_LightIntensity(context_.get(), vertex, &normals_[6]), 0.0078125f);

  light.diffuse[0] = 0.9f;
  context_->intensity_callback = CLT_IntensityVerticesOnce;
  // The intensity callbacks leave their result in keys, not in lit, so a stored intensity also
  // marks the vertex as done for the once variant.
  context_->intensity_callback(context_.get(), &vertex, 1, nullptr);
  EXPECT_FLOAT_EQ(context_->keys[0], 0.45f);
  light.diffuse[0] = 0.5f;
  context_->intensity_callback(context_.get(), &vertex, 1, nullptr);
  // A second evaluation would have given 0.25.
  EXPECT_FLOAT_EQ(context_->keys[0], 0.45f) << "once per batch";
  context_->intensity_callback = CLT_IntensityVerticesAlways;
  context_->intensity_callback(context_.get(), &vertex, 1, nullptr);
  EXPECT_FLOAT_EQ(context_->keys[0], 0.25f);
}

TEST(CLTLerp, InterpolatesFromTheSecondToTheFirst) {
  const float a[3] = {2.0f, 4.0f, -2.0f};
  const float b[3] = {0.0f, 2.0f, 2.0f};
  float out[3];
  // The result is b + t (a - b), so t = 0 gives b and t = 1 gives a. For the last component: 2 +
  // 0.25 * (-2 - 2) = 1.
  CLT_LerpVec3(out, a, b, 0.25f);
  EXPECT_EQ(out[0], 0.5f);
  EXPECT_EQ(out[1], 2.5f);
  EXPECT_EQ(out[2], 1.0f);
}

}  // namespace
