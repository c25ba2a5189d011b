/*
 * Checks a hash table that merges nearly equal unit normals. The tolerance sets a grid resolution,
 * each normal is quantised to a cell key, and Add returns the index of the cell's entry in the
 * normal set, appending the normal if the cell has none. The tolerance therefore has to be set
 * before the first Add.
 */
#include "core/shading/normal_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/shading/crease_norm_set.h"

namespace {

using kor::CreaseNormSet;
using kor::FVector;
using kor::NormalTable;

constexpr float kDegree = 3.1415927f / 180.0f;

// The cap of 512 keeps components from -1 to 1 within about 1024 steps, which is what the ten bits
// per component in the cell key can hold.
TEST(NormalTable, ResolutionFollowsTheToleranceAndIsCapped) {
  struct Case {
    float degrees;
    float resolution;
  };
  const Case cases[] = {
      {2.0f, 49.6221f},   // 1.73205 / (2 sin 1 degree)
      {10.0f, 9.9365f},
      {0.1f, 512.0f},     // would be 992
      {0.0f, 512.0f},     // a division by zero
      {-5.0f, 512.0f},    // a negative resolution would put every normal in one cell
  };
  for (const Case& c : cases) {
    NormalTable t;
    t.SetTolerance(c.degrees * kDegree);
    EXPECT_NEAR(t.Resolution(), c.resolution, 1e-3f) << c.degrees;
  }
  NormalTable t;
  t.SetTolerance(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(t.Resolution(), 512.0f);
}

TEST(NormalTable, CellKeyPacksTheThreeQuantisedComponents) {
  NormalTable t;
  t.SetTolerance(2.0f * kDegree);
  const float r = t.Resolution();
  const FVector n(0.6f, -0.8f, 0.0f);
  // With a resolution of 49.6221 the steps are 79, 9 and 49: 1.6 * 49.6 is 79.4, 0.2 * 49.6 is
  // 9.9, and fractions are cut off.
  const uint32_t qx = uint32_t((0.6f + 1.0f) * r), qy = uint32_t((-0.8f + 1.0f) * r), qz = uint32_t(r);
  EXPECT_EQ(t.CellKey(n), (qx << 20) | (qy << 10) | qz);
  // Out-of-range and NaN components fall into the edge cells instead of overflowing.
  NormalTable fine;
  // At the default resolution of 512, a component of 1 gives 1024, which is clamped to 1023 so it
  // cannot spill into the neighbouring bits.
  EXPECT_EQ(fine.CellKey(FVector(1.0f, -1.0f, 0.0f)), (1023u << 20) | (0u << 10) | 512u);
  EXPECT_EQ(fine.CellKey(FVector(1e30f, -1e30f, std::numeric_limits<float>::quiet_NaN())), 1023u << 20);
}

TEST(NormalTable, NearlyEqualNormalsShareTheirCellsEntry) {
  CreaseNormSet set;
  NormalTable t(&set);
  t.SetTolerance(2.0f * kDegree);
  const FVector a = FVector(0.3f, 0.4f, 0.866f).Normalized();
  const FVector b = FVector(0.3002f, 0.4f, 0.866f).Normalized();  // a few hundredths of a degree
  // Even very close normals can fall on two sides of a cell border, so this confirms that the
  // chosen pair does not.
  ASSERT_EQ(t.CellKey(a), t.CellKey(b));
  EXPECT_EQ(t.Add(a), 0);
  EXPECT_EQ(t.Add(b), 0);
  EXPECT_EQ(t.Add(FVector(0, 0, 1)), 1);
  EXPECT_EQ(t.Add(a), 0);
  ASSERT_EQ(set.Normals().Count(), 2);
  EXPECT_EQ(set.Normals()[0], a);  // the first normal that reached the cell
  EXPECT_EQ(t.CellCount(), 2);
}

TEST(NormalTable, ManyCellsGrowTheBucketsAndKeepEveryIndex) {
  CreaseNormSet set;
  NormalTable t(&set);
  t.SetTolerance(1.0f * kDegree);
  EXPECT_EQ(t.BucketCount(), 0);
  std::vector<int32_t> first;
  for (int32_t i = 0; i < 2000; ++i) {
    const float a = 0.003f * i, b = 0.0017f * i;
    first.push_back(t.Add(FVector(std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b))));
  }
  EXPECT_GT(t.BucketCount(), 31);
  // Growth keeps the average load at two cells per bucket or less.
  EXPECT_LE(t.CellCount(), 2 * t.BucketCount());
  for (int32_t i = 0; i < 2000; ++i) {
    const float a = 0.003f * i, b = 0.0017f * i;
    // The same expressions give the same bits, so each normal has to find its old cell after the
    // buckets were rebuilt.
    EXPECT_EQ(t.Add(FVector(std::cos(a) * std::cos(b), std::sin(a) * std::cos(b), std::sin(b))), first[size_t(i)]);
  }
  EXPECT_EQ(set.Normals().Count(), t.CellCount());
}

TEST(NormalTable, AStaleEntryIsAppendedAgainInsteadOfHandedOut) {
  CreaseNormSet set;
  NormalTable t(&set);
  EXPECT_EQ(t.Add(FVector(0, 0, 1)), 0);
  set.Normals().Free();  // the set rebuilt its table behind the normal table's back
  // The cell still holds index 0, which is now past the end of the empty array, so the normal is
  // appended and gets 0 anew.
  EXPECT_EQ(t.Add(FVector(0, 0, 1)), 0);
  ASSERT_EQ(set.Normals().Count(), 1);
  set.Normals()[0] = FVector(1, 0, 0);
  // Here index 0 is in range but holds another normal, so a range check alone would hand out the
  // wrong entry.
  EXPECT_EQ(t.Add(FVector(0, 0, 1)), 1);
  EXPECT_EQ(set.Normals()[1], FVector(0, 0, 1));
}

}  // namespace
