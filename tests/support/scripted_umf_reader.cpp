/*
 * Feeds mesh-building code with values that come from no coded stream. One reader replays a
 * prepared script and checks each request against the slot and bound it expects; the other draws
 * values from a seeded random source under a policy and records them with their slot and bound.
 * Scripts for a base mesh are worked out from its triangles, and a helper runs such a script
 * through a builder.
 */
#include "tests/support/scripted_umf_reader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <unordered_map>

#include "core/base/error.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"

namespace kor {
namespace test {

const char* UMFSlotName(UMFSlot slot) {
  switch (slot) {
    case UMFSlot::CompactFlag: return "DecodeCompactFlag";
    case UMFSlot::FanCutFlag: return "DecodeFanCutFlag";
    case UMFSlot::Choice: return "DecodeChoice";
    case UMFSlot::FlipCount: return "DecodeFlipCount";
    case UMFSlot::UInt: return "ReadUInt";
    case UMFSlot::NewFaceCount: return "DecodeNewFaceCount";
    case UMFSlot::SideCount: return "DecodeSideCount";
    case UMFSlot::FlipStep: return "DecodeFlipStep";
    case UMFSlot::ContextCount: return "DecodeContextCount";
    case UMFSlot::ExtraVertexCount: return "DecodeExtraVertexCount";
    case UMFSlot::SecondRingStep: return "DecodeSecondRingStep";
    case UMFSlot::CompactRingStep: return "DecodeCompactRingStep";
    case UMFSlot::RingStep: return "DecodeRingStep";
    case UMFSlot::Index: return "DecodeIndex";
  }
  return "?";
}

// A bound of -1 matches whatever bound the reader is asked with.
UMFScript IndexScript(const std::vector<int32_t>& values) {
  UMFScript s;
  for (int32_t v : values) s.push_back({UMFSlot::Index, -1, v});
  return s;
}

// All corner vertices come first, face by face, then one link face per corner in the same order,
// so nf faces give 6 * nf values. Vertex values carry the vertex count as their bound, links the
// face count.
UMFScript BaseMeshScript(const IndexedMesh& mesh) {
  const int64_t nv = mesh.vertexCount;
  const int32_t nf = int32_t(mesh.triangles.size());
  std::unordered_map<int64_t, int32_t> edges;  // directed edge a -> b to its face
  // Ids below nv give each directed edge its own key; nv is 64 bits wide so that the product does
  // not overflow.
  auto key = [nv](int32_t a, int32_t b) { return int64_t(a) * nv + b; };
  for (int32_t f = 0; f < nf; ++f) {
    for (int k = 0; k < 3; ++k) edges[key(mesh.triangles[f][k], mesh.triangles[f][(k + 1) % 3])] = f;
  }
  auto corner_of = [&](int32_t f, int32_t w) {
    for (int k = 0; k < 3; ++k) {
      if (mesh.triangles[f][k] == w) return k;
    }
    return -1;
  };
  UMFScript s;
  for (const auto& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) s.push_back({UMFSlot::Index, int32_t(nv), t[k]});
  }
  for (int32_t f = 0; f < nf; ++f) {
    for (int k = 0; k < 3; ++k) {
      // The link of f's lead corner at w crosses the edge from f's previous vertex to w;
      // the face beyond holds that edge the other way round (w, then the previous vertex).
      int32_t w = mesh.triangles[f][k];
      int32_t prev_v = mesh.triangles[f][(k + 2) % 3];
      auto it = edges.find(key(w, prev_v));
      int32_t g;
      if (it != edges.end()) {
        g = it->second;
      } else {
        // An open fan: close it back to its first face, found by walking backwards over
        // the edges from w to each face's next vertex.
        int32_t cur = f;
        // At most nf steps, so a walk that runs into a loop still ends. With faces (0,1,2) and
        // (0,2,3), vertex 0 of face 1 finds no edge 0 to 3, steps over edge 2 to 0 into face 0,
        // stops there because edge 1 to 0 is missing, and links to face 0.
        for (int32_t guard = 0; guard < nf; ++guard) {
          int32_t c = corner_of(cur, w);
          int32_t next_v = mesh.triangles[cur][(c + 1) % 3];
          auto back = edges.find(key(next_v, w));
          if (back == edges.end()) break;
          cur = back->second;
        }
        g = cur;
      }
      s.push_back({UMFSlot::Index, nf, g});
    }
  }
  return s;
}

UMFBaseHeader ReadUMFBaseMesh(UMFMeshBuilder& builder, const IndexedMesh& mesh, bool with_history) {
  UMFBaseHeader header;
  header.baseVertices = mesh.vertexCount;
  header.baseFaces = int32_t(mesh.triangles.size());
  builder.Init();
  builder.Mesh()->EnsurePools();
  if (with_history) builder.CreateHistory();
  ScriptedUMFReader reader(BaseMeshScript(mesh));
  builder.ReadBaseMesh(reader, header);
  if (with_history) builder.History()->SetLimits(header);
  return header;
}

// ---- Scripted reader ----------------------------------------------------------------------

ScriptedUMFReader::ScriptedUMFReader(UMFScript script, bool strict) : script_(std::move(script)), strict_(strict) {}

void ScriptedUMFReader::Append(const UMFScript& more) {
  script_.insert(script_.end(), more.begin(), more.end());
}

// Running out of script throws even when not strict, as there is no value to give. A mismatch does
// not stop the replay: it is noted, fails the test only when strict, and the script's value is
// still returned.
int32_t ScriptedUMFReader::Take(UMFSlot slot, int32_t bound) {
  const bool bounded = slot == UMFSlot::Choice || slot == UMFSlot::SideCount || slot == UMFSlot::FlipStep ||
                       slot == UMFSlot::SecondRingStep || slot == UMFSlot::CompactRingStep ||
                       slot == UMFSlot::RingStep || slot == UMFSlot::Index;
  // Noted before the script is looked at, so a request that finds it exhausted counts too.
  if (bounded && bound < smallest_bound_) smallest_bound_ = bound;
  if (next_ >= script_.size()) throw ErrorX("ScriptedUMFReader", "script exhausted", false);
  const UMFScriptValue& v = script_[next_++];
  bool slot_ok = v.slot == slot;
  bool bound_ok = v.bound < 0 || v.bound == bound;
  if (!slot_ok || !bound_ok) {
    char text[200];
    std::snprintf(text, sizeof text, "value %zu: asked %s(%d), script has %s(%d)", next_ - 1, UMFSlotName(slot),
                  int(bound), UMFSlotName(v.slot), int(v.bound));
    mismatches_.push_back(text);
    if (strict_) ADD_FAILURE() << text;
  }
  return v.value;
}

void ScriptedUMFReader::EndRecord(UMFRecordWork& work) {
  ++end_calls_;
  if (onEndRecord) onEndRecord(work);
}

// ---- Recording reader ---------------------------------------------------------------------

RecordingUMFReader::RecordingUMFReader(uint64_t seed, UMFRecordPolicy policy) : random_(seed), policy_(policy) {}

// Keeps the bound with the value, so a replay can check the requests as well as the values.
int32_t RecordingUMFReader::Put(UMFSlot slot, int32_t bound, int32_t value) {
  recorded_.push_back({slot, bound, value});
  return value;
}

// Uniform over 0 to bound - 1; a bound below 1 gives 0 and leaves the random sequence where it
// was.
int32_t RecordingUMFReader::Below(int32_t bound) {
  if (bound < 1) return 0;
  return int32_t(std::uniform_int_distribution<int64_t>(0, bound - 1)(random_));
}

int32_t RecordingUMFReader::Chance(double p) {
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < p ? 1 : 0;
}

// Both ends are included; hi at or below lo gives lo without drawing.
int32_t RecordingUMFReader::Uniform(int32_t lo, int32_t hi) {
  if (hi <= lo) return lo;
  return int32_t(std::uniform_int_distribution<int32_t>(lo, hi)(random_));
}

int32_t RecordingUMFReader::DecodeFlipCount() {
  int32_t n = Chance(compact_ ? policy_.flipsCompact : policy_.flipsGeneral) ? Uniform(1, policy_.maxFlips) : 0;
  // With maxFlips 0, Uniform(1, 0) gives 1, so the count has to be put back to 0 here.
  if (policy_.maxFlips <= 0) n = 0;
  return Put(UMFSlot::FlipCount, -1, n);
}

int32_t RecordingUMFReader::DecodeNewFaceCount() {
  return Put(UMFSlot::NewFaceCount, -1, Uniform(policy_.minFaces, policy_.maxFaces));
}

int32_t RecordingUMFReader::DecodeContextCount() {
  return Put(UMFSlot::ContextCount, -1, Uniform(0, policy_.maxContext));
}

void RecordingUMFReader::EndRecord(UMFRecordWork& work) {
  if (onEndRecord) onEndRecord(work);
}

}  // namespace test
}  // namespace kor
