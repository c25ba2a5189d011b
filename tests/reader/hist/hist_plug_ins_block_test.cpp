// Attribute plug-ins of history blocks read through the block reader: generated
// progressive meshes carry each plug-in's data, which must come back by vertex id at every
// level, survive truncation and follow every split.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/mesh/du_history.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_cache.h"
#include "tests/support/compr_table_writer.h"
#include "tests/support/huffman_writer.h"
#include "tests/support/hist_plug_in_writer.h"
#include "tests/support/hist_writer.h"
#include "tests/support/scene_writer.h"
#include "tests/support/test_meshes.h"

namespace kor {
namespace {

using test::BitWriter;
using test::GenerateHistory;
using test::GeneratedHistory;
using test::HistBlockBytes;
using test::HistBlockData;
using test::ReadHistBlock;

// The bits written into a kor stream, appended to a test writer.
void AppendBits(BitWriter& out, MemBitStream& s) {
  // The write position is the number of bits written, so it is taken before Reset turns the stream
  // round for reading.
  const int64_t n = s.Position();
  s.Reset(BitStream::kRead);
  for (int64_t done = 0; done < n; done += 32) {
    // At most 32 bits move at a time, so 70 bits are copied as 32, 32 and 6.
    const int k = int(n - done < 32 ? n - done : 32);
    out.Bits(s.ReadBits(k), k);
  }
}

// Entry i differs from its neighbours in every component, so a value stored under the wrong id
// shows up. With base 1, entry 2 is about (3, -0.5, 0.004).
std::vector<FVector> Vectors(int32_t n, float base) {
  std::vector<FVector> v;
  for (int32_t i = 0; i < n; ++i) v.emplace_back(base + float(i), -0.25f * float(i), 1e-3f * float(i * i));
  return v;
}

// The multiplier is odd and the masks used are 2^24 - 1 and 2^32 - 1, so different ids give
// different colours even after masking.
std::vector<uint32_t> Colours(int32_t n, uint32_t mask) {
  std::vector<uint32_t> v;
  for (int32_t i = 0; i < n; ++i) v.push_back((0x9E3779B9u * uint32_t(i + 1)) & mask);
  return v;
}

// Copies the word out of the vertex's extra data with memcpy, which makes no assumption about the
// alignment or type of the bytes at that offset.
uint32_t VertexWord(const DuTriang::Vertex* v, int32_t offset) {
  uint32_t w;
  std::memcpy(&w, DuTriang::VertexData(v, offset), sizeof w);
  return w;
}

// A generated progressive mesh: the icosahedron, or a grid closed by a hole vertex.
struct Block {
  // The initialisers run in the order of these declarations: base reads g, and total reads both.
  // Each record adds one vertex, so the icosahedron's 12 vertices and 5 records give a total of
  // 17. Reordering the fields would read values not yet set.
  GeneratedHistory g;
  int32_t base;
  int32_t total;
  Block(int32_t records, bool holes)
      : g(GenerateHistory(holes ? test::Grid(3, 3) : test::Icosahedron(), records, 7, holes)),
        base(test::HistBaseVertices(g.block)),
        total(base + int32_t(g.block.records.size())) {}
};

TEST(HistPlugInsInBlocks, EveryListReadsBackByVertexIdAtEveryLevel) {
  for (bool holes : {false, true}) {
    Block b(5, holes);
    ASSERT_EQ(b.g.block.records.size(), 5u);
    const std::vector<FVector> positions = Vectors(b.total, 1.0f), normals = Vectors(b.total, -3.0f);
    std::vector<FPoint> coords;
    for (int32_t i = 0; i < b.total; ++i) coords.emplace_back(0.125f * float(i), 1.0f - 0.5f * float(i));
    const std::vector<uint32_t> rgba = Colours(b.total, 0xFFFFFFFFu), vrgb = Colours(b.total, 0xFFFFFFu);
    // The lists are indexed by final vertex id: entries below b.base belong to the base mesh, the
    // rest to the records in order. "colors" lands in the object's array, while "vcolor" lands in
    // the vertices' own extra data, which is why it is checked separately below.
    b.g.block.plugIns = {test::VectorListData("coords", positions, b.base),
                         test::VectorListData("norms", normals, b.base),
                         test::PointListData("txt_coords", coords, b.base),
                         test::ColourListData("colors", 32, rgba, b.base),
                         test::ColourListData("vcolor", 24, vrgb, b.base)};
    test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block));
    ASSERT_FALSE(r.errorEnded);
    ASSERT_EQ(r.vertices, b.total);
    DuTrans& o = *r.object;
    ASSERT_EQ(o.Positions().Count(), b.total);
    ASSERT_EQ(o.Normals().Count(), b.total);
    ASSERT_EQ(o.TxtCoords().Count(), b.total);
    ASSERT_EQ(o.Colors().Count(), b.total);
    // The array must be allocated at its final size, with no slack from growing.
    EXPECT_EQ(o.Positions().Capacity(), b.total);
    for (int32_t i = 0; i < b.total; ++i) {
      EXPECT_EQ(o.Positions()[i], positions[size_t(i)]) << i;
      EXPECT_EQ(o.Normals()[i], normals[size_t(i)]) << i;
      EXPECT_EQ(o.TxtCoords()[i], coords[size_t(i)]) << i;
      EXPECT_EQ(o.Colors()[i], rgba[size_t(i)]) << i;
    }
    ASSERT_GT(o.VertexColorOffset(), 0);
    // Walks from the finest level down to the base mesh. At level k the live vertices are those
    // with ids below b.base + k, so each step down must remove exactly one and leave the colours
    // of the others in place.
    for (int32_t level = o.MaxRecord(); level >= 0; --level) {
      o.SetRecord(level);
      int32_t seen = 0;
      for (DuTriang::Vertex* v = o.Triang()->FirstVertex(); v; v = v->next) {
        // Flagged vertices are left out: the hole vertex is not part of b.base and has no entry in
        // the lists.
        if (v->flags & 1u) continue;
        ++seen;
        ASSERT_LT(v->id, b.base + level);
        EXPECT_EQ(VertexWord(v, o.VertexColorOffset()), vrgb[size_t(v->id)]) << "level " << level;
      }
      EXPECT_EQ(seen, b.base + level);
    }
  }
}

TEST(HistPlugInsInBlocks, TruncatedBlockCutsEveryArrayToTheVerticesThatArrived) {
  Block b(5, false);
  const std::vector<FVector> positions = Vectors(b.total, 2.0f);
  const std::vector<uint32_t> c24 = Colours(b.total, 0xFFFFFFu);
  b.g.block.plugIns = {test::VectorListData("coords", positions, b.base), test::ColourListData("c24", 24, c24, b.base)};
  const std::vector<uint8_t> whole = HistBlockBytes(b.g.block);
  // Cut inside the third record: find the shortest prefix that keeps two splits.
  int64_t bits = 0;
  // Shortens the block one bit at a time from its full length and takes the first cut that ends in
  // an error with exactly two splits read. Searching by result keeps the test free of bit offsets
  // that would change with the block's layout.
  for (int64_t cut = int64_t(whole.size()) * 8; cut > 0; --cut) {
    test::HistReadResult r = ReadHistBlock(whole, nullptr, cut);
    if (r.vertices == b.base + 2 && r.errorEnded) {
      bits = cut;
      break;
    }
  }
  ASSERT_GT(bits, 0);
  test::HistReadResult r = ReadHistBlock(whole, nullptr, bits);
  // The block promises b.total entries, so the arrays must be cut to what arrived. Entries left
  // beyond b.base + 2 would belong to vertices that do not exist.
  EXPECT_EQ(r.object->Positions().Count(), b.base + 2);
  EXPECT_EQ(r.object->Colors().Count(), b.base + 2);
  for (int32_t i = 0; i < b.base + 2; ++i) {
    EXPECT_EQ(r.object->Positions()[i], positions[size_t(i)]);
    EXPECT_EQ(r.object->Colors()[i], c24[size_t(i)]);
  }
}

// Face values of a split come from FA (bit 1) or from FB's neighbour at b (bit 0).
TEST(HistPlugInsInBlocks, FaceValuesFollowEverySplit) {
  Block b(6, false);
  const size_t faces = b.g.block.faces.size();
  std::vector<uint32_t> values;
  // A different value per base face, so the source of a copied value can be told from the result.
  for (size_t f = 0; f < faces; ++f) values.push_back(0xC0DE0000u + uint32_t(f));
  std::vector<int> bitsPerRecord;
  // Records alternate between 0 and 1, so both sources of a split's value are used.
  for (size_t r = 0; r < b.g.block.records.size(); ++r) bitsPerRecord.push_back(int(r % 2));
  const std::vector<test::HistSplitContext> ctx = test::HistSplitContexts(b.g.block);
  ASSERT_EQ(ctx.size(), b.g.block.records.size());
  b.g.block.plugIns = {test::FaceValueData(values, bitsPerRecord)};
  std::vector<uint32_t> expected = values;
  // A split adds two faces: 20 base faces and 6 records give 32 values.
  expected.resize(faces + 2 * ctx.size());
  // Replays the splits in record order, because a later split may copy from a face that an earlier
  // one created. faceC takes faceA's value whatever the bit; the bit decides for faceB alone.
  for (size_t r = 0; r < ctx.size(); ++r) {
    expected[size_t(ctx[r].faceC)] = expected[size_t(ctx[r].faceA)];
    expected[size_t(ctx[r].faceB)] = bitsPerRecord[r] ? expected[size_t(ctx[r].faceA)] : expected[size_t(ctx[r].neighbourB)];
  }
  test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block));
  ASSERT_FALSE(r.errorEnded);
  const int32_t offset = r.object->FaceColorOffset();
  ASSERT_GT(offset, 0);
  int32_t checked = 0;
  for (DuTriang::Face* f = r.object->Triang()->FirstFace(); f; f = f->next, ++checked) {
    uint32_t w;
    std::memcpy(&w, DuTriang::FaceData(f, offset), sizeof w);
    EXPECT_EQ(w, expected[size_t(f->id)]) << "face " << f->id;
  }
  // Without this count, a mesh missing some of its faces would still pass the loop.
  EXPECT_EQ(size_t(checked), expected.size());
}

TEST(HistPlugInsInBlocks, FaceValueFromAHoleNeighbourEndsTheRecords) {
  // Find a split of a holed mesh whose FB borders a hole face at b.
  for (uint32_t seed = 1; seed < 200; ++seed) {
    GeneratedHistory g = GenerateHistory(test::Grid(2, 2), 8, seed, true);
    const std::vector<test::HistSplitContext> ctx = test::HistSplitContexts(g.block);
    // ctx.size() stands for "none found".
    size_t hole = ctx.size();
    for (size_t r = 0; r < ctx.size(); ++r) {
      if (ctx[r].neighbourBHole) {
        hole = r;
        break;
      }
    }
    if (hole == ctx.size()) continue;
    // Every other record copies from faceA, so the chosen record is the first one that asks for a
    // hole face's value. The read must fail exactly there.
    std::vector<int> bitsPerRecord(ctx.size(), 1);
    bitsPerRecord[hole] = 0;
    g.block.plugIns = {test::FaceValueData(std::vector<uint32_t>(g.block.faces.size(), 5u), bitsPerRecord)};
    test::HistReadResult r = ReadHistBlock(HistBlockBytes(g.block));
    EXPECT_TRUE(r.errorEnded);
    // The splits before the failing one are kept: if record 3 fails, three vertices are added to
    // the base and MaxRecord is 3.
    EXPECT_EQ(r.vertices, test::HistBaseVertices(g.block) + int32_t(hole));
    EXPECT_EQ(r.object->MaxRecord(), int32_t(hole));
    return;
  }
  FAIL() << "no split next to a hole face";
}

// The footer-coded plug-ins need a block with footers and a bias of 2 or more.
TEST(HistPlugInsInBlocks, WholeBlockCarriesEveryObjectHeader) {
  test::GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 3, 11);
  g.block.flags = 0x9;  // footers, bias 16: "disp" declares -3
  test::HistPlugInData xform;
  xform.name = "xform";
  // Matches the eight 32-bit floats that writeHeader produces.
  xform.header = 256;
  xform.writeHeader = [](BitWriter& w) {
    // The rotation is of unit length, 0.6 * 0.6 + 0.8 * 0.8 = 1, with z = 0.6 and w = 0.8.
    // Translation (1, 2, 3) and scale 0.5 follow.
    for (float f : {0.0f, 0.0f, 0.6f, 0.8f, 1.0f, 2.0f, 3.0f, 0.5f}) w.Float(f);
  };
  test::HistPlugInData disp;
  disp.name = "disp";
  disp.header = -3;
  disp.writeHeader = [](BitWriter& w) { w.UInt(2); };
  BitWriter props;
  props.UInt(1);
  props.UInt(3);
  props.Text("key");
  props.UInt(5);
  props.Text("value");
  BitWriter mat;
  // Ambient (1) with wide colours (32), which is why the colour takes 32 bits here and not 24.
  mat.Bits(1 | 32, 7);
  mat.Bits(0x80402010u, 32);
  BitWriter curve;
  curve.UInt(1);
  // Record width 3, then quality width 2. The point's raw quality 2 becomes 2 * 6 / (2^2 - 1) = 4,
  // and its record is 5.
  curve.Bits(3, 5);
  curve.Bits(2, 5);
  curve.Float(6.0f);
  curve.Bits(2, 2);
  curve.Bits(5, 3);
  g.block.plugIns = {xform, disp, test::HeaderBlockData("props", props, true), test::HeaderBlockData("objmat", mat, false),
                     test::HeaderBlockData("qcurve", curve, false)};
  std::vector<uint8_t> bytes = test::HistBlockBytes(g.block);
  bytes.push_back(0);
  test::HistReadResult r = test::ReadHistBlock(bytes);
  ASSERT_EQ(r.error, "");
  DuTrans& o = *r.object;
  EXPECT_EQ(o.Transform().rotation.z, 0.6f);
  EXPECT_EQ(o.Transform().translation, FVector(1, 2, 3));
  EXPECT_EQ(o.Transform().scale, 0.5f);
  EXPECT_TRUE(o.HasFlags(DuTrans::DrawAsWire));
  ASSERT_NE(o.Properties(), nullptr);
  EXPECT_STREQ(o.Properties()->Get("key"), "value");
  ASSERT_NE(o.Material(), nullptr);
  EXPECT_EQ(o.Material()->ambient, 0x80402010u);
  EXPECT_EQ(o.Material()->mask, MaterialRecord::kAmbient | MaterialRecord::kWideColors);
  // The check for a missing mesh lets the next assertion report the failure instead of crashing
  // the test.
  DuHistory* h = o.Triang() ? o.Triang()->GetDuHistory() : nullptr;
  ASSERT_NE(h, nullptr);
  ASSERT_NE(h->QualCurve(), nullptr);
  EXPECT_EQ(h->QualCurve()->quality[0], 4.0f);
  EXPECT_EQ(h->QualCurve()->records[0], 5);
  EXPECT_EQ(o.MaxRecord(), 3);
}

TEST(HistPlugInsInBlocks, BlockWithoutFootersCannotCarryABlockHeader) {
  test::GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 2, 3);
  BitWriter props;
  props.UInt(0);
  g.block.flags = 0x2;  // bias 2 but no footers: the table's footer code is 0, the plug-in's -2
  g.block.plugIns = {test::HeaderBlockData("props", props, false)};
  test::HistReadResult r = test::ReadHistBlock(test::HistBlockBytes(g.block));
  // The mismatch is found early enough that no mesh is left on the object.
  EXPECT_EQ(r.object->Triang(), nullptr);
  EXPECT_EQ(r.error, "Footer size mismatch");
}

TEST(HistPlugInsInBlocks, ACodeThatDisagreesWithThePlugInAbandonsTheBlock) {
  Block b(2, false);
  test::HistPlugInData coords = test::VectorListData("coords", Vectors(b.total, 0.0f), b.base);
  // Changed after the list is built, so the data still has three 32-bit floats per vertex and the
  // declared size alone is wrong.
  coords.vertex = 64;  // the plug-in declares 96
  b.g.block.plugIns = {coords};
  test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block));
  EXPECT_EQ(r.error, "Vertex size mismatch");
  EXPECT_EQ(r.object->Triang(), nullptr);
}

// Both colour plug-ins fill the same array: the reader must stay inside it, and End still
// leaves one entry per vertex.
TEST(HistPlugInsInBlocks, TwoPlugInsOnOneArrayStayInBounds) {
  Block b(4, false);
  b.g.block.plugIns = {test::ColourListData("c24", 24, Colours(b.total, 0xFFFFFFu), b.base),
                       test::ColourListData("colors", 32, Colours(b.total, 0xFFFFFFFFu), b.base)};
  test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block));
  EXPECT_EQ(r.error, "");
  // Two lists of b.total colours must not add up to twice as many entries. The contents are not
  // compared, so the test does not fix which list wins.
  EXPECT_EQ(r.object->Colors().Count(), b.total);
}

// compr1.0 through a block: a split's position is predicted from the three vertices of
// its face as the reader sees them.
TEST(HistPlugInsInBlocks, Compr1PositionsFollowTheSplitsFaces) {
  Block b(6, false);
  const std::vector<test::HistSplitContext> ctx = test::HistSplitContexts(b.g.block);
  ASSERT_EQ(int32_t(ctx.size()), b.total - b.base);
  const FVector ref(0.5f, -1.0f, 2.0f);
  const float step = 0.125f;
  std::vector<int32_t> ints;
  std::vector<FVector> expected;
  for (int32_t i = 0; i < b.total; ++i) {
    // Small offsets in steps, mixed in sign. Vertex 0 has (-2, 3, 0), which gives (0.5 - 0.25, -1
    // + 0.375, 2) = (0.25, -0.625, 2).
    const int32_t d[3] = {i % 5 - 2, 3 - i % 7, i};
    FVector p = ref;
    if (i >= b.base) {
      const test::HistSplitContext& c = ctx[size_t(i - b.base)];
      EXPECT_EQ(c.vertex, i);
      // A base vertex is predicted from the fixed reference point, a split's vertex from the mean
      // of three vertices placed before it. The results are compared exactly, so the sum, the
      // division and the scaling should keep the order of the reader's arithmetic.
      p = (expected[size_t(c.lead[0])] + expected[size_t(c.lead[1])] + expected[size_t(c.lead[2])]) / 3.0f;
    }
    expected.push_back(p + FVector(float(d[0]), float(d[1]), float(d[2])) * step);
    for (int32_t x : d) ints.push_back(x);
  }
  auto table = std::make_shared<test::ComprTableWriter>();
  // The coder has to know every value before its header is written, since the header describes the
  // codes used for the data that follows.
  for (int32_t x : ints) table->AddValue(x);
  test::HistPlugInData compr;
  compr.name = "compr1.0";
  compr.header = compr.vertex = compr.record = compr.face = -1;
  compr.writeHeader = [table, ref, step](BitWriter& w) {
    w.Float(ref.x);
    w.Float(ref.y);
    w.Float(ref.z);
    w.Bits(0, 1);
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    table->WriteHeader(s, step, 0);
    AppendBits(w, s);
  };
  // One cursor shared by both callbacks. writeVertex and writeRecord hold copies of the same
  // lambda; a counter held by value would start again at 0 for the records and encode the base
  // vertices' offsets a second time.
  auto next = std::make_shared<size_t>(0);
  auto three = [table, ints, next](BitWriter& w, int32_t) {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    // Three values are taken per vertex or record, in the order in which they were pushed into
    // ints.
    for (int k = 0; k < 3; ++k) table->EncodeInt(s, ints[(*next)++]);
    AppendBits(w, s);
  };
  compr.writeVertex = three;
  compr.writeRecord = three;
  b.g.block.plugIns = {compr};
  test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block));
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.object->Positions().Count(), b.total);
  for (int32_t i = 0; i < b.total; ++i) EXPECT_EQ(r.object->Positions()[i], expected[size_t(i)]) << i;
  EXPECT_TRUE(r.object->Normals().Empty());
}

// "mtc" through a block: faces keep their texture across splits (bit 1 throughout), every
// vertex's other coordinate comes from its texture's grid.
TEST(HistPlugInsInBlocks, MultiTextureFollowsEverySplit) {
  Block b(5, false);
  const std::vector<test::HistSplitContext> ctx = test::HistSplitContexts(b.g.block);
  const size_t faces = b.g.block.faces.size();
  // Sized for the final mesh: every split adds two faces to the base faces.
  std::vector<int32_t> faceTexture(faces + 2 * ctx.size(), -1);
  for (size_t f = 0; f < faces; ++f) faceTexture[f] = int32_t(f % 3) - 1;  // -1, 0, 1
  // In record order, so that a texture inherited by one split can be passed on by a later one.
  for (const test::HistSplitContext& c : ctx) faceTexture[size_t(c.faceB)] = faceTexture[size_t(c.faceC)] = faceTexture[size_t(c.faceA)];
  TxtCache cache;
  TxtCacheAccess access(&cache);
  test::HistPlugInData mtc;
  mtc.name = "mtc";
  mtc.header = mtc.vertex = mtc.record = mtc.face = -1;
  mtc.writeHeader = [](BitWriter& w) {
    w.UInt(2);
    w.UInt(4);
    w.UInt(6);
    for (int t = 0; t < 2; ++t) {
      // Texture t starts at x = t, so a coordinate also shows which texture it was decoded with.
      w.Float(float(t));
      w.Float(0.0f);
      // Three bits per axis on a grid of 8 by 8, so a stored 5 decodes to 5/8.
      for (uint32_t x : {3u, 3u, 8u, 8u}) w.UInt(x);
    }
  };
  mtc.writeVertex = [](BitWriter& w, int32_t i) {
    // The texture number is stored plus one, which leaves 0 for "no texture". Vertex 3 uses
    // texture 1 with grid point (3, 4) and decodes to (1 + 3/8, 4/8) = (1.375, 0.5).
    w.Bits(uint32_t(1 + i % 2), 2);  // texture i % 2
    w.Bits(uint32_t(i % 8), 3);
    w.Bits(uint32_t(7 - i % 8), 3);
    w.Bits(0, 1);
  };
  mtc.writeFace = [faceTexture](BitWriter& w, int32_t f) { w.Bits(uint32_t(faceTexture[size_t(f)] + 1), 2); };
  mtc.writeRecord = [ctx, faceTexture](BitWriter& w, int32_t r) {
    w.Bits(1, 1);
    // The 6 bits are both grid coordinates, x in the low three, so 5 means (5/8, 0). A face
    // without a texture has no grid to decode with, so nothing is written and the vertex keeps the
    // default point.
    if (faceTexture[size_t(ctx[size_t(r)].faceA)] >= 0) w.Bits(5, 6);
  };
  b.g.block.plugIns = {mtc};
  test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block), &access);
  ASSERT_EQ(r.error, "");
  MultiTxtSet* set = r.object->GetMultiTxtSet();
  ASSERT_NE(set, nullptr);
  EXPECT_EQ(set->TextureCount(), 2);
  ASSERT_EQ(set->OtherCoords().Count(), b.total);
  EXPECT_EQ(set->OwnCoords().Count(), 0);
  for (int32_t i = 0; i < b.base; ++i) {
    EXPECT_EQ(set->OtherCoords()[i], FPoint(float(i % 2) + float(i % 8) / 8.0f, float(7 - i % 8) / 8.0f)) << i;
  }
  for (size_t k = 0; k < ctx.size(); ++k) {
    const int32_t t = faceTexture[size_t(ctx[k].faceA)];
    const FPoint want = t >= 0 ? FPoint(float(t) + 5.0f / 8.0f, 0.0f) : FPoint();
    EXPECT_EQ(set->OtherCoords()[b.base + int32_t(k)], want) << k;
  }
  for (DuTriang::Face* f = r.object->Triang()->FirstFace(); f; f = f->next) {
    EXPECT_EQ(set->FaceTexture(f), faceTexture[size_t(f->id)]) << f->id;
  }
}

// Seeded corruption of a block that uses many plug-ins at once: every read ends cleanly
// (the sanitizers watch the memory), and what an object keeps is consistent.
TEST(HistPlugInsInBlocks, CorruptedBlocksNeverBreakTheReader) {
  Block b(6, true);
  b.g.block.flags = 0x9;
  TxtCache cache;
  TxtCacheAccess access(&cache);
  test::HistPlugInData txt;
  txt.name = "txt";
  txt.header = txt.vertex = txt.record = -1;
  txt.writeHeader = [](BitWriter& w) {
    w.UInt(2);
    w.Float(0.0f);
    w.Float(0.0f);
    for (uint32_t x : {4u, 4u, 16u, 16u}) w.UInt(x);
  };
  // Both 4-bit grid coordinates are written as one 8-bit value, and the records use the same form
  // as the base vertices.
  txt.writeVertex = [](BitWriter& w, int32_t i) { w.Bits(uint32_t(i & 255), 8); };
  txt.writeRecord = txt.writeVertex;
  BitWriter curve;
  curve.UInt(2);
  curve.Bits(4, 5);
  curve.Bits(4, 5);
  curve.Float(1.0f);
  // One byte per point: 4 bits of quality and 4 bits of record.
  curve.Bits(0x5A, 8);
  curve.Bits(0xA5, 8);
  std::vector<uint32_t> faceValues(b.g.block.faces.size(), 9u);
  b.g.block.plugIns = {test::VectorListData("coords", Vectors(b.total, 0.0f), b.base),
                       test::ColourListData("c24", 24, Colours(b.total, 0xFFFFFFu), b.base),
                       test::ColourListData("vcolor", 24, Colours(b.total, 0xFFFFFFu), b.base),
                       test::FaceValueData(faceValues, std::vector<int>(size_t(b.total - b.base), 1)),
                       txt,
                       test::HeaderBlockData("qcurve", curve, false)};
  std::vector<uint8_t> bytes = HistBlockBytes(b.g.block);
  bytes.push_back(0);
  // The undamaged block must read without error first; otherwise the rounds below would exercise
  // little more than one early failure.
  ASSERT_EQ(ReadHistBlock(bytes, &access).error, "");
  // A fixed start value makes every run damage the same bits, so a failing round can be repeated.
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    // The low bits of such a generator repeat after short periods, so they are dropped before the
    // callers take a remainder.
    return state >> 8;
  };
  for (int round = 0; round < 300; ++round) {
    std::vector<uint8_t> bad = bytes;
    const int flips = 1 + int(next() % 4);
    for (int i = 0; i < flips; ++i) bad[next() % bad.size()] ^= uint8_t(1u << (next() % 8));
    // Every third round, starting with round 0, also cuts the block at a random bit; -1 leaves it
    // at full length.
    test::HistReadResult r = ReadHistBlock(bad, &access, round % 3 ? -1 : int64_t(next() % (bad.size() * 8)));
    // A damaged name leaves its plug-in unknown, and its array empty.
    if (!r.object->Triang()) continue;
    if (!r.object->Positions().Empty()) {
      EXPECT_EQ(r.object->Positions().Count(), r.vertices) << round;
    }
    if (!r.object->TxtCoords().Empty()) {
      EXPECT_EQ(r.object->TxtCoords().Count(), r.vertices) << round;
    }
  }
}

// compr2.0 through a block: a split's grid point is predicted from the vertices around its
// face FC as the reader links them. A split whose prediction would need the hole vertex
// (which has no grid point) ends the records there, keeping the splits before it.
TEST(HistPlugInsInBlocks, Compr2GridPointsFollowTheSplitsFaces) {
  for (bool holes : {false, true}) {
    Block b(8, holes);
    const std::vector<test::HistSplitContext> ctx = test::HistSplitContexts(b.g.block);
    ASSERT_EQ(int32_t(ctx.size()), b.total - b.base);
    std::vector<std::array<int32_t, 3>> grid;
    std::vector<int32_t> values;
    // The id of the first split that cannot be predicted, or b.total if there is none. It is also
    // the number of vertices the reader should keep.
    int32_t arrived = b.total;
    for (int32_t i = 0; i < b.total; ++i) {
      const std::array<int32_t, 3> d{{i % 4 - 8, 2 - i % 3, -i}};
      std::array<int32_t, 3> g = d;
      // After the first failing split the grid entries are mere fillers that keep the indices
      // aligned. The offsets are still recorded, because the writer encodes the whole block even
      // though the reader stops earlier.
      if (i >= b.base && arrived == b.total) {
        const test::HistSplitContext& c = ctx[size_t(i - b.base)];
        // A negative index marks the hole vertex among the three neighbours.
        if (c.around[0] < 0 || c.around[1] < 0 || c.around[2] < 0) {
          arrived = i;
        } else {
          for (int k = 0; k < 3; ++k) {
            // Integer division drops the fraction towards zero: a sum of -7 gives -2, not -3. A
            // reader that rounded down would drift from these points.
            g[size_t(k)] = (grid[size_t(c.around[0])][size_t(k)] + grid[size_t(c.around[1])][size_t(k)] +
                            grid[size_t(c.around[2])][size_t(k)]) / 3 + d[size_t(k)];
          }
        }
      }
      grid.push_back(g);
      for (int32_t x : d) values.push_back(x);
    }
    // Makes sure that the holed mesh really reaches the failing case; otherwise the error expected
    // below would have no cause.
    if (holes) {
      ASSERT_LT(arrived, b.total) << "no split next to the hole vertex";
    }
    auto huffman = std::make_shared<test::HuffmanWriter>(3, false);
    for (int32_t x : values) huffman->AddValue(x);
    test::HistPlugInData compr2;
    compr2.name = "compr2.0";
    compr2.header = compr2.vertex = compr2.record = compr2.face = -1;
    compr2.writeHeader = [huffman](BitWriter& w) {
      w.Bits(1, 4);
      // Ten bits per axis: the range 1023 over 2^10 - 1 gives step 1, and grid values are shifted
      // by 2^9 = 512. The first three floats are the minimum corner.
      w.Bits(10, 5);
      for (float f : {-1.0f, 0.0f, 1.0f, 1023.0f}) w.Float(f);  // step 1, offset 512
      MemBitStream s;
      s.Reset(BitStream::kWrite);
      huffman->WriteHeader(s);
      AppendBits(w, s);
    };
    // Shared for the same reason as in the compr1.0 test: the records must go on where the base
    // vertices stopped.
    auto next = std::make_shared<size_t>(0);
    auto three = [huffman, values, next](BitWriter& w, int32_t) {
      MemBitStream s;
      s.Reset(BitStream::kWrite);
      for (int k = 0; k < 3; ++k) huffman->Encode(s, values[(*next)++]);
      AppendBits(w, s);
    };
    compr2.writeVertex = three;
    compr2.writeRecord = three;
    b.g.block.plugIns = {compr2};
    test::HistReadResult r = ReadHistBlock(HistBlockBytes(b.g.block));
    EXPECT_EQ(r.error, holes ? "index range error" : "");
    ASSERT_EQ(r.vertices, arrived);
    ASSERT_EQ(r.object->Positions().Count(), arrived);
    EXPECT_EQ(r.object->MaxRecord(), arrived - b.base);
    for (int32_t i = 0; i < arrived; ++i) {
      const std::array<int32_t, 3>& g = grid[size_t(i)];
      // Grid point plus 512 plus the minimum corner (-1, 0, 1). Vertex 0 has grid point (-8, 2, 0)
      // and ends at (503, 514, 513).
      EXPECT_EQ(r.object->Positions()[i], FVector(float(g[0] + 512 - 1), float(g[1] + 512), float(g[2] + 512 + 1))) << i;
    }
  }
}

}  // namespace
}  // namespace kor
