// The per-vertex and per-face plug-ins of history blocks, read through the block reader.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/du_triang.h"
#include "reader/hist/face_prop_plug_in.h"
#include "reader/hist/rgb_plug_in.h"
#include "reader/hist/t_list_plug_in.h"
#include "reader/hist/vert_rgb_plug_in.h"
#include "tests/support/scene_writer.h"

namespace kor {
namespace {

// A call that does not throw yields "no error", which differs from the expected messages; only
// ErrorX is caught.
template <typename F>
std::string ErrorText(F&& f) {
  try {
    f();
  } catch (const ErrorX& e) {
    return e.What() ? e.What() : "";
  }
  return "no error";
}

// FA, the face N across FB's edge opposite b, and the new faces FB and FC, with the
// plug-in's face word reserved.
struct FaceSplit {
  DuTriang mesh{-1, -1, 16};
  DuTrans object;
  FacePropPlugIn<unsigned> fcolor{&object};
  DuTriang::Face *fa, *n, *fb, *fc;
  HistSplit split;
  FaceSplit() {
    // The word is reserved before the first AllocFace, so that each face is created with room for
    // it, and the plug-in must be told the offset before it reads a value.
    fcolor.SetFaceDataOffset(mesh.ReserveFaceData(fcolor.FaceDataSize()));
    fa = mesh.AllocFace(0, 0);
    n = mesh.AllocFace(0, 1);
    fb = mesh.AllocFace(0, 2);
    fc = mesh.AllocFace(0, 3);
    // b is corner 2 of FB here, so the link to N sits in slot 2. The three split corners have
    // different numbers, so a rule tied to one fixed corner would fail.
    fb->nbr[2] = MakeCorner(n, 1);
    split.A = MakeCorner(fa, 1);
    split.B = MakeCorner(fb, 2);
    split.C = MakeCorner(fc, 0);
  }
};

TEST(HistVertexPlugIns, FaceValueGoldenAndItsSplitRule) {
  FaceSplit m;
  EXPECT_EQ(m.object.FaceColorOffset(), m.fcolor.Offset());
  // FA = 0xAABBCCDD, N = 0x11223344, then the record bits 1 and 0.
  const uint8_t bytes[] = {0xDD, 0xCC, 0xBB, 0xAA, 0x44, 0x33, 0x22, 0x11, 0x01};
  MemBitStream s;
  s.AttachMemory(bytes, 0, 72);
  m.fcolor.ReadFace(s, m.fa);
  m.fcolor.ReadFace(s, m.n);
  // Bit 1 copies FA's value to both new faces, though N holds another one.
  m.fcolor.ReadRecord(s, m.split);
  EXPECT_EQ(m.fcolor.Value(m.fc), 0xAABBCCDDu);
  EXPECT_EQ(m.fcolor.Value(m.fb), 0xAABBCCDDu);
  // Bit 0 gives FB the value of N, across the edge opposite b, while FC still takes FA's.
  m.fcolor.ReadRecord(s, m.split);
  EXPECT_EQ(m.fcolor.Value(m.fc), 0xAABBCCDDu);
  EXPECT_EQ(m.fcolor.Value(m.fb), 0x11223344u);
  // Two 32-bit values and two record bits make 66; the other 6 bits of the last byte stay unread.
  EXPECT_EQ(s.Position(), 66);
}

TEST(HistVertexPlugIns, FaceValueFromAMissingOrHoleNeighbourIsAnError) {
  for (bool hole : {true, false}) {
    FaceSplit m;
    if (hole) {
      m.n->flags |= 0x100u;
    } else {
      m.fb->nbr[2] = 0;
    }
    // The record bit is 0, so FB's value has to come from the neighbour, which is either a hole or
    // not linked at all.
    const uint8_t zero[] = {0};
    MemBitStream s;
    s.AttachMemory(zero, 0, 8);
    EXPECT_EQ(ErrorText([&] { m.fcolor.ReadRecord(s, m.split); }),
              std::string("L property invalid - neighbor NULL or HOLE"));
  }
}

TEST(HistVertexPlugIns, VertexColourWordKeepsItsTopByteZero) {
  DuTriang mesh(-1, -1, 16);
  DuTrans object;
  VertRGBPlugIn vcolor(&object);
  vcolor.SetVertexDataOffset(mesh.ReserveVertexData(vcolor.VertexDataSize()));
  EXPECT_EQ(object.VertexColorOffset(), vcolor.Offset());
  DuTriang::Vertex* v = mesh.AllocVertex(0, 0);
  DuTriang::Vertex* w = mesh.AllocVertex(0, 1);
  // Filled with ones first, so a zero top byte in the result proves that the read wrote the whole
  // word and not just three bytes.
  std::memset(DuTriang::VertexData(v, vcolor.Offset()), 0xFF, 4);
  // Three bytes per vertex, lowest first: 01 02 03 becomes 0x030201, and FE FD FC becomes
  // 0xFCFDFE.
  const uint8_t bytes[] = {0x01, 0x02, 0x03, 0xFE, 0xFD, 0xFC};
  MemBitStream s;
  s.AttachMemory(bytes, 0, 48);
  vcolor.ReadVertex(s, v);
  HistSplit split;
  split.vertex = w;
  // The record's colour goes straight into the word of split.vertex; no ApplyRecord is needed
  // before checking it.
  vcolor.ReadRecord(s, split);
  uint32_t a, b;
  std::memcpy(&a, DuTriang::VertexData(v, vcolor.Offset()), 4);
  std::memcpy(&b, DuTriang::VertexData(w, vcolor.Offset()), 4);
  EXPECT_EQ(a, 0x030201u);
  EXPECT_EQ(b, 0xFCFDFEu);
}

// Hand-made bits, least significant bit first.
TEST(HistVertexPlugIns, GoldenBits) {
  DuTrans object;
  {
    // 0x123456 as 24 bits, then 0x80FF00AA as 32.
    const uint8_t bytes[] = {0x56, 0x34, 0x12, 0xAA, 0x00, 0xFF, 0x80};
    MemBitStream s;
    s.AttachMemory(bytes, 0, 56);
    // Both plug-ins add to the object's one colour list, so the 24-bit value becomes entry 0 and
    // the 32-bit value entry 1.
    RGBPlugIn c24(&object);
    RGBAPlugIn c32(&object);
    c24.ReadHeader(s, 1, 1, 0);
    c24.ReadVertex(s, nullptr);
    c32.ReadRecord(s, HistSplit());
    c32.ApplyRecord(HistSplit());
    ASSERT_EQ(object.Colors().Count(), 2);
    EXPECT_EQ(object.Colors()[0], 0x123456u);
    EXPECT_EQ(object.Colors()[1], 0x80FF00AAu);
  }
  {
    // (1.0f, -2.0f): 0x3F800000, 0xC0000000.
    const uint8_t bytes[] = {0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0};
    MemBitStream s;
    s.AttachMemory(bytes, 0, 64);
    TListPlugIn<FPoint> uv(&object.TxtCoords());
    uv.ReadHeader(s, 1, 0, 0);
    uv.ReadVertex(s, nullptr);
    ASSERT_EQ(object.TxtCoords().Count(), 1);
    EXPECT_EQ(object.TxtCoords()[0], FPoint(1.0f, -2.0f));
  }
}

TEST(HistVertexPlugIns, HostileCountsReserveBoundedMemory) {
  DuTrans object;
  MemBitStream s;
  TListPlugIn<FVector> coords(&object.Positions());
  // The counts are passed as arguments and no data backs them, so the space reserved up front must
  // stay within 65536 entries whatever they claim.
  coords.ReadHeader(s, INT32_MAX, INT32_MAX, INT32_MAX);
  EXPECT_LE(object.Positions().Capacity(), 1 << 16);
  RGBPlugIn c24(&object);
  c24.ReadHeader(s, INT32_MAX, INT32_MAX, 0);
  EXPECT_LE(object.Colors().Capacity(), 1 << 16);
}

TEST(HistVertexPlugIns, WritingAVertexWithoutAnEntryIsAnError) {
  DuTrans object;
  TListPlugIn<FVector> coords(&object.Positions());
  // The list holds entry 0 alone, so neither index -1 nor index 3 has a value to write; both must
  // throw instead of reading outside the list.
  DuTriang::Vertex hole{-1, 1u, nullptr};
  DuTriang::Vertex beyond{3, 0u, nullptr};
  object.Positions().PushBack(FVector(1, 2, 3));
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  EXPECT_THROW(coords.WriteVertex(s, &hole), ErrorX);
  EXPECT_THROW(coords.WriteVertex(s, &beyond), ErrorX);
}

}  // namespace
}  // namespace kor
