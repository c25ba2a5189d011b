// The container grammar, the body reader's resynchronisation and error list, and the
// reader of one tag sequence on a thread or in place.
#include "reader/container/kfi_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/threads/thread.h"
#include "reader/container/kfi_bbox_plug.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_tag_registry.h"
#include "reader/container/kfi_vers_plug.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_group_plug.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::Tag;
using test::TagSpec;

// Reads 5 bits of whatever body it is given.
class HalfPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile&) override { stream.ReadBits(5); }
};

// Fails a few bits into its body.
class BoomPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile&) override {
    stream.ReadBits(3);
    throw ErrorX("boom", "bang", false);
  }
};

// Reads 40 bits without asking whether its body holds them.
class GreedyPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile&) override {
    stream.ReadBits(20);
    stream.ReadBits(20);
  }
};

// Waits for its own file from inside reading.
class WaiterPlug : public KFIPlug {
 public:
  static std::atomic<int> waits_returned;
  void Read(BitStream&, KFIFile& file) override {
    file.Wait(false);
    ++waits_returned;
  }
};
std::atomic<int> WaiterPlug::waits_returned{0};

void RegisterAll(KFITagRegistry& registry) {
  registry.Register("kor", new KFIPlugFactoryTmpl<KFIKorPlug>());
  registry.Register("tlm", new KFIPlugFactoryTmpl<KFITlmPlug>());
  registry.Register("bbox", new KFIPlugFactoryTmpl<KFIBBoxPlug>());
  test::RegisterTestGroup(registry);
  registry.Register("half", new KFIPlugFactoryTmpl<HalfPlug>());
  registry.Register("boom", new KFIPlugFactoryTmpl<BoomPlug>());
  registry.Register("greedy", new KFIPlugFactoryTmpl<GreedyPlug>());
  registry.Register("waiter", new KFIPlugFactoryTmpl<WaiterPlug>());
}

BitWriter Filler(int bits) {
  BitWriter w;
  for (int i = 0; i < bits; ++i) w.Bits(i & 1, 1);
  return w;
}

const float kBox[6] = {-1, -2, -3, 4, 5, 6};

TagSpec Box() { return Tag("bbox", test::BBoxBody(kBox)); }

TagSpec Group(const std::vector<TagSpec>& children) { return Tag("grp", test::GroupBody(children)); }

std::string Text(const ErrorX& e) {
  return std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : "");
}

// The children of a group, by name; a box that was read is marked with '*'.
std::string Children(KFIPlug* plug) {
  auto* group = dynamic_cast<KFIGroupBase*>(plug);
  if (!group) return "(no group)";
  Array<KFIPlug*> all;
  group->GetAllChildren(all);
  std::string out;
  for (KFIPlug* child : all) {
    if (!out.empty()) out += " ";
    out += child->Name();
    float box[6];
    if (auto* b = dynamic_cast<KFIBBoxPlug*>(child); b && b->GetBox(box)) out += "*";
  }
  return out;
}

struct Outcome {
  std::vector<std::string> errors;  // the file's error list
  std::string thrown;               // what ended the read, if anything
  int32_t result = 0;
  bool done = false;
  std::string group;  // children of the scene's group
  int64_t end_position = 0;
};

enum class Mode { kInPlace, kThreaded, kNoThreadFallback };

const char* ModeName(Mode mode) {
  switch (mode) {
    case Mode::kInPlace: return "in place";
    case Mode::kThreaded: return "threaded";
    default: return "no thread, read in place instead";
  }
}

// Reads bytes from a closed pipe as the top-level file of a scene would: in place, on a
// reader thread (whose ending error a rethrowing wait hands over exactly once), or asking
// for a thread that cannot start and falling back to reading in place.
Outcome ReadScene(const std::vector<uint8_t>& bytes, Mode mode = Mode::kInPlace) {
  KFITagRegistry registry;
  RegisterAll(registry);
  BytePipe pipe(64);
  pipe.SetWaitAll(false);
  pipe.Write(bytes.data(), int32_t(bytes.size()));
  pipe.Close();
  PipeBitStream stream(&pipe, 16);
  stream.Reset(BitStream::kRead);
  KFIFile file;
  file.SetRegistry(&registry);
  file.SetAcceptedNames("kor", "tlm");
  Outcome out;
  test::RunWithTimeout("scene read", 60, [&] {
    try {
      if (mode == Mode::kNoThreadFallback) Thread::FailNextStartForTesting();
      file.Start(stream, mode != Mode::kInPlace, true);
      EXPECT_EQ(file.Threaded(), mode == Mode::kThreaded);
      file.Wait(true);
    } catch (ErrorX& e) {
      out.thrown = Text(e);
    }
    if (mode == Mode::kThreaded) {
      EXPECT_NO_THROW(file.Wait(true)) << "rethrown twice";
    }
  });
  for (const ErrorX& e : file.Errors()) out.errors.push_back(Text(e));
  out.result = file.ResultCode();
  out.done = file.IsDone();
  out.end_position = stream.Position();
  if (auto* root = dynamic_cast<KFIRootPlug*>(file.RootPlug())) out.group = Children(root->NestedRoot());
  return out;
}

std::vector<uint8_t> Scene(const std::vector<TagSpec>& children) { return test::KorScene(children); }

// ---------------------------------------------------------------------------------------

// Two tags laid out by hand, bit by bit, against the writer and the reader.
TEST(KFIFileFormat, TagBytesMatchHandComputedLayout) {
  struct Golden {
    const char* what;
    int prefix_bits;  // bits written before the tag
    uint32_t prefix;
    std::string name;
    BitWriter body;
    std::vector<uint8_t> bytes;
    int64_t header_end;  // bit position after the length field
  };
  BitWriter three_bytes;
  three_bytes.Byte(0x11);
  three_bytes.Byte(0x22);
  three_bytes.Byte(0x33);
  BitWriter ten_ones;
  ten_ones.Bits(0x3FF, 10);
  std::vector<Golden> goldens = {
      // Name length 2: width w = 2 as 5 bits (0,1,0,0,0 from bit 0), then the one bit below
      // the leading one of binary 10, a 0: bits 0-5 = 0,1,0,0,0,0 -> byte 0x02, bits 6-7 pad.
      // Name "ab" = 0x61 0x62. Body length 24 = 0x18 as four little-endian bytes. Body
      // 0x11 0x22 0x33 ends on a byte boundary: no padding.
      {"aligned tag", 0, 0, "ab", three_bytes, {0x02, 0x61, 0x62, 0x18, 0x00, 0x00, 0x00, 0x11, 0x22, 0x33}, 56},
      // Three bits 1,0,1 first (bits 0-2 of byte 0). Name length 2 from bit 3: w = 2 puts a
      // one at bit 4 (w's bit 1), so byte 0 = 0b00010101 = 0x15; the low bit of 2 (a 0) is
      // bit 8, then bits 9-15 pad to the byte boundary -> byte 1 = 0x00. Name "ok" = 0x6F
      // 0x6B. Length 10 -> 0x0A 0 0 0. Body: ten ones = 0xFF and bits 0-1 of the next byte
      // (0x03); its other six bits are the tag's closing padding.
      {"tag after 3 bits, body of 10 bits", 3, 0x5, "ok", ten_ones,
       {0x15, 0x00, 0x6F, 0x6B, 0x0A, 0x00, 0x00, 0x00, 0xFF, 0x03}, 64},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.what);
    BitWriter w;
    w.Bits(g.prefix, g.prefix_bits);
    test::WriteTag(w, Tag(g.name, g.body));
    EXPECT_EQ(w.Data(), g.bytes);

    KFITagRegistry registry;
    MemBitStream stream;
    stream.AttachMemory(g.bytes.data(), 0, int64_t(g.bytes.size()) * 8);
    EXPECT_EQ(stream.ReadBits(g.prefix_bits), g.prefix);
    KFIPlugRef plug = ReadTag(stream, &registry);
    EXPECT_STREQ(plug->Name(), g.name.c_str());
    EXPECT_EQ(plug->BodyBits(), g.body.BitCount());
    EXPECT_EQ(stream.Position(), g.header_end);
    KFIFile file;
    ReadBody(stream, plug.Get(), file);
    EXPECT_EQ(stream.Position(), int64_t(g.bytes.size()) * 8);
    EXPECT_EQ(file.ErrorCount(), 0u);
  }
}

TEST(KFIFileFormat, RootTagAloneIsReadAndTrailingBytesAreNeverTouched) {
  std::vector<uint8_t> bytes = Scene({Box()});
  size_t root_end = bytes.size();
  // A trailing name of length 0 would be an error, were it ever read.
  bytes.insert(bytes.end(), {0x00, 0xFF, 0xFF, 0xFF});
  Outcome out = ReadScene(bytes);
  EXPECT_TRUE(out.errors.empty());
  EXPECT_EQ(out.thrown, "");
  EXPECT_EQ(out.group, "bbox*");
  EXPECT_LE(out.end_position, int64_t(root_end) * 8 + 8);  // a refill may look ahead
  EXPECT_EQ(out.end_position, int64_t(root_end) * 8);
}

// Skip and resync, the error list, and what ends a read (result codes 1 and 2): one scene
// per case, each read in place, on a thread, and with the fallback from a thread to in place.
TEST(KFIFileFormat, EdgeCasesOfSkipResyncAndErrors) {
  BitWriter short_box = Filler(100);
  BitWriter name_beyond_body;  // a group announcing one child whose name cannot fit
  name_beyond_body.UInt(1);
  name_beyond_body.UInt(20);
  TagSpec deep = Box();
  for (int i = 0; i < kMaxTagDepth + 20; ++i) deep = Group({deep});
  BitWriter long_name;  // a name of 300 bytes, each one printable
  long_name.UInt(1);
  test::WriteTag(long_name, Tag(std::string(300, 'n'), Filler(8)));

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> errors;
    std::string group;
    std::string thrown = "";
    int32_t result = 0;
  };
  std::vector<Case> cases = {
      {"unknown tag with a 24-bit body is skipped, the sibling after it read",
       Scene({Tag("zzz", Filler(24)), Box()}), {}, "zzz bbox*"},
      {"plug reading 5 of 100 bits: the rest and the padding are skipped",
       Scene({Tag("half", Filler(100)), Box()}), {}, "half bbox*"},
      {"error halfway through a body costs that tag only",
       Scene({Tag("boom", Filler(32)), Box(), Tag("boom", Filler(7)), Box()}),
       {"boom: bang", "boom: bang"}, "boom bbox* boom bbox*"},
      {"plug reading 40 bits of a 32-bit body ends the enclosing body",
       Scene({Tag("greedy", Filler(32)), Box()}), {"ReadBody: Unexpected end of file"}, "greedy"},
      {"box body shorter than six floats is refused before it reads a sibling's bits",
       Scene({Tag("bbox", short_box), Box()}), {"ReadBody: Unexpected end of file"}, "bbox bbox*"},
      {"child claiming more bits than its parent holds fails inside the parent",
       Scene({Group({Tag("zzz", Filler(8), 100000)}), Box()}), {"ReadBody: Unexpected end of file"}, "grp bbox*"},
      {"child name longer than the parent's body", Scene({Tag("grp", name_beyond_body), Box()}),
       {"ReadString: invalid string length"}, "grp bbox*"},
      {"name longer than 255 bytes", Scene({Tag("grp", long_name), Box()}),
       {"ReadString: invalid string length"}, "grp bbox*"},
      {"name with byte 0x1F", Scene({Box(), Tag("a\x1f", Filler(8)), Box()}),
       {"ReadTag: Non-printable character in string"}, "bbox*"},
      {"empty name", Scene({Box(), Tag("", Filler(8)), Box()}), {"ReadTag: Empty tag name"}, "bbox*"},
      {"name with byte 0", Scene({Tag(std::string("a\0b", 3), Filler(8))}),
       {"ReadString: NULL in the middle of string"}, ""},
      {"body length 0x80000000", Scene({Box(), Tag("zzz", Filler(8), 0x80000000LL), Box()}),
       {"ReadTag: Bad length"}, "bbox*"},
      {"groups nested deeper than the reader allows", test::Container(Tag("kor", test::RootBody(0, 0, deep))),
       {"ReadBody: Tags nested too deeply"}, "grp"},
      {"first tag not an accepted root name", test::Container(Group({Box()})), {}, "", "KFIFile: Bad file signature", 1},
      {"version block newer than the reader", test::Container(Tag("kor", test::RootBody(1, 0, Group({Box()})))), {},
       "", "KFIFile: version too new", 2},
      {"stream ending inside the scene", [] {
         std::vector<uint8_t> b = Scene({Box(), Box()});
         b.resize(b.size() - 10);
         return b;
       }(),
       // The refill's error costs the box, then every enclosing body on the way up, and
       // the root's own skip ends the read with it.
       {"underflow: end of file reached", "underflow: end of file reached", "underflow: end of file reached"}, "",
       "underflow: end of file reached"},
  };
  for (const Case& c : cases) {
    for (Mode mode : {Mode::kInPlace, Mode::kThreaded, Mode::kNoThreadFallback}) {
      SCOPED_TRACE(std::string(c.what) + ", " + ModeName(mode));
      Outcome out = ReadScene(c.bytes, mode);
      EXPECT_EQ(out.errors, c.errors);
      EXPECT_EQ(out.thrown, c.thrown);
      EXPECT_EQ(out.result, c.result);
      EXPECT_TRUE(out.done);
      if (c.thrown.empty()) {
        EXPECT_EQ(out.group, c.group);
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Threads

struct ThreadedRead {
  KFITagRegistry registry;
  MemBitStream stream;
  std::vector<uint8_t> bytes;
  KFIFile file;

  explicit ThreadedRead(std::vector<uint8_t> data) : bytes(std::move(data)) {
    RegisterAll(registry);
    stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
    file.SetRegistry(&registry);
    file.SetAcceptedNames("kor", "tlm");
  }
};

TEST(KFIFileThreads, RethrowingWaitThrowsTheThreadsErrorOnce) {
  test::RunWithTimeout("rethrowing wait", 30, [] {
    ThreadedRead r(test::Container(Group({Box()})));
    r.file.Start(r.stream, true, false);
    EXPECT_TRUE(r.file.Threaded());
    int32_t code = 0;
    try {
      r.file.Wait(true);
      ADD_FAILURE() << "no error rethrown";
    } catch (KFIFileX& e) {
      code = e.Code();
      EXPECT_STREQ(e.What(), "Bad file signature");
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(r.file.ResultCode(), 1);
    EXPECT_TRUE(r.file.IsDone());
    EXPECT_NO_THROW(r.file.Wait(true));
  });
}

TEST(KFIFileThreads, ThreadedReadBuildsTheSameTreeAsInPlace) {
  test::RunWithTimeout("threaded read", 30, [] {
    std::vector<uint8_t> bytes = Scene({Box(), Tag("boom", Filler(9)), Group({Box(), Tag("zz", Filler(3))})});
    ThreadedRead threaded(bytes);
    threaded.file.Start(threaded.stream, true, false);
    threaded.file.Wait(true);
    ThreadedRead in_place(bytes);
    in_place.file.Start(in_place.stream, false, false);
    EXPECT_EQ(test::DumpTree(threaded.file.RootPlug()), test::DumpTree(in_place.file.RootPlug()));
    ASSERT_EQ(threaded.file.ErrorCount(), 1u);
    EXPECT_EQ(Text(threaded.file.Errors()[0]), "boom: bang");
  });
}

TEST(KFIFileThreads, NoThreadFallsBackToReadingInPlaceWhenAllowed) {
  ThreadedRead r(Scene({Box()}));
  Thread::FailNextStartForTesting();
  r.file.Start(r.stream, true, true);
  // The read happened before Start returned, on this thread.
  EXPECT_FALSE(r.file.Threaded());
  EXPECT_TRUE(r.file.IsDone());
  auto* root = dynamic_cast<KFIRootPlug*>(r.file.RootPlug());
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(Children(root->NestedRoot()), "bbox*");
}

TEST(KFIFileThreads, NoThreadAndNoInPlaceThrowsWithCompletionSignalled) {
  ThreadedRead r(Scene({Box()}));
  Thread::FailNextStartForTesting();
  EXPECT_THROW(r.file.Start(r.stream, true, false), KFINoThreadX);
  EXPECT_FALSE(r.file.Threaded());
  EXPECT_TRUE(r.file.IsDone());
  EXPECT_EQ(r.file.RootPlug(), nullptr);
  test::RunWithTimeout("wait after a refused start", 10, [&] { r.file.Wait(true); });
}

TEST(KFIFileThreads, WaitFromInsideReadingReturnsAtOnce) {
  test::RunWithTimeout("wait from the reading thread", 30, [] {
    for (bool threaded : {false, true}) {
      SCOPED_TRACE(threaded ? "threaded" : "in place");
      WaiterPlug::waits_returned = 0;
      ThreadedRead r(Scene({Tag("waiter", Filler(8)), Box()}));
      r.file.Start(r.stream, threaded, false);
      r.file.Wait(true);
      EXPECT_EQ(WaiterPlug::waits_returned.load(), 1);
      auto* root = dynamic_cast<KFIRootPlug*>(r.file.RootPlug());
      ASSERT_NE(root, nullptr);
      EXPECT_EQ(Children(root->NestedRoot()), "waiter bbox*");
    }
  });
}

TEST(KFIFileThreads, WaitBeforeAnyReadReturnsAtOnce) {
  KFIFile file;
  EXPECT_FALSE(file.IsStarted());
  file.Wait(true);
  EXPECT_TRUE(file.WaitDone(0));
}

TEST(KFIFileThreads, ReaderBlockedOnAPipeFinishesWhenThePipeCloses) {
  test::RunWithTimeout("pipe read", 30, [] {
    KFITagRegistry registry;
    RegisterAll(registry);
    BytePipe pipe(16);
    pipe.SetWaitAll(false);
    PipeBitStream stream(&pipe, 16);
    stream.Reset(BitStream::kRead);
    std::vector<uint8_t> bytes = Scene({Box(), Box()});
    pipe.Write(bytes.data(), int32_t(bytes.size() / 2));
    KFIFile file;
    file.SetRegistry(&registry);
    file.Start(stream, true, false);
    EXPECT_FALSE(file.WaitDone(20));  // still waiting for the rest
    pipe.Write(bytes.data() + bytes.size() / 2, int32_t(bytes.size() - bytes.size() / 2));
    pipe.Close();
    file.Wait(true);
    EXPECT_EQ(file.ErrorCount(), 0u);
    auto* root = dynamic_cast<KFIRootPlug*>(file.RootPlug());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Children(root->NestedRoot()), "bbox* bbox*");
  });
}

TEST(KFIFileThreads, TwoThreadsWaitingAtOnceBothReturnAndTheReaderIsJoinedOnce) {
  test::RunWithTimeout("concurrent waits", 30, [] {
    KFITagRegistry registry;
    RegisterAll(registry);
    BytePipe pipe(16);
    pipe.SetWaitAll(false);
    PipeBitStream stream(&pipe, 16);
    stream.Reset(BitStream::kRead);
    std::vector<uint8_t> bytes = Scene({Box(), Box(), Box()});
    KFIFile file;
    file.SetRegistry(&registry);
    file.Start(stream, true, false);
    std::atomic<int> returned{0};
    std::thread first([&] {
      file.Wait(false);
      ++returned;
    });
    std::thread second([&] {
      file.Wait(false);
      ++returned;
    });
    pipe.Write(bytes.data(), int32_t(bytes.size()));
    pipe.Close();
    first.join();
    second.join();
    EXPECT_EQ(returned.load(), 2);
    EXPECT_TRUE(file.IsDone());
    auto* root = dynamic_cast<KFIRootPlug*>(file.RootPlug());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Children(root->NestedRoot()), "bbox* bbox* bbox*");
  });
}

TEST(KFIFileNested, ErrorsOfTheNestedSequenceReachTheParentAlsoWhenItFails) {
  // The nested group over-reads past its own end (but not past the root's, whose body has
  // spare bytes): its error ends the nested read, and the errors stored inside it still
  // reach the top-level file, ahead of the one the root's body reader stores.
  BitWriter bad_group;
  bad_group.UInt(2);
  test::WriteTag(bad_group, Tag("boom", Filler(4)));
  test::WriteTag(bad_group, Tag("greedy", Filler(8)));
  BitWriter root_body = test::RootBody(0, 0, Tag("grp", bad_group));
  root_body.Bits(0, 32);
  root_body.Bits(0, 32);
  Outcome out = ReadScene(test::Container(Tag("kor", root_body)));
  EXPECT_EQ(out.errors, (std::vector<std::string>{"boom: bang", "ReadBody: Unexpected end of file",
                                                  "ReadBody: Unexpected end of file"}));
  EXPECT_EQ(out.thrown, "");
  EXPECT_EQ(out.group, "boom greedy");
}

TEST(KFIFileNested, TakeRootLeavesTheFileWithoutARoot) {
  ThreadedRead r(Scene({Box()}));
  r.file.Start(r.stream, true, false);
  KFIPlugRef root;
  r.file.TakeRoot(root, true);
  ASSERT_TRUE(root);
  EXPECT_STREQ(root->Name(), "kor");
  EXPECT_EQ(r.file.RootPlug(), nullptr);
  EXPECT_EQ(root->RefCount(), 1);
}

}  // namespace
}  // namespace kor
