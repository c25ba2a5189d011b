// The scene file object: the .x wrapper, reads fed in network-sized pieces, result codes,
// the per-frame walk and shutting down while the stream is still open.
#include "reader/scene/kfi_hist_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/threads/thread.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/container/kfi_plug_factory.h"
#include "reader/container/kfi_vers_plug.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/fake_mesh_plug.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_group_plug.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::Tag;
using test::TagSpec;

using test::FakeMeshCount;
using test::FakeMeshId;
using test::FakeMeshObject;

// Fails in the middle of its body.
class BoomPlug : public KFIPlug {
 public:
  void Read(BitStream& stream, KFIFile&) override {
    // One bit is taken before the throw, so the tag is left partly read and the reader has to find
    // its end without the plug's help. The generator gives "boom" at least one bit, so this read
    // itself does not run short.
    stream.ReadBits(1);
    throw ErrorX("boom", "bang", false);
  }
};

// The test's group and plugs, registered beside the scene file's own.
void RegisterTestTags(KFITagRegistry& registry) {
  test::RegisterTestGroup(registry);
  test::RegisterFakeMesh(registry);
  registry.Register("boom", new KFIPlugFactoryTmpl<BoomPlug>());
}
using TestHistFile = test::SceneFileWith<RegisterTestTags>;

// The id travels in a single byte, so it must stay within 0 to 255. The filler bytes repeat after
// 256, and the whole body is extra_bytes + 1 bytes long.
TagSpec Mesh(int id, int extra_bytes) {
  BitWriter body;
  body.Byte(uint8_t(id));
  for (int i = 0; i < extra_bytes; ++i) body.Byte(uint8_t(i));
  return Tag("mesh", body);
}

// The low corner comes first and the high corner second, so box[3] is the scale as read back. Six
// 32-bit floats make 192 bits, which is the "bbox:192" that tests look for in a dumped tree.
TagSpec Box(float scale) {
  float box[6] = {-scale, -scale, -scale, scale, scale, scale};
  return Tag("bbox", test::BBoxBody(box));
}

// One scene stream read by the test's scene file; its objects are stand-ins
// (FakeMeshObject), which the scene must not delete.
struct Scene : test::SceneRead<TestHistFile> {
  Scene() { owns_objects = false; }
  std::string Tree() { return test::DumpTree(file.Reader().RootPlug()); }
};

// What the two ways of reading are compared by. It holds plain copies, so it outlives the scene it
// was taken from.
struct Result {
  std::string tree;
  std::vector<std::string> errors;
  int32_t code = 0;
};

// Reads a whole stream in place from a pipe that already holds it.
Result ReadInPlace(const std::vector<uint8_t>& bytes) {
  Scene s;
  s.ReadInPlace(bytes);
  return {s.Tree(), test::ErrorTexts(s.file.Errors()), s.file.GetResultCode()};
}

// Reads a stream on the reader thread while a producer feeds it in random pieces.
Result ReadThreaded(const std::vector<uint8_t>& bytes, uint32_t seed, int32_t max_chunk = 65536) {
  Scene s;
  // The first argument asks for the reader thread and the second allows reading in place instead.
  // With the second false, a thread that can't be started throws rather than quietly turning this
  // into the other kind of read.
  s.file.StartRead(true, false);
  {
    // The block ends the producer's life before WaitRead is called. WaitRead on a pipe that is
    // still open ends the stream with whatever has arrived, so the feeding has to be over first.
    test::ChunkedProducer producer(s.pipe, bytes, seed, max_chunk);
  }
  s.file.WaitRead(true);  // the scene file's reader never ends with an error of its own
  return {s.Tree(), test::ErrorTexts(s.file.Errors()), s.file.GetResultCode()};
}

// A random scene tree with every kind of tag this reader knows, errors included.
class SceneGenerator {
 public:
  // All choices come from this one generator, so in a given build the seed number in a failure's
  // trace is enough to make the same stream again.
  explicit SceneGenerator(uint32_t seed) : random_(seed) {}

  std::vector<uint8_t> Stream() {
    bool tlm = Chance(2);
    return test::Container(Tag(tlm ? "tlm" : "kor", test::RootBody(0, tlm ? Pick(2) : 0, Group(0))));
  }

 private:
  // True about once in n calls. Here and in Pick, n must be above zero because it is a divisor;
  // Pick gives 0 to n - 1.
  bool Chance(int n) { return random_() % uint32_t(n) == 0; }
  int Pick(int n) { return int(random_() % uint32_t(n)); }

  // Written bit by bit, so a body may have any length, including none, and the tag after it need
  // not start on a byte boundary.
  BitWriter Bits(int n) {
    BitWriter w;
    for (int i = 0; i < n; ++i) w.Bits(random_() & 1, 1);
    return w;
  }

  // The root group gets 0 to 11 children and deeper ones 0 to 4, so empty groups occur as well.
  TagSpec Group(int depth) {
    std::vector<TagSpec> children;
    int n = Pick(depth == 0 ? 12 : 5);
    for (int i = 0; i < n; ++i) children.push_back(Child(depth));
    return Tag("grp", test::GroupBody(children));
  }

  TagSpec Child(int depth) {
    // From depth 3 on, Pick(8) can't return 8, so the default case is out of reach and the
    // recursion ends. Groups therefore nest at depths 0 to 3 and no deeper.
    switch (Pick(depth < 3 ? 9 : 8)) {
      case 0: return Box(float(Pick(100)));
      case 1: return Tag("unknown" + std::to_string(Pick(3)), Bits(Pick(400)));
      case 2: return Mesh(1 + Pick(200), Pick(3000));
      case 3: return Tag("boom", Bits(1 + Pick(40)));
      case 4: return Tag("bbox", Bits(Pick(191)));  // too short: costs only itself
      case 5: return Tag("skip", Bits(Pick(70000)));  // a large body to skip
      // Whatever follows a bad name in its group is not read, so this must stay rare for the other
      // cases to be exercised: above depth 3 it is 1/9 times 1/4, or one child in 36.
      case 6: return Chance(4) ? Tag("bad\x01", Bits(8)) : Box(1);  // a bad name ends its group
      case 7: return Chance(3) ? Tag("lie", Bits(16), 1 << 20) : Box(2);  // claims more than its parent
      default: return Group(depth + 1);
    }
  }

  std::mt19937 random_;
};

// ---------------------------------------------------------------------------------------

TEST(KFIHistFile, PiecewiseThreadedReadMatchesInPlaceReadWithAndWithoutWrapper) {
  test::RunWithTimeout("piecewise scene reads", 240, [] {
    for (uint32_t seed = 1; seed <= 24; ++seed) {
      std::vector<uint8_t> container = SceneGenerator(seed).Stream();
      // Seeds 4, 8 and so on up to 24 lose the last third, for example 900 bytes become 600. The
      // cut comes before wrapping, so the wrapped form has a whole header around a broken
      // container.
      if (seed % 4 == 0) container.resize(container.size() * 2 / 3);  // a stream that breaks off
      for (bool wrapped : {false, true}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + (wrapped ? " wrapped" : " bare"));
        std::vector<uint8_t> bytes = wrapped ? test::XWrap(container) : container;
        Result in_place = ReadInPlace(bytes);
        Result threaded = ReadThreaded(bytes, seed * 7919u);
        EXPECT_EQ(threaded.tree, in_place.tree);
        EXPECT_EQ(threaded.errors, in_place.errors);
        EXPECT_EQ(threaded.code, in_place.code);
        // Damaged tags and a broken-off stream show up in the error list alone. The result code
        // stays 0 for them; the root cases in the next test are what set it to 1 or 2.
        EXPECT_EQ(in_place.code, 0);
        // The wrapper changes nothing about what is read.
        if (wrapped) {
          Result bare = ReadInPlace(container);
          EXPECT_EQ(in_place.tree, bare.tree);
          EXPECT_EQ(in_place.errors, bare.errors);
        }
        if (seed % 4 == 0) {
          EXPECT_FALSE(in_place.errors.empty());
        }
        // Without this, two reads that both produced nothing would compare as equal and pass.
        ASSERT_FALSE(in_place.tree.empty());
      }
    }
  });
}

TEST(KFIHistFile, WrapperScanAndRootCodes) {
  std::vector<uint8_t> good = test::KorScene({Box(3)});
  // A well-formed container whose first tag is "grp". Reading it gives code 1, so it also serves
  // as bait behind a marker that must not be recognised.
  std::vector<uint8_t> bad_root = test::Container(Tag("grp", test::GroupBody({Box(3)})));
  auto bytes = [](const std::string& text, const std::vector<uint8_t>& tail = {}) {
    std::vector<uint8_t> b(text.begin(), text.end());
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<std::string> errors;
    int32_t code;
    const char* root;  // the root tag read, or "" for none
  };
  // In the doubled-letter case, a scan that accepted "TTrellum" would start at bad_root and report
  // a bad signature with code 1. Getting code 0 and root "kor" shows that it went on to the second
  // marker. A version that is too new still leaves its root tag in place, while a bad signature
  // leaves none.
  std::vector<Case> cases = {
      {"16 bytes of .x header without the marker", bytes("xof 0302txt 0032"), {"x-reader: No Trellum Data"}, 0, ""},
      {"the second marker word ahead of the first is passed over",
       bytes("xof 0302bin 0032BINARY_RESOURCE Trellum BINARY_RESOURCE ", good), {}, 0, "kor"},
      {"a doubled first letter hides that copy of the word",
       join(bytes("xof 0302bin 0032TTrellum BINARY_RESOURCE ", bad_root), bytes("Trellum BINARY_RESOURCE ", good)),
       {}, 0, "kor"},
      {"container without wrapper", test::Container(Tag("tlm", test::RootBody(0, 1, Tag("grp", test::GroupBody({}))))),
       {}, 0, "tlm"},
      {"stream shorter than the magic", bytes("xof"), {"underflow: end of file reached"}, 0, ""},
      {"first tag neither kor nor tlm", bad_root, {"KFIFile: Bad file signature"}, 1, ""},
      {"wrapped stream whose version is too new",
       test::XWrap(test::Container(Tag("kor", test::RootBody(3, 0, Tag("grp", test::GroupBody({})))))),
       {"KFIFile: version too new"}, 2, "kor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.Write(c.bytes);
    // The read runs without a thread, so nobody could feed the pipe meanwhile. All bytes must be
    // in it and its end marked before StartRead.
    s.pipe.Close();
    s.file.StartRead(false, true);
    s.file.WaitRead(true);
    EXPECT_EQ(test::ErrorTexts(s.file.Errors()), c.errors);
    EXPECT_EQ(s.file.GetResultCode(), c.code);
    KFIPlug* root = s.file.Reader().RootPlug();
    // EXPECT_STREQ treats a null pointer and "" as different, so a missing root is turned into ""
    // to match the table.
    EXPECT_STREQ(root ? root->Name() : "", c.root);
    EXPECT_TRUE(s.file.Reader().IsDone());
  }
}

TEST(KFIHistFile, ContainerArrivingByteByByteIsReadWithoutLosingItsFirstBytes) {
  test::RunWithTimeout("byte-by-byte read", 60, [] {
    std::vector<uint8_t> bytes = test::Container(Tag("tlm", test::RootBody(0, 1, Tag("grp", test::GroupBody({Box(5)})))));
    // With pieces of at most one byte, the check for a wrapper has to wait for its bytes one at a
    // time, and then still leave them for the container when there is no wrapper.
    Result r = ReadThreaded(bytes, 99, 1);
    EXPECT_TRUE(r.errors.empty());
    EXPECT_EQ(r.tree, ReadInPlace(bytes).tree);
    EXPECT_NE(r.tree.find("bbox:192"), std::string::npos);
  });
}

TEST(KFIHistFile, WalkHandsFinishedObjectsOutOnceAndLendsStreamingOnesEachFrame) {
  test::RunWithTimeout("scene walk", 60, [] {
    Scene s;
    std::vector<uint8_t> bytes = test::KorScene({Mesh(1, 4), Box(1), Mesh(2, 4000), Box(9)});
    s.file.StartRead(true, false);
    // Everything up to the middle of the second object's body.
    size_t cut = bytes.size() - 2000;
    // The last 2000 bytes hold the small second box and the rest of mesh 2, whose body is 4001
    // bytes. The cut therefore falls inside that body, with mesh 1 and the first box complete
    // before it.
    s.Write(bytes, 0, cut);
    Array<DuTrans*>& finished = s.finished;
    Array<DuTrans*>& loading = s.loading;
    // The reader thread advances at its own pace, so frames are repeated until mesh 2 appears. The
    // finished list builds up over those frames, while the loading list is made anew in each one.
    ASSERT_TRUE(test::WalkUntil(s, [&] { return FakeMeshCount(loading, 2) == 1; }));
    EXPECT_EQ(FakeMeshCount(finished, 1), 1);
    EXPECT_EQ(FakeMeshCount(finished, 2), 0);
    float box[6];
    ASSERT_TRUE(s.file.GetBoundingBox(box));
    EXPECT_EQ(box[3], 1);
    // More frames while it streams: the object stays lent, the first never comes again.
    for (int frame = 0; frame < 3; ++frame) {
      s.file.CollectScene(finished, loading);
      EXPECT_EQ(FakeMeshCount(loading, 2), 1);
      EXPECT_EQ(loading.Count(), 1);
      s.file.ReleaseScene();
    }
    EXPECT_EQ(FakeMeshCount(finished, 1), 1);
    s.Write(bytes, cut);
    s.file.WaitRead(true);
    // The first walk picks up mesh 2, now complete; the second shows that neither object is handed
    // out again.
    s.Walk();
    s.Walk();
    EXPECT_EQ(loading.Count(), 0);
    EXPECT_EQ(FakeMeshCount(finished, 1), 1);
    EXPECT_EQ(FakeMeshCount(finished, 2), 1);
    EXPECT_EQ(finished.Count(), 2);
    // The second box is ignored.
    ASSERT_TRUE(s.file.GetBoundingBox(box));
    EXPECT_EQ(box[3], 1);
    EXPECT_TRUE(s.file.Errors().empty());
    EXPECT_FALSE(s.file.HasPendingTextures());
  });
}

TEST(KFIHistFile, FrameBeforeTheRootBodyFindsNothingButStillTakesAndGivesBackTheSceneLock) {
  test::RunWithTimeout("early frame", 60, [] {
    Scene s;
    std::vector<uint8_t> bytes = test::KorScene({Mesh(3, 10)});
    s.file.StartRead(true, false);
    s.Write(bytes, 0, 8);  // the root's header, not its version block
    Array<DuTrans*>& finished = s.finished;
    Array<DuTrans*>& loading = s.loading;
    // CollectScene must empty this list even when there is no root group yet, or a frame would go
    // on using an object it no longer has on loan.
    loading.PushBack(FakeMeshObject(77));  // left over from an earlier frame
    s.file.CollectScene(finished, loading);
    EXPECT_EQ(finished.Count(), 0);
    EXPECT_EQ(loading.Count(), 0);
    EXPECT_EQ(s.file.GetRootGroup(), nullptr);
    std::atomic<bool> got_lock{false};
    std::thread other([&] {
      s.file.SceneLock()->Lock();
      got_lock = true;
      s.file.SceneLock()->Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A thread that is slow to start also leaves the flag false, so a busy machine can't make this
    // check fail.
    EXPECT_FALSE(got_lock.load());  // held from collecting to releasing
    // This must come before the join: the other thread is waiting for the scene lock, and joining
    // it first would block both for good.
    s.file.ReleaseScene();
    other.join();
    EXPECT_TRUE(got_lock.load());
    float box[6];
    EXPECT_FALSE(s.file.GetBoundingBox(box));
    s.Write(bytes, 8);
    s.file.WaitRead(false);
    ASSERT_TRUE(test::WalkUntil(s, [&] { return finished.Count() == 1; }));
    EXPECT_EQ(FakeMeshId(finished[0]), 3);
  });
}

TEST(KFIHistFile, WaitReadOnAnOpenPipeEndsTheStreamAndKeepsWhatArrived) {
  test::RunWithTimeout("wait on an open pipe", 30, [] {
    Scene s;
    std::vector<uint8_t> bytes = test::KorScene({Box(4), Box(5)});
    s.file.StartRead(true, false);
    s.Write(bytes, 0, bytes.size() - 5);  // never closed by the producer
    s.file.WaitRead(false);
    EXPECT_FALSE(s.file.Errors().empty());
    EXPECT_EQ(test::ErrorTexts(s.file.Errors())[0], "underflow: end of file reached");
    EXPECT_NE(s.Tree().find("bbox:192 [-4 -4 -4 4 4 4]"), std::string::npos);
  });
}

TEST(KFIHistFile, DestroyingTheSceneWhileItsPipeIsOpenDoesNotHang) {
  test::RunWithTimeout("destruction on an open pipe", 30, [] {
    // The pipe and its stream are declared outside the inner block because they must outlive the
    // scene file, whose reader thread may still be using them when its destructor starts.
    BytePipe pipe(64);
    pipe.SetWaitAll(false);
    PipeBitStream stream(&pipe, 64);
    std::vector<uint8_t> bytes = test::KorScene({Mesh(4, 100000)});
    {
      TestHistFile file(&stream);
      file.StartRead(true, false);
      // Only 5000 bytes of a body of 100001 are sent and the pipe stays open, so the reader is
      // still in the middle of mesh 4 when the file is destroyed.
      pipe.Write(bytes.data(), 5000);
      Array<DuTrans*> finished;
      Array<DuTrans*> loading;
      // Destroyed with an object still lent: its lock is given back too.
      ASSERT_TRUE(test::WalkUntil(file, finished, loading, [&] { return loading.Count() == 1; }));
      file.CollectScene(finished, loading);
    }
    SUCCEED();
  });
}

TEST(KFIHistFile, NoThreadAndNoInPlaceReadThrowsAfterSignallingCompletion) {
  Scene s;
  Thread::FailNextStartForTesting();
  EXPECT_THROW(s.file.StartRead(true, false), KFINoThreadX);
  // Completion has to be signalled even though no reader ever ran; otherwise the WaitRead below
  // would wait for it forever.
  EXPECT_TRUE(s.file.Reader().IsDone());
  test::RunWithTimeout("wait after a refused start", 10, [&] { s.file.WaitRead(false); });
  EXPECT_EQ(s.file.GetResultCode(), 0);
}

}  // namespace
}  // namespace kor
