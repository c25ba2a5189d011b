// Scene streams cut short: whatever prefix of a scene arrives, the read ends with an error
// for the cut and every object it hands out stands, drawable, at a record the whole
// stream also reaches, read in place or through the pipe in random pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/base/error.h"
#include "core/texture/txt_cache.h"
#include "core/mesh/virt_dyna_res.h"
#include "reader/scene/kfi_hist_file.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/fuzz_inputs.h"
#include "tests/support/ring_checker.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::NamedInput;

// What a read gave: per handed-out object its last record and its face count there, the
// first broken ring found, and the number of errors.
struct Outcome {
  std::vector<int32_t> records;
  std::vector<int32_t> faces;
  std::string broken;
  std::vector<std::string> errors;
};

std::string Text(const ErrorX& e) { return std::string(e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : ""); }

Outcome Collect(KFIHistFile& file) {
  Outcome out;
  Array<DuTrans*> finished, loading;
  file.CollectScene(finished, loading);
  file.ReleaseScene();
  for (const ErrorX& e : file.Errors()) out.errors.push_back(Text(e));
  for (DuTrans* object : finished) {
    DuTriang* mesh = object->Triang();
    out.records.push_back(object->MaxRecord());
    out.faces.push_back(mesh ? mesh->FaceCount() : -1);
    const VirtHistory* history = object->History();
    const bool umf = !history || history->TypeTag() == VirtHistory::kUMFTag;
    if (mesh && out.broken.empty()) {
      out.broken = test::CheckRings(*mesh, umf ? test::RingCheckOptions::UMF() : test::RingCheckOptions());
    }
    delete object;
  }
  return out;
}

Outcome ReadInPlace(const uint8_t* data, size_t size) {
  MemBitStream stream;
  stream.AttachMemory(data, 0, int64_t(size) * 8);
  TxtCache cache;
  KFIHistFile file(&stream);
  file.SetTextureCache(&cache);
  file.StartRead(false, true);
  file.WaitRead(false);
  return Collect(file);
}

Outcome ReadThroughPipe(const uint8_t* data, size_t size, uint32_t seed) {
  BytePipe pipe(5120);
  PipeBitStream stream(&pipe, 256);
  TxtCache cache;
  KFIHistFile file(&stream);
  pipe.SetWaitAll(false);
  file.SetTextureCache(&cache);
  file.StartRead(true, false);
  {
    test::ChunkedProducer producer(pipe, std::vector<uint8_t>(data, data + size), seed, 61);
  }
  file.WaitRead(false);
  return Collect(file);
}

// The whole stream's objects, kept to compare every prefix with: face counts at each
// record, by object in hand-out order.
struct Reference {
  std::vector<std::vector<int32_t>> facesAt;
  std::vector<std::string> errors;  // warnings of the whole stream ("hist" tags list one)
};

Reference ReadReference(const std::vector<uint8_t>& bytes) {
  MemBitStream stream;
  stream.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
  TxtCache cache;
  KFIHistFile file(&stream);
  file.SetTextureCache(&cache);
  file.StartRead(false, true);
  file.WaitRead(false);
  Reference ref;
  for (const ErrorX& e : file.Errors()) {
    ref.errors.push_back(Text(e));
    EXPECT_NE(ref.errors.back().find("Non-standard"), std::string::npos) << "the whole stream reads without errors";
  }
  Array<DuTrans*> finished, loading;
  file.CollectScene(finished, loading);
  file.ReleaseScene();
  for (DuTrans* object : finished) {
    std::vector<int32_t> faces;
    const int32_t top = object->MaxRecord();
    for (int32_t r = 0; r <= top; ++r) {
      object->SetRecord(r);
      faces.push_back(object->Triang() ? object->Triang()->FaceCount() : -1);
    }
    ref.facesAt.push_back(faces);
    delete object;
  }
  return ref;
}

// A prefix read: an error for the cut, sound rings, and objects that match the whole
// stream's at the record they reached. Sub-streams read on threads of their own hand
// their objects out in their own time, so each object is matched with any whole-stream
// object not matched yet.
::testing::AssertionResult MatchesReference(const Outcome& got, const Reference& ref) {
  bool cut_reported = false;
  for (const std::string& e : got.errors) {
    if (std::find(ref.errors.begin(), ref.errors.end(), e) == ref.errors.end()) cut_reported = true;
  }
  if (!cut_reported) return ::testing::AssertionFailure() << "no error for the cut";
  if (!got.broken.empty()) return ::testing::AssertionFailure() << "rings broken: " << got.broken;
  if (got.records.size() > ref.facesAt.size()) return ::testing::AssertionFailure() << "more objects than the whole";
  std::vector<bool> used(ref.facesAt.size(), false);
  for (size_t k = 0; k < got.records.size(); ++k) {
    const int32_t r = got.records[k];
    bool matched = false;
    for (size_t j = 0; j < ref.facesAt.size() && !matched; ++j) {
      if (used[j] || r < 0 || r >= int32_t(ref.facesAt[j].size())) continue;
      if (got.faces[k] == ref.facesAt[j][size_t(r)]) matched = used[j] = true;
    }
    if (!matched) {
      return ::testing::AssertionFailure() << "object " << k << " has " << got.faces[k] << " faces at record " << r
                                           << ", which no object of the whole stream has there";
    }
  }
  return ::testing::AssertionSuccess();
}

// Every prefix of the small fixtures is read in place; every 17th (and the last few
// bytes, where the final chunks and tag ends lie) again through the pipe in pieces.
TEST(Truncation, EveryPrefixOfSmallScenesEndsDrawableWithAnError) {
  test::RunWithTimeout("truncated small scenes", 240, [] {
    for (const NamedInput& input : test::SceneInputs()) {
      SCOPED_TRACE(input.name);
      const Reference ref = ReadReference(input.bytes);
      const size_t n = input.bytes.size();
      for (size_t cut = 0; cut < n; ++cut) {
        ASSERT_TRUE(MatchesReference(ReadInPlace(input.bytes.data(), cut), ref)) << "in place, prefix of " << cut;
        if (cut % 17 == 0 || cut + 8 > n) {
          ASSERT_TRUE(MatchesReference(ReadThroughPipe(input.bytes.data(), cut, uint32_t(cut)), ref))
              << "through the pipe, prefix of " << cut;
        }
      }
    }
  });
}

// The scanned bunny's progressive scene: prefixes at random cuts, in place and through
// the pipe, and the object of a cut after the base mesh stands at a record of its own.
TEST(Truncation, RandomPrefixesOfALargeSceneEndAtTheirLastCompleteRecord) {
  const std::vector<NamedInput> inputs = test::SceneInputs(true, KOR_TEST_DATA_DIR);
  const NamedInput& large = inputs.back();
  const Reference ref = ReadReference(large.bytes);
  std::mt19937 random(20261227u);
  const size_t n = large.bytes.size();
  test::RunWithTimeout("truncated large scene", 240, [&] {
    int partial = 0;
    for (int i = 0; i < 100; ++i) {
      const size_t cut = size_t(random() % n);
      const Outcome got =
          i % 4 == 3 ? ReadThroughPipe(large.bytes.data(), cut, uint32_t(i)) : ReadInPlace(large.bytes.data(), cut);
      ASSERT_TRUE(MatchesReference(got, ref)) << "prefix of " << cut << (i % 4 == 3 ? " through the pipe" : "");
      if (!got.records.empty() && got.records[0] > 0 && got.records[0] + 1 < int32_t(ref.facesAt[0].size())) ++partial;
    }
    EXPECT_GT(partial, 0) << "some cuts fall among the records";
  });
}

}  // namespace
}  // namespace kor
