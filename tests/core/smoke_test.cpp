/*
 * Reserve takes the larger of twice the capacity and the request.
 */
#include <gtest/gtest.h>

#include "core/array.h"

TEST(ArraySmoke, ReserveDoubles) {
  kor::Array<int> a(4, false);
  a.Reserve(5);
  EXPECT_EQ(a.Capacity(), 8);
  a.Reserve(20);
  EXPECT_EQ(a.Capacity(), 20);
}
