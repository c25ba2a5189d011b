// "pargrp": hand-laid bodies of both interleavings, refused bodies, reports before a
// sub-stream's root header and in-place reads.
#include "reader/groups/kfi_par_group_plug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_tag_registry.h"
#include "tests/support/group_streaming.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::StreamingGroupRead;
using test::Tag;
using test::TagSpec;
using test::Until;

// n bytes counting up from `from`, wrapping at 256. Different starts tell sub-streams apart:
// RecStream(100, 0) has a body of 0 to 91, RecStream(100, 100) one of 100 to 191, so a piece
// delivered to the wrong sub-stream shows.
BitWriter Counting(int n, int from = 0) {
  BitWriter w;
  for (int i = 0; i < n; ++i) w.Byte(uint8_t(from + i));
  return w;
}

// A sub-stream of exactly `size` bytes: one "rec" tag (8 header bytes, then its body).
std::vector<uint8_t> RecStream(int size, int from) { return test::TagBytes(Tag("rec", Counting(size - 8, from))); }

// The half-open range from `from` up to, but not including, `to`. Nothing is checked: the caller
// must keep from <= to <= v.size().
std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t from, size_t to) {
  return std::vector<uint8_t>(v.begin() + std::ptrdiff_t(from), v.begin() + std::ptrdiff_t(to));
}

std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The writer's output is compared with the hand-laid bytes, and the reader is then fed the
// hand-laid bytes rather than the writer's. A mistake shared by writer and reader therefore cannot
// cancel out.
TEST(KFIParGroupPlug, BodiesMatchTheirHandLaidBytesAndReadBack) {
  const std::vector<uint8_t> s100a = RecStream(100, 0), s100b = RecStream(100, 100);
  const std::vector<uint8_t> s20 = RecStream(20, 7), s10 = RecStream(10, 9);
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> streams;
    uint32_t flags;
    int32_t piece;
    std::vector<uint8_t> body;
  };
  // In the stretched case every other round runs backwards: 40 and 40 bytes to 0 and 1, then 40
  // and 40 to 1 and 0, then the last 20 and 20 to 0 and 1. In the other case the order stays the
  // same and a sub-stream shorter than the piece gives what it has: 16 bytes, then all 10, then
  // the remaining 4.
  const std::vector<Case> cases = {
      {"flags 40 (stretched, pieces of 40) over 100 and 100: to 0, 1, 1, 0, 0, 1", {s100a, s100b}, 40, 0,
       Concat({{0x82, 0x41, 0x87, 0x3C, 0x24},  // count 2, flags 40, sizes 100 and 100, padding
               Slice(s100a, 0, 40), Slice(s100b, 0, 40), Slice(s100b, 40, 80), Slice(s100a, 40, 80),
               Slice(s100a, 80, 100), Slice(s100b, 80, 100)})},
      {"flags 1, pieces of 16 over 20 and 10: to 0, 1, 0", {s20, s10}, 1, 16,
       Concat({{0x42, 0x28, 0x50, 0x88, 0x08},  // count 2, flags 1, piece 16, sizes 20 and 10, padding
               Slice(s20, 0, 16), s10, Slice(s20, 16, 20)})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter body = test::ParGroupBody(c.streams, c.flags, c.piece);
    EXPECT_EQ(body.Data(), c.body);
    BitWriter laid;
    laid.Bytes(c.body.data(), c.body.size());
    std::vector<uint8_t> container = test::Container(Tag("pargrp", laid));
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(threaded ? "threaded" : "in place");
      test::RunWithTimeout("pargrp golden read", 30, [&] {
        StreamingGroupRead s(threaded);
        s.ReadAll(container);
        EXPECT_TRUE(s.file.Errors().empty());
        auto* group = dynamic_cast<KFIParGroupPlug*>(s.Group());
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->Stretch(), c.flags >= 32);
        // From 32 up the flags value is itself the piece size, so 40 means pieces of 40. Below
        // that the size is a field of its own, here 16.
        EXPECT_EQ(group->PieceSize(), c.flags >= 32 ? int32_t(c.flags) : c.piece);
        Array<KFIPlug*> finished, loading;
        group->GetChildren(finished, &loading);
        EXPECT_EQ(loading.Count(), 0);
        ASSERT_EQ(finished.Count(), int32_t(c.streams.size()));
        // Children are expected in sub-stream order, not in the order they were completed: in the
        // second case the 10-byte stream is whole before the 20-byte one, yet comes second.
        for (int32_t i = 0; i < finished.Count(); ++i) {
          auto* rec = dynamic_cast<test::RecordPlug*>(finished[i]);
          ASSERT_NE(rec, nullptr);
          // The plug recorded only its body, so the body is wrapped in a "rec" tag again before it
          // is compared with the whole sub-stream, header included.
          EXPECT_EQ(test::TagBytes(Tag("rec", [&] {
                      BitWriter w;
                      std::vector<uint8_t> b = rec->Bytes();
                      w.Bytes(b.data(), b.size());
                      return w;
                    }())),
                    c.streams[size_t(i)]);
        }
      });
    }
  }
}

// The body of ParGroupBody over these sub-streams, cut after `delivered` bytes of pieces.
std::vector<uint8_t> CutBody(const std::vector<std::vector<uint8_t>>& streams, uint32_t flags, int32_t piece,
                             size_t delivered) {
  std::vector<uint8_t> body = test::ParGroupBody(streams, flags, piece).Data();
  size_t pieces = 0;
  for (const auto& s : streams) pieces += s.size();
  // The pieces are the tail of the body, so size minus pieces is the length of the fields in
  // front. For sub-streams of 11 and 60 bytes that is 76 - 71 = 5, and a cut after 21 leaves 26
  // bytes. `delivered` must not exceed the sum of the sizes, or resize would append zeros instead
  // of cutting.
  body.resize(body.size() - pieces + delivered);
  return body;
}

TEST(KFIParGroupPlug, SubStreamsWhoseSizesRunPastTheBodyCostOnlyThemselves) {
  const std::vector<uint8_t> s11 = test::TagBytes(Tag("rec", Counting(3, 0xA0)));  // 11 bytes
  const std::vector<uint8_t> s60 = RecStream(60, 0);
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    std::vector<std::vector<uint8_t>> got;  // what each "rec" received
  };
  // What each "rec" gets is its delivered bytes less its 8 header bytes. In the second case 5 * 4
  // + 3 + 2 means 4 bytes to each in turn, the last 3 of the short one, then 2: the long one has 4
  // + 4 + 4 + 2 = 14 bytes, so 6 of body. In the third it has 32 + 5 = 37, so 29.
  const std::vector<Case> cases = {
      {"flags 1, pieces of 4: a whole sub-stream of 11 bytes and one of 60 cut after 10",
       Concat({{0x42, 0x18, 0x90, 0x19, 0x0E},  // count 2, flags 1, piece 4, sizes 11 and 60, padding
               {0x22, 'r', 'e', 'c'}, {0x22, 'r', 'e', 'c'}, {0x18, 0, 0, 0}, {0xA0, 0x01, 0, 0},
               {0xA0, 0xA1, 0xA2}, {0, 1}}),
       {{0xA0, 0xA1, 0xA2}, {0, 1}}},
      {"flags 1: the first overruns, the second is whole as its pieces came before the cut",
       CutBody({s60, s11}, 1, 4, 5 * 4 + 3 + 2), {Counting(6).Data(), {0xA0, 0xA1, 0xA2}}},
      {"flags 32: the first overruns after its first piece, the second is whole in between",
       CutBody({s60, s11}, 32, 0, 32 + 11 + 5), {Counting(29).Data(), {0xA0, 0xA1, 0xA2}}},
  };
  // The hand-laid body is what the writer lays out, up to the cut.
  EXPECT_EQ(CutBody({s11, s60}, 1, 4, 21), cases[0].body);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BitWriter laid;
    laid.Bytes(c.body.data(), c.body.size());
    const std::vector<uint8_t> container = test::Container(Tag("pargrp", laid));
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(threaded ? "threaded" : "in place");
      test::RunWithTimeout("pargrp overrunning sub-stream", 30, [&] {
        StreamingGroupRead s(threaded);
        s.ReadAll(container);
        // Exactly one error in both modes: the cut sub-stream reports its missing bytes, and the
        // whole one adds nothing.
        EXPECT_EQ(test::ErrorTexts(s.file.Errors()), std::vector<std::string>{"underflow: end of file reached"});
        KFIGroupBase* group = s.Group();
        ASSERT_NE(group, nullptr);
        Array<KFIPlug*> finished, loading;
        group->GetChildren(finished, &loading);
        EXPECT_EQ(loading.Count(), 0);
        ASSERT_EQ(finished.Count(), int32_t(c.got.size()));
        for (int32_t i = 0; i < finished.Count(); ++i) {
          auto* rec = dynamic_cast<test::RecordPlug*>(finished[i]);
          ASSERT_NE(rec, nullptr);
          EXPECT_EQ(rec->Bytes(), c.got[size_t(i)]) << i;
        }
      });
    }
    // The reader and its group went out of scope inside the lambda. A thread still counted here
    // would use up part of the cap for the reads that follow.
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  }
}

TEST(KFIParGroupPlug, RefusedBodiesReadTheSameInPlaceAndThreaded) {
  // Lays out the fields exactly as given, with no check that they agree, which allows counts and
  // sizes that do not fit the body. The fields are count, flags, piece size if the flags are below
  // 32, then one size per sub-stream; zero bytes stand in for the pieces.
  auto raw = [](std::vector<uint32_t> fields, int pad_bytes) {
    BitWriter w;
    for (uint32_t f : fields) w.UInt(f);
    w.Align();
    for (int i = 0; i < pad_bytes; ++i) w.Byte(0);
    return w;
  };
  struct Case {
    const char* what;
    BitWriter body;
    std::vector<std::string> errors;
  };
  const std::vector<Case> cases = {
      {"flags 0", test::ParGroupBody({RecStream(20, 0)}, 0, 16), {"pargroup: unknown flags: version too new"}},
      {"flags 31", test::ParGroupBody({RecStream(20, 0)}, 31, 16), {"pargroup: unknown flags: version too new"}},
      {"a count the body cannot hold", raw({100000, 1, 16, 3, 3}, 4), {"pargroup: Bad plug count"}},
      {"sizes longer than the rest of the body cut their sub-streams at its end", raw({2, 64, 10, 0x7fffffff}, 40),
       {"underflow: end of file reached"}},
      {"the largest size there is", raw({1, 1, 4, 0x7fffffff}, 12), {"underflow: end of file reached"}},
      {"a piece size of 0 with bytes due", test::ParGroupBody({RecStream(20, 0)}, 1, 0), {"pargroup: Bad piece size"}},
      {"a failing tag in a sub-stream stays with the sub-stream",
       test::ParGroupBody({test::TagBytes(Tag("boom", Counting(3))), RecStream(30, 1)}, 1, 4), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> bytes = test::Container(Tag("pargrp", c.body));
    test::TreeRead in_place = test::ReadTreeInPlace(bytes);
    EXPECT_EQ(in_place.errors, c.errors);
    test::RunWithTimeout("pargrp refused body, threaded", 30, [&] {
      // The in-place result is the reference: the threaded read must give the same dump and the
      // same errors, under a timeout because a reader waiting for bytes that never come would hang
      // the test.
      test::TreeRead threaded = test::ReadTreeThreaded(bytes, 11);
      EXPECT_EQ(threaded.tree, in_place.tree);
      EXPECT_EQ(threaded.errors, in_place.errors);
    });
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  }
}

TEST(KFIParGroupPlug, ManyEmptySubStreamsAroundRealOnesReadAsEachAloneWould) {
  // More empty sub-streams than there are reader threads, so a threaded read sends some to
  // memory; the sub-streams with bytes among them are read whole either way.
  const std::vector<uint8_t> a = RecStream(20, 0), b = RecStream(30, 1);
  std::vector<std::vector<uint8_t>> streams(150);
  streams.push_back(a);
  // resize adds empty sub-streams behind the real one, so `a` is at index 150 and `b` at 301, with
  // 150 empty ones before each.
  streams.resize(301);
  streams.push_back(b);
  for (uint32_t flags : {1u, 32u}) {
    SCOPED_TRACE(flags);
    const std::vector<uint8_t> bytes = test::Container(Tag("pargrp", test::ParGroupBody(streams, flags, 8)));
    test::TreeRead in_place = test::ReadTreeInPlace(bytes);
    // Each empty sub-stream fails at its root header; the group passes that on once.
    EXPECT_EQ(in_place.errors, std::vector<std::string>{"ReadBody: Unexpected end of file"});
    StreamingGroupRead s(false);
    s.ReadAll(bytes);
    Array<KFIPlug*> finished, loading;
    ASSERT_NE(s.Group(), nullptr);
    s.Group()->GetChildren(finished, &loading);
    EXPECT_EQ(loading.Count(), 0);
    // Of 302 sub-streams only two are reported: an empty one never gets a root plug, so it has no
    // child to show.
    ASSERT_EQ(finished.Count(), 2);
    EXPECT_EQ(dynamic_cast<test::RecordPlug*>(finished[0])->Bytes(), Counting(12, 0).Data());
    EXPECT_EQ(dynamic_cast<test::RecordPlug*>(finished[1])->Bytes(), Counting(22, 1).Data());
    test::RunWithTimeout("many empty sub-streams, threaded", 60, [&] {
      // Only the dumps are compared. An empty sub-stream's error reaches the parent if it was read
      // from memory but not if a thread read it, so the threaded error list may differ from the
      // in-place one.
      EXPECT_EQ(test::ReadTreeThreaded(bytes, 17).tree, in_place.tree);
    });
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  }
}

TEST(KFIParGroupPlug, ErrorThatEndsASubStreamReadReachesTheParentOnlyFromMemory) {
  // The sub-stream's tag claims more than the sub-stream holds.
  std::vector<uint8_t> lying = test::TagBytes(Tag("rec", Counting(4), 400));
  std::vector<uint8_t> bytes = test::Container(Tag("pargrp", test::ParGroupBody({lying, RecStream(12, 0)}, 1, 4)));
  // In place, the sub-streams are read from memory when the group finishes, and the error that
  // ends such a read is passed on to the parent. The dump is the same either way; only the error's
  // destination differs.
  EXPECT_EQ(test::ReadTreeInPlace(bytes).errors, std::vector<std::string>{"ReadBody: Unexpected end of file"});
  test::RunWithTimeout("lying sub-stream", 30, [&] {
    test::TreeRead threaded = test::ReadTreeThreaded(bytes, 5);
    EXPECT_TRUE(threaded.errors.empty());  // the sub-reader's thread kept it, the wait dropped it
    EXPECT_EQ(threaded.tree, test::ReadTreeInPlace(bytes).tree);
  });
}

TEST(KFIParGroupPlug, SubStreamIsReportedOnlyOnceItsReaderHasReadItsRootHeader) {
  test::RunWithTimeout("pargrp reports", 30, [] {
    std::vector<uint8_t> s0 = RecStream(60, 0), s1 = RecStream(40, 1);
    std::vector<uint8_t> bytes = test::Container(Tag("pargrp", test::ParGroupBody({s0, s1}, 1, 3)));
    const size_t body_start = 7 + 6 + 4 + 2;  // tag header ("pargrp"), count/flags/piece/sizes + padding
    // Checks the hand-counted offset against the real layout, since all the partial writes below
    // are measured from it.
    ASSERT_EQ(Slice(bytes, body_start, body_start + 3), Slice(s0, 0, 3));
    StreamingGroupRead s;
    s.Write(bytes, 0, body_start + 3 + 3);  // three bytes of each header: neither is complete
    // Gives the reader time to take in the six bytes, so that a child reported too early would be
    // seen. Group() is then asked only once, without polling, so the group must exist by the end
    // of this pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Array<KFIPlug*> finished, loading, all;
    KFIGroupBase* g = s.Group();
    ASSERT_NE(g, nullptr);
    g->GetChildren(finished, &loading);
    g->GetAllChildren(all);
    EXPECT_EQ(finished.Count() + loading.Count() + all.Count(), 0);
    g->TakeChildren(finished, &loading);
    EXPECT_EQ(finished.Count() + loading.Count(), 0);
    // Two more rounds of 3 + 3 bytes bring each sub-stream to 9: its 8 header bytes and one byte
    // of body. Both roots are then known, but neither is finished.
    s.Write(bytes, body_start + 6, body_start + 6 + 12);  // both headers complete now
    // Each sub-stream has its own reader, and the two may get through their headers at different
    // moments, so the count is polled until both show up.
    ASSERT_TRUE(Until([&] {
      g->GetChildren(finished, &loading);
      return loading.Count() == 2;
    }));
    EXPECT_EQ(finished.Count(), 0);
    s.Write(bytes, body_start + 18, bytes.size());
    s.pipe.Close();
    s.file.Wait(true);
    g->GetChildren(finished, &loading);
    EXPECT_EQ(finished.Count(), 2);
    EXPECT_EQ(loading.Count(), 0);
  });
}

TEST(KFIParGroupPlug, InPlaceReadReadsTheSubStreamsOneAfterTheOtherInOrder) {
  std::vector<std::vector<uint8_t>> streams;
  // The bodies shrink from 50 to 20 bytes, so the last sub-stream is complete before the first in
  // the interleaved data. Reading in order 0 to 3 therefore shows that the index decides, not
  // which one was complete first.
  for (int i = 0; i < 4; ++i) streams.push_back(test::TagBytes(Tag("probe", Counting(50 - 10 * i))));
  std::vector<uint8_t> bytes = test::Container(Tag("pargrp", test::ParGroupBody(streams, 32)));
  test::ProbePlug::Reset();
  StreamingGroupRead s(false);
  s.Write(bytes, 0, bytes.size());
  // An in-place read runs on this thread inside Start, so nothing could be fed once it has begun:
  // all bytes and the end of input must be in the pipe beforehand.
  s.pipe.Close();
  s.file.Start(s.stream, false, true);
  Array<KFIPlug*> all;
  s.Group()->GetAllChildren(all);
  ASSERT_EQ(all.Count(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    auto* probe = dynamic_cast<test::ProbePlug*>(all[i]);
    ASSERT_NE(probe, nullptr);
    EXPECT_EQ(probe->Order(), i);
    EXPECT_EQ(probe->ThreadsSeen(), 0);
  }
}

}  // namespace
}  // namespace kor
