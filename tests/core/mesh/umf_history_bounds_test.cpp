// What a record may make: the header's full counts are hints, the per-object limits and
// the data left are bounds.
#include "core/mesh/umf_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/base/error.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::UMFScript;
using test::UMFSlot;

// A closed tetrahedron, faces counter-clockwise from outside.
test::IndexedMesh Tetrahedron() {
  test::IndexedMesh m;
  m.vertexCount = 4;
  m.triangles = {{0, 2, 1}, {0, 1, 3}, {0, 3, 2}, {1, 2, 3}};
  return m;
}

// A scripted reader whose data has a given number of bits left.
class BitsLeftReader : public test::ScriptedUMFReader {
 public:
  BitsLeftReader(UMFScript script, int64_t bits) : ScriptedUMFReader(std::move(script), false), bits_(bits) {}
  int64_t BitsLeft() const override { return bits_; }

 private:
  int64_t bits_;
};

std::string Decode(UMFHistory& history, UMFMeshBuilder& builder, UMFComprReader& reader) {
  UMFRecordWork work;
  try {
    history.DecodeRecord(reader, builder, work);
  } catch (const ErrorX& e) {
    return std::string(e.Where() ? e.Where() : "(null)") + ": " + e.What();
  }
  return "ok";
}

// A compact split of vertex 0 on the tetrahedron: one vertex and two faces more.
const UMFScript kCompactSplit = {{UMFSlot::CompactFlag, -1, 1},
                                 {UMFSlot::FlipCount, -1, 0},
                                 {UMFSlot::Index, 4, 0},
                                 {UMFSlot::RingStep, 3, 0},
                                 {UMFSlot::CompactRingStep, 2, 0}};

// The header's full counts say what the mesh will be, for reservations: a body whose
// records make more is read on, to the per-object limits.
TEST(UMFHistoryBounds, RecordsBeyondTheHeadersFullCountsAreRead) {
  UMFMeshBuilder builder;
  UMFBaseHeader header = test::ReadUMFBaseMesh(builder, Tetrahedron());
  header.fullVertices = 4;  // as if the base mesh were the whole mesh
  header.fullFaces = 4;
  UMFHistory& history = *builder.History();
  history.SetLimits(header);
  for (int r = 0; r < 2; ++r) {
    // The second split is of vertex 4, the first record's new vertex (ring of three).
    UMFScript script = kCompactSplit;
    script[2] = {UMFSlot::Index, 4 + r, r == 0 ? 0 : 4};
    test::ScriptedUMFReader reader(script);
    ASSERT_EQ(Decode(history, builder, reader), "ok") << "record " << r;
  }
  EXPECT_EQ(builder.Mesh()->VertexCount(), 6);
  EXPECT_EQ(builder.Mesh()->FaceCount(), 8);
  EXPECT_EQ(history.MaxVertices(), 6);
  EXPECT_EQ(history.MaxFaces(), 8);
  EXPECT_RINGS_HOLD_WITH(*builder.Mesh(), test::RingCheckOptions::UMF());
  history.SetRecord(0);
  EXPECT_EQ(builder.Mesh()->FaceCount(), 4);
  history.SetRecord(2);
  EXPECT_EQ(builder.Mesh()->FaceCount(), 8);
}

// Extra vertices are there to be the third vertices of new faces, which take a bit each:
// a count above the bits the data has left is refused before a vertex is made, and one
// at the bound goes on to the next value.
TEST(UMFHistoryBounds, ExtraVerticesAreBoundedByTheBitsLeft) {
  struct Case {
    int32_t extra;
    int64_t bits_left;
    const char* result;
  };
  const Case cases[] = {
      {65534, 64, "UMF Reader: File is corrupt"},
      {65, 64, "UMF Reader: File is corrupt"},
      {64, 64, "ScriptedUMFReader: script exhausted"},  // passed the bound, asked for P
      {1, 0, "UMF Reader: File is corrupt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.extra) + " extra vertices, " + std::to_string(c.bits_left) + " bits");
    UMFMeshBuilder builder;
    test::ReadUMFBaseMesh(builder, Tetrahedron());
    UMFHistory& history = *builder.History();
    BitsLeftReader reader({{UMFSlot::CompactFlag, -1, 0},
                           {UMFSlot::FlipCount, -1, 0},
                           {UMFSlot::ContextCount, -1, 0},
                           {UMFSlot::ExtraVertexCount, -1, c.extra},
                           {UMFSlot::FanCutFlag, -1, 0}},
                          c.bits_left);
    EXPECT_EQ(Decode(history, builder, reader), c.result);
    // Refused or cut short, the record is taken back whole.
    EXPECT_EQ(builder.Mesh()->VertexCount(), 4);
    EXPECT_EQ(builder.VertexCount(), 4);
    EXPECT_EQ(history.MaxRecord(), 0);
  }
}

}  // namespace
}  // namespace kor
