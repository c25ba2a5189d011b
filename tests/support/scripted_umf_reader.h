// Fake UMF readers for the mesh builder and the record decoder: one that plays back a
// list of values (checking which slot asks and with which bound), and one that picks
// values within each bound from a seed and records them, so a generated script can be
// replayed, corrupted and fed again. No bit stream is involved.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "core/mesh/umf_compr_reader.h"
#include "tests/support/test_meshes.h"

namespace kor {
class UMFMeshBuilder;
namespace test {

// The decode slots by number, as UMFComprReader orders them.
enum class UMFSlot : int32_t {
  CompactFlag = 0,
  FanCutFlag = 1,
  Choice = 2,
  FlipCount = 3,
  UInt = 4,
  NewFaceCount = 5,
  SideCount = 6,
  FlipStep = 7,
  ContextCount = 8,
  ExtraVertexCount = 9,
  SecondRingStep = 10,
  CompactRingStep = 11,
  RingStep = 12,
  Index = 13,
};

const char* UMFSlotName(UMFSlot slot);

// One value of a script: the slot expected to ask, the bound expected (-1: slots
// without a bound, or "do not check"), and the value to return.
struct UMFScriptValue {
  UMFSlot slot;
  int32_t bound;
  int32_t value;
};

using UMFScript = std::vector<UMFScriptValue>;

// Index values only (slot Index, bound unchecked): the form of a base-mesh script.
UMFScript IndexScript(const std::vector<int32_t>& values);

// The base-mesh values for an indexed mesh: the three vertex indices of every face,
// then for every face and corner the face that follows it around that corner's vertex.
// Fans at open edges are closed one-way from their last face back to their first.
// Bounds are set (V for vertices, F for faces).
UMFScript BaseMeshScript(const IndexedMesh& mesh);

// Plays a script back. Each call takes the next value; when the asking slot or bound
// differs from the script, the mismatch is recorded (Mismatches()) and, with strict
// set, reported as a test failure. When the script is used up the reader throws
// ErrorX("ScriptedUMFReader", "script exhausted"), as a real reader throws at the end of
// its data. EndRecord calls the hook (when set) with the record work.
class ScriptedUMFReader;

// Init, pools, (history,) then ReadBaseMesh of the indexed mesh through a scripted
// reader; the history gets its limits from the returned header (full counts 0: only the
// builder's own limits apply). Throws what the builder throws.
UMFBaseHeader ReadUMFBaseMesh(UMFMeshBuilder& builder, const IndexedMesh& mesh, bool with_history = true);

class ScriptedUMFReader : public UMFComprReader {
 public:
  explicit ScriptedUMFReader(UMFScript script = UMFScript(), bool strict = true);

  void Append(const UMFScript& more);
  size_t Position() const { return next_; }
  size_t Remaining() const { return script_.size() - next_; }
  const std::vector<std::string>& Mismatches() const { return mismatches_; }
  int32_t VertexDataCalls() const { return vertex_calls_; }
  int32_t FaceDataCalls() const { return face_calls_; }
  int32_t EndRecordCalls() const { return end_calls_; }
  // The smallest bound any bounded slot was asked with (INT32_MAX when none was).
  int32_t SmallestBound() const { return smallest_bound_; }
  std::function<void(UMFRecordWork&)> onEndRecord;

  int32_t DecodeCompactFlag() override { return Take(UMFSlot::CompactFlag, -1); }
  int32_t DecodeFanCutFlag() override { return Take(UMFSlot::FanCutFlag, -1); }
  int32_t DecodeChoice(int32_t n) override { return Take(UMFSlot::Choice, n); }
  int32_t DecodeFlipCount() override { return Take(UMFSlot::FlipCount, -1); }
  int32_t ReadUInt() override { return Take(UMFSlot::UInt, -1); }
  int32_t DecodeNewFaceCount() override { return Take(UMFSlot::NewFaceCount, -1); }
  int32_t DecodeSideCount(int32_t bound) override { return Take(UMFSlot::SideCount, bound); }
  int32_t DecodeFlipStep(int32_t bound) override { return Take(UMFSlot::FlipStep, bound); }
  int32_t DecodeContextCount() override { return Take(UMFSlot::ContextCount, -1); }
  int32_t DecodeExtraVertexCount() override { return Take(UMFSlot::ExtraVertexCount, -1); }
  int32_t DecodeSecondRingStep(int32_t bound) override { return Take(UMFSlot::SecondRingStep, bound); }
  int32_t DecodeCompactRingStep(int32_t bound) override { return Take(UMFSlot::CompactRingStep, bound); }
  int32_t DecodeRingStep(int32_t bound) override { return Take(UMFSlot::RingStep, bound); }
  int32_t DecodeIndex(int32_t n) override { return Take(UMFSlot::Index, n); }
  void EndRecord(UMFRecordWork& work) override;
  void ReadVertexData(DuTriang::Vertex*) override { ++vertex_calls_; }
  void ReadFaceData(DuTriang::Face*) override { ++face_calls_; }

 private:
  int32_t Take(UMFSlot slot, int32_t bound);

  UMFScript script_;
  size_t next_ = 0;
  bool strict_;
  std::vector<std::string> mismatches_;
  int32_t vertex_calls_ = 0;
  int32_t face_calls_ = 0;
  int32_t end_calls_ = 0;
  int32_t smallest_bound_ = 0x7fffffff;
};

// How the recording reader picks the values whose range it chooses itself (counts and
// flags); values with a bound are uniform below it.
struct UMFRecordPolicy {
  double compact = 0.5;        // chance of a compact split
  double fanCut = 0.8;         // chance of a fan cut in a general record
  int32_t maxFlips = 2;        // flip count, when there are flips, uniform in [1, maxFlips]
  double flipsCompact = 0.5;   // chance of flips after a compact split
  double flipsGeneral = 0.1;   // after a general record (whose new edges are mostly one-way)
  int32_t maxContext = 1;      // context count uniform in [0, maxContext]
  double extraVertex = 0.05;   // chance of one extra vertex
  int32_t minFaces = 1;        // new-face count uniform in [minFaces, maxFaces]
  int32_t maxFaces = 3;
};

// Picks every value within its bound from a seeded generator (a bound below 1 is
// answered with 0, as a real decoder would misbehave there, so the caller's own check
// is what is tested) and records each (slot, bound, value). The recorded script of a
// record replays exactly through ScriptedUMFReader. The hook runs at EndRecord.
class RecordingUMFReader : public UMFComprReader {
 public:
  explicit RecordingUMFReader(uint64_t seed, UMFRecordPolicy policy = UMFRecordPolicy());

  const UMFScript& Recorded() const { return recorded_; }
  void ClearRecorded() { recorded_.clear(); }
  std::mt19937_64& Random() { return random_; }
  std::function<void(UMFRecordWork&)> onEndRecord;

  int32_t DecodeCompactFlag() override {
    compact_ = Chance(policy_.compact) != 0;
    return Put(UMFSlot::CompactFlag, -1, compact_ ? 1 : 0);
  }
  int32_t DecodeFanCutFlag() override { return Put(UMFSlot::FanCutFlag, -1, Chance(policy_.fanCut)); }
  int32_t DecodeChoice(int32_t n) override { return Put(UMFSlot::Choice, n, Below(n)); }
  int32_t DecodeFlipCount() override;
  int32_t ReadUInt() override { return Put(UMFSlot::UInt, -1, 0); }
  int32_t DecodeNewFaceCount() override;
  int32_t DecodeSideCount(int32_t bound) override { return Put(UMFSlot::SideCount, bound, Below(bound)); }
  int32_t DecodeFlipStep(int32_t bound) override { return Put(UMFSlot::FlipStep, bound, Below(bound)); }
  int32_t DecodeContextCount() override;
  int32_t DecodeExtraVertexCount() override { return Put(UMFSlot::ExtraVertexCount, -1, Chance(policy_.extraVertex)); }
  int32_t DecodeSecondRingStep(int32_t bound) override { return Put(UMFSlot::SecondRingStep, bound, Below(bound)); }
  int32_t DecodeCompactRingStep(int32_t bound) override { return Put(UMFSlot::CompactRingStep, bound, Below(bound)); }
  int32_t DecodeRingStep(int32_t bound) override { return Put(UMFSlot::RingStep, bound, Below(bound)); }
  int32_t DecodeIndex(int32_t n) override { return Put(UMFSlot::Index, n, Below(n)); }
  void EndRecord(UMFRecordWork& work) override;
  void ReadVertexData(DuTriang::Vertex*) override {}
  void ReadFaceData(DuTriang::Face*) override {}

 private:
  int32_t Put(UMFSlot slot, int32_t bound, int32_t value);
  int32_t Below(int32_t bound);
  int32_t Chance(double p);
  int32_t Uniform(int32_t lo, int32_t hi);

  std::mt19937_64 random_;
  UMFRecordPolicy policy_;
  UMFScript recorded_;
  bool compact_ = false;
};

}  // namespace test
}  // namespace kor
