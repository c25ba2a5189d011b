// The UMF body reader with the two crease sets, whose plugs bind them to the builder's
// mesh in the header section and hand them to the object with the base mesh: a header
// chunk that fails anywhere leaves no set on a freed mesh (in place and pushed), and a
// body whose final chunk never comes keeps its corner texture indices through level moves.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "core/base/ref_obj.h"
#include "core/texture/txt_cache.h"
#include "core/texture/txt_info.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/container/kfi_file.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_attribute_factories.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "reader/umf/umf_crease_norm_plug.h"
#include "reader/umf/umf_crease_txt_plug.h"
#include "reader/umf/umf_o_plug.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_factory_list.h"
#include "tests/support/scripted_umf_reader.h"
#include "tests/support/test_meshes.h"
#include "tests/support/umf_plug_harness.h"
#include "tests/support/umf_writer.h"

namespace kor {
namespace {

uint32_t Mix(uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

// Corners at one vertex share its coordinate: texture data without seams, so that the
// indices come back exactly from every level move.
int32_t CoordOf(const DuTriang::Vertex* v) { return int32_t(Mix(uint32_t(v->id) + 1234u) % 64u); }

// A plug the reader does not know, listed last: its only data, 24 bits in the base-mesh
// section, are the last bits of the header chunk, read after "T" and "aN" have handed
// their sets to the object and before the object has the mesh.
class TrailingBaseData : public UMFOPlug {
 public:
  int32_t BaseMeshSkipCode() const override { return 24; }
  void WriteBaseMesh(BitStream& s, UMFMeshBuilder&, const UMFBaseHeader&) override {
    s.EnsureRoom(24);
    s.WriteBits(0xA5A5A5u, 24);
  }
};

// A whole body of the scenario with "T" (one textured material, the fan corners at V
// taking V's coordinate), "aN" (crease angle 180) and the trailing plug, in that order.
struct CreaseBody {
  test::UMFBodyWriter body;
  int32_t fanChanges = 0;  // fan corners whose index the records changed
};

std::unique_ptr<CreaseBody> WriteCreaseBody(const test::UMFPlugScenario& sc) {
  auto out = std::make_unique<CreaseBody>();
  TxtCache cache;
  TxtCacheAccess access(&cache);
  RefPtr<TxtInfo> texture = access.Get(3);
  texture->requested_width = 256;
  texture->requested_height = 256;
  DuTrans source;
  UMFOPlugList list;
  auto* txt = new UMFOCreaseTxtPlug();
  txt->SetObject(&source);
  int32_t changes = 0;
  txt->SetFanCornerSource([&changes](DuTriang::Face* f, int32_t k, int32_t current) {
    const int32_t wanted = CoordOf(f->vtx[k]);
    if (wanted != current) ++changes;
    return wanted;
  });
  list.Add(txt, "T", true);
  auto* normals = new UMFOCreaseNormPlug();
  normals->SetObject(&source);
  list.Add(normals, "aN", true);
  list.Add(new TrailingBaseData(), "zz", true);

  // Each section gets its own stream, so the body can put it where the reader reads it;
  // the first pass only lets the two-pass writers collect.
  MemBitStream headerBits, vertexBits, faceBits, baseBits, finalBits, scratch;
  std::vector<std::unique_ptr<MemBitStream>> recordBits;
  for (size_t r = 0; r < sc.records.size(); ++r) recordBits.push_back(std::make_unique<MemBitStream>());
  for (int pass = 0; pass < 2; ++pass) {
    const bool collecting = pass == 0;
    test::SetCollecting(list, collecting);
    for (MemBitStream* st : {&headerBits, &vertexBits, &faceBits, &baseBits, &finalBits, &scratch}) {
      st->Reset(BitStream::kWrite);
    }
    for (auto& st : recordBits) st->Reset(BitStream::kWrite);
    changes = 0;
    auto pick = [&](BitStream& s) -> BitStream& { return collecting ? scratch : s; };
    auto assign = [&](DuTriang::Face* f) {
      CreaseTxtSet* set = source.GetCreaseTxtSet();
      set->SetFaceMaterial(f, 0);
      for (int32_t k = 0; k < 3; ++k) set->SetCornerTexIndex(f, k, CoordOf(f->vtx[k]));
    };
    test::UMFPlugSide side;
    side.header = [&](BitStream&, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      auto* set = new CreaseTxtSet();
      set->Materials().PushBack(CreaseTxtSet::Material());
      set->Materials()[0].SetTexture(texture.Get());
      set->EnableCornerTexCoords();
      set->BindMesh(b.Mesh());
      for (int32_t i = 0; i < 64; ++i) set->TxtCoords().PushBack(FPoint(float(i % 8) / 7.0f, float(i / 8) / 7.0f));
      source.SetCreaseTxtSet(set);
      list.WriteHeader(pick(headerBits), b, h);
    };
    side.vertex = [&](BitStream&, UMFMeshBuilder& b, DuTriang::Vertex* v) { list.WriteVertex(pick(vertexBits), b, v); };
    side.face = [&](BitStream&, UMFMeshBuilder& b, DuTriang::Face* f) {
      assign(f);
      list.WriteFace(pick(faceBits), b, f);
    };
    side.baseMesh = [&](BitStream&, UMFMeshBuilder& b, const UMFBaseHeader& h) {
      list.WriteBaseMesh(pick(baseBits), b, h);
      // The writer flips the mirror's indices itself.
      if (b.History()) b.History()->SetCreaseTxtSet(source.GetCreaseTxtSet(), 0);
    };
    side.record = [&](BitStream&, UMFMeshBuilder& b, UMFRecordWork& w, int32_t r) {
      for (DuTriang::Face* f : w.newFaces) assign(f);
      list.WriteRecord(pick(*recordBits[size_t(r)]), b, w);
    };
    side.final = [&](BitStream&) { list.WriteFinal(pick(finalBits)); };
    UMFMeshBuilder mirror;
    test::RunUMFPlugSide(sc, mirror, scratch, side);
    // The set is bound to the mirror, which goes now.
    source.SetCreaseTxtSet(nullptr);
  }
  out->fanChanges = changes;

  test::UMFBodyWriter& body = out->body;
  BitStream& chunk = body.Chunk();
  test::WriteUMFStart(chunk, 1, 0);
  list.WriteTable(chunk);
  test::WriteUMFBaseWords(chunk, sc.header);
  test::UMFCoderSet coders;
  for (const test::UMFScript& rec : sc.records) coders.AddAll(rec);
  coders.WriteHeaders(chunk);
  test::AppendStreamBits(chunk, headerBits, headerBits.Position());
  for (const test::UMFScriptValue& v : test::BaseMeshScript(sc.base)) test::WriteIndexCode(chunk, v.value, v.bound);
  test::AppendStreamBits(chunk, vertexBits, vertexBits.Position());
  test::AppendStreamBits(chunk, faceBits, faceBits.Position());
  test::AppendStreamBits(chunk, baseBits, baseBits.Position());
  body.EndChunk();
  const size_t records = sc.records.size();
  for (size_t r = 0; r < records; ++r) {
    for (const test::UMFScriptValue& v : sc.records[r]) coders.Emit(chunk, v);
    test::AppendStreamBits(chunk, *recordBits[r], recordBits[r]->Position());
    if ((r + 1) % size_t(sc.header.batchSize) == 0 || r + 1 == records) body.EndChunk();
  }
  test::AppendStreamBits(chunk, finalBits, finalBits.Position());
  body.EndChunk();
  return out;
}

// Every material index and corner texture index of the faces on the mesh, by face id.
using Indices = std::vector<std::array<int32_t, 4>>;

Indices Snapshot(const DuTrans& object) {
  const DuTriang& mesh = *object.Triang();
  const CreaseTxtSet& set = *object.GetCreaseTxtSet();
  Indices out(size_t(mesh.FaceCount()), {{-2, -2, -2, -2}});
  int32_t n = 0;
  for (DuTriang::Face* f = mesh.FirstFace(); f && n < mesh.FaceCount(); f = f->next, ++n) {
    if (f->id < 0 || f->id >= mesh.FaceCount()) continue;
    out[size_t(f->id)] = {{set.FaceMaterial(f), set.CornerTexIndex(f, 0), set.CornerTexIndex(f, 1),
                           set.CornerTexIndex(f, 2)}};
  }
  return out;
}

::testing::AssertionResult Same(const Indices& got, const Indices& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << got.size() << " faces, not " << want.size();
  int32_t wrong = 0;
  size_t first = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    if (got[i] != want[i] && wrong++ == 0) first = i;
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " faces differ, first face " << first << ": " << got[first][1] << " "
                                       << got[first][2] << " " << got[first][3] << " instead of " << want[first][1]
                                       << " " << want[first][2] << " " << want[first][3];
}

// The body's chunks 0 .. count - 1, framed again.
test::UMFBodyWriter FirstChunks(const test::UMFBodyWriter& body, int32_t count) {
  test::UMFBodyWriter out;
  for (int32_t i = 0; i < count; ++i) out.AddChunk(body.ChunkBytes(i).data(), body.ChunkBits(i));
  return out;
}

// ---- A failed header chunk ------------------------------------------------------------

// The header chunk cut at every bit: wherever it fails (in a plug's header, in the base
// mesh, or in the trailing plug's base-mesh data after the sets reached the object), the
// object has no mesh and holds no set bound to one. The plug then deletes its reader and
// the object: with a set left on the freed mesh, that reads freed memory.
TEST(UMFReaderCreaseSets, HeaderChunkCutAnywhereLeavesNoSetOnTheMeshItNeverGot) {
  test::UMFPlugScenario sc = test::GenerateUMFScenario(test::Icosahedron(), 6, 3);
  ASSERT_GT(sc.records.size(), 0u);
  const std::unique_ptr<CreaseBody> whole = WriteCreaseBody(sc);
  const std::vector<uint8_t>& header = whole->body.ChunkBytes(0);
  const int64_t headerBits = whole->body.ChunkBits(0);
  UMFPlugFactoryList factories;
  AddUMFAttributeFactories(factories);

  int32_t afterHandOver = 0;
  for (int64_t cut = 0; cut < headerBits; ++cut) {
    test::UMFBodyWriter cutBody;
    cutBody.AddChunk(header.data(), cut);
    const std::vector<uint8_t> bytes = cutBody.Bytes();
    for (const bool pushed : {false, true}) {
      SCOPED_TRACE(std::string(pushed ? "pushed" : "in place") + ", cut at " + std::to_string(cut) + " of " +
                   std::to_string(headerBits));
      KFIFile file;
      RefPtr<KFIUMFPlugImpl> plug(new KFIUMFPlugImpl());
      plug->SetPlugFactories(&factories);
      plug->SetTagInfo("umf", int32_t(cutBody.BitCount()));
      bool failed = false;
      if (pushed) {
        ASSERT_TRUE(plug->BeginData(file));
        try {
          plug->PutData(bytes.data(), int32_t(bytes.size()));
        } catch (const ErrorX&) {
          failed = true;
        }
        plug->EndData();
      } else {
        MemBitStream in;
        in.Reset(BitStream::kWrite);
        in.Put(bytes.data(), 0, cutBody.BitCount());
        in.Reset(BitStream::kRead);
        try {
          plug->Read(in, file);
        } catch (const ErrorX&) {
          failed = true;
        }
      }
      ASSERT_TRUE(failed);
      ASSERT_TRUE(plug->Reader()->Failed());
      const DuTrans* object = plug->Object();
      ASSERT_NE(object, nullptr);
      ASSERT_EQ(object->Triang(), nullptr);
      const CreaseTxtSet* textures = object->GetCreaseTxtSet();
      ASSERT_TRUE(!textures || !textures->Mesh());
      const CreaseNormSet* normals = object->GetCreaseNormSet();
      ASSERT_TRUE(!normals || !normals->Mesh());
      if (!pushed && cut >= headerBits - 24) ++afterHandOver;
    }
  }
  EXPECT_EQ(afterHandOver, 24) << "cuts inside the trailing plug's base-mesh data";
}

// ---- A body that never completes ------------------------------------------------------

// One decode of a crease body through the reader, with the factories' reading plugs.
struct CreaseDecode {
  CreaseDecode() : tag(&reader, false) {
    AddUMFAttributeFactories(factories);
    factories.RegisterReaders(tag, &object);
  }
  // Pushes the first bytes of the body one at a time (all when bytes is negative); after
  // every batch the indices at that level are kept.
  void Push(const test::UMFBodyWriter& body, int64_t count = -1) {
    const std::vector<uint8_t> bytes = body.Bytes();
    const size_t n = count < 0 ? bytes.size() : size_t(count);
    reader.BeginData(body.BitCount());
    for (size_t at = 0; at < n; ++at) {
      const int32_t before = reader.RecordsDecoded();
      const bool hadMesh = object.Triang() != nullptr;
      reader.PutData(bytes.data() + at, 1, &object, &lock);
      if (object.Triang() && (!hadMesh || reader.RecordsDecoded() != before)) {
        levels.push_back(reader.RecordsDecoded());
        seen.push_back(Snapshot(object));
      }
    }
  }

  // The reader goes before the object: an unfinished body's builder still uses its mesh.
  DuTrans object;
  UMFComprReaderImpl reader;
  KFIUMFPlugImpl tag;
  UMFPlugFactoryList factories;
  std::recursive_mutex lock;
  std::vector<int32_t> levels;  // records decoded at each batch boundary
  std::vector<Indices> seen;    // the indices then
};

// Level moves carry the texture indices whether or not the final chunk arrived: down
// through every batch boundary and up again, each level shows the indices it showed
// when it was decoded.
TEST(UMFReaderCreaseSets, BodyCutBeforeItsFinalChunkKeepsCornerTexIndicesThroughLevelMoves) {
  test::UMFPlugScenario sc = test::GenerateUMFScenario(test::SubdividedSphere(1), 160, 5);
  ASSERT_GT(sc.records.size(), 60u);
  sc.header.batchSize = 8;
  const std::unique_ptr<CreaseBody> whole = WriteCreaseBody(sc);
  ASSERT_GT(whole->fanChanges, 10);
  // The data stop before the final chunk, whose first bits may share a byte with the
  // last record chunk: that byte does not come either.
  const int64_t finalStart = FirstChunks(whole->body, whole->body.Chunks() - 1).BitCount();

  CreaseDecode d;
  d.Push(whole->body, finalStart / 8);
  ASSERT_FALSE(d.reader.Failed());
  ASSERT_FALSE(d.reader.Finished());
  ASSERT_GT(d.reader.RecordsDecoded(), int32_t(sc.records.size()) - sc.header.batchSize);
  ASSERT_NE(d.object.GetCreaseTxtSet(), nullptr);
  ASSERT_GT(d.levels.size(), 5u);
  for (size_t i = d.levels.size(); i-- > 0;) {
    ASSERT_EQ(d.object.SetRecord(d.levels[i]), d.levels[i]);
    ASSERT_TRUE(Same(Snapshot(d.object), d.seen[i])) << "down to " << d.levels[i];
  }
  for (size_t i = 0; i < d.levels.size(); ++i) {
    ASSERT_EQ(d.object.SetRecord(d.levels[i]), d.levels[i]);
    ASSERT_TRUE(Same(Snapshot(d.object), d.seen[i])) << "up to " << d.levels[i];
  }
}

// The viewer may move the level between batches: decoding goes on at the top, and a
// final chunk that arrives while the level is down still leaves the top as decoded.
TEST(UMFReaderCreaseSets, LevelMovedDownBetweenBatchesAndBeforeTheFinalChunkEndsAtTheDecodedTop) {
  test::UMFPlugScenario sc = test::GenerateUMFScenario(test::SubdividedSphere(1), 120, 8);
  ASSERT_GT(sc.records.size(), 40u);
  sc.header.batchSize = 8;
  const std::unique_ptr<CreaseBody> whole = WriteCreaseBody(sc);
  ASSERT_GT(whole->fanChanges, 10);

  // The same body without level moves, for the indices at the top.
  CreaseDecode plain;
  plain.Push(whole->body);
  ASSERT_TRUE(plain.reader.Finished());
  const Indices top = Snapshot(plain.object);

  CreaseDecode d;
  const std::vector<uint8_t> bytes = whole->body.Bytes();
  d.reader.BeginData(whole->body.BitCount());
  bool done = false;
  int32_t moves = 0;
  for (size_t at = 0; at < bytes.size(); ++at) {
    const int32_t before = d.reader.RecordsDecoded();
    done = d.reader.PutData(bytes.data() + at, 1, &d.object, &d.lock);
    const int32_t now = d.reader.RecordsDecoded();
    if (!done && now != before && now > 4) {
      ASSERT_EQ(d.object.SetRecord(now / 2), now / 2);
      ++moves;
    }
  }
  ASSERT_TRUE(done);
  ASSERT_GT(moves, 3);
  ASSERT_EQ(d.object.History()->CurRecord(), int32_t(sc.records.size()));
  EXPECT_TRUE(Same(Snapshot(d.object), top));
}

}  // namespace
}  // namespace kor
