// The "hist" tag: its warning, the scene object it lends locked while the block streams and
// hands over when it is done, the normals kept as long as the positions, and "hist" tags
// read inside scenes.
#include "reader/hist/kfi_hist_plug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/mesh/du_history.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "reader/hist/hist_io.h"
#include "reader/hist/kf_hist_object.h"
#include "reader/container/kfi_file.h"
#include "reader/scene/kfi_hist_file.h"
#include "tests/support/hist_writer.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::GeneratedHistory;

constexpr const char* kWarning = "Non-standard TLM file -- uses .hist block";

std::string Text(const ErrorX& e) { return std::string(e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : ""); }

// Fills a per-vertex position for every vertex, so the tag's normals have something to follow.
class PositionsPlugIn : public HistIOPlugIn {
 public:
  explicit PositionsPlugIn(DuTrans* object) : object_(object) {}
  int32_t VertexCode() override { return 0; }
  int32_t RecordCode() override { return 0; }
  int32_t FaceCode() override { return 0; }
  void ReadVertex(BitStream&, DuTriang::Vertex*) override { object_->Positions().PushBack(FVector()); }
  void ApplyRecord(const HistSplit&) override { object_->Positions().PushBack(FVector()); }

 private:
  DuTrans* object_;
};

void WithPositions(HistPlugInSet& set, const HistPlugInContext& context) {
  set.Add(new PositionsPlugIn(context.object), "pos");
}

void NoPlugIns(HistPlugInSet&, const HistPlugInContext&) {}

std::vector<uint8_t> Block(GeneratedHistory& g, bool positions) {
  if (positions) {
    test::HistPlugInData p;
    p.name = "pos";
    g.block.plugIns.push_back(p);
  }
  return test::HistBlockBytes(g.block);
}

// Reads one body in place through the plug, as the container does.
void ReadInPlace(KFIHistPlug& plug, KFIFile& file, const std::vector<uint8_t>& bytes) {
  MemBitStream s;
  s.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
  plug.Read(s, file);
}

TEST(KFIHistPlug, ReadRecordsTheWarningAndHandsOverTheObjectOnce) {
  GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 20, 2);
  KFIHistPlug plug(&NoPlugIns);
  KFIFile file;
  EXPECT_EQ(plug.TakeDuTrans(false), nullptr);
  EXPECT_EQ(plug.LockDuTrans(false), nullptr);
  EXPECT_FALSE(plug.BeginData(file));
  ReadInPlace(plug, file, Block(g, false));
  ASSERT_EQ(file.Errors().size(), 1u);
  EXPECT_EQ(Text(file.Errors()[0]), std::string("|") + kWarning);
  DuTrans* object = plug.TakeDuTrans(true);
  ASSERT_NE(object, nullptr);
  ASSERT_NE(object->Triang(), nullptr);
  EXPECT_EQ(object->MaxRecord(), int32_t(g.block.records.size()));
  EXPECT_RINGS_HOLD(*object->Triang());
  EXPECT_EQ(plug.TakeDuTrans(false), nullptr);
  EXPECT_EQ(plug.LockDuTrans(false), nullptr);
  delete object;
}

TEST(KFIHistPlug, DamagedBodyCostsNothingButItsOwnData) {
  // A bad magic number: the object stays without a mesh, TakeDuTrans(true) has nothing
  // and the warning is the only error.
  GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 5, 2);
  g.block.magic = 0;
  KFIHistPlug plug(&NoPlugIns);
  KFIFile file;
  ReadInPlace(plug, file, Block(g, false));
  EXPECT_EQ(file.Errors().size(), 1u);
  EXPECT_EQ(plug.TakeDuTrans(true), nullptr);
  DuTrans* object = plug.TakeDuTrans(false);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Triang(), nullptr);
  delete object;
}

TEST(KFIHistPlug, TakingAnObjectWithoutRecordsDropsItsEmptyHistory) {
  GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 0, 2);
  KFIHistPlug plug(&NoPlugIns);
  KFIFile file;
  ReadInPlace(plug, file, Block(g, false));
  DuTrans* locked = plug.LockDuTrans(true);
  ASSERT_NE(locked, nullptr);
  EXPECT_NE(locked->History(), nullptr);  // lending keeps it
  plug.UnlockDuTrans();
  DuTrans* object = plug.TakeDuTrans(true);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->History(), nullptr);
  EXPECT_EQ(object->CurFaces(), 20);
  delete object;
}

TEST(KFIHistPlug, NewVerticesGrowTheNormalsAndMarkThemStale) {
  GeneratedHistory g = test::GenerateHistory(test::SubdividedSphere(1), 50, 6);
  ASSERT_EQ(g.block.records.size(), 50u);
  KFIHistPlug plug(&WithPositions);
  KFIFile file;
  ReadInPlace(plug, file, Block(g, true));
  DuTrans* object = plug.LockDuTrans(true);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Positions().Count(), 42 + 50);
  EXPECT_EQ(object->Normals().Count(), 42 + 50);
  EXPECT_FALSE(object->HasFlags(DuTrans::NormalsValid));
  // Coarsening changes the vertex count the holder saw; the normals stay as long as the
  // positions, which cover every vertex.
  object->SetFlags(DuTrans::NormalsValid);
  object->SetRecord(0);
  plug.UnlockDuTrans();
  object = plug.LockDuTrans(true);
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(object->Normals().Count(), 42 + 50);
  EXPECT_FALSE(object->HasFlags(DuTrans::NormalsValid));
  // An object drawn without normals keeps its empty array.
  object->SetNoNormals(true);
  object->SetRecord(10);
  plug.UnlockDuTrans();
  object = plug.LockDuTrans(true);
  EXPECT_TRUE(object->Normals().Empty());
  plug.UnlockDuTrans();
}

// While the block streams: before its base mesh, LockDuTrans(true) has nothing and leaves
// no lock held; afterwards every lent mesh is sound.
TEST(KFIHistPlug, LockBeforeTheBaseMeshHasNothingAndHoldsNoLock) {
  GeneratedHistory g = test::GenerateHistory(test::SubdividedSphere(1), 40, 3);
  const std::vector<uint8_t> bytes = Block(g, false);
  test::RunWithTimeout("hist tag streaming", 60, [&] {
    BytePipe pipe(64);
    PipeBitStream stream(&pipe, 16);
    stream.Reset(BitStream::kRead);
    KFIHistPlug plug(&NoPlugIns);
    KFIFile file;
    const size_t head = 20;  // magic, flags and part of the signature
    pipe.Write(bytes.data(), int32_t(head));
    std::thread reader([&] { plug.Read(stream, file); });
    DuTrans* object = nullptr;
    while (!(object = plug.LockDuTrans(false))) std::this_thread::yield();
    plug.UnlockDuTrans();
    EXPECT_EQ(object->Triang(), nullptr);
    EXPECT_EQ(plug.LockDuTrans(true), nullptr);
    bool free_elsewhere = false;
    std::thread([&] {
      free_elsewhere = plug.HistObj()->Lock().try_lock();
      if (free_elsewhere) plug.HistObj()->Lock().unlock();
    }).join();
    EXPECT_TRUE(free_elsewhere);
    std::string violation;
    size_t at = head;
    while (at < bytes.size()) {
      const size_t n = std::min<size_t>(5, bytes.size() - at);
      pipe.Write(bytes.data() + at, int32_t(n));
      at += n;
      if (DuTrans* lent = plug.LockDuTrans(true)) {
        if (violation.empty()) violation = test::CheckRings(*lent->Triang());
        plug.UnlockDuTrans();
      }
    }
    pipe.Close();
    reader.join();
    EXPECT_EQ(violation, "");
    DuTrans* done = plug.TakeDuTrans(true);
    ASSERT_NE(done, nullptr);
    EXPECT_EQ(done->MaxRecord(), 40);
    delete done;
  });
}

// ---- Scenes ------------------------------------------------------------------------

BitWriter Body(const std::vector<uint8_t>& bytes) {
  BitWriter w;
  w.Bytes(bytes.data(), bytes.size());
  return w;
}

TEST(KFIHistPlugScene, TwoHistTagsWarnTwiceAndGiveTwoObjects) {
  GeneratedHistory a = test::GenerateHistory(test::Icosahedron(), 15, 1);
  GeneratedHistory b = test::GenerateHistory(test::SubdividedSphere(1), 25, 2);
  test::SceneRead<> scene(test::KorScene({test::Tag("hist", Body(Block(a, false))), test::Tag("hist", Body(Block(b, false)))}));
  std::vector<std::string> texts;
  for (const ErrorX& e : scene.file.Errors()) texts.push_back(Text(e));
  EXPECT_EQ(texts, (std::vector<std::string>{std::string("|") + kWarning, std::string("|") + kWarning}));
  ASSERT_EQ(scene.finished.Count(), 2);
  EXPECT_NE(scene.finished[0], scene.finished[1]);
  EXPECT_NE(scene.finished[0]->Triang(), scene.finished[1]->Triang());
  std::vector<int32_t> records{scene.finished[0]->MaxRecord(), scene.finished[1]->MaxRecord()};
  std::sort(records.begin(), records.end());
  EXPECT_EQ(records, (std::vector<int32_t>{15, 25}));
  for (DuTrans* d : scene.finished) EXPECT_RINGS_HOLD(*d->Triang());
}

TEST(KFIHistPlugScene, BadBlockCostsItsTagOnlyAndTheNextTagIsRead) {
  GeneratedHistory bad = test::GenerateHistory(test::Icosahedron(), 5, 1);
  bad.block.magic = 0x12345678u;
  GeneratedHistory good = test::GenerateHistory(test::Icosahedron(), 9, 4);
  // A truncated body too: its tag declares more than the scene holds before the next tag.
  GeneratedHistory cut = test::GenerateHistory(test::Icosahedron(), 12, 5);
  std::vector<uint8_t> cut_bytes = Block(cut, false);
  cut_bytes.resize(cut_bytes.size() - 6);
  test::SceneRead<> scene(test::KorScene({test::Tag("hist", Body(Block(bad, false))),
                                  test::Tag("hist", Body(cut_bytes)),
                                  test::Tag("hist", Body(Block(good, false)))}));
  EXPECT_EQ(scene.file.Errors().size(), 3u);  // the three warnings, nothing else
  std::vector<int32_t> records;
  for (DuTrans* d : scene.finished) records.push_back(d->MaxRecord());
  std::sort(records.begin(), records.end());
  ASSERT_EQ(records.size(), 2u);  // the bad block's object has no mesh and is not handed out
  EXPECT_LT(records[0], 12);
  EXPECT_GT(records[0], 0);
  EXPECT_EQ(records[1], 9);
}

}  // namespace
}  // namespace kor
