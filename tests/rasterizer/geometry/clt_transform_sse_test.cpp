// The four-wide transform: the processor probe, the aligned, chunked and one-by-one paths
// and their agreement, misaligned blocks, and the near test it reports.
#include "rasterizer/geometry/clt_transform_sse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Blocks of a perspective-like projection with a 640 x 480 viewport.
struct TestBlocks {
  // Three scales followed by three offsets, each value repeated across the four lanes so that one
  // load serves four vertices.
  alignas(16) float params[6][4];
  // Four entries per output in the order X, Y, Z, W, each holding the factors of x, y, z and then
  // the constant.
  alignas(16) float matrix[16][4];
  // The same blocks one float off alignment.
  alignas(16) float shifted[6 * 4 + 16 * 4 + 1];

  TestBlocks() {
    // The Z row of the matrix is the constant 1, so with scale 1 and offset 0 the third output is
    // simply the reciprocal of W.
    const float p[6] = {1.0f, 1.0f, 1.0f, 320.0f, 240.0f, 0.0f};
    const float m[16] = {300.0f, 10.0f, -20.0f, 4.0f, 5.0f, -280.0f, 7.0f, -3.0f,
                         0.0f,   0.0f,  0.0f,   1.0f, 0.1f, -0.2f,   1.0f, 2.0f};
    for (int i = 0; i < 6; ++i) params[i][0] = params[i][1] = params[i][2] = params[i][3] = p[i];
    for (int i = 0; i < 16; ++i) matrix[i][0] = matrix[i][1] = matrix[i][2] = matrix[i][3] = m[i];
    std::memcpy(shifted + 1, params, sizeof params);
    std::memcpy(shifted + 1 + 24, matrix, sizeof matrix);
  }
  // These references point into shifted, so they are valid only as long as this object lives.
  const CLT_SSEParams& ShiftedParams() const { return *reinterpret_cast<const CLT_SSEParams*>(shifted + 1); }
  const CLT_SSEMatrix& ShiftedMatrix() const { return *reinterpret_cast<const CLT_SSEMatrix*>(shifted + 1 + 24); }
};

// Vertices in front of the eye (w = 0.1 x - 0.2 y + z + 2 stays well above 1/64).
std::vector<float> Vertices(uint32_t count, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::vector<float> v(3 * size_t(count) + 8);
  // Coordinates lie between -1 and 1, so w is at least 2 - 0.1 - 0.2 - 1 = 0.7. The spare floats
  // at the end stay zero.
  for (size_t i = 0; i < 3 * size_t(count); ++i) v[i] = unit(random);
  return v;
}

// Floats in a buffer at a chosen misalignment (in floats) from 16 bytes.
struct Buffer {
  // The -7 filler shows where nothing was written. Of the 8 spare floats, alignment uses up to 3
  // and misalign up to 3, so data[floats] can still be read as a guard.
  std::vector<float> storage;
  // Points into storage, so a copied Buffer would still refer to the original's memory.
  float* data;
  Buffer(uint32_t floats, int misalign) : storage(floats + 8, -7.0f) {
    uintptr_t start = reinterpret_cast<uintptr_t>(storage.data());
    // Rounds up to the next multiple of 16: an address ending in 8 moves on by 8 bytes, one ending
    // in 0 stays.
    const uintptr_t aligned = (start + 15) & ~uintptr_t(15);
    data = reinterpret_cast<float*>(aligned) + misalign;
  }
};

// Compares bits, not values: 0 and -0 differ here, and a rounding difference between two paths
// cannot slip through a tolerance.
bool SameBits(const float* a, const float* b, size_t floats) { return std::memcmp(a, b, floats * sizeof(float)) == 0; }

class CLTTransformSSETest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the body from running instructions the processor lacks. The probe
    // tests use another suite name and therefore run everywhere.
    if (!CLT_FourWideAvailable()) GTEST_SKIP() << "no four-wide instructions here";
  }
  TestBlocks blocks_;
};

TEST(CLTTransformSSEProbe, DecidesByTheFeatureBit) {
  EXPECT_TRUE(CLT_FourWideFromCpuid(1u << 25));
  EXPECT_TRUE(CLT_FourWideFromCpuid(0xFFFFFFFFu));
  EXPECT_FALSE(CLT_FourWideFromCpuid(0));
  // Every bit except 25 is set, so no other feature may stand in for it.
  EXPECT_FALSE(CLT_FourWideFromCpuid(~(1u << 25)));
#if defined(__x86_64__)
  // The x86-64 baseline includes SSE, so the probe cannot rightly say no there.
  EXPECT_TRUE(CLT_FourWideAvailable());
#endif
}

TEST(CLTTransformSSEProbe, CanBeTurnedOffAndBackOn) {
  const bool available = CLT_FourWideAvailable();
  CLT_SetFourWideEnabled(false);
  EXPECT_FALSE(CLT_FourWideEnabled());
  CLT_SetFourWideEnabled(true);
  // Enabling must not claim more than the processor offers, hence the comparison with available
  // instead of true. The test also ends with the switch turned on for those that follow.
  EXPECT_EQ(CLT_FourWideEnabled(), available);
}

TEST_F(CLTTransformSSETest, FourAlignedVerticesAreTransformedExactlyAsOneByOne) {
  // The four extra output floats hold the filler that is checked after the transform.
  Buffer in(12, 0), out(12 + 4, 0), reference(12, 0);
  const std::vector<float> v = Vertices(4, 1);
  std::memcpy(in.data, v.data(), 12 * sizeof(float));
  EXPECT_TRUE(CLT_TransformSSE(blocks_.params, blocks_.matrix, out.data, in.data, 4));
  EXPECT_TRUE(CLT_TransformSSEOneByOne(blocks_.params, blocks_.matrix, reference.data, in.data, 4));
  EXPECT_TRUE(SameBits(out.data, reference.data, 12));
  EXPECT_EQ(out.data[12], -7.0f) << "nothing beyond the four vertices is written";
  // The first vertex by hand: X r sx + ox with r near 1/W.
  const float x = v[0], y = v[1], z = v[2];
  const double w = 0.1 * x - 0.2 * y + z + 2.0;
  // For a vertex at the origin w is 2, so the screen x is 4 / 2 + 320 = 322 and the depth 0.5.
  const double screen_x = (300.0 * x + 10.0 * y - 20.0 * z + 4.0) / w + 320.0;
  const double depth = 1.0 / w;
  // The hand calculation uses doubles and an exact division, so it is compared with a tolerance
  // and not by bits.
  EXPECT_NEAR(out.data[0], screen_x, 1e-3);
  EXPECT_NEAR(out.data[2], depth, 1e-6);
}

TEST_F(CLTTransformSSETest, ZeroVerticesWriteNothing) {
  Buffer out(12, 0);
  // With no vertices there is none too near, so the result is true.
  EXPECT_TRUE(CLT_TransformSSE(blocks_.params, blocks_.matrix, out.data, out.data, 0));
  for (int i = 0; i < 12; ++i) EXPECT_EQ(out.data[i], -7.0f);
}

TEST_F(CLTTransformSSETest, EveryPathGivesTheSameBits) {
  // 400 vertices: three chunks (168, 168, 64) on the chunked path.
  const uint32_t count = 400;
  const std::vector<float> v = Vertices(count, 2);
  Buffer reference(3 * count, 0);
  Buffer aligned_in(3 * count, 0), aligned_out(3 * count, 0);
  std::memcpy(aligned_in.data, v.data(), 3 * count * sizeof(float));
  // Every comparison below is against this one-by-one result, so the test stops if it cannot be
  // made.
  ASSERT_TRUE(CLT_TransformSSEOneByOne(blocks_.params, blocks_.matrix, reference.data, aligned_in.data, count));

  EXPECT_TRUE(CLT_TransformSSE(blocks_.params, blocks_.matrix, aligned_out.data, aligned_in.data, count));
  EXPECT_TRUE(SameBits(aligned_out.data, reference.data, 3 * count)) << "direct";

  // Offsets 1 to 3 are all the ways a float array can miss a 16-byte boundary.
  for (int misalign = 1; misalign < 4; ++misalign) {
    Buffer in(3 * count, misalign), out(3 * count, misalign);
    std::memcpy(in.data, v.data(), 3 * count * sizeof(float));
    EXPECT_TRUE(CLT_TransformSSE(blocks_.params, blocks_.matrix, out.data, in.data, count));
    EXPECT_TRUE(SameBits(out.data, reference.data, 3 * count)) << "chunked, misaligned by " << misalign;
    EXPECT_EQ(out.data[3 * count], -7.0f);
  }

  alignas(16) float scratch[kCLT_SSEScratchBytes / sizeof(float)];
  Buffer chunked(3 * count, 0);
  // Calls the chunked path directly, since the aligned arrays above are covered as the direct
  // case.
  EXPECT_TRUE(CLT_TransformSSEChunked(blocks_.params, blocks_.matrix, chunked.data, aligned_in.data, count, scratch));
  EXPECT_TRUE(SameBits(chunked.data, reference.data, 3 * count)) << "chunked, aligned arrays";

  // A misaligned scratch area, parameter block or matrix block still gives the output.
  Buffer no_scratch(3 * count, 0), no_params(3 * count, 0), no_matrix(3 * count, 0);
  EXPECT_TRUE(
      CLT_TransformSSEChunked(blocks_.params, blocks_.matrix, no_scratch.data, aligned_in.data, count, scratch + 1));
  EXPECT_TRUE(SameBits(no_scratch.data, reference.data, 3 * count)) << "misaligned scratch";
  EXPECT_TRUE(CLT_TransformSSE(blocks_.ShiftedParams(), blocks_.matrix, no_params.data, aligned_in.data, count));
  EXPECT_TRUE(SameBits(no_params.data, reference.data, 3 * count)) << "misaligned parameter block";
  EXPECT_TRUE(CLT_TransformSSE(blocks_.params, blocks_.ShiftedMatrix(), no_matrix.data, aligned_in.data, count));
  EXPECT_TRUE(SameBits(no_matrix.data, reference.data, 3 * count)) << "misaligned matrix block";

  // In place.
  EXPECT_TRUE(CLT_TransformSSE(blocks_.params, blocks_.matrix, aligned_in.data, aligned_in.data, count));
  EXPECT_TRUE(SameBits(aligned_in.data, reference.data, 3 * count)) << "in place";
}

TEST_F(CLTTransformSSETest, CountsThatAreNotMultiplesOfFourEndOneByOne) {
  // 1 to 3 never fill a group of four, 5 and 7 leave a rest after one group, and 169 and 171 leave
  // one and three vertices after a full chunk of 168.
  for (uint32_t count : {1u, 2u, 3u, 5u, 7u, 169u, 171u}) {
    const std::vector<float> v = Vertices(count, count);
    // Input and output are off by different amounts, so neither array shares the other's
    // alignment.
    Buffer in(3 * count, 0), out(3 * count, 0), shifted_in(3 * count, 1), shifted_out(3 * count, 2),
        reference(3 * count, 0);
    std::memcpy(in.data, v.data(), 3 * count * sizeof(float));
    std::memcpy(shifted_in.data, v.data(), 3 * count * sizeof(float));
    CLT_TransformSSEOneByOne(blocks_.params, blocks_.matrix, reference.data, in.data, count);
    CLT_TransformSSE(blocks_.params, blocks_.matrix, out.data, in.data, count);
    CLT_TransformSSE(blocks_.params, blocks_.matrix, shifted_out.data, shifted_in.data, count);
    EXPECT_TRUE(SameBits(out.data, reference.data, 3 * count)) << count;
    EXPECT_TRUE(SameBits(shifted_out.data, reference.data, 3 * count)) << count;
  }
}

TEST_F(CLTTransformSSETest, ReportsAVertexNearerThanTheLimitWhereverItIs) {
  // W = z + 2 with the matrix below: z = 1/64 - 2 is exactly at the limit (in front),
  // the next float below is not.
  alignas(16) float matrix[16][4];
  std::memcpy(matrix, blocks_.matrix, sizeof matrix);
  const float w_row[4] = {0.0f, 0.0f, 1.0f, 2.0f};
  // Replaces only the W row, entries 12 to 15; the other outputs keep their factors.
  for (int i = 0; i < 4; ++i) matrix[12 + i][0] = matrix[12 + i][1] = matrix[12 + i][2] = matrix[12 + i][3] = w_row[i];
  const float at_limit = 0.015625f - 2.0f;
  ASSERT_EQ(at_limit + 2.0f, 0.015625f);
  // Moving towards -10 makes z one float step smaller, so w drops just below 1/64. The assertions
  // around it confirm that rounding in the addition does not blur the two cases.
  const float inside = std::nextafter(at_limit, -10.0f);
  ASSERT_LT(inside + 2.0f, 0.015625f);

  // First and last lane of the first group of four, then the last two lanes of the second, so a
  // result taken from one group or lane only would be caught.
  for (uint32_t position : {0u, 3u, 6u, 7u}) {
    Buffer in(24, 0), out(24, 0);
    // The other vertices have w = 2.25, so only the chosen one can change the result.
    for (int i = 0; i < 24; ++i) in.data[i] = 0.25f;
    in.data[3 * position + 2] = at_limit;
    EXPECT_TRUE(CLT_TransformSSE(blocks_.params, matrix, out.data, in.data, 8)) << "exactly at 1/64 is in front";
    EXPECT_TRUE(CLT_TransformSSEOneByOne(blocks_.params, matrix, out.data, in.data, 8));
    in.data[3 * position + 2] = inside;
    // The near test is strict: w equal to 1/64 passes, anything smaller makes the whole call
    // return false.
    EXPECT_FALSE(CLT_TransformSSE(blocks_.params, matrix, out.data, in.data, 8)) << position;
    EXPECT_FALSE(CLT_TransformSSEOneByOne(blocks_.params, matrix, out.data, in.data, 8)) << position;
    // Only the input is misaligned here; the output remains on its 16-byte boundary.
    Buffer shifted(24, 1);
    std::memcpy(shifted.data, in.data, 24 * sizeof(float));
    EXPECT_FALSE(CLT_TransformSSE(blocks_.params, matrix, out.data, shifted.data, 8)) << "chunked " << position;
  }
}

}  // namespace
