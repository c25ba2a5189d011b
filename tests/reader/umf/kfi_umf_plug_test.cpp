// The "umf" tag plug: handing its object out, the mesh lock, push-mode error reports, and
// UMF tags read inside scenes (in place, threaded while frames are drawn, and pushed
// through a multiplexed group).
#include "reader/umf/kfi_umf_plug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/coders/freq_model.h"
#include "reader/container/kfi_file.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "reader/umf/umf_i_plugs.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_factory_list.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/group_writer.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scene_read.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"
#include "tests/support/umf_writer.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::DumpMesh;
using test::SameDump;
using test::Tag;
using test::TagSpec;
using test::UMFBodyOptions;
using test::UMFGeneratedBody;

std::string Text(const ErrorX& e) { return std::string(e.Where() ? e.Where() : "") + "|" + e.What(); }

std::vector<std::string> Texts(const std::vector<ErrorX>& errors) {
  std::vector<std::string> out;
  for (const ErrorX& e : errors) out.push_back(Text(e));
  return out;
}

std::unique_ptr<UMFGeneratedBody> Body(const test::IndexedMesh& mesh, int32_t records, int32_t batch, uint64_t seed,
                                       UMFOPlugList* plugs = nullptr) {
  UMFBodyOptions o;
  o.records = records;
  o.batchSize = batch;
  o.seed = seed;
  o.plugs = plugs;
  return test::GenerateUMFBody(mesh, o);
}

// The body without its final chunk.
test::UMFBodyWriter WithoutFinalChunk(const UMFGeneratedBody& g) {
  test::UMFBodyWriter out;
  for (int32_t i = 0; i + 1 < g.body.Chunks(); ++i) out.AddChunk(g.body.ChunkBytes(i).data(), g.body.ChunkBits(i));
  return out;
}

std::string DumpOf(DuTrans* object, const UMFGeneratedBody& g) {
  return DumpMesh(*object->Triang(), test::UMFCompareDump(*g.mirror));
}

class PrivateWriter : public UMFOCommonPlug {};

// A header whose third coder announces one symbol more than any coder accepts.
test::UMFBodyWriter OversizedAlphabetBody() {
  test::UMFBodyWriter body;
  BitStream& c = body.Chunk();
  test::WriteUMFStart(c, 1, 0);
  test::WriteUMFTable(c, {});
  UMFBaseHeader h;
  h.fullVertices = h.baseVertices = 3;
  h.fullFaces = h.baseFaces = 1;
  h.batchSize = 1;
  test::WriteUMFBaseWords(c, h);
  c.WriteUInt(0);
  c.WriteUInt(0);
  c.WriteUInt(uint32_t(FreqModel::kMaxSymbols) + 1);
  c.WriteUInt(0);
  for (int i = 0; i < 100; ++i) c.WriteBits(0, 1);
  body.EndChunk();
  return body;
}

// ---- The plug on its own ------------------------------------------------------------------

TEST(KFIUMFPlug, ObjectIsLentOnlyWithAMeshAndHandedOutOnce) {
  auto g = Body(test::Icosahedron(), 20, 4, 1);
  const std::vector<uint8_t> bytes = g->body.Bytes();
  KFIFile file;
  RefPtr<KFIUMFPlugImpl> plug(new KFIUMFPlugImpl());
  plug->SetTagInfo("umf", int32_t(g->body.BitCount()));
  EXPECT_EQ(plug->TakeDuTrans(true), nullptr) << "no object before reading";
  ASSERT_TRUE(plug->BeginData(file));
  plug->PutData(bytes.data(), 4);
  EXPECT_EQ(plug->TakeDuTrans(true), nullptr) << "no mesh yet";
  EXPECT_EQ(plug->LockDuTrans(true), nullptr);
  DuTrans* meshless = plug->LockDuTrans(false);
  ASSERT_NE(meshless, nullptr);
  plug->UnlockDuTrans();
  plug->PutData(bytes.data() + 4, int32_t(bytes.size() - 4));
  plug->EndData();
  plug->EndData();
  EXPECT_TRUE(file.Errors().empty());
  DuTrans* lent = plug->LockDuTrans(true);
  ASSERT_EQ(lent, meshless);
  EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(lent, *g)));
  plug->UnlockDuTrans();
  std::unique_ptr<DuTrans> taken(plug->TakeDuTrans(true));
  EXPECT_EQ(taken.get(), lent);
  EXPECT_EQ(plug->LockDuTrans(false), nullptr) << "the plug no longer has it";
  EXPECT_EQ(plug->TakeDuTrans(false), nullptr);
  EXPECT_THROW(plug->BeginData(file), ErrorX);
  try {
    plug->BeginData(file);
  } catch (const ErrorX& e) {
    EXPECT_EQ(Text(e), "|can't read twice");
  }
}

TEST(KFIUMFPlug, PushedErrorsAndUnfinishedBodiesAreListed) {
  auto g = Body(test::Icosahedron(), 20, 4, 2);
  const test::UMFBodyWriter cut = WithoutFinalChunk(*g);
  const std::vector<uint8_t> bytes = cut.Bytes();
  struct Case {
    const char* name;
    bool knownLength;  // the tag header gave the body's length
    std::vector<std::string> errors;
    bool throws;
  };
  const Case cases[] = {
      {"length known: refused at the body's end", true, {"UMF Reader|Incomplete data"}, true},
      {"length unknown: listed when the data ends", false, {"UMF Reader|Incomplete data"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KFIFile file;
    RefPtr<KFIUMFPlugImpl> plug(new KFIUMFPlugImpl());
    if (c.knownLength) plug->SetTagInfo("umf", int32_t(cut.BitCount()));
    plug->BeginData(file);
    bool threw = false;
    try {
      plug->PutData(bytes.data(), int32_t(bytes.size()));
    } catch (const ErrorX&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    plug->EndData();
    plug->EndData();
    EXPECT_EQ(Texts(file.Errors()), c.errors);
    // The picture read so far stays: every record arrived.
    DuTrans* object = plug->LockDuTrans(true);
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(object, *g)));
    plug->UnlockDuTrans();
  }
}

// A body cut short keeps its mesh builder while it waits for chunks. The object handed
// out for it may die before the plug (an instance drops its scene before the scene file):
// the builder must have let go of the mesh by then, whether or not the end was announced.
TEST(KFIUMFPlug, ObjectOfACutBodyMayDieBeforeItsPlug) {
  auto g = Body(test::Icosahedron(), 20, 4, 2);
  const test::UMFBodyWriter cut = WithoutFinalChunk(*g);
  const std::vector<uint8_t> bytes = cut.Bytes();
  for (const bool end_announced : {true, false}) {
    SCOPED_TRACE(end_announced ? "end of data announced" : "taken without an end");
    KFIFile file;
    RefPtr<KFIUMFPlugImpl> plug(new KFIUMFPlugImpl());
    plug->BeginData(file);
    plug->PutData(bytes.data(), int32_t(bytes.size()));
    if (end_announced) plug->EndData();
    std::unique_ptr<DuTrans> taken(plug->TakeDuTrans(true));
    ASSERT_NE(taken, nullptr);
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(taken.get(), *g)));
    taken.reset();
    plug = nullptr;  // under AddressSanitizer a builder still on the mesh reads freed memory here
  }
}

TEST(KFIUMFPlug, StartObjectRegistersTheVertexColourPlugAndTheFactories) {
  KFIUMFPlugImpl plug;
  plug.SetPlugFactories(&DefaultUMFPlugFactories());
  plug.StartObject();
  UMFIPlugs* table = plug.GetPlugTable();
  ASSERT_NE(table, nullptr);
  EXPECT_NE(table->Registered("vc"), nullptr);
  EXPECT_NE(table->Registered("c"), nullptr);
  EXPECT_NE(table->Registered("aN"), nullptr);
  EXPECT_NE(plug.Object(), nullptr);
  DuTrans* first = plug.Object();
  plug.StartObject();  // a new object; the first is deleted
  EXPECT_NE(plug.Object(), nullptr);
  (void)first;
}

// While the window side holds the object, the reader cannot apply the next batch: the
// mesh changes only under the mesh lock.
TEST(KFIUMFPlug, BatchesWaitForTheMeshLock) {
  auto g = Body(test::SubdividedSphere(1), 60, 10, 12);
  const std::vector<uint8_t> bytes = g->body.Bytes();
  test::RunWithTimeout("mesh lock", 60, [&] {
    KFIFile file;
    RefPtr<KFIUMFPlugImpl> plug(new KFIUMFPlugImpl());
    plug->SetTagInfo("umf", int32_t(g->body.BitCount()));
    plug->BeginData(file);
    const size_t first = size_t((g->chunkEnds[1] + 7) / 8);
    plug->PutData(bytes.data(), int32_t(first));
    DuTrans* object = plug->LockDuTrans(true);
    ASSERT_NE(object, nullptr);
    const int32_t before = object->MaxRecord();
    std::atomic<bool> pushed{false};
    std::thread reader([&] {
      plug->PutData(bytes.data() + first, int32_t(bytes.size() - first));
      pushed = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(pushed.load());
    EXPECT_EQ(object->MaxRecord(), before);
    EXPECT_TRUE(SameDump(g->dumps[size_t(before)], DumpOf(object, *g)));
    plug->UnlockDuTrans();
    reader.join();
    EXPECT_TRUE(pushed.load());
    object = plug->LockDuTrans(true);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->MaxRecord(), g->header.records);
    plug->UnlockDuTrans();
    EXPECT_TRUE(file.Errors().empty());
  });
}

// ---- In scenes ----------------------------------------------------------------------------

TagSpec UMFTag(const test::UMFBodyWriter& body) { return Tag("umf", body.ToBitWriter()); }

TEST(KFIUMFPlugScene, ErrorsCostOnlyTheirTagAndKeepWhatWasRead) {
  auto good = Body(test::SubdividedSphere(1), 100, 10, 3);
  auto cut = Body(test::Icosahedron(), 30, 7, 4);
  UMFOPlugList secret;
  secret.Add(new PrivateWriter(), "secret", true);
  auto refused = Body(test::Icosahedron(), 5, 7, 5, &secret);
  auto other = Body(test::Grid(6, 5), 60, 60, 6);
  test::SceneRead<> s;
  s.ReadInPlace(test::KorScene({UMFTag(good->body), UMFTag(refused->body), UMFTag(WithoutFinalChunk(*cut)),
                                UMFTag(OversizedAlphabetBody()), UMFTag(other->body)}));
  s.Walk();
  EXPECT_EQ(Texts(s.file.Errors()),
            (std::vector<std::string>{"|Plugin doesn't exist and cannot be skipped", "UMF Reader|Incomplete data",
                                      "UMF Reader|File is corrupt"}));
  // The refused tag never got a mesh; the cut one keeps every record it read.
  ASSERT_EQ(s.finished.Count(), 3);
  EXPECT_TRUE(SameDump(good->dumps.back(), DumpOf(s.finished[0], *good)));
  EXPECT_TRUE(SameDump(cut->dumps.back(), DumpOf(s.finished[1], *cut)));
  EXPECT_TRUE(SameDump(other->dumps.back(), DumpOf(s.finished[2], *other)));
  EXPECT_EQ(s.finished[0]->MaxRecord(), good->header.records);
}

// Frames drawn while the object streams in: whenever a frame holds it, it stands at a
// complete record of the mirror, with sound rings.
TEST(KFIUMFPlugScene, StreamingObjectIsDrawableAtEveryFrame) {
  auto g = Body(test::SubdividedSphere(2), 400, 5, 7);
  test::RunWithTimeout("umf streaming frames", 120, [&] {
    test::SceneRead<> s;
    const std::vector<uint8_t> bytes = test::KorScene({UMFTag(g->body)});
    s.file.StartRead(true, false);
    test::ChunkedProducer producer(s.pipe, bytes, 17, 64);
    int frames = 0, partial = 0;
    for (int i = 0; i < 100000 && s.finished.Count() == 0; ++i) {
      s.file.CollectScene(s.finished, s.loading);
      for (DuTrans* object : s.loading) {
        ++frames;
        const int32_t r = object->MaxRecord();
        ASSERT_GE(r, 0);
        ASSERT_LE(r, g->header.records);
        if (r < g->header.records) ++partial;
        ASSERT_TRUE(SameDump(g->dumps[size_t(r)], DumpOf(object, *g))) << "frame at record " << r;
        ASSERT_RINGS_HOLD_WITH(*object->Triang(), test::RingCheckOptions::UMF());
      }
      s.file.ReleaseScene();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    producer.Join();
    s.file.WaitRead(true);
    s.Walk();
    EXPECT_TRUE(s.file.Errors().empty());
    ASSERT_EQ(s.finished.Count(), 1);
    EXPECT_TRUE(SameDump(g->dumps.back(), DumpOf(s.finished[0], *g)));
    // Not a guarantee of the schedule, only a note when the test saw no streaming at all.
    if (partial == 0) std::printf("note: no frame saw a partial object (%d frames)\n", frames);
  });
}

// A multiplexed group pushes each child's pieces to its plug: the bodies decode as in a
// blocking read, and a broken child's error reaches the scene's list.
TEST(KFIUMFPlugScene, PushedThroughAMultiplexedGroup) {
  auto a = Body(test::SubdividedSphere(1), 120, 9, 8);
  auto b = Body(test::Grid(5, 4), 80, 3, 9);
  auto c = Body(test::Icosahedron(), 30, 4, 10);
  const TagSpec bad = UMFTag(WithoutFinalChunk(*c));
  const TagSpec oversized = UMFTag(OversizedAlphabetBody());
  test::RunWithTimeout("umf in gp", 120, [&] {
    test::SceneRead<> s;
    const std::vector<uint8_t> bytes =
        test::KorScene({Tag("gp", test::GpMuxBody({UMFTag(a->body), bad, oversized, UMFTag(b->body)}, 1, 37))});
    s.file.StartRead(true, false);
    {
      test::ChunkedProducer producer(s.pipe, bytes, 23, 500);
    }
    s.file.WaitRead(true);
    s.Walk();
    std::vector<std::string> errors = Texts(s.file.Errors());
    std::sort(errors.begin(), errors.end());  // the sub-streams report in their own time
    EXPECT_EQ(errors, (std::vector<std::string>{"UMF Reader|File is corrupt", "UMF Reader|Incomplete data"}));
    ASSERT_EQ(s.finished.Count(), 3);
    EXPECT_TRUE(SameDump(a->dumps.back(), DumpOf(s.finished[0], *a)));
    EXPECT_TRUE(SameDump(c->dumps.back(), DumpOf(s.finished[1], *c)));
    EXPECT_TRUE(SameDump(b->dumps.back(), DumpOf(s.finished[2], *b)));
  });
}

}  // namespace
}  // namespace kor
