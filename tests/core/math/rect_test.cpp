/*
 * Checks that Union takes the smaller left and top and the larger right and bottom, whichever
 * operand comes first.
 */
#include "core/math/rect.h"

#include <gtest/gtest.h>

namespace {

TEST(Rect, UnionTakesOuterEdgesFieldByField) {
  kor::Rect a(0, 0, 10, 10);
  kor::Rect b(5, -5, 20, 8);
  EXPECT_EQ(a.Union(b), kor::Rect(0, -5, 20, 10));
  EXPECT_EQ(b.Union(a), kor::Rect(0, -5, 20, 10));
  kor::Rect c(1, 2, 3, 4);
  EXPECT_EQ(c.left, 1);
  EXPECT_EQ(c.top, 2);
  EXPECT_EQ(c.right, 3);
  EXPECT_EQ(c.bottom, 4);
}

}  // namespace
