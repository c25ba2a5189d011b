// The rasterizer's growable array: growth rule, capacity changes, release, fixed storage,
// failures and the thread's byte count.
#include "rasterizer/base/clt_array.h"

#include <gtest/gtest.h>

#include "tests/support/rasterizer_thread.h"

namespace {

// The thread must be attached before its globals are fetched. Members are initialised in the order
// they are declared, so thread_ has to stay above globals_.
class CLTArrayTest : public ::testing::Test {
 protected:
  kor::test::AttachedThread thread_;
  CLT_GlobalsData* globals_ = CLT_GetGlobals();
};

TEST_F(CLTArrayTest, InitWithMoreElementsThanCapacityFailsZeroed) {
  CLT_Array<uint32_t> array;
  EXPECT_FALSE(array.Init(5, 3, 0, false));
  EXPECT_EQ(array.Count(), 0u);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_EQ(array.Flags(), 0u);
  EXPECT_EQ(array.Data(), nullptr);
}

TEST_F(CLTArrayTest, GrowthRuleByStep) {
  struct Case {
    uint32_t step, capacity, request, expected;
  };
  // With step 0 the capacity doubles: 3, 6, 12 for a request of 10, and 1 up to 1024 for 1000.
  // With a step, the request is rounded up to a multiple of it whatever the old capacity was, so
  // 41 from a capacity of 40 gives 64.
  const Case cases[] = {
      {0, 3, 10, 12},   // doubled until it holds the request
      {0, 0, 10, 10},   // from nothing: the request itself
      {32, 0, 33, 64},  // the next multiple of the step
      {32, 0, 32, 32},
      {32, 40, 41, 64},
      {7, 0, 1, 7},
      {0, 1, 1000, 1024},
  };
  for (const Case& c : cases) {
    CLT_Array<uint32_t> array;
    ASSERT_TRUE(array.Init(0, c.capacity, c.step, false));
    ASSERT_TRUE(array.SetCount(c.request));
    EXPECT_EQ(array.Capacity(), c.expected) << "step " << c.step << " capacity " << c.capacity;
    EXPECT_EQ(array.Count(), c.request);
  }
}

TEST_F(CLTArrayTest, SetCapacityKeepsTheFirstElements) {
  CLT_Array<uint32_t> array;
  ASSERT_TRUE(array.Init(5, 5, 0, false));
  for (uint32_t i = 0; i < 5; ++i) array[i] = 10 + i;
  // Cutting the capacity below the count also cuts the count. Growing again later does not bring
  // the dropped elements back: the count stays 2.
  ASSERT_TRUE(array.SetCapacity(2));
  EXPECT_EQ(array.Count(), 2u);
  EXPECT_EQ(array.Capacity(), 2u);
  EXPECT_EQ(array[0], 10u);
  EXPECT_EQ(array[1], 11u);
  ASSERT_TRUE(array.SetCapacity(8));
  EXPECT_EQ(array[1], 11u);
  EXPECT_EQ(array.Count(), 2u);
  ASSERT_TRUE(array.SetCapacity(0));
  EXPECT_EQ(array.Data(), nullptr);
  EXPECT_EQ(globals_->current_bytes, 0u);
}

TEST_F(CLTArrayTest, ZeroFillZeroesNewStorageAndGrowth) {
  CLT_Array<uint32_t> array;
  ASSERT_TRUE(array.Init(4, 4, 0, true));
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(array[i], 0u);
  array[3] = 7;
  // Growth goes from 4 by doubling to 128. The old elements must survive, and only the new ones
  // from index 4 on are expected to be zero.
  ASSERT_TRUE(array.SetCount(100));
  EXPECT_EQ(array[3], 7u);
  for (uint32_t i = 4; i < 100; ++i) ASSERT_EQ(array[i], 0u) << i;
}

TEST_F(CLTArrayTest, ReleaseWithoutTheOwnedBitLeavesTheStorage) {
  CLT_Array<uint32_t> array;  // zeroed header: no owned bit
  ASSERT_TRUE(array.SetCount(3));
  uint32_t* data = array.Data();
  ASSERT_NE(data, nullptr);
  array.Release();
  EXPECT_EQ(array.Data(), data);
  EXPECT_EQ(array.Count(), 3u);
  EXPECT_EQ(array.Capacity(), 3u);
  // The holder frees it with SetCapacity(0) (the destructor would too).
  ASSERT_TRUE(array.SetCapacity(0));
  EXPECT_EQ(globals_->current_bytes, 0u);
}

TEST_F(CLTArrayTest, OwnedReleaseFreesAndZeroes) {
  CLT_Array<float> array;
  ASSERT_TRUE(array.Init(2, 16, 0, false));
  // The thread is charged for capacity, not for elements in use: 16 floats of 4 bytes make 64,
  // although only two are counted.
  EXPECT_EQ(globals_->current_bytes, 64u);
  array.Release();
  EXPECT_EQ(array.Data(), nullptr);
  EXPECT_EQ(array.Capacity(), 0u);
  EXPECT_EQ(array.Flags(), 0u);
  EXPECT_EQ(globals_->current_bytes, 0u);
}

TEST_F(CLTArrayTest, FixedStorageNeverGrowsMovesOrIsFreed) {
  uint32_t storage[4] = {1, 2, 3, 4};
  CLT_Array<uint32_t> array;
  array.InitFixed(storage, 4, 4);
  EXPECT_FALSE(array.SetCount(5));
  EXPECT_EQ(array.Count(), 4u);
  EXPECT_FALSE(array.SetCapacity(8));
  // Lowering the capacity of fixed storage is allowed because nothing has to move: the count drops
  // to 2 and the data pointer stays on the caller's array.
  EXPECT_TRUE(array.SetCapacity(2));
  EXPECT_EQ(array.Count(), 2u);
  EXPECT_EQ(array.Data(), storage);
  array.Release();  // owned and fixed: forgets the storage, frees nothing
  EXPECT_EQ(array.Data(), nullptr);
  EXPECT_EQ(storage[3], 4u);
  EXPECT_EQ(globals_->current_bytes, 0u);
}

// Refuses every allocation.
void* Refuse(uint32_t, bool) { return nullptr; }
// Returns null without touching the old block, as a failed reallocation does, so the array can go
// on using its storage.
void* RefuseGrowth(void*, uint32_t, bool) { return nullptr; }

TEST_F(CLTArrayTest, FailedGrowthLeavesTheArrayAsItWas) {
  CLT_Array<uint32_t> array;
  ASSERT_TRUE(array.Init(3, 3, 0, false));
  array[2] = 99;
  uint32_t* data = array.Data();
  globals_->hooks.allocate = Refuse;
  globals_->hooks.reallocate = RefuseGrowth;
  // The hooks are switched on only after Init, so the first three elements come from the normal
  // heap and only the growth is refused.
  globals_->hooks_installed = true;
  // Only the allocation and reallocation hooks: freeing and sizes stay with the heap.
  EXPECT_FALSE(array.SetCount(10));
  EXPECT_FALSE(array.SetCapacity(10));
  EXPECT_EQ(array.Data(), data);
  EXPECT_EQ(array.Count(), 3u);
  EXPECT_EQ(array.Capacity(), 3u);
  EXPECT_EQ(array[2], 99u);
  CLT_Array<uint32_t> other;
  EXPECT_FALSE(other.Init(0, 4, 0, false));
  EXPECT_EQ(other.Data(), nullptr);
  // Switched off before the two arrays go out of scope, so their destructors run with the hooks no
  // longer installed.
  globals_->hooks_installed = false;
}

TEST_F(CLTArrayTest, SizesBeyondFourGigabytesFail) {
  struct Record16 {
    uint32_t words[4];
  };
  CLT_Array<Record16> array;
  // The product is 0x200000000, whose low 32 bits are all zero. A size computed in 32 bits would
  // wrap to 0 and look like a tiny request, so the overflow has to be caught before allocating.
  EXPECT_FALSE(array.SetCount(0x20000000u));  // 16 bytes each: 8 GB
  EXPECT_EQ(array.Capacity(), 0u);
}

TEST_F(CLTArrayTest, StorageIsCountedAgainstTheThread) {
  {
    CLT_Array<double> array;
    ASSERT_TRUE(array.Init(0, 10, 0, false));
    EXPECT_EQ(globals_->current_bytes, 80u);
    // The eleventh element doubles the capacity from 10 to 20, and 20 doubles of 8 bytes make 160.
    ASSERT_TRUE(array.SetCount(11));
    EXPECT_EQ(globals_->current_bytes, 160u);
  }
  EXPECT_EQ(globals_->current_bytes, 0u) << "the destructor frees what the array allocated";
  CLT_Array<double>* heap = CLT_NewArray<double>();
  ASSERT_NE(heap, nullptr);
  ASSERT_TRUE(heap->SetCount(4));
  // Frees the element storage along with the array, so no Release or SetCapacity(0) is needed
  // before it.
  CLT_DeleteArray(heap);
  EXPECT_EQ(globals_->current_bytes, 0u);
}

}  // namespace
