#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "core/base/array.h"
#include "core/base/error.h"

TEST(ArraySmoke, ReserveDoubles) {
  kor::Array<int> a(4, false);
  a.Reserve(5);
  EXPECT_EQ(a.Capacity(), 8);
  a.Reserve(20);
  EXPECT_EQ(a.Capacity(), 20);
}

// The Windows builds link libgcc and libstdc++ statically; an exception thrown inside
// kor_core must still unwind into the test and be caught by its base class.
TEST(ExceptionSmoke, ErrorFromLibraryIsCaughtByBaseClass) {
  bool caught = false;
  try {
    kor::CheckedMul(SIZE_MAX, 2);
  } catch (const kor::ErrorX& e) {
    caught = true;
    EXPECT_STREQ(e.Where(), "unknown");
    EXPECT_STREQ(e.What(), "malloc failed");
  }
  EXPECT_TRUE(caught);
  EXPECT_THROW(kor::CheckedAdd(SIZE_MAX, 1), kor::MemErrorX);
}

TEST(ExceptionSmoke, OwnedErrorSurvivesRethrowAcrossThreads) {
  std::exception_ptr stored;
  std::thread worker([&stored] {
    try {
      std::string where = "worker";
      throw kor::ErrorX(where.c_str(), "thrown on a thread", true);
    } catch (...) {
      stored = std::current_exception();
    }
  });
  worker.join();
  ASSERT_TRUE(stored);
  try {
    std::rethrow_exception(stored);
  } catch (const kor::ErrorX& e) {
    EXPECT_TRUE(e.Owned());
    EXPECT_STREQ(e.Where(), "worker");
    EXPECT_STREQ(e.What(), "thrown on a thread");
    return;
  }
  ADD_FAILURE() << "kor::ErrorX not caught";
}
