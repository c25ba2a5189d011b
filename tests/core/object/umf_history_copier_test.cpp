// Copying a UMF history between two scene objects with equal meshes.
#include "core/object/umf_history_copier.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/ring_checker.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

// Decodes up to `records` random records; returns the values of those that decoded,
// so that another mesh can be brought to the same state.
test::UMFScript DecodeRandom(UMFMeshBuilder& b, int32_t records, test::UMFScript* replay) {
  UMFRecordWork work;
  test::UMFScript kept;
  // Replay mode ignores `records` and decodes until the script is used up.
  if (replay) {
    test::ScriptedUMFReader reader(*replay);
    while (reader.Remaining() > 0) b.History()->DecodeRecord(reader, b, work);
    return *replay;
  }
  test::RecordingUMFReader reader(99);
  // Counts decoded records, not attempts: random values that form no valid record throw ErrorX,
  // and the loop tries again with the next ones.
  while (b.History()->MaxRecord() < records) {
    // Remembers where this attempt's values begin. A throw skips the insert below, so values of
    // rejected records never reach the script.
    size_t before = reader.Recorded().size();
    try {
      b.History()->DecodeRecord(reader, b, work);
      kept.insert(kept.end(), reader.Recorded().begin() + long(before), reader.Recorded().end());
    } catch (const ErrorX&) {
    }
  }
  return kept;
}

TEST(UMFHistoryCopier, CopiedHistoryMovesTheCopyThroughTheSameLevels) {
  DuTrans source, destination;
  auto sb = std::make_unique<UMFMeshBuilder>();
  auto db = std::make_unique<UMFMeshBuilder>();
  const test::IndexedMesh sphere = test::SubdividedSphere(1);
  test::ReadUMFBaseMesh(*sb, sphere);
  test::ReadUMFBaseMesh(*db, sphere);
  test::UMFScript script = DecodeRandom(*sb, 25, nullptr);
  DecodeRandom(*db, 0, &script);
  // Lists the destination's faces by id, which is how the copier finds the counterpart of a source
  // face.
  std::vector<DuTriang::Face*> map = test::FacesById(*db->Mesh());
  test::DumpOptions dump;
  // Leaves the builder's dirty bits out of the comparison; the mask has to be read before the
  // builder is destroyed.
  dump.vertexFlagMask = ~sb->DirtyMask();
  source.SetTriang(sb->ReleaseMesh());
  destination.SetTriang(db->ReleaseMesh());
  sb.reset();
  db.reset();
  // Kept for pointer comparison, since a successful copy installs a new history in its place.
  UMFHistory* before = static_cast<UMFHistory*>(destination.Triang()->History());

  HistoryCopyContext context;
  context.source = &source;
  context.destination = &destination;
  context.faceMap = map.data();
  context.faceMapCount = int32_t(map.size());
  std::unique_ptr<VirtHistoryCopier> copier(source.Triang()->History()->NewCopier());
  ASSERT_NE(copier, nullptr);
  // Not at the finest level: nothing is copied.
  source.SetRecord(3);
  copier->Copy(context);
  EXPECT_EQ(destination.Triang()->History(), before);
  source.SetRecord(25);
  copier->Copy(context);
  VirtHistory* copy = destination.Triang()->History();
  ASSERT_NE(copy, before);
  ASSERT_EQ(copy->TypeTag(), VirtHistory::kUMFTag);
  EXPECT_FALSE(static_cast<UMFHistoryCopier*>(copier.get())->KeepSwaps());
  // Goes down to the base mesh, up in two steps, then down and up again, so the copied records are
  // both undone and reapplied.
  for (int32_t r : {0, 11, 25, 4, 25}) {
    SCOPED_TRACE("record " + std::to_string(r));
    source.SetRecord(r);
    destination.SetRecord(r);
    EXPECT_TRUE(test::SameDump(test::DumpMesh(*source.Triang(), dump), test::DumpMesh(*destination.Triang(), dump)));
  }
}

}  // namespace
}  // namespace kor
