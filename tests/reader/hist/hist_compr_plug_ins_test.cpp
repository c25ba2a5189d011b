// The compressed-history plug-ins: positions and normals in the integer class code
// ("compr1.0"), and grid positions, colours and normals in a Huffman code ("compr2.0").
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/coders/compr_coder.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "reader/hist/compr2_i_plug_in.h"
#include "reader/hist/compr_plug_in.h"
#include "reader/hist/hist_io.h"
#include "tests/support/compr_table_writer.h"
#include "tests/support/huffman_writer.h"

namespace kor {
namespace {

template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const ErrorX& e) {
    return e.What() ? e.What() : "";
  }
  return "no error";
}

// Written bits, then read back from their start.
struct Bits {
  MemBitStream s;
  Bits() { s.Reset(BitStream::kWrite); }
  void Float(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    s.WriteBits(u, 32);
  }
  MemBitStream& Read() {
    s.WriteBits(0, 8);  // slack, so nothing reads at the very end
    s.Reset(BitStream::kRead);
    return s;
  }
};

// One split of a triangle FA = (v0, v1, v2) with corner a = 0, the new faces FB, FC laid
// out by the reader's rules, and a neighbour face across FC's edge at prev(c).
struct Split {
  DuTriang mesh{-1, -1, 16};
  DuTriang::Vertex* v[4];
  DuTriang::Face *fa, *fb, *fc;
  HistSplit split;
  Split() {
    for (int i = 0; i < 4; ++i) v[i] = mesh.AllocVertex(0, i);
    fa = mesh.AllocFace(0, 0);
    fb = mesh.AllocFace(0, 1);
    fc = mesh.AllocFace(0, 2);
    const int a = 0, b = 1, c = 2;
    fa->vtx[0] = v[0];
    fa->vtx[1] = v[1];
    fa->vtx[2] = v[2];
    fc->vtx[c] = v[3];
    fc->vtx[PrevCorner(c)] = fa->vtx[NextCorner(a)];
    fc->vtx[NextCorner(c)] = fa->vtx[a];
    fb->vtx[b] = v[3];
    fb->vtx[PrevCorner(b)] = fa->vtx[a];
    fb->vtx[NextCorner(b)] = fa->vtx[PrevCorner(a)];
    fc->nbr[PrevCorner(c)] = MakeCorner(fb, NextCorner(b));
    split.vertex = v[3];
    split.A = MakeCorner(fa, a);
    split.B = MakeCorner(fb, b);
    split.C = MakeCorner(fc, c);
  }
};

TEST(HistComprPlugIns, Compr1BaseVerticesFromTheReferenceAndSplitsFromTheirFace) {
  Split m;
  DuTrans object;
  ComprPlugIn compr;
  compr.SetTarget(&object);
  Bits bits;
  bits.Float(1.0f);
  bits.Float(2.0f);
  bits.Float(-1.0f);
  bits.s.WriteBit(1);
  const std::vector<int32_t> ints = {4, -2, 0, 5, /* vertex 1 */ 0, 0, 8, 9, /* vertex 2 */ -4, 4, 4, 6,
                                     /* record */ 1, 2, 3, 7};
  test::ComprTableWriter table;
  for (int32_t i : ints) table.AddValue(i);
  table.WriteHeader(bits.s, 0.25f, 8);
  for (int32_t i : ints) table.EncodeInt(bits.s, i);
  MemBitStream& s = bits.Read();
  compr.ReadHeader(s, 3, 1, 1);
  EXPECT_TRUE(compr.HasNormals());
  for (int i = 0; i < 3; ++i) compr.ReadVertex(s, m.v[i]);
  ASSERT_EQ(object.Positions().Count(), 3);
  EXPECT_EQ(object.Positions()[0], FVector(2.0f, 1.5f, -1.0f));
  EXPECT_EQ(object.Positions()[1], FVector(1.0f, 2.0f, 1.0f));
  EXPECT_EQ(object.Positions()[2], FVector(0.0f, 3.0f, 0.0f));
  EXPECT_EQ(object.Normals()[0], NormalFromIndex(5, 8));
  compr.ReadRecord(s, m.split);
  compr.ApplyRecord(m.split);
  ASSERT_EQ(object.Positions().Count(), 4);
  const FVector centroid = (object.Positions()[1] + object.Positions()[2] + object.Positions()[0]) / 3.0f;
  EXPECT_EQ(object.Positions()[3], centroid + FVector(0.25f, 0.5f, 0.75f));
  EXPECT_EQ(object.Normals()[3], NormalFromIndex(7, 8));
  HistIO reader;
  compr.End(reader, 2);
  EXPECT_EQ(object.Positions().Count(), 2);
  EXPECT_EQ(object.Positions().Capacity(), 2);
  EXPECT_EQ(object.Normals().Count(), 2);
}

TEST(HistComprPlugIns, Compr1WithoutNormalsLeavesThemAlone) {
  DuTrans object;
  object.Normals().PushBack(FVector(0, 0, 1));
  ComprPlugIn compr;
  compr.SetTarget(&object);
  Bits bits;
  for (int i = 0; i < 3; ++i) bits.Float(0.0f);
  bits.s.WriteBit(0);
  test::ComprTableWriter table;
  table.AddValue(1);
  table.WriteHeader(bits.s, 1.0f, 0);
  for (int i = 0; i < 3; ++i) table.EncodeInt(bits.s, 1);
  MemBitStream& s = bits.Read();
  compr.ReadHeader(s, 1, 0, 1);
  compr.ReadVertex(s, nullptr);
  HistIO reader;
  compr.End(reader, 1);
  EXPECT_EQ(object.Positions()[0], FVector(1, 1, 1));
  ASSERT_EQ(object.Normals().Count(), 1);
  EXPECT_EQ(object.Normals()[0], FVector(0, 0, 1));
}

TEST(HistComprPlugIns, Compr1SplitNextToAVertexWithoutPositionIsAnError) {
  Split m;
  m.v[1]->id = -1;  // a hole vertex
  DuTrans object;
  ComprPlugIn compr;
  compr.SetTarget(&object);
  Bits bits;
  for (int i = 0; i < 3; ++i) bits.Float(0.0f);
  bits.s.WriteBit(0);
  test::ComprTableWriter table;
  table.AddValue(0);
  table.WriteHeader(bits.s, 1.0f, 0);
  for (int i = 0; i < 12; ++i) table.EncodeInt(bits.s, 0);
  MemBitStream& s = bits.Read();
  compr.ReadHeader(s, 3, 1, 1);
  for (int i = 0; i < 3; ++i) compr.ReadVertex(s, m.v[i]);
  EXPECT_EQ(ErrorText([&] { compr.ReadRecord(s, m.split); }), std::string("index range error"));
  // Data before a header has no coder to read it.
  ComprPlugIn fresh;
  EXPECT_THROW(fresh.ReadVertex(s, m.v[0]), ErrorX);
}

// compr2.0 header: method bits, then per present attribute its widths.
void Compr2Header(MemBitStream& s, uint32_t method, uint32_t coordBits, const float box[4], uint32_t colourBits,
                  uint32_t normalBits) {
  s.WriteBits(method, 4);
  if (method & 1u) {
    s.WriteBits(coordBits, 5);
    for (int i = 0; i < 4; ++i) {
      uint32_t u;
      std::memcpy(&u, &box[i], 4);
      s.WriteBits(u, 32);
    }
  }
  if (method & 4u) s.WriteBits(colourBits, 3);
  if (method & 2u) s.WriteBits(normalBits, 5);
}

TEST(HistComprPlugIns, Compr2HeaderErrors) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    uint32_t method, coordBits;
    float box[4];
    const char* what;
  } cases[] = {{8 | 1, 4, {0, 0, 0, 1}, "Unknown compression method"},
               {1, 1, {0, 0, 0, 1}, "Bad coord bits"},
               {1, 4, {0, nan, 0, 1}, "bad bounding box"},
               {1, 4, {0, 0, 0, nan}, "bad bounding box"},
               {1, 4, {0, 0, 0, -1}, "bad bounding box"}};
  for (const Case& c : cases) {
    Bits bits;
    Compr2Header(bits.s, c.method, c.coordBits, c.box, 0, 0);
    MemBitStream& s = bits.Read();
    DuTrans object;
    Compr2IPlugIn compr2;
    compr2.SetTarget(&object);
    EXPECT_EQ(ErrorText([&] { compr2.ReadHeader(s, 1, 0, 1); }), std::string(c.what));
    if (c.method & 8u) {
      EXPECT_EQ(s.Position(), 4);  // nothing read after the method bits
    }
  }
}

TEST(HistComprPlugIns, Compr2GridCornerColoursNormalsAndASplitPrediction) {
  Split m;
  DuTrans object;
  Compr2IPlugIn compr2;
  compr2.SetTarget(&object);
  Bits bits;
  const float box[4] = {-1.0f, 2.0f, 0.5f, 3.0f};  // coordBits 2: step 1, offset 2
  Compr2Header(bits.s, 1 | 2 | 4, 2, box, 7, 6);
  // Per vertex: grid x y z, colour forms a b c, normal index.
  const std::vector<std::vector<int32_t>> vertices = {
      {-2, -2, -2, 100, 40, 10, 3}, {-1, -1, -1, 127, 0, 127, 5}, {0, 0, -1, 0, 0, 0, 1}};
  const std::vector<int32_t> record = {1, 0, -1, 2, -3, 1, 9};
  test::HuffmanWriter huffman(4, false);
  for (const auto& v : vertices) {
    for (int32_t x : v) huffman.AddValue(x);
  }
  for (int32_t x : record) huffman.AddValue(x);
  huffman.WriteHeader(bits.s);
  for (const auto& v : vertices) {
    for (int32_t x : v) huffman.Encode(bits.s, x);
  }
  for (int32_t x : record) huffman.Encode(bits.s, x);
  MemBitStream& s = bits.Read();
  compr2.ReadHeader(s, 3, 1, 1);
  EXPECT_EQ(compr2.step, 1.0f);
  EXPECT_EQ(compr2.offset, 2);
  for (int i = 0; i < 3; ++i) compr2.ReadVertex(s, m.v[i]);
  ASSERT_EQ(object.Positions().Count(), 3);
  EXPECT_EQ(object.Positions()[0], FVector(-1.0f, 2.0f, 0.5f));  // exactly the minimum corner
  EXPECT_EQ(object.Positions()[1], FVector(0.0f, 3.0f, 1.5f));
  // colourBits 7: each channel is its value shifted left by one.
  EXPECT_EQ(object.Colors()[0], 200u | (120u << 8) | (180u << 16));
  EXPECT_EQ(object.Normals()[1], NormalFromIndex(5, 6));

  compr2.ReadRecord(s, m.split);
  compr2.ApplyRecord(m.split);
  ASSERT_EQ(object.Positions().Count(), 4);
  // FC's vertices after and before c are v0 and v1, the one across its edge at prev(c) is
  // FB's vertex at next(b): v2. Sums -3, -3, -4 thirds toward zero: -1, -1, -1.
  EXPECT_EQ(compr2.Grid()[9], 0);
  EXPECT_EQ(compr2.Grid()[10], -1);
  EXPECT_EQ(compr2.Grid()[11], -2);
  EXPECT_EQ(object.Positions()[3], FVector(-1.0f + 2.0f, 2.0f + 1.0f, 0.5f + 0.0f));
  // Colour prediction from the three vertices' quantised forms r, r - g, r - b.
  int32_t sums[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) {
    const uint32_t c = object.Colors()[i];
    auto q = [&](int ch) { return int32_t((((c >> (8 * ch)) & 255u) + 1u) >> 1); };
    sums[0] += q(0);
    sums[1] += q(0) - q(1);
    sums[2] += q(0) - q(2);
  }
  auto clamp = [](int32_t v) { return v < 0 ? 0 : (v > 127 ? 127 : v); };
  const int32_t a = clamp(2 + sums[0] / 3), b = clamp(-3 + sums[1] / 3), c = clamp(1 + sums[2] / 3);
  EXPECT_EQ(object.Colors()[3], uint32_t(a << 1) | (uint32_t(a - b) << 1) << 8 | (uint32_t(a - c) << 1) << 16);
  EXPECT_EQ(object.Normals()[3], NormalFromIndex(9, 6));
  HistIO reader;
  compr2.End(reader, 5);
  EXPECT_EQ(object.Positions().Count(), 5);
  EXPECT_EQ(object.Positions()[4], FVector());
}

TEST(HistComprPlugIns, Compr2ZeroEdgeAndOutOfRangeContext) {
  Split m;
  DuTrans object;
  Compr2IPlugIn compr2;
  compr2.SetTarget(&object);
  Bits bits;
  const float box[4] = {4.0f, 5.0f, 6.0f, 0.0f};
  Compr2Header(bits.s, 1, 8, box, 0, 0);
  test::HuffmanWriter huffman(4, false);
  for (int32_t x : {7, -7, 100}) huffman.AddValue(x);
  huffman.WriteHeader(bits.s);
  for (int32_t x : {7, -7, 100, 7, -7, 100}) huffman.Encode(bits.s, x);
  MemBitStream& s = bits.Read();
  compr2.ReadHeader(s, 2, 1, 1);
  compr2.ReadVertex(s, m.v[0]);
  compr2.ReadVertex(s, m.v[1]);
  EXPECT_EQ(object.Positions()[0], FVector(4.0f, 5.0f, 6.0f));
  EXPECT_EQ(object.Positions()[1], FVector(4.0f, 5.0f, 6.0f));
  // v2 never arrived: the split's context has no grid point.
  EXPECT_EQ(ErrorText([&] { compr2.ReadRecord(s, m.split); }), std::string("index range error"));
  // A base vertex beyond the header's count.
  EXPECT_EQ(ErrorText([&] { compr2.ReadVertex(s, m.v[3]); }), std::string("index range error"));
}

// Hand-made bits: a class table of two one-bit codes, and a Huffman tree of a single leaf.
TEST(HistComprPlugIns, GoldenBits) {
  {
    Bits bits;
    for (int i = 0; i < 3; ++i) bits.Float(0.5f);
    bits.s.WriteBits(0, 1);               // no normals
    bits.s.WriteBits(1, 5);               // class 0: length 1, code 0
    bits.s.WriteBits(0, 1);
    bits.s.WriteBits(1, 5);               // class 1: length 1, code 1
    bits.s.WriteBits(1, 1);
    for (int k = 2; k < 32; ++k) bits.s.WriteBits(0, 5);
    bits.s.WriteBits(0x1, 2);             // divisor 1: class 1, raw 0 (u = 2)
    bits.s.WriteBits(0x0, 2);             // normal bits 0: class 0, raw 0
    bits.s.WriteBits(0x1, 2);             // dx = 1
    bits.s.WriteBits(0x0, 2);             // dy = 0
    bits.s.WriteBits(0x2, 2);             // dz = -1: class 0, raw 1 (u = 1)
    MemBitStream& s = bits.Read();
    DuTrans object;
    ComprPlugIn compr;
    compr.SetTarget(&object);
    compr.ReadHeader(s, 1, 0, 1);
    compr.ReadVertex(s, nullptr);
    EXPECT_EQ(s.Position(), 96 + 1 + 32 * 5 + 2 + 4 + 6);
    EXPECT_EQ(object.Positions()[0], FVector(1.5f, 0.5f, -0.5f));
    EXPECT_TRUE(object.Normals().Empty());
  }
  {
    Bits bits;
    bits.s.WriteBits(1, 4);   // positions only
    bits.s.WriteBits(2, 5);   // coordBits 2
    for (float f : {1.0f, -2.0f, 3.0f, 6.0f}) bits.Float(f);
    bits.s.WriteBits(1, 1);   // a new tree
    bits.s.WriteBits(2, 4);   // N = 2
    bits.s.WriteBits(2, 5);   // symbols of 2 bits
    bits.s.WriteBits(0, 1);   // the root is a leaf ...
    bits.s.WriteBits(3, 2);   // ... of symbol 3: every value is zig-zag 3 = -2, in no bits
    MemBitStream& s = bits.Read();
    Split m;
    DuTrans object;
    Compr2IPlugIn compr2;
    compr2.SetTarget(&object);
    compr2.ReadHeader(s, 1, 0, 1);
    EXPECT_EQ(s.Position(), 4 + 5 + 128 + 1 + 4 + 5 + 1 + 2);
    compr2.ReadVertex(s, m.v[0]);
    EXPECT_EQ(s.Position(), 150);
    EXPECT_EQ(compr2.step, 2.0f);
    EXPECT_EQ(object.Positions()[0], FVector(1.0f, -2.0f, 3.0f));
  }
}

}  // namespace
}  // namespace kor
