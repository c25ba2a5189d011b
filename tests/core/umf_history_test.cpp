// UMF history: records decoded from scripts, applied, undone and re-applied; roll-back
// of records that fail part way; trimming and stripping.
#include "core/umf_history.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/umf_mesh_builder.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::DumpMesh;
using test::RingCheckOptions;
using test::SameDump;
using test::UMFScript;
using test::UMFSlot;

bool IsRecordError(const ErrorX& e) {
  if (e.Where() && std::strcmp(e.Where(), "UMF Reader") == 0 && std::strcmp(e.What(), "File is corrupt") == 0)
    return true;
  return !e.Where() && std::strcmp(e.What(), "Invalid UMF Record (degenerate face)") == 0;
}

std::string ErrorText(const ErrorX& e) {
  return std::string(e.Where() ? e.Where() : "(null)") + ": " + e.What();
}

// Every stored corner of the builder names a lead corner of its vertex on a listed
// face: the decoder's view of the fans is the mesh's.
std::string CheckBuilderCorners(UMFMeshBuilder& b) {
  std::vector<DuTriang::CornerRef> corners;
  for (int32_t i = 0; i < b.VertexCount(); ++i) corners.push_back(b.StoredCorner(i));
  return test::CheckCornerTable(*b.Mesh(), corners.data(), int32_t(corners.size()), test::CornerKind::Lead);
}

struct PropertyCase {
  const char* name;
  test::IndexedMesh mesh;
  int32_t records;
};

// Seeded random records on meshes of 100 to 10,000 faces: every record either fails
// with a record error and is taken back whole, or leaves sound rings; moving the level
// to 0 and back restores the mesh and the record words exactly.
TEST(UMFHistoryProperty, RandomRecordsKeepRingsAndLevelMovesRestoreMeshAndWords) {
  const PropertyCase cases[] = {
      {"sphere320", test::SubdividedSphere(2), 600},
      {"grid200", test::Grid(10, 10), 600},
      {"sphere1280", test::SubdividedSphere(3), 1500},
      {"grid5000", test::Grid(50, 50), 1000},
      {"sphere5120", test::SubdividedSphere(4), 1000},
  };
  const RingCheckOptions umf = RingCheckOptions::UMF();
  int32_t applied = 0, refused = 0;
  std::map<std::string, int> reasons;
  for (const PropertyCase& pc : cases) {
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      SCOPED_TRACE(std::string(pc.name) + " seed " + std::to_string(seed));
      UMFMeshBuilder builder;
      test::ReadUMFBaseMesh(builder, pc.mesh);
      DuTriang& mesh = *builder.Mesh();
      UMFHistory& history = *builder.History();
      ASSERT_RINGS_HOLD_WITH(mesh, umf);
      // The dirty mark is the decoder's cache of which stored corners may be stale; it is
      // no part of a level's state.
      test::DumpOptions dump;
      dump.vertexFlagMask = ~builder.DirtyMask();
      const std::string base = DumpMesh(mesh, dump);
      test::RecordingUMFReader reader(seed * 7919 + uint64_t(pc.records));
      if (seed % 2) reader.SetStreamFlags(UMFComprCommon::kExactRingNeighbours);
      UMFRecordWork work;
      const bool small = mesh.FaceCount() < 1000;
      for (int32_t r = 0; r < pc.records; ++r) {
        std::string before;
        if (small || r % 50 == 0) before = DumpMesh(mesh, dump);
        int32_t recordsBefore = history.MaxRecord();
        try {
          history.DecodeRecord(reader, builder, work);
          ++applied;
          ASSERT_EQ(history.MaxRecord(), recordsBefore + 1);
        } catch (const ErrorX& e) {
          ASSERT_TRUE(IsRecordError(e)) << ErrorText(e);
          ++refused;
          ++reasons[e.What()];
          ASSERT_EQ(history.MaxRecord(), recordsBefore);
          if (!before.empty()) {
            ASSERT_TRUE(SameDump(before, DumpMesh(mesh, dump))) << "failed record not taken back";
          }
        }
        if (small || r % 100 == 0) {
          SCOPED_TRACE("after record " + std::to_string(r));
          ASSERT_RINGS_HOLD_WITH(mesh, umf);
          ASSERT_EQ(CheckBuilderCorners(builder), "") << "after record " << r;
        }
      }
      const std::string top = DumpMesh(mesh, dump);
      const std::vector<uintptr_t> words(history.Words().begin(), history.Words().end());
      ASSERT_EQ(history.SetRecord(0), 0);
      ASSERT_RINGS_HOLD_WITH(mesh, umf);
      EXPECT_TRUE(SameDump(base, DumpMesh(mesh, dump)));
      ASSERT_EQ(history.SetRecord(history.MaxRecord()), history.MaxRecord());
      EXPECT_TRUE(SameDump(top, DumpMesh(mesh, dump)));
      EXPECT_EQ(words, std::vector<uintptr_t>(history.Words().begin(), history.Words().end()));
      // Random level moves, repeated: every level is reached with sound rings and the
      // top is restored each time.
      std::mt19937 levels{uint32_t(seed)};
      for (int i = 0; i < 20; ++i) {
        int32_t target = int32_t(levels() % uint32_t(history.MaxRecord() + 1));
        ASSERT_EQ(history.SetRecord(target), target);
        if (i % 5 == 0) {
          ASSERT_RINGS_HOLD_WITH(mesh, umf);
        }
      }
      history.SetRecord(history.MaxRecord());
      EXPECT_TRUE(SameDump(top, DumpMesh(mesh, dump)));
    }
  }
  // The generator must produce mostly usable records, or the test proves little.
  EXPECT_GT(applied, refused);
  std::printf("records applied %d, refused %d\n", applied, refused);
  for (const auto& [text, n] : reasons) std::printf("  %s: %d\n", text.c_str(), n);
}

}  // namespace
}  // namespace kor
