// The pick scanner: hits instead of pixels, at most one per section, none for a hidden
// polygon, and growth of the hit array.
#include "rasterizer/scanners/clt_scanner_pick.h"

#include <gtest/gtest.h>

#include "tests/support/rasterizer_canvas.h"
#include "tests/support/rasterizer_thread.h"

namespace {

using kor::test::Canvas;

const uint32_t kCorners[3] = {0, 1, 2};

// The constructor sets up the hit array before each test and the destructor releases it while the
// scanner still exists.
class CLTScannerPickTest : public ::testing::Test {
 protected:
  // The 32 is the step that the growth test relies on: capacity 32 at first, then 64.
  CLTScannerPickTest() { scanner_.hits.Init(0, 0, 32, true); }
  ~CLTScannerPickTest() override { scanner_.hits.Release(); }

  kor::test::AttachedThread thread_;
  CLT_ScannerPick scanner_;
};

TEST_F(CLTScannerPickTest, AHiddenTriangleRecordsNothing) {
  Canvas canvas(16, 16, 32, true, true);
  canvas.Attach(scanner_);
  scanner_.id[0] = 7;
  scanner_.id[1] = 9;
  const float near_one[3][3] = {{0, 0, 3}, {16, 0, 3}, {0, 16, 3}};
  scanner_.DrawFlatPolygon(&near_one[0][0], kCorners, 3, 0);
  ASSERT_EQ(scanner_.hits.Count(), 1u) << "one section: a flat top";
  EXPECT_EQ(scanner_.hits[0].id[0], 7u);
  EXPECT_EQ(scanner_.hits[0].id[1], 9u);
  // Depth is kept in 11.21 fixed point, so a constant depth of 3 is 3 << 21.
  EXPECT_EQ(scanner_.hits[0].depth, 3 << 21);
  EXPECT_EQ(canvas.Count(0, false), 0) << "no colour is written";
  // Lies inside the first triangle and farther away (2 against 3), so it is hidden only because
  // the first call left its depth in the buffer.
  const float behind[3][3] = {{1, 1, 2}, {10, 1, 2}, {1, 10, 2}};
  scanner_.DrawFlatPolygon(&behind[0][0], kCorners, 3, 0);
  EXPECT_EQ(scanner_.hits.Count(), 1u);
}

TEST_F(CLTScannerPickTest, TwoSectionsCanRecordTwoHits) {
  Canvas canvas(16, 16, 32, true, true);
  canvas.Attach(scanner_);
  // The corner at y = 7 lies between the other two in height and splits the triangle into two
  // sections, each giving one hit. The plane slopes, so their depths differ.
  const float sloped[3][3] = {{2, 1, 1}, {14, 7, 2}, {5, 15, 3}};
  scanner_.DrawFlatPolygon(&sloped[0][0], kCorners, 3, 0);
  ASSERT_EQ(scanner_.hits.Count(), 2u);
  EXPECT_NE(scanner_.hits[0].depth, scanner_.hits[1].depth);
}

TEST_F(CLTScannerPickTest, WithoutDepthEveryCoveringPolygonRecordsAndTheArrayGrowsByItsStep) {
  Canvas canvas(16, 16, 32);
  canvas.Attach(scanner_);
  const float flat_top[3][3] = {{0, 0, 1}, {16, 0, 1}, {0, 16, 1}};
  // With no depth buffer the same triangle never hides itself, so 32 draws fill the array exactly
  // and the next one makes it grow.
  for (int i = 0; i < 32; ++i) scanner_.DrawFlatPolygon(&flat_top[0][0], kCorners, 3, 0);
  EXPECT_EQ(scanner_.hits.Count(), 32u);
  EXPECT_EQ(scanner_.hits.Capacity(), 32u);
  scanner_.DrawFlatPolygon(&flat_top[0][0], kCorners, 3, 0);
  EXPECT_EQ(scanner_.hits.Count(), 33u);
  EXPECT_EQ(scanner_.hits.Capacity(), 64u);
  // Covering no pixel centre records nothing.
  const float sliver[3][3] = {{3.1f, 1, 1}, {3.4f, 1, 1}, {3.2f, 9, 1}};
  // The sliver spans several rows, but its x stays between 3.1 and 3.4, short of the pixel centre
  // at 3.5 and past the one at 2.5.
  scanner_.DrawFlatPolygon(&sliver[0][0], kCorners, 3, 0);
  EXPECT_EQ(scanner_.hits.Count(), 33u);
}

}  // namespace
