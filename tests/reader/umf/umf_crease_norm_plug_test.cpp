/*
 * Checks the crease normal plug from two directions. The fixture tests write a header or a face by
 * hand, bit by bit, and look at what the reading plug makes of it. The round trip drives a mirror
 * mesh through generated records with the writing plugs, snapshots the corner normals after the
 * base mesh and after each record, then decodes the stream into a second mesh that must show equal
 * normals at the same levels. Finally it moves the decoded mesh's history down and up, where the
 * normals must come from what the reader stored and no longer from the stream.
 */
#include "reader/umf/umf_crease_norm_plug.h"

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/shading/crease_norm_set.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/shading/umf_creaser.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/umf_coord_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/umf_plug_harness.h"

namespace kor {
namespace {

// A pure function of its argument, with no generator state. The writer callback can run for more
// than one pass over the same scenario, and data drawn from a stateful source would differ between
// passes.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}
// Keeps 24 bits, which a float holds exactly, so the largest result is 0xFFFFFF / 0x1000000 and
// rounding never reaches 1.
float Unit(uint32_t x) { return float(Mix(x) & 0xFFFFFF) / float(0x1000000); }

// One stream serves both directions: SetUp opens it for writing, the test puts its bits in, and
// Read() turns it round. Everything must be written before Read() is called.
class CreaseNormHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    out.Reset(BitStream::kWrite);
  }
  BitStream& Read() {
    out.Reset(BitStream::kRead);
    return out;
  }
  UMFMeshBuilder builder;
  DuTrans object;
  UMFBaseHeader header;
  MemBitStream out;
};

TEST_F(CreaseNormHeader, AngleTypeHeaderTakes68Bits) {
  out.WriteBits(0, 4);
  WriteFloat32(out, 2.0f);
  WriteFloat32(out, 60.0f);
  // Padding behind the header. The header is 4 bits of type and two 32-bit floats, 4 + 32 + 32 =
  // 68, so a plug that read further would find bits here and show up in Position().
  out.WriteBits(0, 32);
  UMFICreaseNormPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  EXPECT_EQ(in.Position(), 68);
  ASSERT_NE(plug.Set(), nullptr);
  EXPECT_EQ(plug.Set()->Tolerance(), 2.0f);
  EXPECT_EQ(plug.Set()->CreaseAngle(), 60.0f);
  EXPECT_TRUE(plug.Set()->IsAngleMode());
  EXPECT_TRUE(plug.Set()->IsBound());
  auto* creaser = dynamic_cast<UMFAngleCreaser*>(plug.Creaser());
  ASSERT_NE(creaser, nullptr);
  // The header carries the angle in degrees and the creaser keeps its cosine: 60 degrees gives
  // 0.5.
  EXPECT_NEAR(creaser->CosCrease(), 0.5f, 1e-6f);
}

// The type has to be judged before the face record is enlarged or a set is created, so both are
// compared with their state before the call.
TEST_F(CreaseNormHeader, TypeThreeFailsBeforeAnythingChanges) {
  out.WriteBits(3, 4);
  const int32_t before = builder.Mesh()->FaceRecordSize();
  UMFICreaseNormPlug plug(&object);
  try {
    plug.ReadHeader(Read(), builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "Unknown type of normals");
  }
  EXPECT_EQ(plug.Set(), nullptr);
  EXPECT_EQ(builder.Mesh()->FaceRecordSize(), before);
}

TEST_F(CreaseNormHeader, MaskIndexBeyondTheMasksReadIsCorrupt) {
  out.WriteBits(1, 4);
  WriteFloat32(out, 2.0f);
  // The group indices are coded as one sequence: the encoder must see all values before Encode
  // writes its tables, and EmitValue then sends them one by one in the order they were added. Here
  // -1 announces a new mask, 0 names the first mask, and 3 names one that was never sent.
  ArithIntEncoder groups;
  groups.SetFixedMin(-1);
  for (int32_t g : {-1, 0, 3}) groups.AddValue(g);
  groups.Encode(out);
  groups.EmitValue(out);
  // The raw mask sits between the first and second index because the reader fetches it as soon as
  // it meets the -1 of face 0.
  out.WriteBits(0x00F0F0F0u, 32);
  groups.EmitValue(out);
  groups.EmitValue(out);
  UMFICreaseNormPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  // Pools come after ReadHeader, since the header may still enlarge the face record and the
  // records get their final size here.
  builder.Mesh()->EnsurePools();
  DuTriang::Face* faces[3] = {builder.NewFace(), builder.NewFace(), builder.NewFace()};
  plug.ReadFace(in, builder, faces[0]);
  plug.ReadFace(in, builder, faces[1]);
  EXPECT_EQ(plug.Set()->GroupMask(faces[0]), 0x00F0F0F0u);
  EXPECT_EQ(plug.Set()->GroupMask(faces[1]), 0x00F0F0F0u);
  try {
    plug.ReadFace(in, builder, faces[2]);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "File is corrupt");
  }
}

TEST_F(CreaseNormHeader, ExplicitNormalsAreSentOnceAndThenNamed) {
  out.WriteBits(2, 4);
  // Corner 0: index over 1 (no bits), a new normal; corner 1: one bit 0 (reuse); corner 2:
  // over 2, bit 1: another new normal.
  for (float f : {0.0f, 0.0f, 1.0f}) WriteFloat32(out, f);
  out.WriteBit(0);
  out.WriteBit(1);
  for (float f : {1.0f, 0.0f, 0.0f}) WriteFloat32(out, f);
  UMFICreaseNormPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  builder.Mesh()->EnsurePools();
  DuTriang::Face* face = builder.NewFace();
  plug.ReadFace(in, builder, face);
  // The stream is used up exactly: 4 bits of type, 96 for a normal, two single bits, and 96 for
  // the second normal, 198 in total. An index coded over the wrong count would shift this.
  EXPECT_EQ(in.Position(), in.Fill());
  ASSERT_EQ(plug.Set()->Normals().Count(), 2);
  EXPECT_EQ(plug.Set()->CornerIndex(face, 0), 0u);
  EXPECT_EQ(plug.Set()->CornerIndex(face, 1), 0u);
  EXPECT_EQ(plug.Set()->CornerIndex(face, 2), 1u);
  EXPECT_EQ(plug.Set()->CornerNormal(face, 2), FVector(1, 0, 0));
}

TEST_F(CreaseNormHeader, SetIsHandedToTheObjectWithTheBaseMesh) {
  out.WriteBits(2, 4);
  UMFICreaseNormPlug plug(&object);
  plug.ReadHeader(Read(), builder, header);
  CreaseNormSet* set = plug.Set();
  // The set exists from ReadHeader on, but the object receives it here; the same pointer must
  // arrive, not a rebuilt set.
  plug.ReadBaseData(out, builder, header);
  EXPECT_EQ(object.GetCreaseNormSet(), set);
  EXPECT_TRUE(object.HasFlags(DuTrans::NormalsValid | DuTrans::NormalsUnit));
}

// ---- Round trips over generated records -------------------------------------------------

using FaceNormals = std::vector<std::array<FVector, 3>>;

// Indexed by face id, not by list order, so two meshes can be compared whose lists are linked
// differently. The list may hold faces whose id lies outside the current level, and those are
// skipped.
FaceNormals Snapshot(const DuTriang& mesh, const CreaseNormSet& set) {
  FaceNormals s(size_t(mesh.FaceCount()));
  for (DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) {
    if (f->id < 0 || f->id >= mesh.FaceCount()) continue;
    for (int32_t k = 0; k < 3; ++k) s[size_t(f->id)][size_t(k)] = set.CornerNormal(f, k);
  }
  return s;
}

struct RoundTripCase {
  // Same numbering as the type field of the header: 0 computes normals from a crease angle, 1 from
  // smoothing groups, 2 stores explicit indices.
  int32_t type;
  uint64_t seed;
};

class CreaseNormRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// The expected list has one entry more than there are records: entry 0 is the base mesh and entry
// r + 1 the mesh after record r. Seen as a history level, entry r is the mesh with r records
// applied.
TEST_P(CreaseNormRoundTrip, NormalsFollowEveryRecordAndEveryLevel) {
  const RoundTripCase param = GetParam();
  const test::UMFPlugScenario scenario = test::GenerateUMFScenario(test::SubdividedSphere(1), 200, param.seed);
  ASSERT_GT(scenario.records.size(), 60u);
  const int32_t nv = scenario.header.fullVertices;

  // The mirror: its own set and creaser, as the reader will keep them.
  UMFMeshBuilder mirror;
  DuTrans source;
  for (int32_t i = 0; i < nv; ++i) {
    const float r = 1.0f + 0.3f * Unit(7 * i);
    source.Positions().PushBack(FVector(Unit(3 * i) * 2 - 1, Unit(3 * i + 1) * 2 - 1, Unit(3 * i + 2) * 2 - 1) * r);
  }
  std::unique_ptr<UMFCreaser> creaser;
  std::vector<FaceNormals> expected;
  Array<UMFRecordWord> scratch;
  // Unit vectors, the last two by 0.6 and 0.8 (0.36 + 0.64 = 1). The picker returns 0 to 7, so it
  // stays inside this table.
  const FVector table[8] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0.6f, 0.8f, 0}, {0, 0.6f, 0.8f}};
  auto pick = [](uint32_t a, uint32_t b) { return Mix(a * 131u + b) % 8u; };

  UMFOPlugList writers;
  UMFWriterOptions options;
  // Coordinates go in before normals, and the reader below lists its plugs in the same order. Both
  // sides share one stream, so the orders must agree.
  UMFCoordFactory().CreateWriters(options, &source, writers);
  auto* normals = new UMFOCreaseNormPlug();
  normals->SetObject(&source);
  normals->SetExplicitNormals(param.type == 2);
  writers.Add(normals, "aN", true);

  MemBitStream data;
  // ErrorX is no std::exception: name it, so a failure says which check refused.
  try {
    test::WriteUMFPlugData(scenario, mirror, writers, data, [&](test::UMFPlugSide& side) {
    // These variables outlive a pass. The creaser was set up with the previous set and mesh, and
    // levels left in the expected list would shift the index r + 1 used when reading.
    creaser.reset();
    source.SetCreaseNormSet(nullptr);  // its mesh is still the previous pass's
    expected.clear();
    // The original handler is copied out first and captured by value, because the next statement
    // overwrites the member it came from. The other handlers are wrapped the same way.
    auto header = side.header;
    side.header = [&, header](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      auto* set = new CreaseNormSet();
      if (param.type == 1) set->SetSmoothGroupMode();
      set->SetCreaseAngle(50.0f);
      set->BindMesh(b.Mesh());
      if (param.type == 2) {
        for (const FVector& n : table) set->Normals().PushBack(n);
      }
      source.SetCreaseNormSet(set);
      if (param.type == 0) {
        auto* angle = new UMFAngleCreaser();
        // Degrees to radians and then the cosine, about 0.643 for 50 degrees. It must match the
        // angle given to the set, since the reader derives its own creaser from the header.
        angle->SetCosCrease(std::cos(50.0f * 3.1415927f * 0.0055555557f));
        creaser.reset(angle);
      } else if (param.type == 1) {
        creaser.reset(new UMFSmoothGroupCreaser(set->GroupOffset()));
      }
      header(s, b, h);  // the coordinate writer snaps the positions here
      // Setup waits until the header is written, so the creaser works on the snapped positions the
      // reader will also have. With the unsnapped ones, normals could differ in the last bits and
      // the exact comparison would fail.
      if (creaser) creaser->Setup(&source.Positions(), set, b.Mesh(), 2.0f * 3.1415927f * 0.0055555557f);
    };
    // Masks are 1, 2 or 4 by face id, so neighbours may or may not share a group. Explicit indices
    // depend on the vertex alone, so at first the corners around a vertex agree.
    auto assign = [&](DuTriang::Face* f) {
      CreaseNormSet* set = source.GetCreaseNormSet();
      if (param.type == 1) set->SetGroupMask(f, 1u << (Mix(uint32_t(f->id)) % 3u));
      if (param.type == 2) {
        for (int32_t k = 0; k < 3; ++k) set->SetCornerIndex(f, k, pick(uint32_t(f->vtx[k]->id), 0u));
      }
    };
    auto face = side.face;
    side.face = [&, face, assign](BitStream& s, UMFMeshBuilder& b, DuTriang::Face* f) {
      assign(f);
      face(s, b, f);
    };
    auto base = side.baseMesh;
    side.baseMesh = [&, base](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      base(s, b, h);
      // Computed after the base mesh is complete, because a corner normal depends on the
      // neighbouring faces, which are not all there while faces are still being sent.
      if (creaser) creaser->ComputeAll();
      expected.push_back(Snapshot(*b.Mesh(), *source.GetCreaseNormSet()));
    };
    auto record = side.record;
    side.record = [&, record, assign](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
      for (DuTriang::Face* f : w.newFaces) assign(f);
      // The face count already includes the new faces; taking them off gives the count before this
      // record, for example 84 faces with 2 new ones gives 82.
      const int32_t limit = b.Mesh()->FaceCount() - w.newFaces.Count();
      if (creaser) {
        scratch.Clear();
        creaser->UpdateAroundVertex(scratch, b.VertexCorner(w.v), limit);
      } else {
        // New indices on some fans around V: a whole fan, half a fan, or none.
        CreaseNormSet* set = source.GetCreaseNormSet();
        // The fan of V is in the list for each record; its neighbours join with a chance of about
        // one in three, the last one excepted.
        std::vector<DuTriang::Vertex*> fans = {w.v};
        for (int32_t i = 0; i + 1 < w.Neighbours().Count(); ++i) {
          if (Mix(uint32_t(r) * 977u + uint32_t(i)) % 3u == 0) fans.push_back(w.Neighbours()[i]);
        }
        for (size_t j = 0; j < fans.size(); ++j) {
          const uint32_t mode = Mix(uint32_t(r) * 31u + uint32_t(j)) % 3u;
          DuTriang::CornerRef x = b.VertexCorner(fans[j]);
          const int32_t m = x ? UMFRingLength(x, b.Mesh()->FaceCount()) : 0;
          // A fan of two corners, one of them the record's own, has no form for a change.
          if (m < 3) continue;
          for (int32_t i = 0; i < m; ++i, x = LeadSuccessor(x)) {
            DuTriang::Face* f = CornerFace(x);
            const int32_t k = NextCorner(CornerIndex(x));
            if (mode == 0) set->SetCornerIndex(f, k, pick(uint32_t(r), 1000u));
            // Half a fan rounds up: with m = 5 the corners 0, 1 and 2 change. The picked index
            // depends on the record alone, so it may equal the one already there and change
            // nothing.
            if (mode == 1 && 2 * i < m) set->SetCornerIndex(f, k, pick(uint32_t(r), 2000u));
          }
        }
      }
      record(s, b, w, r);
    };
    side.afterRecord = [&](UMFMeshBuilder& b, int32_t) {
      expected.push_back(Snapshot(*b.Mesh(), *source.GetCreaseNormSet()));
    };
  });
  } catch (const ErrorX& e) {
    FAIL() << "writer: " << (e.Where() ? e.Where() : "") << ": " << e.What() << " at level " << expected.size();
  }

  UMFMeshBuilder builder;
  DuTrans object;
  UMFICoordPlug coords(&object);
  UMFICreaseNormPlug plug(&object);
  test::UMFPlugSide side = test::ReaderSide({&coords, &plug});
  int32_t checked = 0, withSwaps = 0;
  auto read = side.record;
  side.record = [&, read](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
    read(s, b, w, r);
    withSwaps += w.swapsPresent ? 1 : 0;
  };
  side.afterRecord = [&](UMFMeshBuilder& b, int32_t r) {
    // An exact comparison, since both sides compute from the same decoded data. ASSERT leaves just
    // this lambda on a mismatch, so the run goes on and the count of checked records falls short
    // as well.
    ASSERT_EQ(Snapshot(*b.Mesh(), *plug.Set()), expected[size_t(r + 1)]) << "record " << r;
    ++checked;
  };
  try {
    test::RunUMFPlugSide(scenario, builder, data, side);
  } catch (const ErrorX& e) {
    FAIL() << "reader: " << (e.Where() ? e.Where() : "") << ": " << e.What() << " after " << checked << " records";
  }
  EXPECT_EQ(checked, int32_t(scenario.records.size()));
  // Guards against an empty success: if few records carried changes, the comparisons above would
  // prove little about the swap lists.
  EXPECT_GT(withSwaps, checked / 4) << "records that carried normal changes";
  EXPECT_EQ(data.Position(), data.Fill());
  ASSERT_EQ(object.GetCreaseNormSet(), plug.Set());
  EXPECT_EQ(plug.Type(), param.type);
  UMFHistory* history = builder.History();
  ASSERT_TRUE(history->KeepsCreaseNormals());

  // Down to the base mesh and up again: the stored swap lists restore every level.
  const int32_t last = int32_t(scenario.records.size());
  // Steps of 7 make the history undo several records in one call. The loop may stop short of level
  // 0, which is why that level is requested separately below.
  for (int32_t r = last - 1; r >= 0; r -= 7) {
    ASSERT_EQ(history->SetRecord(r), r);
    ASSERT_EQ(Snapshot(*builder.Mesh(), *plug.Set()), expected[size_t(r)]) << "down to " << r;
  }
  ASSERT_EQ(history->SetRecord(0), 0);
  ASSERT_EQ(Snapshot(*builder.Mesh(), *plug.Set()), expected[0]);
  for (int32_t r = 1; r <= last; r += 5) {
    ASSERT_EQ(history->SetRecord(r), r);
    ASSERT_EQ(Snapshot(*builder.Mesh(), *plug.Set()), expected[size_t(r)]) << "up to " << r;
  }
  ASSERT_EQ(history->SetRecord(last), last);
  EXPECT_EQ(Snapshot(*builder.Mesh(), *plug.Set()), expected[size_t(last)]);
}

INSTANTIATE_TEST_SUITE_P(Types, CreaseNormRoundTrip,
                         ::testing::Values(RoundTripCase{0, 1}, RoundTripCase{0, 2}, RoundTripCase{1, 3},
                                           RoundTripCase{1, 4}, RoundTripCase{2, 5}, RoundTripCase{2, 6}));

}  // namespace
}  // namespace kor
