// Hostile scene streams of every kind the generator makes, read as a host reads them: each
// ends with its error listed (or none, where the stream is valid), within a memory budget
// of 64 MB plus 1,000 bytes per input byte, and with the work it makes bounded by what
// its bytes pay for (blocks of JPEG scans, records, vertices).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/object/du_trans.h"
#include "reader/texture/jpeg_decoder.h"
#include "tests/support/hostile_inputs.h"
#include "tests/support/scene_read.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

std::vector<std::string> ErrorTexts(KFIHistFile& file) {
  std::vector<std::string> out;
  for (const ErrorX& e : file.Errors()) out.push_back(std::string(e.Where() ? e.Where() : "") + ": " + (e.What() ? e.What() : ""));
  return out;
}

int64_t BudgetFor(const std::vector<uint8_t>& bytes) { return (int64_t(64) << 20) + 1000 * int64_t(bytes.size()); }

// Reads bytes in place under the budget of its size.
struct HostileRead {
  test::SceneRead<> scene;
  explicit HostileRead(const std::vector<uint8_t>& bytes) {
    scene.file.SetMemoryLimit(BudgetFor(bytes));
    scene.ReadInPlace(bytes);
    scene.Walk();
  }
};

TEST(HostileInputs, EveryKindEndsWithinItsBudget) {
  for (const test::HostileInput& input : test::HostileInputs(false)) {
    SCOPED_TRACE(input.name);
    test::RunWithTimeout(input.name.c_str(), 300, [&] {
      HostileRead read(input.bytes);
      EXPECT_LE(read.scene.file.Budget().Peak(), BudgetFor(input.bytes));
      // What the read handed out is whole: every object has a mesh to draw.
      for (DuTrans* object : read.scene.finished) EXPECT_NE(object->Triang(), nullptr);
    });
  }
}

// Pictures whose headers claim 4096 x 4096 pixels, cut after a few bytes of their first
// scan: each fails as data that ends early, and none of them ever held the 98 MB of
// coefficients it claims.
TEST(HostileInputs, LargePicturesCutShortFailWithoutTheirBuffers) {
  const std::vector<uint8_t> scene = test::LargeJpegScene(8, 4096, 3);
  ASSERT_LT(scene.size(), size_t(4096));
  HostileRead read(scene);
  const std::vector<std::string> errors = ErrorTexts(read.scene.file);
  ASSERT_EQ(errors.size(), size_t(8));
  for (const std::string& e : errors) EXPECT_EQ(e, "Unknown: Tried to read from broken pipe ZILLION times");
  EXPECT_LT(read.scene.file.Budget().Peak(), int64_t(1) << 20);
}

// Scans that each code nothing over a 1024 x 1024 picture: refused once their blocks pass
// the floor and what the bytes pay for, long before the 500 they announce.
TEST(HostileInputs, EmptyScansAreRefusedWithinTheirWorkBound) {
  const std::vector<uint8_t> jpeg = test::EmptyScansJpeg(1024, 500);
  const int64_t blocks_per_scan = 128 * 128;
  const int64_t allowed_scans = (kJpegScanBlocksFloor + kJpegScanBlocksPerByte * int64_t(jpeg.size())) / blocks_per_scan;
  ASSERT_LT(allowed_scans, 500);
  HostileRead read(test::EmptyScansScene(1024, 500));
  EXPECT_EQ(ErrorTexts(read.scene.file), std::vector<std::string>{"Unknown: JPEG: too many scans"});
  // The picture's coefficients (16,384 blocks of 128 bytes) and the library's rows.
  EXPECT_LT(read.scene.file.Budget().Peak(), int64_t(4) << 20);
}

// Records that split a hub of 512 faces again and again, each gathering the hub's whole
// ring for its palette: a valid stream, read whole.
TEST(HostileInputs, RecordsAroundAHubReadWhole) {
  HostileRead read(test::HubScene(512, 2000));
  EXPECT_EQ(ErrorTexts(read.scene.file), std::vector<std::string>{});
  ASSERT_EQ(read.scene.finished.Count(), 1);
  EXPECT_EQ(read.scene.finished[0]->Triang()->VertexCount(), 513 + 2000);
}

// The same around a hub of 4096 faces: each record walks a ring far longer than it pays
// for, so the records stop where their ring work passes the floor and what the records
// before it may take; the object keeps every record before that one.
TEST(HostileInputs, RecordsAroundAHubStopAtTheirRingWork) {
  const int32_t hub_faces = 4096;
  HostileRead read(test::HubScene(hub_faces, 6000));
  EXPECT_EQ(ErrorTexts(read.scene.file), std::vector<std::string>{"UMF Reader: File is corrupt"});
  ASSERT_EQ(read.scene.finished.Count(), 1);
  const int32_t records = read.scene.finished[0]->Triang()->VertexCount() - (hub_faces + 1);
  // Each record walks the hub's whole ring once, for its palette.
  const int64_t allowed = UMFHistory::kRingWorkFloor / (hub_faces - UMFHistory::kRingWorkPerRecord);
  EXPECT_GE(records, allowed - 2);
  EXPECT_LE(records, allowed + 2);
}

}  // namespace
}  // namespace kor
