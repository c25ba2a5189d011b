/*
 * Tests a string class whose copies share one counted block of text until one of them is written
 * to. Most checks compare the addresses returned by CStr: equal addresses mean a shared or kept
 * block, different ones mean a fresh copy. Empty strings point at one static text that is never
 * written or freed. Further tests cover direct buffer access, locking, text taken from the string
 * itself, printf-style formatting and copies that die on other threads.
 */
#include "core/base/string.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(String, EmptyAndNullTextsShareTheStaticEmptyText) {
  kor::String none;
  const char* null_text = nullptr;
  kor::String from_null(null_text);
  kor::String from_empty("");
  EXPECT_EQ(from_null.CStr(), none.CStr());
  EXPECT_EQ(from_empty.CStr(), none.CStr());
  EXPECT_EQ(none.Length(), 0);
  EXPECT_EQ(none.Capacity(), 0);
  EXPECT_STREQ(none.CStr(), "");
  kor::String copy(from_empty);
  EXPECT_EQ(copy.CStr(), none.CStr());
  copy.Release();  // releasing the empty text frees nothing (the sanitizer would see it)
  copy = "";
  EXPECT_EQ(copy.CStr(), none.CStr());
}

TEST(String, CopySharesAndAWriteToTheCopyLeavesTheOriginal) {
  kor::String first("mesh");
  kor::String second(first);
  EXPECT_EQ(second.CStr(), first.CStr());
  second += "es";
  EXPECT_STREQ(first.CStr(), "mesh");
  EXPECT_STREQ(second.CStr(), "meshes");
  EXPECT_EQ(second.Capacity(), 6);  // a shared block is replaced by one of exactly the new length

  kor::String third = first;
  // Asking for a writable buffer separates third from first, although the four characters already
  // fit. Without that, the write below would also change first.
  char* buffer = third.GetBuffer(4);
  buffer[0] = 'd';
  third.ReleaseBuffer();
  EXPECT_STREQ(first.CStr(), "mesh");
  EXPECT_STREQ(third.CStr(), "desh");
}

TEST(String, AppendWithSpareCapacityKeepsTheBlock) {
  kor::String s("abc");
  s.GetBuffer(16);
  s.ReleaseBuffer();
  const char* block = s.CStr();
  s += "de";
  // The count limits how much is taken: only "fg" is appended, which makes seven characters within
  // the sixteen reserved, so the block can stay.
  s.AppendChars(2, "fgh");
  EXPECT_EQ(s.CStr(), block);
  EXPECT_STREQ(s.CStr(), "abcdefg");
  EXPECT_EQ(s.Length(), 7);
  const char* null_text = nullptr;
  s += null_text;
  EXPECT_STREQ(s.CStr(), "abcdefg");
}

TEST(String, AssignAndAppendFromTheStringsOwnText) {
  kor::String s("abcdef");
  // Source and target overlap in the same block: three characters from offset 2, "cde", move to
  // the front.
  s.AssignChars(3, s.CStr() + 2);
  EXPECT_STREQ(s.CStr(), "cde");
  s += s;
  EXPECT_STREQ(s.CStr(), "cdecde");
  // The argument points into the text being extended. If the append needs a larger block, the old
  // one must live until its characters have been copied.
  s += s.CStr() + 3;
  EXPECT_STREQ(s.CStr(), "cdecdecde");
  kor::String shared(s);
  shared = shared.CStr() + 6;  // shared block: a new block, filled before the old one goes
  EXPECT_STREQ(shared.CStr(), "cde");
  EXPECT_STREQ(s.CStr(), "cdecdecde");
}

TEST(String, AssignmentSharesUnlessABlockIsLocked) {
  kor::String a("one");
  kor::String b("two");
  a = b;
  EXPECT_EQ(a.CStr(), b.CStr());
  a = a;
  EXPECT_STREQ(a.CStr(), "two");

  kor::String locked("held");
  char* buffer = locked.LockBuffer(8);
  kor::String copy(locked);
  // A locked block is not shared, because whoever holds the pointer from LockBuffer may still
  // write through it and would change the copy as well. Sharing resumes after UnlockBuffer.
  EXPECT_NE(copy.CStr(), locked.CStr());
  EXPECT_STREQ(copy.CStr(), "held");
  kor::String target;
  target = locked;
  EXPECT_NE(target.CStr(), locked.CStr());
  locked = b;  // a locked target keeps its block and takes the characters
  EXPECT_EQ(locked.CStr(), buffer);
  EXPECT_STREQ(locked.CStr(), "two");
  locked.UnlockBuffer();
  kor::String shares(locked);
  EXPECT_EQ(shares.CStr(), locked.CStr());
}

TEST(String, ReleaseBufferMeasuresOrCutsToTheCapacity) {
  kor::String s;
  char* buffer = s.GetBuffer(10);
  std::strcpy(buffer, "hello");
  // Without an argument the length is found from the terminator, so a caller that writes through
  // the buffer must have ended its text with one.
  s.ReleaseBuffer();
  EXPECT_EQ(s.Length(), 5);
  EXPECT_GE(s.Capacity(), 10);
  buffer = s.GetBuffer(3);  // smaller request keeps the larger block and the text
  EXPECT_STREQ(buffer, "hello");
  s.ReleaseBuffer(2);
  EXPECT_STREQ(s.CStr(), "he");
  // A length beyond the block is cut to the capacity, which keeps the terminator inside the block.
  s.ReleaseBuffer(1000);
  EXPECT_EQ(s.Length(), s.Capacity());
  kor::String empty;
  empty.ReleaseBuffer(5);  // the static empty text is never written
  EXPECT_EQ(empty.Length(), 0);
}

TEST(String, AllocateMakesATerminatedBlockOfExactlyN) {
  kor::String s("x");
  s.Allocate(12);
  EXPECT_EQ(s.Length(), 12);
  EXPECT_EQ(s.Capacity(), 12);
  // Index 12 is one past the twelve characters: the block has room for the terminator on top of
  // its capacity.
  EXPECT_EQ(s.CStr()[12], 0);
  s.Allocate(0);
  EXPECT_EQ(s.CStr(), kor::String().CStr());
}

TEST(String, ConcatenationMakesANewString) {
  kor::String a("left");
  kor::String b = a + "right";
  EXPECT_STREQ(b.CStr(), "leftright");
  EXPECT_STREQ(a.CStr(), "left");
  const char* null_text = nullptr;
  EXPECT_TRUE(kor::String() + null_text == "");
  EXPECT_TRUE(b == "leftright");
  EXPECT_TRUE(b != "left");
}

TEST(StringFormat, NullTextAndFixedPointWidth) {
  // The volatile read keeps the compiler from knowing at compile time that the argument is null.
  const char* volatile none = nullptr;
  kor::String s;
  s.Format("%s", none);
  EXPECT_STREQ(s.CStr(), "(null)");
  EXPECT_EQ(s.Length(), 6);
  // Rounded to two decimals the number takes four characters, so the width of 5 adds one leading
  // space.
  s.Format("%5.2f", 3.14159);
  EXPECT_STREQ(s.CStr(), " 3.14");
  s.Format("%d%%", 50);
  EXPECT_STREQ(s.CStr(), "50%");
}

// Formats whose output outgrows any estimate from the format text alone; the C library's
// own answer is the reference, and the sanitizer sees any write past the block.
TEST(StringFormat, LongOutputsAreMeasuredExactly) {
  std::string long_text(5000, 'q');
  // The longest output written here is 700 + 1 + 402 + 1 + 300 + 1 = 1405 characters; the
  // 5000-character text is checked by length only and never goes into this array.
  char reference[6000];
  kor::String s;
  auto check = [&](const char* what) {
    EXPECT_STREQ(s.CStr(), reference) << what;
    EXPECT_EQ(s.Length(), int32_t(std::strlen(reference))) << what;
  };
  s.Format("%f", 1e300);
  std::snprintf(reference, sizeof reference, "%f", 1e300);
  check("%f 1e300");
  s.Format("%E|%a|%g", -1.5e-300, 1.0 / 3.0, 1e-5);
  std::snprintf(reference, sizeof reference, "%E|%a|%g", -1.5e-300, 1.0 / 3.0, 1e-5);
  check("%E %a %g");
  s.Format("%lld %llu %ld %hd %hhu %#llx", LLONG_MIN, ULLONG_MAX, LONG_MIN, short(-32768), (unsigned char)255,
           0xFEDCBA9876543210ull);
  std::snprintf(reference, sizeof reference, "%lld %llu %ld %hd %hhu %#llx", LLONG_MIN, ULLONG_MAX, LONG_MIN,
                short(-32768), (unsigned char)255, 0xFEDCBA9876543210ull);
  check("integer modifiers");
  s.Format("%*d|%.400f|%-300s|", 700, 5, 2.0, "x");
  std::snprintf(reference, sizeof reference, "%*d|%.400f|%-300s|", 700, 5, 2.0, "x");
  check("widths and precisions");
  s.Format("<%s>", long_text.c_str());
  EXPECT_EQ(s.Length(), 5002);
}

TEST(StringFormat, ArgumentsMayPointIntoTheTargetsOwnText) {
  kor::String s("base");
  s.GetBuffer(64);
  s.ReleaseBuffer();
  // The 14 characters of the result fit the reserved block, so there is no growth to separate
  // source from target. Writing straight over the old text would spoil "base" before its second
  // use.
  s.Format("%s/%s/%s", s.CStr(), "leaf", s.CStr());
  EXPECT_STREQ(s.CStr(), "base/leaf/base");
  kor::String copy(s);
  s.Format("%s", "");
  // Empty output returns s to the static empty text, while copy keeps the block the two had
  // shared.
  EXPECT_EQ(s.CStr(), kor::String().CStr());
  EXPECT_STREQ(copy.CStr(), "base/leaf/base");
}

TEST(String, CopiesMayDieOnOtherThreads) {
  kor::String shared("texture name");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&shared] {
      for (int i = 0; i < 20000; ++i) {
        kor::String copy(shared);
        kor::String other;
        other = copy;
        // Now and then a thread writes to its copy, 20 times in 20000 passes. The append must move
        // other to a block of its own and leave the text seen by the other threads alone.
        if (i % 1000 == 0) other += "!";
      }
    });
  }
  for (auto& t : threads) t.join();
  kor::String last(shared);
  EXPECT_STREQ(last.CStr(), "texture name");
  EXPECT_EQ(last.CStr(), shared.CStr());
}

}  // namespace
