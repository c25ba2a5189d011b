/*
 * Checks the crease texture plug: how materials and corner coordinate indices are read, and how
 * they survive mesh records. Small hand-written streams cover the header, the reuse of coordinates
 * and corrupt input. The round trips then write generated records from a mirror mesh, decode them
 * into another mesh, and compare materials and coordinates level by level, both while reading and
 * while the history moves down and up. Coordinates are quantised on the way, so they are compared
 * within a tolerance; indices are compared exactly, and just between levels of the decoded mesh
 * itself. A last test looks into the stored payload words for fans that mix textured and
 * untextured faces.
 */
#include "reader/umf/umf_crease_txt_plug.h"

#include <array>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/texture/txt_cache.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/umf_material_codec.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/umf_plug_harness.h"

namespace kor {
namespace {

// Deterministic scrambling without state: the same face or vertex id yields the same choice in
// each writer pass, and the tests rely on that when a pass is repeated.
uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Tests write into the stream first and then call Read(), which reopens the same stream for the
// plug. The builder is initialised but has no pools yet, because ReadHeader has to run before
// EnsurePools.
class CreaseTxtHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    out.Reset(BitStream::kWrite);
  }
  BitStream& Read() {
    out.Reset(BitStream::kRead);
    return out;
  }
  // A textured material: texture id, the unit square with 4-bit axes, four coders.
  void WriteTextured(uint32_t id, ValueCoder (&coders)[4], std::initializer_list<int32_t> values) {
    // Two flags open a material: the first says whether a material record follows, the second
    // whether a texture does. Here the record is left out and the texture data comes next.
    out.WriteBit(0);
    out.WriteBit(1);
    out.WriteUInt(id);
    for (float f : {0.0f, 0.0f, 1.0f, 1.0f}) WriteFloat32(out, f);
    WriteBits5(out, 4);
    WriteBits5(out, 4);
    // A coder learns its values before its header is written, and the test later encodes with the
    // same objects. A value missing from the list would have no place in the coder's tables.
    for (ValueCoder& c : coders) {
      for (int32_t v : values) c.AddValue(v);
      c.WriteHeader(out, "test");
    }
  }
  UMFMeshBuilder builder;
  DuTrans object;
  UMFBaseHeader header;
  MemBitStream out;
};

// An index chosen among one material carries no information, so a face leaves the stream position
// unchanged. The three bits 0x5 behind the header are still unread afterwards, which confirms it.
TEST_F(CreaseTxtHeader, SingleBareMaterialCostsNoBitsPerFace) {
  out.WriteUInt(1);
  out.WriteBit(0);
  out.WriteBit(0);
  out.WriteBits(0x5, 3);
  UMFICreaseTxtPlug plug(&object, nullptr);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  builder.Mesh()->EnsurePools();
  const int64_t at = in.Position();
  DuTriang::Face* face = builder.NewFace();
  plug.ReadFace(in, builder, face);
  EXPECT_EQ(in.Position(), at);
  EXPECT_EQ(plug.Set()->FaceMaterial(face), 0);
  EXPECT_FALSE(plug.Set()->HasCornerCoords());
  EXPECT_EQ(in.ReadBits(3), 0x5u);
}

TEST_F(CreaseTxtHeader, FirstCornerSendsACoordinateAndTheNextReusesIt) {
  TxtCache cache;
  TxtCacheAccess access(&cache);
  ValueCoder coders[4];
  // One material, so the face's material index takes no bits, and the coordinate codes start right
  // after the header.
  out.WriteUInt(1);
  WriteTextured(7, coders, {0, 15});
  // Face: material over 1 (no bits); corner 0 over 1: new (u 15, v 0); corner 1 over 2:
  // bit 0, reuse; corner 2 over 2: bit 1, new (u 0, v 15).
  coders[0].Encode(out, 15);
  coders[1].Encode(out, 0);
  out.WriteBit(0);
  out.WriteBit(1);
  coders[0].Encode(out, 0);
  coders[1].Encode(out, 15);
  UMFICreaseTxtPlug plug(&object, &access);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  builder.Mesh()->EnsurePools();
  DuTriang::Face* face = builder.NewFace();
  plug.ReadFace(in, builder, face);
  // Reaching the end exactly shows that corner 1 took its single bit and no coordinate, and that
  // no index was coded over a larger count.
  EXPECT_EQ(in.Position(), in.Fill());
  const CreaseTxtSet& set = *plug.Set();
  // Asking the cache for id 7 again returns the record the plug attached, so texture identity runs
  // through the shared cache.
  EXPECT_EQ(set.Materials()[0].Texture(), access.Get(7).Get());
  ASSERT_EQ(set.TxtCoords().Count(), 2);
  EXPECT_EQ(set.CornerTexIndex(face, 0), 0);
  EXPECT_EQ(set.CornerTexIndex(face, 1), 0);
  EXPECT_EQ(set.CornerTexIndex(face, 2), 1);
  // With 4 bits an axis has the values 0 to 15 over the unit square, so 15 maps to 15 / 15 = 1.
  // Corner 0 has it in u, corner 2 in v.
  EXPECT_NEAR(set.CornerTexCoord(face, 0).x, 1.0f, 1e-6f);
  EXPECT_NEAR(set.CornerTexCoord(face, 2).y, 1.0f, 1e-6f);
}

// The id is the key: two separately coded materials with id 3 must end up pointing at one record,
// so later changes to that texture reach both.
TEST_F(CreaseTxtHeader, MaterialsSharingATextureIdShareItsRecord) {
  TxtCache cache;
  TxtCacheAccess access(&cache);
  ValueCoder a[4], b[4];
  out.WriteUInt(2);
  WriteTextured(3, a, {0});
  WriteTextured(3, b, {0});
  UMFICreaseTxtPlug plug(&object, &access);
  plug.ReadHeader(Read(), builder, header);
  ASSERT_EQ(plug.Set()->MaterialCount(), 2);
  EXPECT_EQ(plug.Set()->Materials()[0].Texture(), plug.Set()->Materials()[1].Texture());
  EXPECT_NE(plug.Set()->Materials()[0].Texture(), nullptr);
}

// A header with zero materials is accepted; the error comes with the first face, which has nothing
// to choose from.
TEST_F(CreaseTxtHeader, FaceOfABodyWithoutMaterialsIsCorrupt) {
  out.WriteUInt(0);
  UMFICreaseTxtPlug plug(&object, nullptr);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  builder.Mesh()->EnsurePools();
  try {
    plug.ReadFace(in, builder, builder.NewFace());
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "File is corrupt");
  }
}

// The count claims 2147483647 materials while 20 bits follow. It has to be refused, and no
// half-built set may remain on the plug.
TEST_F(CreaseTxtHeader, MaterialCountBeyondTheChunkIsCorrupt) {
  out.WriteUInt(0x7FFFFFFF);
  out.WriteBits(0, 20);
  UMFICreaseTxtPlug plug(&object, nullptr);
  EXPECT_THROW(plug.ReadHeader(Read(), builder, header), ErrorX);
  EXPECT_EQ(plug.Set(), nullptr);
}

TEST_F(CreaseTxtHeader, MaterialRecordsGoToTheirEntries) {
  MaterialRecord m;
  // The mask names the fields that are present, so it is set together with the colour it
  // announces.
  m.mask = MaterialRecord::kDiffuse;
  m.diffuse = 0x123456;
  out.WriteUInt(1);
  out.WriteBit(1);
  WriteMaterial(out, m);
  out.WriteBit(0);
  UMFICreaseTxtPlug plug(&object, nullptr);
  plug.ReadHeader(Read(), builder, header);
  const CreaseTxtSet::Material& entry = plug.Set()->Materials()[0];
  EXPECT_TRUE(entry.HasMaterial());
  EXPECT_EQ(entry.Record().diffuse, 0x123456u);
  // Until the base data is read the set belongs to the plug's view alone; this call is what makes
  // it visible on the object.
  plug.ReadBaseData(out, builder, header);
  EXPECT_EQ(object.GetCreaseTxtSet(), plug.Set());
}

// ---- Round trips over generated records -------------------------------------------------

struct FaceState {
  // The values of -1 stay for faces without a textured material, so untextured faces compare equal
  // without their corner data being looked at.
  int32_t material = -1;
  std::array<int32_t, 3> index{{-1, -1, -1}};
  std::array<FPoint, 3> coord;
};
using Level = std::vector<FaceState>;

// Stores faces by id, so the result does not depend on the order of the mesh's list. Faces with an
// id outside the current level are passed over.
Level Snapshot(const DuTriang& mesh, const CreaseTxtSet& set) {
  Level level(size_t(mesh.FaceCount()));
  for (DuTriang::Face* f = mesh.FirstFace(); f; f = f->next) {
    if (f->id < 0 || f->id >= mesh.FaceCount()) continue;
    FaceState& s = level[size_t(f->id)];
    s.material = set.FaceMaterial(f);
    const CreaseTxtSet::Material* entry = set.FaceMaterialEntry(f);
    // Corner data is read for textured materials alone; for the others the defaults stand,
    // whatever the set holds for those corners.
    if (!entry || !entry->Texture()) continue;
    for (int32_t k = 0; k < 3; ++k) {
      s.index[size_t(k)] = set.CornerTexIndex(f, k);
      s.coord[size_t(k)] = set.CornerTexCoord(f, k);
    }
  }
  return level;
}

// The decoded level against the mirror's: same materials, coordinates within half a
// grid step (the mirror keeps its exact coordinates).
void ExpectNear(const Level& got, const Level& want, float tolerance, const char* where, int32_t r) {
  // Indices appear in the message but are not compared: the decoded set numbers its coordinates
  // itself, in order of arrival, so equal points can have different numbers on the two sides. A
  // failed ASSERT leaves this helper, not the calling test.
  ASSERT_EQ(got.size(), want.size()) << where << " " << r;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].material, want[i].material) << where << " " << r << " face " << i;
    for (int k = 0; k < 3; ++k) {
      ASSERT_NEAR(got[i].coord[size_t(k)].x, want[i].coord[size_t(k)].x, tolerance)
          << where << " " << r << " face " << i << " corner " << k << " indices " << got[i].index[size_t(k)] << " " << want[i].index[size_t(k)];
      ASSERT_NEAR(got[i].coord[size_t(k)].y, want[i].coord[size_t(k)].y, tolerance) << where << " " << r;
    }
  }
}

::testing::AssertionResult SameIndices(const Level& a, const Level& b) {
  // Returns a result in place of asserting, so the caller can add the level and direction to the
  // message. It stops at the first face that differs and leaves the coordinates out.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " faces, not " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].material != b[i].material || a[i].index != b[i].index) {
      return ::testing::AssertionFailure() << "face " << i << ": material " << a[i].material << " / " << b[i].material
                                           << ", indices " << a[i].index[0] << " " << a[i].index[1] << " "
                                           << a[i].index[2] << " / " << b[i].index[0] << " " << b[i].index[1] << " "
                                           << b[i].index[2];
    }
  }
  return ::testing::AssertionSuccess();
}

struct TxtRoundTripCase {
  uint64_t seed;
  // With 1, the test can demand identical indices when the history moves; with more, it falls back
  // to comparing coordinates.
  int32_t materials;
};

class CreaseTxtRoundTrip : public ::testing::TestWithParam<TxtRoundTripCase> {};

// Every material is textured with the same texture and grid. A flip carries a corner's
// index into its neighbour and back; indices are per material in the decoded set, so
// across a material boundary the way back may bring another index of the same
// coordinate: with one material the indices come back exactly, with several the
// coordinates do.
TEST_P(CreaseTxtRoundTrip, CornerIndicesFollowEveryRecordAndEveryLevel) {
  // The expected list comes from the mirror and the decoded list from the reader. Both hold the
  // base mesh at 0 and the state after record r at r + 1, so after the stream is read, level r of
  // the history is entry r in either.
  const TxtRoundTripCase param = GetParam();
  const test::UMFPlugScenario scenario = test::GenerateUMFScenario(test::SubdividedSphere(1), 250, param.seed);
  ASSERT_GT(scenario.records.size(), 80u);
  TxtCache cache;
  TxtCacheAccess access(&cache);
  RefPtr<TxtInfo> texture = access.Get(2);
  // The requested size guides how fine a grid the writer picks; the tolerance further down counts
  // on 511 steps for 512 texels.
  texture->requested_width = 512;
  texture->requested_height = 512;

  UMFMeshBuilder mirror;
  DuTrans source;
  std::vector<Level> expected;
  int32_t fanChanges = 0;
  auto* writer = new UMFOCreaseTxtPlug();
  writer->SetObject(&source);
  // Corners at one vertex share its coordinate, as texture data without seams at the
  // flipped edges does (a flip carries a corner's index across, so a seam there would
  // not survive the way back): the fan faces moved to V take V's.
  auto coordOf = [](const DuTriang::Vertex* v) { return int32_t(Mix(uint32_t(v->id) + 1234u) % 64u); };
  // The writer asks here which index a fan corner should have after the record. Counting the
  // answers that differ from the current index shows later that fan changes really took place.
  writer->SetFanCornerSource([&fanChanges, coordOf](DuTriang::Face* f, int32_t k, int32_t current) {
    const int32_t wanted = coordOf(f->vtx[k]);
    if (wanted != current) ++fanChanges;
    return wanted;
  });
  UMFOPlugList writers;
  writers.Add(writer, "T", true);

  MemBitStream data;
  // ErrorX is no std::exception: name it, so a failure says which check refused.
  try {
    test::WriteUMFPlugData(scenario, mirror, writers, data, [&](test::UMFPlugSide& side) {
    // Each pass starts afresh. The old set is bound to the earlier mesh, and the levels and the
    // change count must describe the final pass alone.
    source.SetCreaseTxtSet(nullptr);
    expected.clear();
    fanChanges = 0;
    auto header = side.header;
    side.header = [&, header](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      auto* set = new CreaseTxtSet();
      // The materials share one texture, so a flip across a material boundary still lands on the
      // same grid.
      for (int32_t m = 0; m < param.materials; ++m) {
        set->Materials().PushBack(CreaseTxtSet::Material());
        set->Materials()[m].SetTexture(texture.Get());
      }
      MaterialRecord red;
      red.mask = MaterialRecord::kDiffuse;
      red.diffuse = 0x0000FF;
      // Just the last material gets a material record. With three materials the header therefore
      // contains entries with and without one.
      set->Materials()[param.materials - 1].SetMaterial(red);
      set->EnableCornerTexCoords();
      set->BindMesh(b.Mesh());  // binding starts with no coordinates
      for (int32_t i = 0; i < 64; ++i) {
        // The second coordinate is i / 63, so two different indices lie at least 1 / 63, about
        // 0.016, apart. That is far above the tolerance of roughly 0.001, and a wrong index cannot
        // pass as rounding.
        set->TxtCoords().PushBack(FPoint(float(Mix(uint32_t(i)) % 1000u) / 999.0f, float(i) / 63.0f));
      }
      source.SetCreaseTxtSet(set);
      header(s, b, h);
    };
    // The material follows the face id and the coordinate follows the vertex id, so faces around a
    // vertex can differ in material but agree on the point.
    auto assign = [&](DuTriang::Face* f) {
      CreaseTxtSet* set = source.GetCreaseTxtSet();
      const int32_t m = int32_t(Mix(uint32_t(f->id) + 5u) % uint32_t(param.materials));
      set->SetFaceMaterial(f, m);
      for (int32_t k = 0; k < 3; ++k) set->SetCornerTexIndex(f, k, coordOf(f->vtx[k]));
    };
    auto face = side.face;
    side.face = [&, face, assign](BitStream& s, UMFMeshBuilder& b, DuTriang::Face* f) {
      // The attributes must be on the face before the wrapped handler runs, because that is where
      // the writer reads and codes them.
      assign(f);
      face(s, b, f);
    };
    auto base = side.baseMesh;
    side.baseMesh = [&, base](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      base(s, b, h);
      CreaseTxtSet* set = source.GetCreaseTxtSet();
      // As the reading plug does: the decoder flips without the indices.
      b.History()->SetCreaseTxtSet(set, 0);
      expected.push_back(Snapshot(*b.Mesh(), *set));
    };
    auto record = side.record;
    side.record = [&, record, assign](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
      // New faces are filled in before the record is written. Older faces whose corners move to
      // another vertex are left alone here; their new indices come from the fan corner source.
      for (DuTriang::Face* f : w.newFaces) assign(f);
      record(s, b, w, r);
    };
    side.afterRecord = [&](UMFMeshBuilder& b, int32_t) {
      expected.push_back(Snapshot(*b.Mesh(), *source.GetCreaseTxtSet()));
    };
  });
  } catch (const ErrorX& e) {
    FAIL() << "writer: " << (e.Where() ? e.Where() : "") << ": " << e.What() << " at level " << expected.size();
  }
  // Without a fair number of real changes the round trip would not exercise the fan part of the
  // records.
  EXPECT_GT(fanChanges, 10);

  UMFMeshBuilder builder;
  DuTrans object;
  UMFICreaseTxtPlug plug(&object, &access);
  // The texture plug stands alone on the reading side, just as it was the sole writer, so the
  // stream holds nothing else.
  test::UMFPlugSide side = test::ReaderSide({&plug});
  std::vector<Level> decoded;
  int32_t payloads = 0;
  auto read = side.record;
  side.record = [&, read](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
    read(s, b, w, r);
    payloads += w.payloadPresent ? 1 : 0;
  };
  auto readBase = side.baseMesh;
  // Wrapped so that the snapshot is taken after the plug has handled the base mesh; this becomes
  // entry 0 of the decoded list.
  side.baseMesh = [&, readBase](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
    readBase(s, b, h);
    decoded.push_back(Snapshot(*b.Mesh(), *plug.Set()));
  };
  // Half a step of the finest grid the writer chose, over the unit square.
  const float tolerance = 0.5f / 511.0f + 1e-6f;
  // The decoded level is kept even if the comparison fails, so the later history checks still have
  // an entry for each level.
  side.afterRecord = [&](UMFMeshBuilder& b, int32_t r) {
    decoded.push_back(Snapshot(*b.Mesh(), *plug.Set()));
    ExpectNear(decoded.back(), expected[size_t(r + 1)], tolerance, "record", r);
  };
  try {
    test::RunUMFPlugSide(scenario, builder, data, side);
  } catch (const ErrorX& e) {
    FAIL() << "reader: " << (e.Where() ? e.Where() : "") << ": " << e.What() << " at level " << decoded.size();
  }
  ASSERT_EQ(decoded.size(), scenario.records.size() + 1);
  EXPECT_EQ(data.Position(), data.Fill());
  EXPECT_GT(payloads, 0);
  ASSERT_EQ(object.GetCreaseTxtSet(), plug.Set());

  // Every face the mesh can show is in its material's list, once.
  const CreaseTxtSet& set = *plug.Set();
  int32_t listed = 0;
  for (int32_t m = 0; m < set.MaterialCount(); ++m) {
    for (DuTriang::Face* f : set.Materials()[m].Faces()) {
      // A face found in list m must name m as its material. Together with the total below, this
      // ties the lists to the faces at the final level.
      ASSERT_EQ(set.FaceMaterial(f), m);
      ++listed;
    }
  }
  EXPECT_EQ(listed, builder.Mesh()->FaceCount());

  // Down and up again: the payloads restore the corner indices of every level exactly.
  UMFHistory* history = builder.History();
  const int32_t last = int32_t(scenario.records.size());
  // Goes down one level at a time, so each record is undone singly. The loop ends at level 0, and
  // the request after it asks for a level already reached, which must change nothing.
  for (int32_t r = last - 1; r >= 0; r -= 1) {
    ASSERT_EQ(history->SetRecord(r), r);
    if (param.materials == 1) {
      ASSERT_TRUE(SameIndices(Snapshot(*builder.Mesh(), set), decoded[size_t(r)])) << "down to " << r;
    }
    ExpectNear(Snapshot(*builder.Mesh(), set), expected[size_t(r)], tolerance, "down to", r);
  }
  ASSERT_EQ(history->SetRecord(0), 0);
  ExpectNear(Snapshot(*builder.Mesh(), set), expected[0], tolerance, "down to", 0);
  // On the way up the levels are 1, 5, 9 and so on, so up to four records are replayed in one
  // call. The last level may be missed by this step and is requested on its own.
  for (int32_t r = 1; r <= last; r += 4) {
    ASSERT_EQ(history->SetRecord(r), r);
    if (param.materials == 1) {
      ASSERT_TRUE(SameIndices(Snapshot(*builder.Mesh(), set), decoded[size_t(r)])) << "up to " << r;
    }
    ExpectNear(Snapshot(*builder.Mesh(), set), expected[size_t(r)], tolerance, "up to", r);
  }
  ASSERT_EQ(history->SetRecord(last), last);
  if (param.materials == 1) {
    EXPECT_TRUE(SameIndices(Snapshot(*builder.Mesh(), set), decoded[size_t(last)]));
  }
  ExpectNear(Snapshot(*builder.Mesh(), set), expected[size_t(last)], tolerance, "up to", last);
}

// Material 0 is textured and material 1 is bare. The reader's payload is inspected directly: word
// 0 holds the number of fan faces and word 1 + i belongs to fan face i, with -1 standing for a
// face that has no texture.
TEST(CreaseTxtRecords, UntexturedFanFacesKeepMinusOneInThePayload) {
  const test::UMFPlugScenario scenario = test::GenerateUMFScenario(test::SubdividedSphere(1), 200, 21);
  TxtCache cache;
  TxtCacheAccess access(&cache);
  RefPtr<TxtInfo> texture = access.Get(0);
  texture->requested_width = 64;
  texture->requested_height = 64;
  UMFMeshBuilder mirror;
  DuTrans source;
  UMFOPlugList writers;
  auto* writer = new UMFOCreaseTxtPlug();
  writer->SetObject(&source);
  writers.Add(writer, "T", true);
  MemBitStream data;
  test::WriteUMFPlugData(scenario, mirror, writers, data, [&](test::UMFPlugSide& side) {
    source.SetCreaseTxtSet(nullptr);
    auto header = side.header;
    side.header = [&, header](BitStream& s, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      auto* set = new CreaseTxtSet();
      set->Materials().PushBack(CreaseTxtSet::Material());
      set->Materials().PushBack(CreaseTxtSet::Material());
      set->Materials()[0].SetTexture(texture.Get());
      // Same order as in the round trip above: corner coordinates are enabled before binding, and
      // the points are added after it because binding empties them.
      set->EnableCornerTexCoords();
      set->BindMesh(b.Mesh());
      for (int32_t i = 0; i < 8; ++i) set->TxtCoords().PushBack(FPoint(float(i) / 7.0f, 0.5f));
      source.SetCreaseTxtSet(set);
      header(s, b, h);
    };
    auto assign = [&](DuTriang::Face* f) {
      CreaseTxtSet* set = source.GetCreaseTxtSet();
      const int32_t m = int32_t(Mix(uint32_t(f->id) + 9u) % 2u);
      set->SetFaceMaterial(f, m);
      // Bare faces get no indices, which is the condition the payload check below depends on.
      if (m == 0) {
        for (int32_t k = 0; k < 3; ++k) set->SetCornerTexIndex(f, k, int32_t(Mix(uint32_t(f->vtx[k]->id)) % 8u));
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
      // The mirror's history needs the set as well, or its flips would leave the corner indices
      // behind and the writer would code from stale ones.
      b.History()->SetCreaseTxtSet(source.GetCreaseTxtSet(), 0);
    };
    auto record = side.record;
    side.record = [&, record, assign](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
      for (DuTriang::Face* f : w.newFaces) assign(f);
      record(s, b, w, r);
    };
  });

  UMFMeshBuilder builder;
  DuTrans object;
  UMFICreaseTxtPlug plug(&object, &access);
  test::UMFPlugSide side = test::ReaderSide({&plug});
  int32_t withPayload = 0, untexturedOnly = 0, mixed = 0;
  auto read = side.record;
  side.record = [&, read](BitStream& s, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
    read(s, b, w, r);
    const CreaseTxtSet& set = *plug.Set();
    bool anyTextured = false, anyBare = false;
    for (int32_t i = 0; i < w.fanFaces.Count(); ++i) {
      const bool textured = set.FaceMaterial(w.fanFaces[i]) == 0;
      anyTextured |= textured;
      anyBare |= !textured;
      if (w.payloadPresent && !textured) {
        // The signed -1 seen as an unsigned 32-bit word. The slot is kept although the face has no
        // index, so the position i still matches the fan.
        ASSERT_EQ(uint32_t(w.payloadWords[1 + i]), 0xFFFFFFFFu);
      }
    }
    // One textured fan face is enough to bring a payload; a fan of bare faces has nothing to
    // restore and stores no words.
    ASSERT_EQ(w.payloadPresent, anyTextured);
    if (w.payloadPresent) {
      ASSERT_FALSE(w.payloadSingle);
      ASSERT_EQ(w.payloadWords.Count(), 1 + w.fanFaces.Count());
      // A fan of 5 faces gives 6 words, the first of them 5, however many of the faces are bare.
      ASSERT_EQ(w.payloadWords[0], UMFRecordWord(w.fanFaces.Count()));
      ++withPayload;
    } else {
      ASSERT_TRUE(w.payloadWords.Empty());
    }
    if (!anyTextured && anyBare) ++untexturedOnly;
    if (anyTextured && anyBare) ++mixed;
  };
  test::RunUMFPlugSide(scenario, builder, data, side);
  EXPECT_EQ(data.Position(), data.Fill());
  // The three kinds of fan must all have occurred. Otherwise some of the checks in the record
  // handler would have passed without meeting their case.
  EXPECT_GT(withPayload, 0);
  EXPECT_GT(untexturedOnly, 0);
  EXPECT_GT(mixed, 0);
}

// The seeds with one material take the strict index comparison, those with three the comparison
// across material boundaries.
INSTANTIATE_TEST_SUITE_P(Cases, CreaseTxtRoundTrip,
                         ::testing::Values(TxtRoundTripCase{11, 1}, TxtRoundTripCase{12, 1}, TxtRoundTripCase{13, 3},
                                           TxtRoundTripCase{14, 3}));

}  // namespace
}  // namespace kor
