// "gp": serial and multiplexed bodies laid out by hand, refused bodies, reports while the
// sub-streams stream, in-place reads and the errors a sub-stream hands up.
#include "reader/groups/kfi_gp_plug.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/threads/thread.h"
#include "reader/container/kfi_file.h"
#include "reader/container/kfi_tag_registry.h"
#include "tests/support/group_streaming.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::DropPlugs;
using test::StreamingGroupRead;
using test::Tag;
using test::TagSpec;
using test::Until;

BitWriter Bytes(const std::vector<uint8_t>& bytes) {
  BitWriter w;
  w.Bytes(bytes.data(), bytes.size());
  return w;
}

// Values wrap at 256, so a run of 3000 bytes repeats 0 to 255; tests that need to tell two
// sub-streams apart pass a different start.
BitWriter Counting(int n, int from = 0) {
  BitWriter w;
  for (int i = 0; i < n; ++i) w.Byte(uint8_t(from + i));
  return w;
}

// Lets a hand-laid body be written with one part per line, each beside its meaning.
std::vector<uint8_t> Concat(std::vector<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A null plug or one of another class yields the single byte 0xEE, so the comparison in the test
// fails instead of a null pointer being followed.
std::vector<uint8_t> RecBytes(KFIPlug* plug) {
  auto* rec = dynamic_cast<test::RecordPlug*>(plug);
  return rec ? rec->Bytes() : std::vector<uint8_t>{0xEE};
}

// Checks both directions separately: the writer must produce the hand-laid bytes, and the reader
// must take those same bytes apart again, in place and threaded.
TEST(KFIGpPlug, MultiplexedBodiesMatchTheirHandLaidBytesAndReadBack) {
  const std::vector<uint8_t> a = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4};
  const std::vector<uint8_t> b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xBB};
  const std::vector<uint8_t> c = {0xC0, 0xC1, 0xC2, 0xC3};
  struct Case {
    const char* what;
    std::vector<std::vector<uint8_t>> streams;
    int mode;
    int32_t piece;
    std::vector<uint8_t> body;  // the whole "gp" body
  };
  // The mode sits in the top two bits of the first byte: 0x42 >> 6 is 1 and 0xA2 >> 6 is 2. The
  // six bits below are a coded count, not a plain number: 0x02 stands for 2 and 0x22 for 3. Child
  // sizes are in bits, so 0x28 is 40 bits or 5 bytes. The pieces follow with no marks between
  // them, so a reader must rebuild their order from mode, sizes and piece size.
  const std::vector<Case> cases = {
      {"mode 1, sub-streams of 5 and 12 bytes, pieces of 4: to 0, 1, 0, 1, 1",
       {a, b}, 1, 4,
       Concat({{0x42},                                    // count 2 (6 bits), mode 1
               {0x22, 'r', 'e', 'c', 0x28, 0, 0, 0},      // header: name of 3, "rec", 40 bits
               {0x22, 'r', 'e', 'c', 0x60, 0, 0, 0},      // header: 96 bits
               {0x03},                                    // piece size 4 (7 bits), padding
               {0xA0, 0xA1, 0xA2, 0xA3}, {0xB0, 0xB1, 0xB2, 0xB3}, {0xA4},
               {0xB4, 0xB5, 0xB6, 0xB7}, {0xB8, 0xB9, 0xBA, 0xBB}})},
      {"mode 2, three sub-streams: the first whole, then the third, then the second",
       {{0xA0, 0xA1}, {0xB0, 0xB1, 0xB2}, c}, 2, 2,
       Concat({{0xA2},  // count 3 (6 bits), mode 2
               {0x22, 'r', 'e', 'c', 0x10, 0, 0, 0},
               {0x22, 'r', 'e', 'c', 0x18, 0, 0, 0},
               {0x22, 'r', 'e', 'c', 0x20, 0, 0, 0},
               {0x02},  // piece size 2
               {0xA0, 0xA1}, {0xC0, 0xC1}, {0xC2, 0xC3}, {0xB0, 0xB1}, {0xB2}})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<TagSpec> children;
    for (const auto& s : k.streams) children.push_back(Tag("rec", Bytes(s)));
    BitWriter body = test::GpMuxBody(children, k.mode, k.piece);
    EXPECT_EQ(body.Data(), k.body);
    // Built from the hand-laid bytes and not from the writer's output, so a mistake shared by
    // writer and reader cannot hide.
    std::vector<uint8_t> container = test::Container(Tag("gp", Bytes(k.body)));
    // The gp tag itself: name of 2, "gp", the body's bits.
    const uint32_t bits = uint32_t(k.body.size() * 8);
    // The size takes four bytes, lowest first. The first case has 1 + 8 + 8 + 1 + 17 = 35 body
    // bytes, which is 280 bits or 0x118, stored as 0x18, 0x01, 0, 0.
    EXPECT_EQ(std::vector<uint8_t>(container.begin(), container.begin() + 7),
              (std::vector<uint8_t>{0x02, 'g', 'p', uint8_t(bits), uint8_t(bits >> 8), 0, 0}));
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(threaded ? "threaded" : "in place");
      test::RunWithTimeout("gp golden read", 30, [&] {
        StreamingGroupRead s(threaded);
        s.ReadAll(container);
        EXPECT_TRUE(s.file.Errors().empty());
        auto* gp = dynamic_cast<KFIGpPlug*>(s.Group());
        ASSERT_NE(gp, nullptr);
        EXPECT_EQ(gp->Mode(), k.mode);
        EXPECT_EQ(gp->PieceSize(), k.piece);
        Array<KFIPlug*> finished, loading;
        gp->GetChildren(finished, &loading);
        EXPECT_EQ(loading.Count(), 0);
        ASSERT_EQ(finished.Count(), int32_t(k.streams.size()));
        // Children are listed in the order of their headers, even in mode 2, where the third
        // sub-stream is delivered before the second.
        for (int32_t i = 0; i < finished.Count(); ++i) EXPECT_EQ(RecBytes(finished[i]), k.streams[size_t(i)]);
      });
    }
  }
}

// Reads each damaged container in place first and checks it against the table. That result then
// becomes the reference for the threaded read, which must give the same tree and the same errors
// in the same order.
TEST(KFIGpPlug, RefusedBodiesAndWhatTheyCostReadTheSameInPlaceAndThreaded) {
  BitWriter count3in16;  // "Bad plug count": 3 children declared in 2 bytes
  count3in16.UInt(3);
  count3in16.Bits(0, 2);
  count3in16.Bits(0, 8);
  // One child with a byte to spare passes the count check, so the value 3 in the two-bit mode
  // field is what gets refused.
  BitWriter mode3;
  mode3.UInt(1);
  mode3.Bits(3, 2);
  mode3.Bits(0, 8);
  // The body itself is complete. Its case declares it 8 bits shorter, so the single sub-stream
  // claims 10 bytes where only 9 belong to the group.
  BitWriter too_long = test::GpMuxBody({Tag("rec", Counting(10))}, 1, 4);
  std::vector<uint8_t> cut_off = test::Container(Tag("gp", test::GpMuxBody({Tag("rec", Counting(30)), Tag("rec", Counting(30))}, 2, 7)));
  // The cut is made on the finished container, so the gp header still declares the full length and
  // it is the stream that ends early. Mode 2 sends the first sub-stream whole before the second,
  // so the second alone loses bytes and keeps 20 of its 30.
  cut_off.resize(cut_off.size() - 10);
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> errors;
    // How many children the tree must show, including cut and failed ones, which keep their place.
    size_t children;
  };
  // The third argument of Tag is the declared length in bits. The last case declares 1 << 20 bits
  // over a body of 3 bytes, while its first child is honest and both still appear in the tree.
  const std::vector<Case> cases = {
      {"more children than body bytes", test::Container(Tag("gp", count3in16)), {"gp: Bad plug count"}, 0},
      {"mode 3", test::Container(Tag("gp", mode3)), {"gp: Bad Multplex Mode"}, 0},
      {"a piece size of 0 with bytes due would never end",
       test::Container(Tag("gp", test::GpMuxBody({Tag("rec", Counting(2))}, 1, 0))), {"gp: Bad piece size"}, 1},
      {"a piece size of 0 over empty sub-streams is harmless",
       test::Container(Tag("gp", test::GpMuxBody({Tag("rec", Counting(0)), Tag("rec", Counting(0))}, 1, 0))), {}, 2},
      {"a sub-stream longer than the rest of the body is cut at its end",
       test::Container(Tag("gp", too_long, too_long.BitCount() - 8)), {"underflow: end of file reached"}, 1},
      {"a bad sub-stream header", test::Container(Tag("gp", test::GpMuxBody({Tag("r\x01" "c", Counting(2))}, 1, 4))),
       {"ReadTag: Non-printable character in string"}, 0},
      {"the stream ends among the pieces: the first sub-stream is whole, the second cut", cut_off,
       {"underflow: end of file reached", "ended underflow: end of file reached"}, 2},
      {"a failing serial child costs only itself",
       test::Container(Tag("gp", test::GpSerialBody({Tag("boom", Counting(3)), Tag("rec", Counting(3))}))), {"boom: bang"}, 2},
      {"serial children whose bodies lie end the group",
       test::Container(Tag("gp", test::GpSerialBody({Tag("rec", Counting(3)), Tag("rec", Counting(3), 1 << 20)}))),
       {"ReadBody: Unexpected end of file"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TreeRead in_place = test::ReadTreeInPlace(c.bytes);
    EXPECT_EQ(in_place.errors, c.errors);
    // The dump has one line per plug, so the newlines count the gp itself plus its children.
    EXPECT_EQ(std::count(in_place.tree.begin(), in_place.tree.end(), '\n'), std::ptrdiff_t(1 + c.children)) << in_place.tree;
    test::RunWithTimeout("gp refused body, threaded", 30, [&] {
      test::TreeRead threaded = test::ReadTreeThreaded(c.bytes, 7);
      EXPECT_EQ(threaded.tree, in_place.tree);
      EXPECT_EQ(threaded.errors, in_place.errors);
    });
    // Each read must give back its sub-stream threads, also when the body was refused or cut. A
    // leak would leave fewer for the cases after it.
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  }
  // What the cut stream kept: the whole first sub-stream.
  test::TreeRead cut = test::ReadTreeInPlace(cut_off);
  // The dump shows the declared bits and the bytes received: 30 bytes are 240 bits, so this child
  // is complete.
  EXPECT_NE(cut.tree.find("rec:240 [30 bytes"), std::string::npos) << cut.tree;
}

// Children that took their pieces directly keep them in a PushPlug, so that class is tried first;
// anything else goes through RecBytes and its 0xEE mark.
std::vector<uint8_t> PlugBytes(KFIPlug* plug) {
  if (auto* push = dynamic_cast<test::PushPlug*>(plug)) return push->Bytes();
  return RecBytes(plug);
}

// The body of GpMuxBody over these children, cut after `delivered` bytes of pieces.
std::vector<uint8_t> CutMuxBody(const std::vector<TagSpec>& children, int mode, int32_t piece, size_t delivered) {
  // The pieces are the last part of a body, so the summed sub-stream sizes tell where they begin.
  // With 20 + 4 + 3 = 27 piece bytes and 13 delivered, the body loses its last 14. Headers stay
  // whole and keep claiming the full sizes. A delivered count above the sum would make resize
  // append zeros.
  std::vector<uint8_t> body = test::GpMuxBody(children, mode, piece).Data();
  size_t pieces = 0;
  for (const TagSpec& c : children) pieces += test::SubStreamBytes(c).size();
  body.resize(body.size() - pieces + delivered);
  return body;
}

// Here the gp tag is built around the already cut body, so its own length is true and only the
// sub-stream headers claim too much. The loss has to fall on the sub-streams whose pieces are
// absent, however they are read.
TEST(KFIGpPlug, SubStreamsThatClaimMoreThanTheBodyHoldsCostOnlyThemselves) {
  const std::vector<uint8_t> a = {0xA0, 0xA1, 0xA2, 0xA3};
  const std::vector<uint8_t> b = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8};
  const std::vector<uint8_t> c = {0xC0, 0xC1, 0xC2};
  struct Case {
    const char* what;
    std::vector<uint8_t> body;               // the whole "gp" body
    // Left empty where the body comes from CutMuxBody, since there is no hand layout to compare
    // with; mode and piece are then unused.
    std::vector<TagSpec> children;           // what a hand-laid body was cut from
    int mode;
    int32_t piece;
    std::vector<std::vector<uint8_t>> got;   // what each child received
    bool pushed = false;                     // the children take the pieces themselves
  };
  // In the third case 4 + 4 + 3 + 2 bytes arrive in pieces of 4. The first round gives 4 to the
  // long sub-stream and completes the other two with 4 and 3, and the last 2 go to the long one,
  // which ends with 6 of 20. In the fourth case mode 2 sends all 6 to the first, leaving the
  // others with none.
  const std::vector<Case> cases = {
      {"mode 1: a whole sub-stream of 4 bytes and one of 9 cut after 6",
       Concat({{0x42},                                // count 2, mode 1
               {0x22, 'r', 'e', 'c', 0x20, 0, 0, 0},  // 32 bits
               {0x22, 'r', 'e', 'c', 0x48, 0, 0, 0},  // 72 bits
               {0x03},                                // pieces of 4
               {0xA0, 0xA1, 0xA2, 0xA3}, {0xB0, 0xB1, 0xB2, 0xB3}, {0xB4, 0xB5}}),
       {Tag("rec", Bytes(a)), Tag("rec", Bytes(b))}, 1, 4,
       {a, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}}},
      {"mode 2: the first and the third whole, the second, delivered last, cut after 3 of 6",
       Concat({{0xA2},                                // count 3, mode 2
               {0x22, 'r', 'e', 'c', 0x10, 0, 0, 0},  // 16 bits
               {0x22, 'r', 'e', 'c', 0x30, 0, 0, 0},  // 48 bits
               {0x22, 'r', 'e', 'c', 0x18, 0, 0, 0},  // 24 bits
               {0x02},                                // pieces of 2
               {0xA0, 0xA1}, {0xC0, 0xC1}, {0xC2}, {0xB0, 0xB1}, {0xB2}}),
       {Tag("rec", Bytes({0xA0, 0xA1})), Tag("rec", Bytes({0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5})), Tag("rec", Bytes(c))}, 2, 2,
       {{0xA0, 0xA1}, {0xB0, 0xB1, 0xB2}, c}},
      {"mode 1: the first overruns, the later ones are whole where their pieces came before the cut",
       CutMuxBody({Tag("rec", Counting(20)), Tag("rec", Bytes(a)), Tag("rec", Bytes(c))}, 1, 4, 4 + 4 + 3 + 2), {}, 0, 0,
       {Counting(6).Data(), a, c}},
      {"mode 2: the first overruns and is delivered first, so the others receive nothing",
       CutMuxBody({Tag("rec", Counting(20)), Tag("rec", Bytes(a)), Tag("rec", Bytes(c))}, 2, 4, 6), {}, 0, 0,
       {Counting(6).Data(), {}, {}}},
      {"mode 1 with plugs that take the pieces themselves when threaded",
       CutMuxBody({Tag("push", Bytes(a)), Tag("push", Bytes(b))}, 1, 4, 10), {}, 0, 0,
       {a, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5}}, true},
  };
  // The three ways a sub-stream's bytes can reach its child: collected and read in place, read on
  // a thread of its own, or collected in memory because a thread could not be started. All must
  // give the same result.
  enum class Way { kInPlace, kThreaded, kFirstWithoutThread };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    if (!k.children.empty()) {
      // The hand-laid bytes are what the writer lays out, up to the cut.
      std::vector<uint8_t> whole = test::GpMuxBody(k.children, k.mode, k.piece).Data();
      // The hand-laid body must be strictly shorter than the whole one. This also keeps the range
      // taken from the whole body below within its end.
      ASSERT_GT(whole.size(), k.body.size());
      EXPECT_EQ(std::vector<uint8_t>(whole.begin(), whole.begin() + std::ptrdiff_t(k.body.size())), k.body);
    }
    const std::vector<uint8_t> container = test::Container(Tag("gp", Bytes(k.body)));
    for (Way way : {Way::kInPlace, Way::kThreaded, Way::kFirstWithoutThread}) {
      // A pushed sub-stream starts no thread, so it has no fallback to show.
      if (way == Way::kFirstWithoutThread && k.pushed) continue;
      SCOPED_TRACE(int(way));
      test::RunWithTimeout("gp overrunning sub-stream", 30, [&] {
        // The reader is made before the next thread start is set to fail, so the failure falls on
        // the first sub-stream and not on anything this constructor starts.
        StreamingGroupRead s(way != Way::kInPlace);
        // The first sub-stream finds no thread and is collected in memory instead.
        if (way == Way::kFirstWithoutThread) Thread::FailNextStartForTesting();
        s.ReadAll(container);
        // One error is expected for the whole group, even in the mode 2 case where two further
        // sub-streams received nothing.
        EXPECT_EQ(test::ErrorTexts(s.file.Errors()), std::vector<std::string>{"underflow: end of file reached"});
        KFIGroupBase* gp = s.Group();
        ASSERT_NE(gp, nullptr);
        Array<KFIPlug*> finished, loading;
        gp->GetChildren(finished, &loading);
        EXPECT_EQ(loading.Count(), 0);
        ASSERT_EQ(finished.Count(), int32_t(k.got.size()));
        for (int32_t i = 0; i < finished.Count(); ++i) EXPECT_EQ(PlugBytes(finished[i]), k.got[size_t(i)]) << i;
      });
    }
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  }
}

TEST(KFIGpPlug, AnOverrunningSubStreamNeverReadsTheGroupsSiblings) {
  // The 12 delivered bytes complete the first child with 4 and give the second two pieces of 4, so
  // it has 8 of the 60 it claims. Filling the other 52 from the enclosing stream would swallow the
  // siblings that follow the gp.
  const std::vector<uint8_t> body = CutMuxBody({Tag("rec", Counting(4)), Tag("rec", Counting(60, 10))}, 1, 4, 4 + 4 + 4);
  const std::vector<uint8_t> bytes = test::Container(
      Tag("grp", test::GroupBody({Tag("gp", Bytes(body)), Tag("rec", Bytes({0x5A, 0x5B})), Tag("rec", Counting(3))})));
  test::TreeRead in_place = test::ReadTreeInPlace(bytes);
  EXPECT_EQ(in_place.errors, std::vector<std::string>{"underflow: end of file reached"});
  // The sub-streams, then the siblings, each with exactly its own bytes.
  EXPECT_NE(in_place.tree.find("rec:32 [4 bytes"), std::string::npos) << in_place.tree;
  // Declared and received sizes differ here: 480 bits are the claimed 60 bytes, of which 8
  // arrived.
  EXPECT_NE(in_place.tree.find("rec:480 [8 bytes"), std::string::npos) << in_place.tree;
  EXPECT_NE(in_place.tree.find("rec:16 [2 bytes"), std::string::npos) << in_place.tree;
  EXPECT_NE(in_place.tree.find("rec:24 [3 bytes"), std::string::npos) << in_place.tree;
  // Two seeds run the threaded read twice, and both runs must match the tree and errors read in
  // place.
  for (uint32_t seed : {3u, 4u}) {
    test::RunWithTimeout("gp overrun before siblings, threaded", 30, [&] {
      test::TreeRead threaded = test::ReadTreeThreaded(bytes, seed, 5);
      EXPECT_EQ(threaded.tree, in_place.tree);
      EXPECT_EQ(threaded.errors, in_place.errors);
    });
  }
  EXPECT_EQ(SubStreamThreadsInUse(), 0);
}

TEST(KFIGpPlug, SerialChildrenAreReportedInProgressFromTheirHeadersOn) {
  test::RunWithTimeout("serial gp reports", 30, [] {
    std::vector<uint8_t> bytes =
        test::Container(Tag("gp", test::GpSerialBody({Tag("rec", Counting(3)), Tag("rec", Counting(4)), Tag("rec", Counting(5))})));
    // These first 32 bytes hold every header and no child body, so the reader can know all three
    // children while none is finished.
    const size_t headers_end = 7 + 1 + 3 * 8;  // the gp header, count and mode, three child headers
    StreamingGroupRead s;
    s.Write(bytes, 0, headers_end);
    Array<KFIPlug*> finished, loading;
    // The reader works on another thread, so the state is polled. The group does not exist until
    // its tag has been read, hence the null check.
    ASSERT_TRUE(Until([&] {
      KFIGroupBase* g = s.Group();
      if (g) g->GetChildren(finished, &loading);
      return g && loading.Count() == 3;
    }));
    EXPECT_EQ(finished.Count(), 0);  // no body has arrived
    // Holding back the last 2 bytes keeps the third child in progress while the first two, of 3
    // and 4 bytes, can finish.
    s.Write(bytes, headers_end, bytes.size() - 2);  // the first two bodies, part of the third
    KFIGroupBase* g = s.Group();
    ASSERT_TRUE(Until([&] {
      g->GetChildren(finished, &loading);
      return finished.Count() == 2;
    }));
    EXPECT_EQ(loading.Count(), 1);
    finished.Clear();
    // Taking hands the plugs to the test, which must drop them itself. Plugs that GetChildren
    // merely lists stay with the group and are not dropped here.
    g->TakeChildren(finished, &loading);
    ASSERT_EQ(finished.Count(), 2);
    EXPECT_EQ(RecBytes(finished[1]).size(), 4u);
    // The taken plugs go away while the third body is still unfinished, so the group must not
    // touch them again.
    DropPlugs(finished);
    s.Write(bytes, bytes.size() - 2, bytes.size());
    // The pipe is closed before the wait, which tells the reader that no more bytes will come.
    s.pipe.Close();
    s.file.Wait(true);
    g->TakeChildren(finished, &loading);
    // Taken places come back empty; only the third is new.
    int taken = 0;
    // Counts the entries that are not null, because the list keeps a null in the place of each
    // child taken earlier.
    for (KFIPlug* p : finished) taken += p != nullptr;
    EXPECT_EQ(taken, 1);
    EXPECT_EQ(loading.Count(), 0);
    DropPlugs(finished);
  });
}

TEST(KFIGpPlug, MultiplexedChildIsHandedOutOnceWhenItsSubStreamEnds) {
  test::RunWithTimeout("multiplexed gp reports", 30, [] {
    std::vector<TagSpec> children = {Tag("rec", Counting(10)), Tag("rec", Counting(250, 3)), Tag("rec", Counting(3000))};
    std::vector<uint8_t> bytes = test::Container(Tag("gp", test::GpMuxBody(children, 2, 16)));
    // Mode 2 delivers sub-stream 0, then 2, then 1: stop inside the last.
    const size_t cut = bytes.size() - 100;
    StreamingGroupRead s;
    s.Write(bytes, 0, cut);
    Array<KFIPlug*> finished, loading;
    KFIGroupBase* g = nullptr;
    ASSERT_TRUE(Until([&] {
      g = s.Group();
      if (g) g->TakeChildren(finished, &loading);
      return finished.Count() == 2;
    }));
    // The two sub-readers finish in either order; each child comes once.
    if (RecBytes(finished[0]).size() != 10) std::swap(finished[0], finished[1]);
    EXPECT_EQ(RecBytes(finished[0]), Counting(10).Data());
    EXPECT_EQ(RecBytes(finished[1]), Counting(3000).Data());
    ASSERT_EQ(loading.Count(), 1);
    // The child is remembered while it loads, to show later that the plug reported in progress and
    // the one handed out at the end are the same object.
    KFIPlug* second = loading[0];
    DropPlugs(finished);
    // With no new bytes written, a second take must find nothing finished and still list the same
    // child as loading.
    g->TakeChildren(finished, &loading);
    EXPECT_EQ(finished.Count(), 0);
    EXPECT_EQ(loading.Count(), 1);
    s.Write(bytes, cut, bytes.size());
    s.pipe.Close();
    s.file.Wait(true);
    g->TakeChildren(finished, &loading);
    ASSERT_EQ(finished.Count(), 1);
    EXPECT_EQ(finished[0], second);
    EXPECT_EQ(RecBytes(second), Counting(250, 3).Data());
    DropPlugs(finished);
    Array<KFIPlug*> all;
    // All three children have been taken by now, so the group has none left to list.
    g->GetAllChildren(all);
    EXPECT_EQ(all.Count(), 0);
    EXPECT_TRUE(s.file.Errors().empty());
  });
}

TEST(KFIGpPlug, InPlaceReadCollectsEverySubStreamAndReadsThemInGroupOrderAtTheEnd) {
  // Probes record how many sub-stream threads were in use and in what order they were read. Mode 2
  // delivers in another order than the headers, so the two orders can be told apart.
  std::vector<TagSpec> children = {Tag("probe", Counting(5)), Tag("probe", Counting(6)), Tag("probe", Counting(7))};
  std::vector<uint8_t> bytes = test::Container(Tag("gp", test::GpMuxBody(children, 2, 4)));
  for (bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "threaded" : "in place");
    test::RunWithTimeout("gp read order", 30, [&] {
      // The probes' records are shared between instances and would otherwise carry over from the
      // previous round.
      test::ProbePlug::Reset();
      StreamingGroupRead s(threaded);
      s.ReadAll(bytes);
      Array<KFIPlug*> all;
      s.Group()->GetAllChildren(all);
      ASSERT_EQ(all.Count(), 3);
      for (int32_t i = 0; i < 3; ++i) {
        auto* probe = dynamic_cast<test::ProbePlug*>(all[i]);
        ASSERT_NE(probe, nullptr);
        if (threaded) {
          EXPECT_GE(probe->ThreadsSeen(), 1);  // each on a reader thread of its own
        } else {
          EXPECT_EQ(probe->ThreadsSeen(), 0);
          EXPECT_EQ(probe->Order(), i);  // delivered 0, 2, 1; read 0, 1, 2
        }
      }
    });
  }
}

// A sub-stream read on a thread has its errors handed to the parent when its last piece is
// delivered, not when they happen. The first part stops just before that piece to see that nothing
// has arrived yet, then sends the rest.
TEST(KFIGpPlug, ErrorsOfASubStreamReachTheParentAtItsLastPieceOnlyWhenReadOnAThread) {
  // Sub-stream 0: a group whose first child fails, then a probe that says the failure is
  // stored, then bytes; its last piece comes long before the end of the body.
  std::vector<TagSpec> children = {
      Tag("grp", test::GroupBody({Tag("boom", Counting(2)), Tag("probe", Counting(1)), Tag("rec", Counting(40))})),
      Tag("rec", Counting(4000))};
  std::vector<uint8_t> bytes = test::Container(Tag("gp", test::GpMuxBody(children, 1, 8)));
  // The same order the reader will follow, rebuilt here to find where a certain piece lies in the
  // container.
  std::vector<test::Piece> order = test::PieceOrder(test::MplexKind::kRoundRobin,
                                                    {int32_t(test::SubStreamBytes(children[0]).size()), 4000}, 8);
  // The parent bytes before sub-stream 0's last piece.
  size_t before_last = bytes.size();
  // Walks back from the end, taking off each piece until sub-stream 0's last one is off too, which
  // leaves the offset of its first byte. For the order 0:4 1:4 0:1 1:4 1:4 it takes off 4, 4 and
  // 1, stopping 8 bytes into the pieces.
  for (size_t i = order.size(); i-- > 0;) {
    before_last -= size_t(order[i].bytes);
    if (order[i].stream == 0) break;
  }
  test::RunWithTimeout("error hand-up", 30, [&] {
    test::ProbePlug::Reset();
    StreamingGroupRead s;
    s.Write(bytes, 0, before_last);
    // The probe follows the failing child in the sub-stream, so once it exists the failure has
    // already happened. Checking for an empty error list any earlier would prove nothing.
    ASSERT_TRUE(Until([] { return test::ProbePlug::Count() == 1; }));
    EXPECT_TRUE(s.file.Errors().empty());  // still with the sub-stream
    s.Write(bytes, before_last, bytes.size());
    s.pipe.Close();
    s.file.Wait(true);
    EXPECT_EQ(test::ErrorTexts(s.file.Errors()), std::vector<std::string>{"boom: bang"});
  });
  // Read in place, the sub-stream is read after its last piece: its error stays with it.
  EXPECT_TRUE(test::ReadTreeInPlace(bytes).errors.empty());
}

// A plug that takes its pieces directly may refuse one. The pieces still due to it must be
// consumed and discarded, or those of the other sub-stream would be read from the wrong place.
TEST(KFIGpPlug, DirectRootPlugThatFailsMidwayHasItsPiecesDroppedWhileTheGroupReadsOn) {
  std::vector<TagSpec> children = {Tag("push", Counting(30)), Tag("rec", Counting(30, 100))};
  std::vector<uint8_t> bytes = test::Container(Tag("gp", test::GpMuxBody(children, 1, 8)));
  test::RunWithTimeout("direct sub-stream", 30, [&] {
    test::PushPlug::FailAt(2);  // for the plug the reader thread makes
    StreamingGroupRead s;
    s.Write(bytes, 0, bytes.size());
    s.pipe.Close();
    s.file.Wait(true);
    // The setting is shared by all plugs of the class, so it is cleared before any other can be
    // affected.
    test::PushPlug::FailAt(0);
    EXPECT_TRUE(s.file.Errors().empty());
    Array<KFIPlug*> finished, loading;
    s.Group()->GetChildren(finished, &loading);
    ASSERT_EQ(finished.Count(), 2);
    auto* push = dynamic_cast<test::PushPlug*>(finished[0]);
    ASSERT_NE(push, nullptr);
    // 30 bytes in pieces of 8 would make four calls: 8, 8, 8 and 6. The second is refused, so two
    // calls are recorded and only the first 8 bytes are kept.
    EXPECT_EQ(push->Calls(), (std::vector<int32_t>{8, 8}));  // refused the second, offered nothing more
    EXPECT_EQ(push->Bytes(), Counting(8).Data());
    EXPECT_EQ(push->EndCount(), 2);
    EXPECT_EQ(RecBytes(finished[1]), Counting(30, 100).Data());  // its pieces came after the failure
  });
  // Read in place there is no direct mode: the plug reads its body like any other.
  test::PushPlug::FailAt(2);
  // The failure setting is active again, yet all 30 bytes arrive, since it acts on pushed pieces
  // and this read pushes none.
  test::TreeRead in_place = test::ReadTreeInPlace(bytes);
  test::PushPlug::FailAt(0);
  EXPECT_TRUE(in_place.errors.empty());
  EXPECT_NE(in_place.tree.find("push:240 [30 bytes"), std::string::npos) << in_place.tree;
}

TEST(KFIGpPlug, SubStreamsPastTheThreadCapAreReadInMemoryWithTheSameResult) {
  std::vector<TagSpec> children;
  // Six more sub-streams than threads allowed. Each has at least 20 bytes, four pieces of 5, so
  // round robin keeps them all open together and some must go without a thread. The lengths differ
  // so that swapped children would show in the tree.
  for (int i = 0; i < kMaxSubStreamThreads + 6; ++i) children.push_back(Tag("probe", Counting(20 + i)));
  std::vector<uint8_t> bytes = test::Container(Tag("gp", test::GpMuxBody(children, 1, 5)));
  test::RunWithTimeout("thread cap", 60, [&] {
    test::ProbePlug::Reset();
    StreamingGroupRead s;
    s.Write(bytes, 0, bytes.size());
    s.pipe.Close();
    s.file.Wait(true);
    Array<KFIPlug*> all;
    s.Group()->GetAllChildren(all);
    ASSERT_EQ(all.Count(), int32_t(children.size()));
    // No probe may have seen more threads in use than the cap.
    for (KFIPlug* p : all) EXPECT_LE(dynamic_cast<test::ProbePlug*>(p)->ThreadsSeen(), kMaxSubStreamThreads);
    // Whether a child was read on a thread or from memory must leave no trace in the tree, so the
    // in-place read serves as the reference.
    EXPECT_EQ(test::DumpGroupTree(s.file.RootPlug()), test::ReadTreeInPlace(bytes).tree);
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
  });
}

}  // namespace
}  // namespace kor
