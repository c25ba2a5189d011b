// The context's geometry stage: the 4x4 and 3x4 vertex transforms with the near test and
// the eye form, the four-wide and scalar paths side by side, the work arrays, the light
// transform, the view direction, the scale decomposition and the fast square roots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/geometry/clt_fast_sqrt.h"
#include "rasterizer/geometry/clt_transform_sse.h"
#include "tests/support/rasterizer_thread.h"

namespace {

// Checks how the context turns bound positions, lights and view axes into what the decoders read.
// A transform sizes the work arrays, writes x, y and depth for each vertex and decides for the
// whole batch: with no vertex nearer than 1/64 the results are projected, otherwise the batch is
// left in eye form and flagged for clipping. Most transform tests go through the fixture's
// Transform, which picks the four-wide or scalar path, binds the positions and copies the result
// out. That path switch outlives the context, so the fixture turns it on again at the end.
const float kOne[3] = {1.0f, 1.0f, 1.0f};
const float kZero[3] = {0.0f, 0.0f, 0.0f};

// A column-major perspective projection times a model-view that puts the object 3 units
// in front of the eye: w = eye depth.
void Projection(float m[16], float shift_z = 3.0f) {
  // Elements 3, 7, 11 and 15 are the w row, so w = z + shift_z. For coordinates from -1 to 1, a
  // shift of 3 keeps w between 2 and 4, while a shift of 1 lets it fall to 0, past the near limit.
  // The small off-axis terms make x and y depend on all three coordinates.
  const float p[16] = {1.5f, 0.1f, 0.0f, 0.0f,  0.05f, 2.0f, 0.0f, 0.0f,
                       0.2f, 0.3f, -1.0f, 1.0f, 0.0f,  0.0f, -0.1f, shift_z};
  std::memcpy(m, p, sizeof p);
}

// The distance of two results in units in the last place of the term they were computed
// from before the offset was added: a screen coordinate near the offset cancels most of
// that term, and its own last place says nothing about the transform's precision.
double UlpsOfTerm(float a, float b, float offset) {
  // With offset 320 and a = 0.5 the term is 319.5, whose last place is 2^-15; that of 0.5 itself
  // is 2^-24 and would make a harmless difference look 512 times larger.
  const float term = std::max(std::fabs(a), std::fabs(a - offset));
  const float ulp = std::nextafter(term, INFINITY) - term;
  return std::fabs(double(a) - double(b)) / ulp;
}

class CLTGeometryTest : public ::testing::Test {
 protected:
  // The switch is not part of the context, so a test that ends on the scalar path would otherwise
  // pass it on to the next one.
  ~CLTGeometryTest() override { CLT_SetFourWideEnabled(true); }

  // Binds count positions and transforms them; the result's three floats per vertex.
  std::vector<float> Transform(const std::vector<float>& positions, const float m[16], const float scale[3],
                               const float offset[3], bool four_wide) {
    CLT_SetFourWideEnabled(four_wide);
    const uint32_t count = uint32_t(positions.size() / 3);
    context_->SetPositionArray(positions.data(), 3, count);
    EXPECT_TRUE(context_->TransformVertices4x4(m, scale, offset));
    // A copy, because the next transform writes over the context's array.
    return std::vector<float>(context_->projected, context_->projected + 3 * size_t(count));
  }

  // Declared before context_, so that it outlives the context.
  kor::test::AttachedThread thread_;
  std::unique_ptr<CLT_Context3d> context_ = std::make_unique<CLT_Context3d>();
};

TEST_F(CLTGeometryTest, EmptyBatchSizesTheArraysToTwelveAndReArmsTheDecoders) {
  float m[16];
  Projection(m);
  // Set beforehand, so the check below proves that even an empty batch clears the flag.
  context_->SetClippingNeeded(true);
  context_->SetPositionArray(nullptr, 3, 0);
  const float offset[3] = {10.0f, 20.0f, 30.0f};
  ASSERT_TRUE(context_->TransformVertices4x4(m, kOne, offset));
  EXPECT_FALSE(context_->IsClippingNeeded());
  ASSERT_NE(context_->projected_array, nullptr);
  // Twelve spare entries beyond the vertex count: 0 + 12 here, and 4 + 12 = 16 in the test of
  // failed growth.
  EXPECT_EQ(context_->projected_array->Count(), 12u);
  EXPECT_EQ(context_->lit_array->Count(), 12u);
  EXPECT_EQ(context_->tex_array->Count(), 12u);
  EXPECT_EQ(context_->key_array->Count(), 12u);
  EXPECT_EQ(context_->projected_array->Capacity(), 32u) << "growth step 32";
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    const Decoder_Base* decoder = context_->Decoders()[d];
    EXPECT_EQ(decoder->positions, context_->projected);
    EXPECT_EQ(decoder->shades, context_->lit);
    EXPECT_EQ(decoder->tex_coords, context_->gen_tex);
    EXPECT_EQ(decoder->projection_offset[1], 20.0f);
  }
  EXPECT_EQ(context_->projection_offset[2], 30.0f);
}

TEST_F(CLTGeometryTest, VertexExactlyAtTheNearLimitIsInFrontAndOneJustInsideIsNot) {
  // w = z + shift with the matrix below; a batch of 9 puts the vertex among the first
  // eight (four-wide) or as the ninth (scalar remainder).
  float m[16];
  Projection(m, 0.0f);
  m[3] = 0.0f;
  m[7] = 0.0f;
  m[11] = 1.0f;
  m[15] = 2.0f;
  // Both values are exact in a float: -1.984375 gives w = 1/64, and the next float down gives 1/64
  // - 2^-23. So the test tells "less than" from "not greater than" at the limit.
  const float at_limit = 0.015625f - 2.0f;
  const float inside = std::nextafter(at_limit, -10.0f);
  for (bool four_wide : {true, false}) {
    for (uint32_t position : {0u, 5u, 8u}) {
      // The other eight vertices have w = 0.5 + 2 = 2.5, well in front, so the vertex under test
      // alone decides the flag.
      std::vector<float> positions(27, 0.5f);
      positions[3 * position + 2] = at_limit;
      Transform(positions, m, kOne, kZero, four_wide);
      EXPECT_FALSE(context_->IsClippingNeeded()) << four_wide << " " << position;
      EXPECT_FLOAT_EQ(context_->projected[3 * position + 2], 64.0f) << "depth 1/w";
      positions[3 * position + 2] = inside;
      const std::vector<float> eye = Transform(positions, m, kOne, kZero, four_wide);
      EXPECT_TRUE(context_->IsClippingNeeded()) << four_wide << " " << position;
      // The eye form of every vertex: w itself, not 1/w.
      EXPECT_EQ(eye[3 * position + 2], inside + 2.0f);
      // When the near vertex is another one, vertex 0 is in front, yet it must hold w = 2.5 and
      // not 1/w = 0.4: one vertex inside the limit switches the whole batch.
      EXPECT_EQ(eye[2], position == 0 ? inside + 2.0f : 2.5f);
    }
  }
}

TEST_F(CLTGeometryTest, FourWideAndScalarPathsAgree) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const float scale[3] = {320.0f, -240.0f, 1.0f};
  const float offset[3] = {320.0f, 240.0f, 0.0f};
  int clipped_batches = 0;
  for (uint32_t batch = 0; batch < 60; ++batch) {
    // Counts 0 to 39 cover every remainder after groups of four or eight, including batches too
    // short for one group; the other 20 batches are large.
    const uint32_t count = batch < 40 ? batch : 2550;
    float m[16];
    // Some batches reach behind the near limit.
    Projection(m, batch % 3 == 0 ? 1.0f : 3.0f);
    std::vector<float> positions(3 * size_t(count));
    for (float& p : positions) p = unit(random);
    const std::vector<float> four = Transform(positions, m, scale, offset, true);
    // Read before the scalar run, which sets the flag anew.
    const bool four_clipped = context_->IsClippingNeeded();
    const std::vector<float> scalar = Transform(positions, m, scale, offset, false);
    ASSERT_EQ(four_clipped, context_->IsClippingNeeded()) << "same near decision, batch " << batch;
    if (four_clipped) {
      ++clipped_batches;
      // The eye form involves no division, so the two paths are held to identical bits here;
      // projected results are allowed four units in the last place.
      EXPECT_EQ(std::memcmp(four.data(), scalar.data(), four.size() * sizeof(float)), 0) << "eye form " << batch;
      continue;
    }
    for (size_t i = 0; i < four.size(); ++i) {
      // i % 3 picks the offset of the axis. For depth it is 0, so there the term is the value
      // itself.
      ASSERT_LE(UlpsOfTerm(four[i], scalar[i], offset[i % 3]), 4.0)
          << "batch " << batch << " float " << i << ": " << four[i] << " vs " << scalar[i];
    }
  }
  // Keeps the eye form comparison from going untested. Batches 42, 45, 48, 51, 54 and 57 use shift
  // 1 with 2550 vertices, of which about one in 128 falls inside the limit, so these six should
  // suffice.
  EXPECT_GT(clipped_batches, 5);
}

TEST_F(CLTGeometryTest, UnalignedPositionsGiveTheSameResultAsAligned) {
  // The chunked path against the direct path through the whole stage.
  if (!CLT_FourWideAvailable()) GTEST_SKIP();
  std::mt19937 random(3);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  const uint32_t count = 400;
  // The eight extra floats leave room for rounding the start up to 16 bytes (at most three floats)
  // and for the shift by one float below.
  std::vector<float> storage(3 * count + 8);
  float* aligned = reinterpret_cast<float*>((reinterpret_cast<uintptr_t>(storage.data()) + 15) & ~uintptr_t(15));
  for (uint32_t i = 0; i < 3 * count; ++i) aligned[i] = unit(random);
  // Taken before the shift, so it holds the same values in the same order.
  std::vector<float> copy(aligned, aligned + 3 * count);
  // Moves the data 4 bytes off a 16-byte boundary. The ranges overlap, hence memmove.
  std::memmove(aligned + 1, aligned, 3 * count * sizeof(float));
  float m[16];
  Projection(m);
  CLT_SetFourWideEnabled(true);
  context_->SetPositionArray(aligned + 1, 3, count);
  ASSERT_TRUE(context_->TransformVertices4x4(m, kOne, kZero));
  const std::vector<float> chunked(context_->projected, context_->projected + 3 * count);
  const std::vector<float> direct = Transform(copy, m, kOne, kZero, true);
  // A vector need not start on a 16-byte boundary. Bits are compared only when the copy does, as
  // only then did the second run have aligned input.
  if (reinterpret_cast<uintptr_t>(copy.data()) % 16 == 0) {
    EXPECT_EQ(std::memcmp(chunked.data(), direct.data(), chunked.size() * sizeof(float)), 0);
  }
  EXPECT_EQ(reinterpret_cast<uintptr_t>(context_->projected) % 16, 0u) << "work arrays are aligned";
}

TEST_F(CLTGeometryTest, AffineMatrixHasOneDepthAndNoNearTest) {
  // An orthographic 4x4 (w row 0, 0, 0, m15): depth 1 / (s.z m15 + 0.000001).
  float m[16] = {2.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 5.0f, 6.0f, 0.0f, 0.5f};
  const float scale[3] = {10.0f, -10.0f, 2.0f};
  const float offset[3] = {100.0f, 50.0f, 0.0f};
  // Added to the offset passed with the transform: 100 + 1 = 101 for x and 50 + 2 = 52 for y.
  context_->SetViewportOffset(1.0f, 2.0f, 0.0f);
  const std::vector<float> positions = {1.0f, 1.0f, -500.0f, -1.0f, 0.0f, 0.0f};
  const std::vector<float> out = Transform(positions, m, scale, offset, true);
  EXPECT_FALSE(context_->IsClippingNeeded()) << "a depth far behind the eye is not tested";
  // 2 * 0.5 + 0.000001, the same for both vertices whatever their z.
  const float w = 2.0f * 0.5f + 0.000001f;
  const float inverse = 1.0f / w;
  EXPECT_EQ(out[2], inverse);
  EXPECT_EQ(out[5], inverse);
  // The scale goes into the matrix terms first: 10 * 2 * 1 + 10 * 5 = 70, then the division and
  // the offset. The comparison is exact, so a different order of operations in the transform could
  // fail it by a rounding.
  EXPECT_EQ(out[0], (20.0f * 1.0f + 50.0f) * inverse + 101.0f);
  EXPECT_EQ(out[1], (-30.0f * 1.0f - 60.0f) * inverse + 52.0f);
  EXPECT_EQ(out[3], (-20.0f + 50.0f) * inverse + 101.0f);
}

TEST_F(CLTGeometryTest, ClippedBatchProjectedLaterLandsWhereTheUnclippedOneDoes) {
  // A vertex in front, projected from the eye form the way the clipped decoders do it,
  // lands on the unclipped result (to a float's rounding).
  float m[16];
  Projection(m, 1.0f);
  const float scale[3] = {320.0f, -240.0f, 1.0f};
  const float offset[3] = {320.0f, 240.0f, 0.0f};
  const std::vector<float> front = {0.3f, -0.2f, 0.1f};
  const std::vector<float> projected = Transform(front, m, scale, offset, false);
  ASSERT_FALSE(context_->IsClippingNeeded());
  // The first vertex is the one above, with w = 0.1 + 1 = 1.1. The second has w = -2 and is there
  // only to put the batch into eye form.
  const std::vector<float> both = {0.3f, -0.2f, 0.1f, 0.0f, 0.0f, -3.0f};
  const std::vector<float> eye = Transform(both, m, scale, offset, false);
  ASSERT_TRUE(context_->IsClippingNeeded());
  // The eye form already contains the scale, so only the division and the offset are left to do;
  // scaling again would be wrong.
  const float w = 1.0f / eye[2];
  EXPECT_NEAR(eye[0] * w + context_->projection_offset[0], projected[0], 1e-3);
  EXPECT_NEAR(eye[1] * w + context_->projection_offset[1], projected[1], 1e-3);
  EXPECT_FLOAT_EQ(w, projected[2]);
}

TEST_F(CLTGeometryTest, EveryVertexKeyIsMarkedUnlit) {
  float m[16];
  Projection(m);
  const std::vector<float> positions(15, 0.1f);
  // Eight normals against five positions: the keys must be marked up to the larger count, not just
  // for the vertices transformed.
  std::vector<float> normals(3 * 8, 0.0f);
  context_->SetNormalArray(normals.data(), 3, 8);
  Transform(positions, m, kOne, kZero, true);
  for (uint32_t i = 0; i < 8; ++i) {
    uint32_t bits;
    // Copied out as bits, since the mark is a bit pattern and not a number to compare as a float.
    std::memcpy(&bits, &context_->keys[i], 4);
    EXPECT_EQ(bits, CLT_Context3d::kUnlitBits) << i;
  }
  // Stands for a vertex that has been lit, which MarkUnlit must reset without a new transform.
  context_->keys[2] = 5.0f;
  context_->MarkUnlit();
  uint32_t bits;
  std::memcpy(&bits, &context_->keys[2], 4);
  EXPECT_EQ(bits, CLT_Context3d::kUnlitBits);
}

TEST_F(CLTGeometryTest, ThreeByFourTransformTestsEyeDepthAndProjects) {
  // Axis columns, then the translation: z = p.z + 2.
  const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5f, -0.5f, 2.0f};
  const float scale[3] = {100.0f, -100.0f, 1.0f};
  const float offset[3] = {50.0f, 60.0f, 0.0f};
  std::vector<float> positions = {0.5f, 0.5f, 0.0f, 0.0f, 0.0f, 0.015625f - 2.0f};
  context_->SetPositionArray(positions.data(), 3, 2);
  ASSERT_TRUE(context_->TransformVertices3x4(m, scale, offset));
  EXPECT_FALSE(context_->IsClippingNeeded()) << "exactly at 1/64 is in front";
  // x = 0.5 + 0.5 = 1 and z = 2, so 100 / 2 + 50 = 100. For y, 0.5 - 0.5 = 0 leaves just the
  // offset of 60.
  EXPECT_EQ(context_->projected[0], 100.0f * 1.0f * 0.5f + 50.0f);
  EXPECT_EQ(context_->projected[1], -100.0f * 0.0f + 60.0f);
  EXPECT_EQ(context_->projected[2], 0.5f);
  EXPECT_EQ(context_->projected[5], 64.0f);

  // Changed in place without binding again: the transform reads the caller's array when it runs,
  // so the array has to stay alive until then.
  positions[5] = std::nextafter(0.015625f - 2.0f, -10.0f);
  ASSERT_TRUE(context_->TransformVertices3x4(m, scale, offset));
  EXPECT_TRUE(context_->IsClippingNeeded());
  EXPECT_EQ(context_->projected[0], 100.0f) << "eye form: scaled, not divided";
  // x happens to be 100 in both forms for this vertex, so it is the depth, 2 instead of 0.5, that
  // shows the eye form.
  EXPECT_EQ(context_->projected[2], 2.0f);

  // The second vertex is still inside the near limit; only the mode keeps the flag off. x is 100 *
  // 1 + 50 = 150, while depth is still 1 / 2.
  context_->SetOrthographic(true);
  ASSERT_TRUE(context_->TransformVertices3x4(m, scale, offset));
  EXPECT_FALSE(context_->IsClippingNeeded()) << "orthographic: nothing is divided, nothing clipped";
  EXPECT_EQ(context_->projected[0], 150.0f);
  EXPECT_EQ(context_->projected[2], 0.5f);
}

// Refuses every allocation.
void* Refuse(uint32_t, bool) { return nullptr; }
// Growing an existing array may go through reallocate, so that hook has to refuse as well.
void* RefuseGrowth(void*, uint32_t, bool) { return nullptr; }

TEST_F(CLTGeometryTest, WorkArraysThatCannotGrowFailTheTransformWithoutChanges) {
  float m[16];
  Projection(m);
  const std::vector<float> small(3 * 4, 0.2f);
  Transform(small, m, kOne, kZero, true);
  // A transform that succeeds on these points would clear the flag, so finding it still set shows
  // that the failed ones left before touching it.
  context_->SetClippingNeeded(true);
  const std::vector<float> large(3 * 100, 0.2f);
  // 100 vertices plus the spare entries exceed what the batch of four needed, so the arrays have
  // to grow.
  context_->SetPositionArray(large.data(), 3, 100);
  CLT_GlobalsData* globals = CLT_GetGlobals();
  globals->hooks.allocate = Refuse;
  globals->hooks.reallocate = RefuseGrowth;
  globals->hooks_installed = true;
  EXPECT_FALSE(context_->TransformVertices4x4(m, kOne, kZero));
  EXPECT_FALSE(context_->TransformVertices3x4(m, kOne, kZero));
  EXPECT_FALSE(context_->PrepareVertexWork(100, 0, 0, 0));
  globals->hooks_installed = false;
  EXPECT_TRUE(context_->IsClippingNeeded()) << "the flag is as it was";
  EXPECT_EQ(context_->decoder_g.positions, context_->projected);
  EXPECT_EQ(context_->projected_array->Count(), 16u);
  // The hooks are off again, so the count itself is refused. Adding the 12 spare entries in 32
  // bits would wrap to 11 and look like a tiny request.
  EXPECT_FALSE(context_->PrepareVertexWork(0xFFFFFFFFu, 0, 0, 0)) << "no count wraps";
}

TEST_F(CLTGeometryTest, FixedWorkArrayRefusesToGrow) {
  ASSERT_TRUE(context_->PrepareVertexWork(4, 0, 0, 0));
  CLT_Float3 storage[20];
  // From here the array lives in the test's own storage, which it can neither enlarge nor replace.
  context_->projected_array->InitFixed(storage, 20, 0);
  // ReserveVertexWork takes the size as given, with no spare entries added: 20 just fits and 21
  // does not.
  EXPECT_TRUE(context_->ReserveVertexWork(20, 0, 0));
  EXPECT_EQ(context_->projected, &storage[0].x);
  EXPECT_FALSE(context_->ReserveVertexWork(21, 0, 0));
  // Ends the use of the local storage before it goes out of scope; the array can then allocate for
  // itself again.
  context_->projected_array->Release();
  EXPECT_TRUE(context_->ReserveVertexWork(21, 0, 0));
}

TEST(CLTFastSqrt, ZeroAndTinyValuesAreZeroAndSquaresAreExact) {
  EXPECT_EQ(CLT_FastSqrt(0.0), 0.0);
  // Below the smallest normal float, about 1.18e-38, so it counts as zero. Negative input also
  // gives 0 rather than NaN.
  EXPECT_EQ(CLT_FastSqrt(1e-39), 0.0);
  EXPECT_EQ(CLT_FastSqrt(-4.0), 0.0);
  EXPECT_EQ(float(CLT_FastSqrt(4.0)), 2.0f);
  for (double x : {1.0, 2.0, 9.0, 0.25, 1e-6, 1234.5678, 1e20, 3e-30}) {
    // The tolerance grows with the root, so 1e20 and 3e-30 are held to the same relative error of
    // 1e-7.
    EXPECT_NEAR(CLT_FastSqrt(x), std::sqrt(x), std::sqrt(x) * 1e-7) << x;
    EXPECT_NEAR(CLT_FastRSqrt(x), 1.0 / std::sqrt(x), 1e-7 / std::sqrt(x)) << x;
  }
  // One Newton step is coarser but still close.
  EXPECT_NEAR(CLT_RSqrtSteps(2.0, 1), 1.0 / std::sqrt(2.0), 1e-4);
}

TEST_F(CLTGeometryTest, ScaleDecompositionFlagsNonUniformScale) {
  float out[12];
  // The axes are 2, 2.001 and 1.9995 long: y and z each lie within 0.001 of x, although they are
  // 0.0015 apart.
  const float uniform[12] = {2, 0, 0, 0, 2.001f, 0, 0, 0, 1.9995f, 1, 2, 3};
  context_->DecomposeScale3x4(uniform, out);
  EXPECT_EQ(context_->non_uniform, 0) << "within 0.001";
  // Only z is stretched. Each translation component is divided by its own axis scale: 4 / 1 = 4
  // for x and 8 / 2 = 4 for z.
  const float stretched[12] = {1, 0, 0, 0, 1, 0, 0, 0, 2, 4, 6, 8};
  context_->DecomposeScale3x4(stretched, out);
  EXPECT_EQ(context_->non_uniform, 1);
  EXPECT_FLOAT_EQ(context_->axis_scale[2], 2.0f);
  EXPECT_FLOAT_EQ(context_->inverse_axis_scale[2], 0.5f);
  EXPECT_FLOAT_EQ(out[8], 1.0f);
  EXPECT_FLOAT_EQ(out[9], 4.0f);
  EXPECT_FLOAT_EQ(out[11], 4.0f) << "translation z divided by s_z";

  float out15[15];
  // Column-major: x axis (3, 0, 0), y axis (0, 3, 0), z axis (0, 0, 6).
  const float m16[16] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 6, 0, 9, 12, 18, 1};
  // The axes step by four floats here and the translation starts at 12: 9 / 3 = 3 and 18 / 6 = 3.
  // The result has 15 floats, without the last matrix element.
  context_->DecomposeScale4x4(m16, out15);
  EXPECT_EQ(context_->non_uniform, 1);
  EXPECT_FLOAT_EQ(context_->axis_scale[0], 3.0f);
  EXPECT_FLOAT_EQ(context_->axis_scale[2], 6.0f);
  EXPECT_FLOAT_EQ(out15[10], 1.0f);
  EXPECT_FLOAT_EQ(out15[12], 3.0f);
  EXPECT_FLOAT_EQ(out15[14], 3.0f);
}

TEST_F(CLTGeometryTest, LightsAreCarriedIntoLightingSpaceAndNormalised) {
  ASSERT_EQ(context_->lights.Count(), 1u);
  // A reference into the context's list, so the values set below are what the next light transform
  // reads.
  CLT_Light& light = context_->lights[0];
  EXPECT_EQ(light.direction[0], 1.0f);
  EXPECT_EQ(light.direction[2], -1.0f);
  EXPECT_FLOAT_EQ(light.diffuse[1], 0.9f);
  // A rotation of 90 degrees about z, scaled by 2: lighting space divides the scale out.
  const float m[12] = {0, 2, 0, -2, 0, 0, 0, 0, 2, 0, 0, 0};
  light.direction[0] = 3.0f;
  light.direction[1] = 0.0f;
  light.direction[2] = 0.0f;
  // The x axis column is (0, 2, 0), so (3, 0, 0) turns to (0, 6, 0) and is normalised to (0, 1,
  // 0).
  context_->TransformLights3x4(m);
  EXPECT_NEAR(light.lighting_direction[0], 0.0f, 1e-6);
  EXPECT_NEAR(light.lighting_direction[1], 1.0f, 1e-6);
  EXPECT_NEAR(light.lighting_direction[2], 0.0f, 1e-6);
  EXPECT_EQ(context_->non_uniform, 0);

  light.kind = CLT_Light::kPoint;
  light.position[0] = 1.0f;
  const float moved[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 4, 5, 6};
  // A position, unlike a direction, takes the translation: 1 + 4 = 5 for x.
  context_->TransformLights3x4(moved);
  EXPECT_FLOAT_EQ(light.lighting_position[0], 5.0f);
  EXPECT_FLOAT_EQ(light.lighting_position[2], 6.0f);

  const float m16[16] = {0, 2, 0, 0, -2, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  light.direction[0] = 0.0f;
  light.direction[1] = 5.0f;
  // (0, 5, 0) goes along the y axis column (-2, 0, 0) and comes out as (-1, 0, 0). The light is
  // still of kind kPoint, and its direction is carried all the same.
  context_->TransformLights4x4(m16);
  EXPECT_NEAR(light.lighting_direction[0], -1.0f, 1e-6);
  EXPECT_NEAR(light.lighting_direction[1], 0.0f, 1e-6);
}

TEST_F(CLTGeometryTest, ViewDirectionIsTheNormalisedThirdAxisInEveryDecoder) {
  const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0};
  // The third axis is (0, 0, 4); the true flag negates it, giving -1 after normalising.
  context_->SetViewDirection3x4(m, true);
  EXPECT_NEAR(context_->view_direction[2], -1.0f, 1e-7);
  EXPECT_EQ(context_->view_direction[0], 0.0f);
  for (int d = 0; d < CLT_Context3d::kDecoderCount; ++d) {
    EXPECT_EQ(context_->Decoders()[d]->view_direction[2], context_->view_direction[2]);
  }
  const float m16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 3, 0, 4, 0, 0, 0, 0, 1};
  // The axis (3, 0, 4) has length 5, hence 0.6 and 0.8, and with false it keeps its sign.
  context_->SetViewDirection4x4(m16, false);
  EXPECT_NEAR(context_->view_direction[0], 0.6f, 1e-7);
  EXPECT_NEAR(context_->view_direction[2], 0.8f, 1e-7);
}

TEST_F(CLTGeometryTest, ViewportScaleAndOffsetFoldIntoTheTransform) {
  context_->SetViewportScale(2.0f, 3.0f, 1.0f);
  context_->SetViewportOffset(7.0f, 8.0f, 0.0f);
  float scale[3], offset[3];
  context_->GetViewportScale(scale);
  context_->GetViewportOffset(offset);
  EXPECT_EQ(scale[1], 3.0f);
  EXPECT_EQ(offset[0], 7.0f);
  // The translation puts the point at z = 1, so the division changes nothing and the viewport's
  // part can be read off directly.
  const float m[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 1};
  const std::vector<float> positions = {1.0f, 1.0f, 0.0f};
  context_->SetPositionArray(positions.data(), 3, 1);
  // Called with unit scale and zero offset, so only the viewport acts: 1 * 2 + 7 = 9 and 1 * 3 + 8
  // = 11.
  ASSERT_TRUE(context_->TransformVertices3x4(m, kOne, kZero));
  EXPECT_EQ(context_->projected[0], 9.0f);
  EXPECT_EQ(context_->projected[1], 11.0f);
}

}  // namespace
