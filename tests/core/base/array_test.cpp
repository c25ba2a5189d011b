/*
 * Checks the growable array from three sides: who owns the storage, how count and capacity move
 * apart, and what a refused request leaves behind. An array either borrows memory from the caller
 * or owns a heap block, and operations that need more room turn the first into the second. Several
 * cases lean on the address sanitizer to catch a wrong free or a write past the end, so they prove
 * less in a plain build.
 */
#include "core/base/array.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef __SANITIZE_ADDRESS__
// The failing-growth case needs the heap to answer null instead of aborting.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

namespace {

TEST(Array, BorrowedStorageIsReadButNeverFreed) {
  int local[3] = {4, 5, 6};  // a free() of stack memory would be caught by the sanitizer
  {
    auto a = kor::Array<int>::Borrow(local, 3);
    EXPECT_TRUE(a.IsBorrowed());
    EXPECT_EQ(a.Count(), 3);
    EXPECT_EQ(a[2], 6);
    // Freeing a borrowed array only lets go of the pointer, after which it no longer counts as
    // borrowed. The next block leaves the same job to the destructor.
    a.Free();
    EXPECT_FALSE(a.IsBorrowed());
  }
  {
    auto a = kor::Array<int>::Borrow(local, 3);
  }
  EXPECT_EQ(local[0], 4);
  kor::Array<int> empty;
  EXPECT_FALSE(empty.IsBorrowed());
}

TEST(Array, CopyOfBorrowedArrayOwnsExactlyItsCount) {
  int local[2] = {1, 2};
  auto borrowed = kor::Array<int>::Borrow(local, 2);
  kor::Array<int> copy(borrowed);
  EXPECT_FALSE(copy.IsBorrowed());
  EXPECT_EQ(copy.Capacity(), 2);
  // Changing the source after the copy shows that the copy has its own elements.
  local[0] = 9;
  EXPECT_EQ(copy[0], 1);
}

TEST(Array, ReserveGrowsToTwiceOrToTheRequest) {
  struct Case { int32_t capacity; int64_t request; int32_t expected; };
  // The new capacity is the larger of the request and twice the old one: 4 asked for 5 gives 8,
  // asked for 20 gives 20. From 0, doubling yields nothing and the request decides. A request that
  // already fits changes nothing.
  const Case cases[] = {{4, 5, 8}, {4, 20, 20}, {4, 4, 4}, {4, 2, 4}, {0, 1, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    kor::Array<int> a(c.capacity, false);
    a.Reserve(c.request);
    EXPECT_EQ(a.Capacity(), c.expected) << c.capacity << " reserve " << c.request;
  }
  // The flag true sets the count to the capacity, so one more than 4 elements is needed and the
  // capacity doubles to 8.
  kor::Array<int> b(4, true);
  b.ReserveMore(1);
  EXPECT_EQ(b.Capacity(), 8);
}

TEST(Array, SetSizeAllocatesExactlyAndOnlyBeyondTheCapacity) {
  kor::Array<int> a(10, true);
  a.SetSize(3);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a.Capacity(), 10);
  // Ten is the last size that fits the existing storage; 25 needs a new block.
  a.SetSize(10);
  EXPECT_EQ(a.Capacity(), 10);
  a.SetSize(25);
  EXPECT_EQ(a.Count(), 25);
  EXPECT_EQ(a.Capacity(), 25);
}

TEST(Array, SetCapacityCutsTheCount) {
  kor::Array<int> a(6, true);
  a.SetCapacity(4);
  EXPECT_EQ(a.Capacity(), 4);
  EXPECT_EQ(a.Count(), 4);
  // Growing again does not bring back the two elements that were cut, and a capacity of 0 leaves
  // no storage at all.
  a.SetCapacity(9);
  EXPECT_EQ(a.Count(), 4);
  a.SetCapacity(0);
  EXPECT_EQ(a.Count(), 0);
  EXPECT_EQ(a.Data(), nullptr);
}

TEST(Array, PushBackOfOwnElementSurvivesGrowth) {
  kor::Array<int64_t> a;
  a.PushBack(41);
  for (int i = 0; i < 40; ++i) a.PushBack(a[a.Count() - 1] + 1);  // grows while reading itself
  EXPECT_EQ(a.Count(), 41);
  // The first value is 41 and 40 pushes each add one, so index 40 holds 81.
  EXPECT_EQ(a[40], 81);
  // Append returns the count after the push, not the new element's index, which is 41.
  EXPECT_EQ(a.Append(7), 42);
}

TEST(Array, PushBackOntoBorrowedStorageCopiesItOutFirst) {
  int local[2] = {1, 2};  // writing local[2] would be caught by the sanitizer
  auto a = kor::Array<int>::Borrow(local, 2);
  // The two borrowed slots are full, and the pushed value itself lies in the storage that is being
  // left behind.
  a.PushBack(a[0]);
  EXPECT_FALSE(a.IsBorrowed());
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a[0], 1);
  EXPECT_EQ(a[2], 1);
  EXPECT_NE(a.Data(), local);
}

TEST(Array, RemoveAtShiftsTheTailDown) {
  kor::Array<int> a;
  for (int v : {10, 11, 12, 13}) a.PushBack(v);
  a.RemoveAt(1);
  ASSERT_EQ(a.Count(), 3);
  EXPECT_EQ(a[0], 10);
  EXPECT_EQ(a[1], 12);
  EXPECT_EQ(a[2], 13);
  // Removing the last element leaves no tail to move.
  a.RemoveAt(2);
  EXPECT_EQ(a.Count(), 2);
}

TEST(Array, FillConstructorCopiesTheValue) {
  kor::Array<double> a(3, true, 2.5);
  EXPECT_EQ(a.Count(), 3);
  EXPECT_EQ(a[2], 2.5);
  kor::Array<double> b(3, false, 2.5);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Capacity(), 3);
}

// Counts destructor runs, so a test can tell how many elements an array destroyed.
struct Counted {
  static int destroyed;
  int value;
  ~Counted() { ++destroyed; }
};
int Counted::destroyed = 0;

TEST(Array, ElementDestructorsRunOverTheCountUnlessBorrowed) {
  Counted::destroyed = 0;
  {
    kor::Array<Counted> a(5, false);
    // Only the three elements within the count are destroyed, not the two spare slots.
    a.SetSize(3);
  }
  EXPECT_EQ(Counted::destroyed, 3);
  Counted::destroyed = 0;
  {
    kor::Array<Counted> a;
    Counted one{1};
    for (int i = 0; i < 3; ++i) a.PushBack(one);  // growth must not destroy a stray copy
    a.PushBack(a[0]);
    EXPECT_EQ(Counted::destroyed, 0);
    EXPECT_EQ(a[3].value, 1);
  }
  EXPECT_EQ(Counted::destroyed, 5);  // four elements and the local
  Counted::destroyed = 0;
  Counted local[2] = {{1}, {2}};
  {
    auto borrowed = kor::Array<Counted>::Borrow(local, 2);
  }
  // Checked while local is still alive; its own two destructors run when the test ends.
  EXPECT_EQ(Counted::destroyed, 0);
}

// One MiB per element makes INT32_MAX elements about 2^51 bytes: a valid count that the heap
// cannot serve.
struct Big {
  char bytes[1 << 20];
};

TEST(Array, FailedGrowthKeepsStorageCountAndCapacity) {
  kor::Array<Big> a(2, true);
  a[0].bytes[0] = 'k';
  Big* before = a.Data();
  EXPECT_THROW(a.Reserve(INT32_MAX), kor::MemErrorX);
  EXPECT_EQ(a.Data(), before);
  EXPECT_EQ(a.Count(), 2);
  EXPECT_EQ(a.Capacity(), 2);
  EXPECT_EQ(a[0].bytes[0], 'k');
}

TEST(Array, CountsBeyond32BitsOrNegativeAreRefused) {
  kor::Array<int> a(4, true);
  EXPECT_THROW(a.Reserve(int64_t(INT32_MAX) + 1), kor::MemErrorX);
  // Added to the count of 4, this request would overflow even 64 bits.
  EXPECT_THROW(a.ReserveMore(INT64_MAX), kor::MemErrorX);
  EXPECT_THROW(a.SetSize(-1), kor::MemErrorX);
  EXPECT_THROW(a.SetCapacity(-1), kor::MemErrorX);
  EXPECT_EQ(a.Count(), 4);
  EXPECT_EQ(a.Capacity(), 4);
  try {
    kor::Array<int> bad(-1, true);
    FAIL() << "no throw";
  } catch (kor::MemErrorX& e) {
    EXPECT_STREQ(e.What(), "malloc failed");
  }
}

}  // namespace
