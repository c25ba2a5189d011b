/*
 * Checks the exception types and the helpers that turn failed allocations, overflowing sizes and
 * non-zero results into them. An error either holds private copies of its two texts or shares the
 * caller's pointers, as the last constructor argument decides. Many cases are about keeping those
 * texts valid through copying, assignment and resetting. The memory cases provoke failure with a
 * size that no heap can serve.
 */
#include "core/base/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#ifdef __SANITIZE_ADDRESS__
// The failing-allocation cases need the heap to answer null instead of aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

// A request no heap can satisfy on either pointer size.
constexpr std::size_t kHopeless = SIZE_MAX - 64;

TEST(ErrorX, OwnedCopiesOutliveTheOriginal) {
  // Made with new so that it can be deleted while its copies live on; the third error is a copy of
  // a copy.
  auto* first = new kor::ErrorX("a", "b", true);
  kor::ErrorX second(*first);
  kor::ErrorX third(second);
  EXPECT_TRUE(first->Owned());
  EXPECT_NE(second.What(), first->What());  // private copies, not shared pointers
  delete first;
  EXPECT_STREQ(second.Where(), "a");
  EXPECT_STREQ(second.What(), "b");
  EXPECT_STREQ(third.Where(), "a");
  EXPECT_STREQ(third.What(), "b");
  EXPECT_TRUE(third.Owned());
}

TEST(ErrorX, LiteralTextsAreSharedNotCopied) {
  static const char kWhere[] = "BytePipe";
  static const char kWhat[] = "closed";
  kor::ErrorX e(kWhere, kWhat, false);
  kor::ErrorX copy(e);
  // EXPECT_EQ on character pointers compares addresses, so this proves sharing, where EXPECT_STREQ
  // would accept equal copies too.
  EXPECT_EQ(copy.Where(), kWhere);
  EXPECT_EQ(copy.What(), kWhat);
  EXPECT_FALSE(copy.Owned());
  kor::ErrorX assigned("x", "y", true);
  // The target held copies of its own; the assignment replaces them with shared pointers and
  // clears the ownership flag.
  assigned = e;
  EXPECT_EQ(assigned.What(), kWhat);
  EXPECT_FALSE(assigned.Owned());
}

TEST(ErrorX, SelfAssignmentAndSetFromOwnTextsKeepTheTexts) {
  kor::ErrorX e("where", "what", true);
  kor::ErrorX& alias = e;
  e = alias;
  EXPECT_STREQ(e.Where(), "where");
  EXPECT_STREQ(e.What(), "what");
  // The arguments are the very texts being replaced, so new copies must be made before the old
  // ones are freed.
  e.Set(e.Where(), e.What(), true);
  EXPECT_STREQ(e.What(), "what");
  // Even by pointer, an own owned text must not be freed under the new holder.
  e.Set(e.Where(), e.What(), false);
  EXPECT_STREQ(e.Where(), "where");
  EXPECT_STREQ(e.What(), "what");
}

TEST(ErrorX, NullWhereIsKeptNull) {
  kor::ErrorX plain("message");
  EXPECT_EQ(plain.Where(), nullptr);
  EXPECT_STREQ(plain.What(), "message");
  kor::ErrorX copied(nullptr, "message", true);
  EXPECT_EQ(copied.Where(), nullptr);
  EXPECT_STREQ(copied.What(), "message");
  // Copying has to cope with a missing text as well, and must not turn it into an empty one.
  kor::ErrorX again(copied);
  EXPECT_EQ(again.Where(), nullptr);
}

TEST(ErrorX, SubclassesCarryTheirFixedWhereText) {
  try {
    throw kor::BitStreamX("read past end");
  } catch (kor::ErrorX& e) {
    EXPECT_STREQ(e.Where(), "BitStream");
    EXPECT_STREQ(e.What(), "read past end");
  }
  kor::MemErrorX m("realloc failed", 1234);
  EXPECT_STREQ(m.Where(), "unknown");
  EXPECT_EQ(m.Size(), 1234u);
  // The copy carries the size along with the texts.
  kor::MemErrorX copy(m);
  EXPECT_EQ(copy.Size(), 1234u);
  EXPECT_STREQ(copy.What(), "realloc failed");
}

TEST(CheckedMemory, ZeroSizedMallocNeverThrows) {
  void* p = nullptr;
  // malloc(0) may return null without having failed, so a null result alone must not count as an
  // error. free accepts null.
  EXPECT_NO_THROW(p = kor::MallocOrThrow(0));
  std::free(p);
}

TEST(CheckedMemory, FailedMallocThrowsWithTheRequestedSize) {
  try {
    kor::MallocOrThrow(kHopeless);
    FAIL() << "no throw";
  } catch (kor::MemErrorX& e) {
    EXPECT_STREQ(e.What(), "malloc failed");
    EXPECT_STREQ(e.Where(), "unknown");
    EXPECT_EQ(e.Size(), kHopeless);
  }
}

TEST(CheckedMemory, FailedReallocThrowsAndKeepsTheOldBlock) {
  char* p = static_cast<char*>(kor::MallocOrThrow(8));
  std::memcpy(p, "kept", 5);
  try {
    kor::ReallocOrThrow(p, kHopeless);
    FAIL() << "no throw";
  } catch (kor::MemErrorX& e) {
    EXPECT_STREQ(e.What(), "realloc failed");
    EXPECT_EQ(e.Size(), kHopeless);
  }
  // A failed realloc leaves the old block allocated, so p can still be read and remains the
  // caller's to free.
  EXPECT_STREQ(p, "kept");
  std::free(p);
}

TEST(CheckedMemory, OverflowingSizeArithmeticThrowsMemError) {
  // On 64 bits this is 2^63 times 2, which would wrap to 0. SIZE_MAX is odd, so twice its
  // rounded-down half is SIZE_MAX - 1, the largest product by two that fits.
  EXPECT_THROW(kor::CheckedMul(SIZE_MAX / 2 + 1, 2), kor::MemErrorX);
  EXPECT_THROW(kor::CheckedAdd(SIZE_MAX, 1), kor::MemErrorX);
  EXPECT_EQ(kor::CheckedMul(SIZE_MAX / 2, 2), SIZE_MAX - 1);
  EXPECT_EQ(kor::CheckedAdd(SIZE_MAX - 1, 1), SIZE_MAX);
}

TEST(CheckedCalls, NonZeroResultsThrowNamedErrors) {
  EXPECT_NO_THROW(kor::CheckSyscall(0));
  EXPECT_NO_THROW(kor::CheckError(0, "OpenClipboard"));
  try {
    // Zero means success. The system call check reports a fixed place, while CheckError below
    // reports the name it was given.
    kor::CheckSyscall(-1);
    FAIL() << "no throw";
  } catch (kor::ErrorX& e) {
    EXPECT_STREQ(e.Where(), "syscall");
    EXPECT_STREQ(e.What(), "Error");
  }
  try {
    kor::CheckError(1, "DrawDibDraw");
    FAIL() << "no throw";
  } catch (kor::ErrorX& e) {
    EXPECT_STREQ(e.Where(), "DrawDibDraw");
    EXPECT_STREQ(e.What(), "Error");
  }
}

}  // namespace
