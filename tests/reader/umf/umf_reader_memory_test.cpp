// What a UMF read holds on its memory budget when the object's per-vertex arrays take
// their room ahead of the records: the room for the announced vertices is taken at once
// and charged exactly, and only where the budget has it; without it the arrays grow with
// the records and the read ends at the budget as any other. Also the records' pools,
// whose blocks follow the announced counts.
#include "reader/umf/umf_compr_reader_impl.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/memory_budget.h"
#include "core/mesh/umf_history.h"
#include "core/object/du_trans.h"
#include "core/stream/bit_stream.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/test_meshes.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

// The mesh charge moves in steps of this many bytes.
constexpr int64_t kStep = int64_t(1) << 16;
int64_t StepsUp(int64_t bytes) { return (bytes + kStep - 1) / kStep * kStep; }

template <typename T>
int64_t Held(const Array<T>& a) {
  return int64_t(a.Capacity()) * int64_t(sizeof(T));
}

// What the reader counts as held by an object's mesh: its records, its history's words
// and record starts, and the object's per-vertex arrays, by capacity.
int64_t HeldByMesh(DuTrans& object) {
  const DuTriang* mesh = object.Triang();
  const auto* history = dynamic_cast<const UMFHistory*>(mesh->History());
  int64_t held = int64_t(mesh->VertexCount()) * mesh->VertexRecordSize() +
                 int64_t(mesh->FaceCount()) * mesh->FaceRecordSize() + Held(object.Positions()) +
                 Held(object.Normals()) + Held(object.Colors()) + Held(object.TxtCoords());
  if (history) held += Held(history->Words()) + Held(history->RecordStarts());
  return held;
}

// A body with coordinates whose vertex count passes what a plug reserves from a header
// on its own, so that the reader's room for the records' vertices matters.
struct LargeBody {
  std::unique_ptr<test::UMFGeneratedBody> g;
  LargeBody() {
    DuTrans source;
    g = test::GenerateCoordBody(test::SubdividedSphere(6), 46000, 5, source);
  }
};

const LargeBody& Large() {
  static const LargeBody* body = new LargeBody();
  return *body;
}

struct Read {
  UMFComprReaderImpl reader;
  DuTrans object;
  std::recursive_mutex lock;
  std::string error;
};

// Reads the body under budget. With stop, the first record chunk claims a length beyond
// the body, so that the read ends right after the header chunk and its reservations.
void ReadUnder(Read& r, MemoryBudget& budget, bool stop = false) {
  const test::UMFGeneratedBody& g = *Large().g;
  std::vector<uint8_t> bytes = g.body.Bytes();
  if (stop) {
    for (int64_t i = g.chunkEnds[0]; i < g.chunkEnds[0] + 5; ++i) bytes[size_t(i >> 3)] |= uint8_t(1u << (i & 7));
  }
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.Put(bytes.data(), 0, g.body.BitCount());
  s.Reset(BitStream::kRead);
  r.reader.RegisterPlug(new UMFICoordPlug(&r.object), "c", true);
  MemoryBudgetScope scope(&budget);
  try {
    r.reader.Read(s, &r.object, &r.lock);
  } catch (const ErrorX& e) {
    r.error = std::string(e.Where() ? e.Where() : "") + "|" + e.What();
  }
}

TEST(UMFReaderMemory, VertexArraysTakeTheirRoomOnceAndTheMeshIsChargedWhatItHolds) {
  MemoryBudgetRef budget(new MemoryBudget());
  Read r;
  ReadUnder(r, *budget);
  ASSERT_EQ(r.error, "");
  const int32_t full = Large().g->header.fullVertices;
  const DuTriang* mesh = r.object.Triang();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->VertexCount(), full);
  EXPECT_EQ(r.object.Positions().Count(), full);
  // Exactly the announced vertices: no doubling left half an array unused.
  EXPECT_EQ(r.object.Positions().Capacity(), full);
  EXPECT_EQ(r.object.Normals().Capacity(), full);
  EXPECT_EQ(r.object.Triang()->Charge().Bytes(), StepsUp(HeldByMesh(r.object)));
}

TEST(UMFReaderMemory, WithoutRoomForThemTheVertexArraysGrowAsTheRecordsCome) {
  const test::UMFGeneratedBody& g = *Large().g;
  const int32_t full = g.header.fullVertices;
  // The room beyond the plug's own reservation for positions and normals is more than a
  // charge step, so that the records have a step's room where the arrays find none.
  ASSERT_GT(int64_t(full - kPlugReserveCap) * 2 * int64_t(sizeof(FVector)), kStep);
  // The header chunk: the base mesh and every reservation for the records, the vertex
  // arrays' last; then the read ends.
  int64_t peak = 0;
  {
    MemoryBudgetRef budget(new MemoryBudget());
    Read r;
    ReadUnder(r, *budget, true);
    EXPECT_EQ(r.error, "UMF Reader|Incomplete data");
    EXPECT_EQ(r.object.Positions().Capacity(), full);
    peak = budget->Peak();
  }
  // One byte short of that: the arrays take no room ahead, and the records still come.
  MemoryBudgetRef budget(new MemoryBudget(peak - 1));
  Read r;
  ReadUnder(r, *budget);
  EXPECT_TRUE(r.error.empty() || r.error == "Reader|Not enough memory") << r.error;
  EXPECT_GT(r.reader.RecordsDecoded(), 0);
  EXPECT_NE(r.object.Positions().Capacity(), full);
  ASSERT_NE(r.object.Triang(), nullptr);
  EXPECT_EQ(r.object.MaxRecord(), r.reader.RecordsDecoded());
  EXPECT_EQ(r.object.Positions().Count(), r.object.Triang()->VertexCount());
  EXPECT_LE(budget->Peak(), peak - 1);
}

// The records' pools are told the header's counts: their last blocks end with the last
// record, and a large mesh needs few blocks. What the mesh is charged stays its records.
TEST(UMFReaderMemory, RecordPoolsEndWithTheAnnouncedRecordsInFewBlocks) {
  const test::UMFGeneratedBody& g = *Large().g;
  MemoryBudgetRef budget(new MemoryBudget());
  Read r;
  ReadUnder(r, *budget);
  ASSERT_EQ(r.error, "");
  const DuTriang* mesh = r.object.Triang();
  ASSERT_NE(mesh, nullptr);
  ASSERT_EQ(mesh->FaceCount(), g.header.fullFaces);
  EXPECT_EQ(mesh->FacePool()->CarvedItems(), size_t(g.header.fullFaces));
  EXPECT_EQ(mesh->VertexPool()->CarvedItems(), size_t(g.header.fullVertices));
  EXPECT_LT(mesh->FacePool()->BlockCount(), size_t(g.header.fullFaces / DuTriang::kFacesPerBlock / 2));
  EXPECT_EQ(r.object.Triang()->Charge().Bytes(), StepsUp(HeldByMesh(r.object)));
}

// An array that does not follow the vertices (no normals for this object) takes no room.
TEST(UMFReaderMemory, OnlyArraysThatFollowTheVerticesTakeRoom) {
  const test::UMFGeneratedBody& g = *Large().g;
  MemoryBudgetRef budget(new MemoryBudget());
  Read r;
  r.object.SetNoNormals(true);
  ReadUnder(r, *budget, true);
  EXPECT_EQ(r.object.Positions().Capacity(), g.header.fullVertices);
  EXPECT_EQ(r.object.Normals().Capacity(), 0);
  ASSERT_NE(r.object.Triang(), nullptr);
  EXPECT_EQ(r.object.Triang()->Charge().Bytes(), StepsUp(HeldByMesh(r.object)));
}

}  // namespace
}  // namespace kor
