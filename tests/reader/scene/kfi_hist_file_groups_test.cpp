// Scenes with every kind of group: reads fed in network-sized pieces against in-place
// reads, the frame walk over multiplexed children, and shutting down in the middle of a
// multiplexed body.
#include "reader/scene/kfi_hist_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/container/kfi_du_trans_plug.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/groups/kfi_par_context.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/fake_mesh_plug.h"
#include "tests/support/group_test_plugs.h"
#include "tests/support/group_writer.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::Tag;
using test::TagSpec;

// The group tests' plugs and the stand-in meshes, registered beside the scene file's own.
void RegisterGroupTestTags(KFITagRegistry& registry) {
  test::RegisterGroupTestPlugs(registry);
  test::RegisterFakeMesh(registry);
}
using GroupHistFile = test::SceneFileWith<RegisterGroupTestTags>;

// The scene's objects are stand-ins (FakeMeshObject): the scene must not delete them.
struct Scene : test::SceneRead<GroupHistFile> {
  Scene() { owns_objects = false; }
  test::TreeRead Result() { return {test::DumpGroupTree(file.Reader().RootPlug()), test::ErrorTexts(file.Errors())}; }
};

test::TreeRead ReadInPlace(const std::vector<uint8_t>& bytes) {
  Scene s;
  s.ReadInPlace(bytes);
  return s.Result();
}

test::TreeRead ReadThreaded(const std::vector<uint8_t>& bytes, uint32_t seed) {
  Scene s;
  s.file.StartRead(true, false);
  {
    test::ChunkedProducer producer(s.pipe, bytes, seed, 65536);
  }
  s.file.WaitRead(true);
  return s.Result();
}

// A random scene tree with every group kind. Inside multiplexed sub-streams only tags that
// read cleanly are made: when a sub-stream's own errors are handed up depends on how fast
// its reader runs, which is no part of what the two reads must agree on.
class SceneGenerator {
 public:
  explicit SceneGenerator(uint32_t seed) : random_(seed) {}

  std::vector<uint8_t> Stream() {
    bool tlm = Chance(2);
    return test::Container(Tag(tlm ? "tlm" : "kor", test::RootBody(0, tlm ? uint32_t(Pick(2)) : 0, Group(0, false))));
  }

 private:
  bool Chance(int n) { return random_() % uint32_t(n) == 0; }
  int Pick(int n) { return int(random_() % uint32_t(n)); }

  BitWriter Bytes(int n) {
    BitWriter w;
    for (int i = 0; i < n; ++i) w.Byte(uint8_t(random_()));
    return w;
  }

  TagSpec Group(int depth, bool clean) {
    int kind = Pick(6);
    const bool multiplexed = kind >= 2;
    std::vector<TagSpec> children;
    int n = Pick(depth == 0 ? 9 : 5);
    for (int i = 0; i < n; ++i) children.push_back(Child(depth, clean || multiplexed));
    switch (kind) {
      case 0: return Tag("grp", test::GroupBody(children));
      case 1: return Tag("gp", test::GpSerialBody(children));
      case 2: return Tag("gp", test::GpMuxBody(children, 1, 1 + Pick(300)));
      case 3: return Tag("gp", test::GpMuxBody(children, 2, 1 + Pick(300)));
      default: break;
    }
    std::vector<std::vector<uint8_t>> streams;
    for (const TagSpec& c : children) streams.push_back(test::TagBytes(c));
    if (kind == 4) return Tag("pargrp", test::ParGroupBody(streams, 1, 1 + Pick(300)));
    return Tag("pargrp", test::ParGroupBody(streams, 32 + uint32_t(Pick(300))));
  }

  TagSpec Child(int depth, bool clean) {
    switch (Pick(depth < 2 ? 9 : 7)) {
      case 0: {
        float box[6] = {-1, -2, -3, float(Pick(9)), 2, 3};
        return Tag("bbox", test::BBoxBody(box));
      }
      case 1: return Tag("rec", Bytes(Pick(2000)));
      case 2: {
        BitWriter body;
        body.Byte(uint8_t(1 + Pick(200)));
        body.Append(Bytes(Pick(3000)));
        return Tag("mesh", body);
      }
      case 3: return Tag("unknown" + std::to_string(Pick(3)), Bytes(Pick(50)));
      case 4: return clean ? Tag("rec", Bytes(3)) : Tag("boom", Bytes(1 + Pick(5)));
      case 5: return clean ? Tag("rec", Bytes(70000)) : Tag("lie", Bytes(2), 1 << 20);
      case 6: return Tag("rec", Bytes(Pick(200000)));  // larger than a producer chunk
      default: return Group(depth + 1, clean);
    }
  }

  std::mt19937 random_;
};

TEST(KFIHistFileGroups, PiecewiseThreadedReadMatchesInPlaceRead) {
  test::RunWithTimeout("piecewise scenes with groups", 280, [] {
    int multiplexed = 0;
    for (uint32_t seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      std::vector<uint8_t> bytes = SceneGenerator(seed).Stream();
      if (seed % 5 == 0) bytes.resize(bytes.size() * 3 / 4);  // a stream that breaks off
      if (seed % 3 == 0) bytes = test::XWrap(bytes);
      test::TreeRead in_place = ReadInPlace(bytes);
      test::TreeRead threaded = ReadThreaded(bytes, seed * 2654435761u);
      EXPECT_EQ(threaded.tree, in_place.tree);
      EXPECT_EQ(threaded.errors, in_place.errors);
      if (seed % 5 == 0) {
        EXPECT_FALSE(in_place.errors.empty());
      }
      multiplexed += in_place.tree.find("gp:") != std::string::npos || in_place.tree.find("pargrp:") != std::string::npos;
      EXPECT_EQ(SubStreamThreadsInUse(), 0);
    }
    EXPECT_GT(multiplexed, 10);  // the generator really made interleaved groups
  });
}

std::vector<uint8_t> MeshScene(const std::vector<TagSpec>& meshes, int mode) {
  return test::Container(Tag("kor", test::RootBody(0, 0, Tag("gp", test::GpMuxBody(meshes, mode, 64)))));
}

TagSpec Mesh(int id, int extra) {
  BitWriter body;
  body.Byte(uint8_t(id));
  for (int i = 0; i < extra; ++i) body.Byte(uint8_t(i));
  return Tag("mesh", body);
}

TEST(KFIHistFileGroups, WalkHandsOutEachMultiplexedObjectOnceAndLendsTheStreamingOnes) {
  test::RunWithTimeout("walk over a multiplexed group", 60, [] {
    // Round robin over a short and a long object: the short one ends early.
    std::vector<uint8_t> bytes = MeshScene({Mesh(1, 100), Mesh(2, 20000)}, 1);
    Scene s;
    s.file.StartRead(true, false);
    const size_t cut = bytes.size() - 5000;
    s.Write(bytes, 0, cut);
    Array<DuTrans*>& finished = s.finished;
    Array<DuTrans*>& loading = s.loading;
    ASSERT_TRUE(test::WalkUntil(
        s, [&] { return test::FakeMeshCount(finished, 1) == 1 && test::FakeMeshCount(loading, 2) == 1; }));
    for (int frame = 0; frame < 3; ++frame) {
      s.file.CollectScene(finished, loading);
      EXPECT_EQ(loading.Count(), 1);
      EXPECT_EQ(test::FakeMeshCount(loading, 2), 1);
      s.file.ReleaseScene();
    }
    EXPECT_EQ(test::FakeMeshCount(finished, 1), 1);
    s.Write(bytes, cut, bytes.size());
    s.file.WaitRead(true);
    s.Walk();
    s.Walk();
    EXPECT_EQ(finished.Count(), 2);
    EXPECT_EQ(test::FakeMeshCount(finished, 2), 1);
    EXPECT_EQ(loading.Count(), 0);
    EXPECT_TRUE(s.file.Errors().empty());
  });
}

TEST(KFIHistFileGroups, EndingTheSceneInTheMiddleOfAMultiplexedBodyJoinsEverySubReader) {
  test::RunWithTimeout("shutdown inside a multiplexed body", 60, [] {
    std::vector<uint8_t> bytes = MeshScene({Mesh(1, 30000), Mesh(2, 30000), Mesh(3, 30000)}, 1);
    {
      // Destroyed with its pipe open, in the middle of the pieces and with a frame held.
      BytePipe pipe(64);
      pipe.SetWaitAll(false);
      PipeBitStream stream(&pipe, 64);
      GroupHistFile file(&stream);
      file.StartRead(true, false);
      pipe.Write(bytes.data(), int32_t(bytes.size() / 2));
      Array<DuTrans*> finished, loading;
      for (int i = 0; i < 5000 && loading.Count() < 3; ++i) {
        file.ReleaseScene();
        file.CollectScene(finished, loading);
        if (loading.Count() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      EXPECT_EQ(loading.Count(), 3);
      EXPECT_EQ(SubStreamThreadsInUse(), 3);
    }
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
    // Waiting on an open pipe ends the stream there; what arrived stays in the tree.
    Scene s;
    s.file.StartRead(true, false);
    s.Write(bytes, 0, bytes.size() / 2);
    s.file.WaitRead(false);
    EXPECT_EQ(SubStreamThreadsInUse(), 0);
    ASSERT_FALSE(s.file.Errors().empty());
    EXPECT_EQ(s.file.Errors()[0].What(), std::string("end of file reached"));
    const std::string tree = s.Result().tree;
    EXPECT_EQ(std::count(tree.begin(), tree.end(), '\n'), 5) << tree;  // kor, gp, three meshes
  });
}


TEST(KFIHistFileGroups, SceneFileKnowsEveryGroupKindOfItsOwn) {
  float box[6] = {-1, -2, -3, 4, 5, 6};
  const TagSpec child = Tag("bbox", test::BBoxBody(box));
  const std::vector<TagSpec> groups = {
      Tag("grp", test::GroupBody({child})),
      Tag("gp", test::GpSerialBody({child})),
      Tag("gp", test::GpMuxBody({child}, 1, 7)),
      Tag("pargrp", test::ParGroupBody({test::TagBytes(child)}, 40)),
  };
  for (const TagSpec& group : groups) {
    SCOPED_TRACE(group.name);
    for (bool threaded : {false, true}) {
      test::RunWithTimeout("scene file groups", 30, [&] {
        std::vector<uint8_t> bytes = test::Container(Tag("kor", test::RootBody(0, 0, group)));
        test::SceneRead<> s(256);  // no test registrations
        s.Write(bytes);
        s.pipe.Close();
        s.file.StartRead(threaded, true);
        s.file.WaitRead(true);
        EXPECT_TRUE(s.file.Errors().empty());
        ASSERT_NE(s.file.GetRootGroup(), nullptr);
        EXPECT_STREQ(s.file.GetRootGroup()->Name(), group.name.c_str());
        s.Walk();
        float out[6];
        ASSERT_TRUE(s.file.GetBoundingBox(out));
        EXPECT_EQ(out[5], 6.0f);
      });
    }
  }
}

}  // namespace
}  // namespace kor
