/*
 * Takes in stream data without keeping it: a write reports the length it was offered, and a
 * separate 64-bit total grows by the same amount. The tests check that return value and total stay
 * apart, that empty or negative lengths change nothing, and that the total passes the 32-bit
 * range. The consumer also carries a name of its own and lives by reference counting, so it ends
 * with the last holder.
 */
#include "plugin/plug_data_eater.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

// The host hands the browser what Write returns as the bytes consumed; a running total
// would tell it that more was taken than it offered.
TEST(PlugDataEater, WriteReturnsTheBytesTakenNotTheRunningTotal) {
  kor::RefPtr<kor::PlugDataEater> eater(new kor::PlugDataEater);
  const char data[100] = {};
  EXPECT_EQ(eater->Write(data, 40), 40);
  EXPECT_EQ(eater->Write(data, 40), 40);
  EXPECT_EQ(eater->Write(data, 1), 1);
  EXPECT_EQ(eater->ByteCount(), 81u);
}

TEST(PlugDataEater, EmptyAndNegativeWritesTakeNothingAndReadNothing) {
  kor::PlugDataEater eater;
  EXPECT_EQ(eater.Write(nullptr, 0), 0);
  // The null pointer would crash a Write that touched the data before looking at the length. A
  // negative length must not lower the total either.
  EXPECT_EQ(eater.Write(nullptr, -5), 0);
  EXPECT_EQ(eater.ByteCount(), 0u);
}

TEST(PlugDataEater, ByteCountGoesPastFourGigabytes) {
  kor::PlugDataEater eater;
  const char byte = 0;
  // One byte is offered with a length of INT32_MAX, which works only because Write does not read
  // the data. Three times 2147483647 is 6442450941, above the 4294967296 where a 32-bit count
  // would wrap.
  for (int i = 0; i < 3; ++i) eater.Write(&byte, INT32_MAX);
  EXPECT_EQ(eater.ByteCount(), 3ull * INT32_MAX);
}

TEST(PlugDataEater, NameIsAPrivateCopyAndNullIsEmpty) {
  kor::PlugDataEater eater;
  char url[] = "http://example.org/scene.tlm";
  eater.SetName(url);
  // Changing the caller's buffer shows whether SetName kept the pointer or copied the characters.
  url[0] = 'X';
  EXPECT_STREQ(eater.Name().CStr(), "http://example.org/scene.tlm");
  eater.SetName(nullptr);
  EXPECT_STREQ(eater.Name().CStr(), "");
}

TEST(PlugDataEater, LastReferenceDestroysTheConsumer) {
  static int destroyed = 0;
  // The override makes the destructor virtual, so a deletion through the base class is counted
  // too.
  struct Counted : kor::PlugDataEater {
    ~Counted() override { ++destroyed; }
  };
  // The static keeps its value when the test is repeated in one process, so it is set back here.
  destroyed = 0;
  auto* eater = new Counted;
  {
    // Two RefPtrs can be made from the same plain pointer because the count lives in the object
    // itself.
    kor::RefPtr<kor::PlugDataEater> stream_reference(eater);
    kor::RefPtr<kor::PlugDataEater> instance_reference(eater);
    stream_reference.Release();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

}  // namespace
