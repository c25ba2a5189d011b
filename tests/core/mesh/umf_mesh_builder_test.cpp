// UMF base-mesh builder: connectivity from index values, the four base-mesh checks,
// canonical lead corners, the index code, and limits on what a header may ask for.
#include "core/mesh/umf_mesh_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::IndexScript;
using test::ScriptedUMFReader;

UMFBaseHeader Counts(int32_t v, int32_t f) {
  UMFBaseHeader h;
  h.baseVertices = v;
  h.baseFaces = f;
  return h;
}

// Reads a hand-laid base mesh: vertex indices of every face, then its three links.
std::string ReadBase(UMFMeshBuilder& b, int32_t v, int32_t f, const std::vector<int32_t>& values) {
  b.Init();
  b.Mesh()->EnsurePools();
  ScriptedUMFReader reader(IndexScript(values));
  try {
    b.ReadBaseMesh(reader, Counts(v, f));
  } catch (const ErrorX& e) {
    return std::string(e.Where() ? e.Where() : "") + "|" + e.What();
  }
  return "ok";
}

struct BaseCase {
  const char* name;
  int32_t v, f;
  std::vector<int32_t> values;
  const char* result;
};

TEST(UMFMeshBuilder, BaseMeshChecksReportTheFirstFaultAsTheStreamShowsIt) {
  const BaseCase cases[] = {
      // One triangle whose corners each name the triangle itself: fans of length 1.
      {"single", 3, 1, {0, 1, 2, 0, 0, 0}, "ok"},
      // Two triangles on the edge 1-2: each names the other at 1 and 2, itself at its
      // third vertex.
      {"pair", 4, 2, {0, 1, 2, 2, 1, 3, 0, 1, 1, 0, 0, 1}, "ok"},
      {"degenerate", 3, 1, {0, 0, 1}, "|Bad UMF base mesh: degenerate triangle"},
      // Face 0's corner at vertex 0 names face 1, which does not hold vertex 0.
      {"connectivity", 6, 2, {0, 1, 2, 3, 4, 5, 1, 0, 0, 1, 1, 1}, "|Bad UMF connectivity"},
      // Vertex 0 in two faces that each close its fan on themselves: two cycles.
      {"bowtie", 5, 2, {0, 1, 2, 0, 3, 4, 0, 0, 0, 1, 1, 1}, "|Bowtie in UMF base mesh"},
      // At vertex 0 the newest face 2 leads to 0, 0 to 1 and 1 back to 0: the walk from
      // face 2 runs into a cycle that does not pass through it.
      {"loop", 7, 3, {0, 1, 2, 0, 3, 4, 0, 5, 6, 1, 0, 0, 0, 1, 1, 0, 2, 2}, "|Illegal loop in UMF base mesh"},
      // Counts a stream may not ask for: refused before anything is allocated for them.
      {"faces without vertices", 2, 1, {}, "UMF Reader|File is corrupt"},
      {"negative", -1, 0, {}, "UMF Reader|File is corrupt"},
      {"huge header", 3, UMFMeshBuilder::kMaxFaces + 1, {}, "UMF Reader|File is corrupt"},
      {"vertex index out of range", 3, 1, {0, 1, 3}, "UMF Reader|File is corrupt"},
      {"face index out of range", 3, 1, {0, 1, 2, 0, 1, 0}, "UMF Reader|File is corrupt"},
      {"negative index", 3, 1, {0, -1, 2}, "UMF Reader|File is corrupt"},
      {"truncated", 3, 1, {0, 1, 2, 0}, "ScriptedUMFReader|script exhausted"},
  };
  for (const BaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    UMFMeshBuilder b;
    EXPECT_EQ(ReadBase(b, c.v, c.f, c.values), c.result);
    if (std::strcmp(c.result, "ok") == 0) {
      EXPECT_RINGS_HOLD_WITH(*b.Mesh(), test::RingCheckOptions::UMF());
    }
  }
}

TEST(UMFMeshBuilder, ClosedMeshGetsMutualLinksAndOpenMeshMatchesFansClosedOneWay) {
  {
    UMFMeshBuilder b;
    test::ReadUMFBaseMesh(b, test::SubdividedSphere(2), false);
    EXPECT_RINGS_HOLD(*b.Mesh());  // mutual links, no open edges
    EXPECT_EQ(b.Mesh()->FaceCount(), 320);
    EXPECT_TRUE(b.Mesh()->Flags() & DuTriang::OrderedVertexIds);
  }
  // The builder's mesh of an open grid equals the test builder's with fans closed
  // one-way, record for record.
  test::IndexedMesh grid = test::Grid(3, 2);
  UMFMeshBuilder b;
  test::ReadUMFBaseMesh(b, grid, false);
  DuTriang reference(-1, -1, 1000);
  reference.SetUnorderedIds(false);
  test::BuildMesh(reference, grid, test::OpenEdges::CloseFans);
  EXPECT_RINGS_HOLD_WITH(*b.Mesh(), test::RingCheckOptions::UMF());
  EXPECT_TRUE(test::SameDump(test::DumpMesh(reference), test::DumpMesh(*b.Mesh())));
}

TEST(UMFMeshBuilder, VertexCornerIsOnTheHighestFaceWithoutWalkingAfterTheBase) {
  UMFMeshBuilder b;
  test::ReadUMFBaseMesh(b, test::Grid(4, 4), true);
  DuTriang& mesh = *b.Mesh();
  std::vector<int32_t> highest(size_t(b.VertexCount()), -1);
  for (DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) {
    for (DuTriang::Vertex* v : f->vtx) highest[size_t(v->id)] = std::max(highest[size_t(v->id)], f->id);
  }
  for (int32_t i = 0; i < b.VertexCount(); ++i) {
    DuTriang::Vertex* v = b.VertexAt(i);
    EXPECT_FALSE(b.IsDirty(v));
    DuTriang::CornerRef c = b.VertexCorner(v);
    ASSERT_NE(c, 0u);
    EXPECT_EQ(LeadVertex(c), v);
    EXPECT_EQ(CornerFace(c)->id, highest[size_t(i)]);
  }
  // A corner stored as possibly stale is replaced by the canonical one at the next ask.
  DuTriang::Vertex* v = b.VertexAt(6);
  DuTriang::CornerRef canonical = b.VertexCorner(v);
  DuTriang::CornerRef other = LeadSuccessor(canonical);
  ASSERT_NE(other, canonical);
  b.SetVertexCornerDirty(v, other);
  EXPECT_TRUE(b.IsDirty(v));
  EXPECT_EQ(b.VertexCorner(v), canonical);
  EXPECT_FALSE(b.IsDirty(v));
}

TEST(UMFMeshBuilder, ReaderIsAskedForEveryBaseVertexAndFaceOnce) {
  UMFMeshBuilder b;
  b.Init();
  b.Mesh()->EnsurePools();
  test::IndexedMesh m = test::Icosahedron();
  ScriptedUMFReader reader(test::BaseMeshScript(m));
  UMFBaseHeader h = Counts(m.vertexCount, int32_t(m.triangles.size()));
  b.ReadBaseMesh(reader, h);
  EXPECT_EQ(reader.VertexDataCalls(), 12);
  EXPECT_EQ(reader.FaceDataCalls(), 20);
  EXPECT_EQ(reader.Remaining(), 0u);
  EXPECT_TRUE(reader.Mismatches().empty());
}

// A scripted reader whose data has only this many bits left.
class ShortReader : public ScriptedUMFReader {
 public:
  ShortReader(test::UMFScript script, int64_t bits) : ScriptedUMFReader(std::move(script)), bits_(bits) {}
  int64_t BitsLeft() const override { return bits_; }

 private:
  int64_t bits_;
};

TEST(UMFMeshBuilder, BaseMeshTablesTakeExactlyTheirRoomAndTheMeshIsToldTheFullCounts) {
  test::IndexedMesh m = test::Icosahedron();
  const int32_t nf = int32_t(m.triangles.size());
  struct Case {
    int32_t full_vertices, full_faces;
    size_t expected_vertices, expected_faces;
  };
  const Case cases[] = {
      {2000, 3996, 2000, 3996},
      {0, 0, 0, 0},  // unknown
      {1 << 30, 1 << 30, size_t(UMFMeshBuilder::kMaxVertices), size_t(UMFMeshBuilder::kMaxFaces)},
  };
  for (const Case& c : cases) {
    UMFMeshBuilder b;
    b.Init();
    b.Mesh()->EnsurePools();
    ScriptedUMFReader reader(test::BaseMeshScript(m));
    UMFBaseHeader h = Counts(m.vertexCount, nf);
    h.fullVertices = c.full_vertices;
    h.fullFaces = c.full_faces;
    b.ReadBaseMesh(reader, h);
    EXPECT_EQ(b.TableBytes(), UMFMeshBuilder::TableBytes(m.vertexCount, nf)) << "no doubling beyond the counts";
    EXPECT_EQ(b.Mesh()->VertexPool()->ExpectedItems(), c.expected_vertices);
    EXPECT_EQ(b.Mesh()->FacePool()->ExpectedItems(), c.expected_faces);
    // Room for the records to come is exactly what TableBytes counts for it.
    b.Reserve(1000);
    EXPECT_EQ(b.TableBytes(), UMFMeshBuilder::TableBytes(1000, nf));
    b.Reserve(20);
    EXPECT_EQ(b.TableBytes(), UMFMeshBuilder::TableBytes(1000, nf)) << "never shrinks";
    // Past the room the ring table grows as the vertices come (the next run's entry is
    // not due yet).
    for (int32_t i = b.VertexCount(); i < 1001; ++i) b.NewVertex();
    EXPECT_TRUE(b.VerticesInRuns());
    EXPECT_EQ(b.TableBytes(), UMFMeshBuilder::TableBytes(1000, nf) + 1000 * int64_t(sizeof(UMFVertexRing)));
  }
}

TEST(UMFMeshBuilder, FaceTableTakesNoMoreRoomThanTheDataLeftCanDescribe) {
  struct Case {
    int64_t bits;
    int32_t room;  // face entries before the first face is read
  };
  // A header that claims 3000 faces over three vertices; the script ends after one index.
  const Case cases[] = {{INT64_MAX, 3000}, {30, 10}, {2, 0}, {9000, 3000}};
  for (const Case& c : cases) {
    UMFMeshBuilder b;
    b.Init();
    b.Mesh()->EnsurePools();
    ShortReader reader(IndexScript({0}), c.bits);
    EXPECT_THROW(b.ReadBaseMesh(reader, Counts(3, 3000)), ErrorX);
    // One face was made before the data ran out: its entry, and room for at least it.
    const int32_t entries = c.room > 1 ? c.room : 1;
    EXPECT_EQ(b.TableBytes(), UMFMeshBuilder::TableBytes(3, entries)) << c.bits;
  }
}

// The builder finds a vertex from the first record of its run; a table of every vertex
// made, kept beside it, must agree after every step of a seeded walk of makes and
// take-backs, with pools that keep the runs and pools that break them.
TEST(UMFMeshBuilder, VertexAtFindsEveryVertexWhetherThePoolKeepsItsRunsOrNot) {
  struct Case {
    const char* name;
    uint32_t seed;
    int32_t expected;       // vertices announced to the pool, 0 for none
    int32_t foreign_every;  // a record taken from the pool by someone else every n steps
    bool stays_in_runs;
  };
  const Case cases[] = {
      {"no hint", 1, 0, 0, true},
      {"true hint", 2, 6000, 0, true},
      {"hint passed", 3, 700, 0, false},
      {"pool shared", 4, 0, 97, false},
      {"record size with data", 5, 0, 0, true},
  };
  for (const Case& c : cases) {
    UMFMeshBuilder b;
    b.Init();
    if (std::strcmp(c.name, "record size with data") == 0) b.Mesh()->ReserveVertexData(20);
    b.Mesh()->EnsurePools();
    b.Mesh()->ExpectRecords(c.expected, 0);
    std::vector<DuTriang::Vertex*> made;
    std::mt19937 rng(c.seed);
    for (int32_t step = 1; step <= 6000; ++step) {
      made.push_back(b.NewVertex());
      // Take back a few of the newest now and then, and up to 140 (across runs) seldom:
      // about 1500 vertices at the end.
      const uint32_t most = step % 150 == 0 ? 140 : (step % 9 == 0 ? 4 : 0);
      if (most) {
        const int32_t keep = int32_t(made.size()) - int32_t(rng() % std::min<size_t>(made.size(), most) + 1);
        b.DropNewerThan(keep, b.Mesh()->FaceCount());
        made.resize(size_t(keep));
      }
      if (c.foreign_every && step % c.foreign_every == 0) b.Mesh()->AllocVertex(0, -1);
      ASSERT_EQ(b.VertexCount(), int32_t(made.size())) << c.name << " step " << step;
      // Every vertex near the ends, and a sample between.
      for (int32_t i = 0; i < int32_t(made.size()); i += (i > 70 && i + 70 < int32_t(made.size())) ? 13 : 1) {
        ASSERT_EQ(b.VertexAt(i), made[size_t(i)]) << c.name << " step " << step << " vertex " << i;
      }
    }
    for (int32_t i = 0; i < int32_t(made.size()); ++i) ASSERT_EQ(b.VertexAt(i), made[size_t(i)]) << c.name << " " << i;
    EXPECT_EQ(b.VerticesInRuns(), c.stays_in_runs) << c.name;
    if (c.stays_in_runs) {
      // Runs cost a pointer per 64 vertices.
      EXPECT_LT(b.TableBytes(), int64_t(made.size() + 2000) * int64_t(sizeof(UMFVertexRing) + 1));
    }
  }
}

struct IndexCase {
  int32_t n;
  std::vector<int> bits;  // in reading order
  int32_t value;
};

TEST(UMFIndexCode, BisectionReadsFewestBitsAndHalvesFromTheTop) {
  const IndexCase cases[] = {
      {1, {}, 0},        {0, {}, 0},        {2, {0}, 0},       {2, {1}, 1},
      {3, {0}, 0},       {3, {1, 0}, 1},    {3, {1, 1}, 2},    {4, {0, 1}, 1},
      {4, {1, 1}, 3},    {5, {0, 0}, 0},    {5, {1, 1, 0}, 3}, {5, {1, 1, 1}, 4},
      {5, {1, 0}, 2},    {5, {0, 1}, 1},    {8, {1, 1, 1}, 7}, {8, {1, 0, 1}, 5},
  };
  for (const IndexCase& c : cases) {
    SCOPED_TRACE("n=" + std::to_string(c.n) + " value " + std::to_string(c.value));
    uint8_t bytes[4] = {0, 0, 0, 0};
    for (size_t i = 0; i < c.bits.size(); ++i) bytes[0] |= uint8_t(c.bits[i] << i);
    bytes[0] |= uint8_t(0xA0);  // bits that must stay unread
    MemBitStream s;
    s.AttachMemory(bytes, 0, 32);
    EXPECT_EQ(UMFComprReader::ReadIndexCode(s, c.n), c.value);
    EXPECT_EQ(s.Position(), int64_t(c.bits.size()));
  }
}

}  // namespace
}  // namespace kor
