// The texture plug-ins of history blocks: one texture with quantised coordinates, a
// texture id alone, and several textures chosen per face.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_cache.h"
#include "reader/hist/hist_io.h"
#include "reader/hist/multi_txt_plug_in.h"
#include "reader/hist/txt_info_plug_in.h"
#include "tests/support/scene_writer.h"

namespace kor {
namespace {

using test::BitWriter;

// Owns a copy of the written bytes for as long as the stream reads them. The stream is attached
// after the padding byte is added, since push_back may move the buffer. The attached length counts
// whole bytes plus that padding, so it runs past the last bit written.
class Input {
 public:
  explicit Input(const BitWriter& w) : bytes_(w.Data()) {
    bytes_.push_back(0);
    stream_.AttachMemory(bytes_.data(), 0, int64_t(bytes_.size()) * 8);
  }
  MemBitStream& Stream() { return stream_; }

 private:
  std::vector<uint8_t> bytes_;
  MemBitStream stream_;
};

// Returns "no error" when f finishes normally, so a comparison with an expected message fails
// instead of passing silently. Exceptions other than ErrorX go through to the test framework.
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const ErrorX& e) {
    return e.What() ? e.What() : "";
  }
  return "no error";
}

// Writes one grid in stream order: both minimums, both bit widths, both scales. A stored integer q
// stands for min + q / scale, so with min -1 and scale 8 the value 12 gives 0.5.
void Quantizer(BitWriter& w, float minU, float minV, uint32_t ub, uint32_t vb, uint32_t us, uint32_t vs) {
  w.Float(minU);
  w.Float(minV);
  w.UInt(ub);
  w.UInt(vb);
  w.UInt(us);
  w.UInt(vs);
}

TEST(HistTexturePlugIns, TxtBindsItsTextureAndMapsGridPoints) {
  TxtCache cache;
  TxtCacheAccess access(&cache);
  DuTrans object;
  BitWriter w;
  // The texture id is stored as it is here, unlike the id-plus-one form in the texture-id test
  // below.
  w.UInt(3);
  Quantizer(w, 0.0f, -1.0f, 8, 4, 256, 8);
  w.Bits(128, 8);  // base vertex: u = 0.5
  w.Bits(12, 4);   //              v = -1 + 12 / 8
  // The record's point is u = 0 + 255 / 256 and v = -1 + 0 / 8, the grid's minimum.
  w.Bits(255, 8);  // record
  w.Bits(0, 4);
  Input in(w);
  TxtInfoPlugIn txt(&object, &access);
  txt.ReadHeader(in.Stream(), 1, 1, 0);
  ASSERT_NE(object.Texture(), nullptr);
  EXPECT_EQ(object.Texture()->Id(), 3);
  txt.ReadVertex(in.Stream(), nullptr);
  txt.ReadRecord(in.Stream(), HistSplit());
  txt.ApplyRecord(HistSplit());
  ASSERT_EQ(object.TxtCoords().Count(), 2);
  EXPECT_EQ(object.TxtCoords()[0], FPoint(0.5f, 0.5f));
  EXPECT_EQ(object.TxtCoords()[1], FPoint(255.0f / 256.0f, -1.0f));
  HistIO reader;
  // With a final count of 1, End cuts the list from two coordinates to one and trims its capacity
  // to match.
  txt.End(reader, 1);
  EXPECT_EQ(object.TxtCoords().Count(), 1);
  EXPECT_EQ(object.TxtCoords().Capacity(), 1);
}

TEST(HistTexturePlugIns, TxtQuantizerRefusesWideFieldsAndSurvivesZeroScale) {
  DuTrans object;
  {
    BitWriter w;
    w.UInt(0);
    // A 32-bit u field is refused while the header is read, before any coordinate; the 4-bit v
    // field is not the cause.
    Quantizer(w, 0, 0, 32, 4, 1, 1);
    Input in(w);
    TxtInfoPlugIn txt(&object, nullptr);
    EXPECT_EQ(ErrorText([&] { txt.ReadHeader(in.Stream(), 1, 0, 0); }), std::string("bad texture quantizer"));
  }
  {
    BitWriter w;
    w.UInt(0);
    // With a scale of 0 the stored 7 and 5 must not lead to a division by zero: both coordinates
    // come out as the minimum.
    Quantizer(w, 0.25f, 0.75f, 3, 3, 0, 0);
    w.Bits(7, 3);
    w.Bits(5, 3);
    Input in(w);
    TxtInfoPlugIn txt(&object, nullptr);
    txt.ReadHeader(in.Stream(), 1, 0, 0);
    EXPECT_EQ(object.Texture(), nullptr);  // no access: nothing to bind
    txt.ReadVertex(in.Stream(), nullptr);
    EXPECT_EQ(object.TxtCoords()[0], FPoint(0.25f, 0.75f));
  }
}

TEST(HistTexturePlugIns, TxtIdBindsIdMinusOneThroughTheAccessOffset) {
  TxtCache cache;
  TxtCacheAccess first(&cache);
  first.Get(9);  // the cache now has 10 entries: the next file's ids start there
  TxtCacheAccess access(&cache);
  ASSERT_EQ(access.Offset(), 10);
  // A stored 0 means no texture. A stored 5 is id 4, and the access offset of 10 makes it 14. For
  // 0x7FFFFFFF, id 2147483646 plus 10 does not fit in int32_t, and the expected result is no
  // texture rather than an error.
  struct Case {
    uint32_t n;
    int32_t id;
  } cases[] = {{0, -1}, {5, 14}, {0x7FFFFFFFu, -1}};
  for (const Case& c : cases) {
    // The value is written to its own writer first, because the block starts with the payload's
    // length in bits.
    BitWriter body;
    body.UInt(c.n);
    BitWriter w;
    w.UInt(uint32_t(body.BitCount()));
    w.Append(body);
    Input in(w);
    DuTrans object;
    TxtIDPlugIn txtid(&object, &access);
    txtid.ReadHeader(in.Stream(), 0, 0, 0);
    EXPECT_EQ(object.Texture() ? object.Texture()->Id() : -1, c.id) << c.n;
  }
}

// A mesh with the multi-texture words reserved and four faces for one split: FA, the
// neighbour N across FB's edge opposite b, and the new faces FB and FC.
struct SplitMesh {
  // Declaration order matters: access takes the address of cache, and mtc those of object and
  // access, so each is declared after what it points to.
  DuTriang mesh{-1, -1, 16};
  DuTrans object;
  TxtCache cache;
  TxtCacheAccess access{&cache};
  MultiTxtPlugIn mtc{&object, &access};
  DuTriang::Face *fa = nullptr, *n = nullptr, *fb = nullptr, *fc = nullptr;
  DuTriang::Vertex* v = nullptr;
  HistSplit split;

  SplitMesh() {
    // Begin comes before the allocations, so that the faces and the vertex are created with the
    // reserved words.
    mtc.Begin(&mesh);
    fa = mesh.AllocFace(0, 0);
    n = mesh.AllocFace(0, 1);
    fb = mesh.AllocFace(0, 2);
    fc = mesh.AllocFace(0, 3);
    v = mesh.AllocVertex(0, 7);
    // Corner b is corner 1 of FB, so the edge opposite b is neighbour slot 1. It is the one link
    // the split tests need, and no other is set.
    fb->nbr[1] = MakeCorner(n, 0);
    split.vertex = v;
    split.A = MakeCorner(fa, 0);
    split.B = MakeCorner(fb, 1);
    split.C = MakeCorner(fc, 2);
  }
  MultiTxtSet& Set() { return *object.GetMultiTxtSet(); }
};

// Three textures, grids: texture t has min (t, 0), 4 bits each, scale 16.
BitWriter MtcHeader() {
  BitWriter w;
  w.UInt(3);
  for (uint32_t id : {20u, 21u, 22u}) w.UInt(id);
  // The header holds the count, then all the ids, then one grid per texture. The largest offset is
  // 15 / 16, so the whole part of u shows which texture's grid decoded a point.
  for (int t = 0; t < 3; ++t) Quantizer(w, float(t), 0.0f, 4, 4, 16, 16);
  return w;
}

TEST(HistTexturePlugIns, MtcVerticesAndFacesGolden) {
  SplitMesh m;
  BitWriter w = MtcHeader();
  // Vertex 1: t = 2 (texture 1's grid), (8, 4), bit 0: no own texture.
  w.Bits(2, 3);
  w.Bits(8, 4);
  w.Bits(4, 4);
  w.Bits(0, 1);
  // Vertex 2: t = 1, (0, 0), bit 1, s = 2, (16 -> 15, 15).
  w.Bits(1, 3);
  // These 8 bits are both 4-bit coordinates at once, the minimum corner of texture 0's grid.
  w.Bits(0, 8);
  w.Bits(1, 1);
  // The own index s is stored without the plus one: 2 is texture 2, and its point is (2 + 15 / 16,
  // 15 / 16).
  w.Bits(2, 3);
  w.Bits(15, 4);
  w.Bits(15, 4);
  // Vertex 3: t = 0: nothing more. Faces: 0 (untextured), 3 (texture 2), 4 (bad).
  w.Bits(0, 3);
  w.Bits(0, 3);
  w.Bits(3, 3);
  w.Bits(4, 3);
  Input in(w);
  m.mtc.ReadHeader(in.Stream(), 3, 0, 3);
  EXPECT_EQ(m.mtc.IndexBits(), 3);
  ASSERT_EQ(m.Set().TextureCount(), 3);
  EXPECT_EQ(m.Set().Texture(0)->Id(), 20);
  DuTriang::Vertex* vs[3] = {m.mesh.AllocVertex(0, 0), m.mesh.AllocVertex(0, 1), m.mesh.AllocVertex(0, 2)};
  for (DuTriang::Vertex* v : vs) m.mtc.ReadVertex(in.Stream(), v);
  EXPECT_EQ(m.Set().OtherCoords()[0], FPoint(1.5f, 0.25f));
  EXPECT_EQ(m.Set().VertexTexture(vs[0]), -1);
  EXPECT_EQ(m.Set().OtherCoords()[1], FPoint(0.0f, 0.0f));
  EXPECT_EQ(m.Set().OwnCoords()[1], FPoint(2.0f + 15.0f / 16.0f, 15.0f / 16.0f));
  EXPECT_EQ(m.Set().VertexTexture(vs[1]), 2);
  // An untextured vertex still gets an entry, a default point, so list positions keep matching
  // vertex indices.
  EXPECT_EQ(m.Set().OtherCoords()[2], FPoint());
  // The same face is read three times, each read replacing its texture: 0 gives -1, 3 gives
  // texture 2, and 4 would be texture 3, one past the last.
  m.mtc.ReadFace(in.Stream(), m.fa);
  EXPECT_EQ(m.Set().FaceTexture(m.fa), -1);
  m.mtc.ReadFace(in.Stream(), m.fa);
  EXPECT_EQ(m.Set().FaceTexture(m.fa), 2);
  EXPECT_EQ(ErrorText([&] { m.mtc.ReadFace(in.Stream(), m.fa); }), std::string("bad texture id"));
}

TEST(HistTexturePlugIns, MtcSplitTakesPrimaryAndOwnTextureFromItsNewFaces) {
  // ta and tn are the textures of FA and N. FC takes FA's; FB takes FA's when the bit is 1 and N's
  // when it is 0. The primary texture p is FB's, or FC's if FB has none. An own pair follows only
  // when both faces are textured and differ.
  struct Case {
    int32_t ta, tn;
    uint32_t bit;
    int32_t own;           // the vertex slot
    bool readsOther, readsOwn;
  } cases[] = {
      {1, 2, 0, 1, true, true},     // FB from N (2), FC from FA (1): p = 2, s = 1
      {1, 1, 1, -1, true, false},   // both texture 1: one pair
      {-1, 0, 0, -1, true, false},  // FC untextured: p = FB's texture
      {0, -1, 0, -1, true, false},  // FB untextured: p = FC's texture
      {-1, -1, 1, -1, false, false},
  };
  for (const Case& c : cases) {
    SplitMesh m;
    BitWriter w = MtcHeader();
    w.Bits(c.bit, 1);
    // Both pairs are written for every case, even where fewer are read; the stream position then
    // shows how many were consumed.
    w.Bits(3, 4);
    w.Bits(5, 4);
    w.Bits(6, 4);
    w.Bits(7, 4);
    Input in(w);
    m.mtc.ReadHeader(in.Stream(), 0, 1, 2);
    m.Set().SetFaceTexture(m.fa, c.ta);
    m.Set().SetFaceTexture(m.n, c.tn);
    // Taken after the header, so the difference covers the record alone: 17 bits in the first
    // case, 9 in the next three, and 1 in the last.
    const int64_t before = in.Stream().Position();
    m.mtc.ReadRecord(in.Stream(), m.split);
    EXPECT_EQ(in.Stream().Position() - before, 1 + (c.readsOther ? 8 : 0) + (c.readsOwn ? 8 : 0)) << c.ta << c.tn;
    EXPECT_EQ(m.Set().FaceTexture(m.fc), c.ta);
    EXPECT_EQ(m.Set().FaceTexture(m.fb), c.bit ? c.ta : c.tn);
    EXPECT_EQ(m.Set().VertexTexture(m.v), c.own);
    m.mtc.ApplyRecord(m.split);
    // One entry is expected even when neither face is textured, so the new vertex has its place in
    // the list.
    ASSERT_EQ(m.Set().OtherCoords().Count(), 1);
    if (c.readsOther) {
      // The nested choice repeats the rule for p: for ta = 0 and tn = -1 with bit 0, FB has no
      // texture, so FC's texture 0 gives u = 0 + 3 / 16.
      EXPECT_EQ(m.Set().OtherCoords()[0], FPoint(float(c.bit ? c.ta : c.tn == -1 ? c.ta : c.tn) + 3.0f / 16.0f, 5.0f / 16.0f));
    }
    if (c.readsOwn) {
      EXPECT_EQ(m.Set().OwnCoords()[0], FPoint(float(c.own) + 6.0f / 16.0f, 7.0f / 16.0f));
    }
  }
}

TEST(HistTexturePlugIns, MtcRejectsIndicesAndNeighboursItCannotUse) {
  {
    // FA's word holds 0 (a hole face is never read) but there are no textures.
    SplitMesh m;
    BitWriter w;
    w.UInt(0);
    w.Bits(1, 1);
    Input in(w);
    m.mtc.ReadHeader(in.Stream(), 0, 1, 1);
    m.Set().SetFaceTexture(m.fa, 0);
    EXPECT_EQ(ErrorText([&] { m.mtc.ReadRecord(in.Stream(), m.split); }), std::string("bad texture id"));
  }
  {
    SplitMesh m;
    BitWriter w = MtcHeader();
    // Bit 0 asks for N's texture, so the hole flag set on N below makes the record unreadable.
    w.Bits(0, 1);
    Input in(w);
    m.mtc.ReadHeader(in.Stream(), 0, 1, 1);
    m.n->flags |= 0x100u;
    EXPECT_EQ(ErrorText([&] { m.mtc.ReadRecord(in.Stream(), m.split); }),
              std::string("L property invalid - neighbor NULL or HOLE"));
  }
  {
    // A vertex whose own texture index is past the textures.
    SplitMesh m;
    BitWriter w = MtcHeader();
    w.Bits(1, 3);
    w.Bits(0, 8);
    w.Bits(1, 1);
    // The index t = 1 and its point are valid; the error comes from s = 3, as the textures are 0
    // to 2.
    w.Bits(3, 3);
    Input in(w);
    m.mtc.ReadHeader(in.Stream(), 1, 0, 0);
    EXPECT_EQ(ErrorText([&] { m.mtc.ReadVertex(in.Stream(), m.v); }), std::string("bad texture id"));
  }
  {
    SplitMesh m;
    BitWriter w;
    // No ids follow, so the count itself has to be refused before the header tries to use it.
    w.UInt(0x7FFFFFFFu);
    Input in(w);
    EXPECT_EQ(ErrorText([&] { m.mtc.ReadHeader(in.Stream(), 0, 0, 0); }), std::string("bad texture count"));
  }
  {
    // Another plug-in dropping the set must not leave this one writing into it.
    SplitMesh m;
    BitWriter w = MtcHeader();
    Input in(w);
    m.mtc.ReadHeader(in.Stream(), 0, 0, 0);
    m.object.SetTexture(nullptr);
    EXPECT_EQ(ErrorText([&] { m.mtc.ReadFace(in.Stream(), m.fa); }), std::string("texture set dropped"));
  }
}

TEST(HistTexturePlugIns, MtcTextureTheAccessCannotGiveIsAnError) {
  SplitMesh m;
  BitWriter w;
  w.UInt(1);
  // The grid after it is valid, so only the id 70000 can cause the error.
  w.UInt(70000);
  Quantizer(w, 0, 0, 1, 1, 1, 1);
  Input in(w);
  EXPECT_EQ(ErrorText([&] { m.mtc.ReadHeader(in.Stream(), 0, 0, 0); }), std::string("cannot create txtinfo"));
}

}  // namespace
}  // namespace kor
