// The history-block reader: the block format against hand-computed bits, the format and
// surface checks, vertex splits with flip runs through the checked history, plug-in table
// handling, and damaged, truncated and streamed blocks, which keep what was read.
#include "reader/hist/hist_io.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "core/mesh/du_history.h"
#include "core/object/du_trans.h"
#include "core/base/error.h"
#include "reader/hist/hist_main_plug_in.h"
#include "reader/hist/kf_hist_object.h"
#include "tests/support/chunked_producer.h"
#include "tests/support/hist_writer.h"
#include "tests/support/ring_checker.h"
#include "tests/support/test_meshes.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::BitWriter;
using test::DumpMesh;
using test::DumpOptions;
using test::GeneratedHistory;
using test::HistBlockData;
using test::HistPlugInData;
using test::HistRecordData;
using test::SameDump;

std::string Text(const ErrorX& e) { return std::string(e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : ""); }

// Bits in stream order ('0' / '1'; anything else is a separator), packed LSB first.
std::vector<uint8_t> Bits(const std::string& text) {
  std::vector<uint8_t> out;
  int64_t n = 0;
  for (char ch : text) {
    if (ch != '0' && ch != '1') continue;
    if ((n & 7) == 0) out.push_back(0);
    if (ch == '1') out.back() |= uint8_t(1u << (n & 7));
    ++n;
  }
  return out;
}

// Reads one block from memory into a fresh scene object. The declared length (the limit a
// "hist" tag sets) may exceed the bytes, as for a body cut short on the network.
struct Reading {
  std::vector<uint8_t> bytes;
  KFHistObject holder{new DuTrans()};
  HistIO io;
  MemBitStream stream;

  void Run(const std::vector<uint8_t>& data, int64_t declared_bits = -1, int64_t data_bits = -1) {
    bytes = data;
    stream.AttachMemory(bytes.data(), 0, data_bits >= 0 ? data_bits : int64_t(bytes.size()) * 8);
    if (declared_bits >= 0) stream.SetLimit(declared_bits);
    io.Read(stream, &holder);
  }
  DuTriang* Mesh() const { return holder.Object()->Triang(); }
  DuHistory* History() const { return Mesh() ? Mesh()->GetDuHistory() : nullptr; }
  std::string Error() const { return io.LastError() ? Text(*io.LastError()) : ""; }
};

// Records the calls the reader makes and reads fixed-width data in each section.
class LogPlugIn : public HistIOPlugIn {
 public:
  explicit LogPlugIn(std::vector<std::string>* log, int vertex_bits = 0, int record_bits = 0, int face_bits = 0)
      : log_(log), vertex_bits_(vertex_bits), record_bits_(record_bits), face_bits_(face_bits) {}

  int32_t VertexCode() override { return vertex_bits_; }
  int32_t RecordCode() override { return record_bits_; }
  int32_t FaceCode() override { return face_bits_; }
  void Begin(DuTriang*) override { Log("Begin"); }
  void SetHistory(DuHistory* history) override { Log(history ? "SetHistory" : "SetHistory(null)"); }
  void ReadHeader(BitStream&, int32_t v, int32_t r, int32_t f) override {
    Log("ReadHeader " + std::to_string(v) + " " + std::to_string(r) + " " + std::to_string(f));
  }
  void ReadVertex(BitStream& s, DuTriang::Vertex* v) override {
    vertices.push_back(s.ReadBits(vertex_bits_));
    vertex_ids.push_back(v->id);
  }
  void ReadFace(BitStream& s, DuTriang::Face* f) override {
    faces.push_back(s.ReadBits(face_bits_));
    face_ids.push_back(f->id);
  }
  void ReadRecord(BitStream& s, const HistSplit& split) override {
    records.push_back(s.ReadBits(record_bits_));
    EXPECT_EQ(CornerFace(split.C)->next, CornerFace(split.B));
  }
  void ApplyRecord(const HistSplit& split) override { applied_ids.push_back(split.vertex->id); }
  void ReadFooter(BitStream&) override { Log("ReadFooter"); }
  void End(HistIO&, int32_t vertices_now) override { Log("End " + std::to_string(vertices_now)); }

  std::vector<uint32_t> vertices, faces, records;
  std::vector<int32_t> vertex_ids, face_ids, applied_ids;

 private:
  void Log(const std::string& s) { log_->push_back(s); }
  std::vector<std::string>* log_;
  int vertex_bits_, record_bits_, face_bits_;
};

// Tetrahedron faces in corner order, counter-clockwise from outside.
std::vector<std::array<int32_t, 3>> Tetrahedron() { return {{{0, 1, 2}}, {{0, 3, 1}}, {{0, 2, 3}}, {{1, 3, 2}}}; }

// The tetrahedron with one split of face 3 and a plug-in "q" of 2 bits per vertex and
// 1 bit per record.
HistBlockData GoldenBlock() {
  HistBlockData b;
  HistPlugInData q;
  q.name = "q";
  q.vertex = 2;
  q.record = 1;
  q.writeVertex = [](BitWriter& out, int32_t i) { out.Bits(uint32_t(i), 2); };
  q.writeRecord = [](BitWriter& out, int32_t) { out.Bits(1, 1); };
  b.plugIns.push_back(q);
  b.vertexCount = 4;
  b.faces = Tetrahedron();
  HistRecordData r;
  r.face = 3;
  b.records.push_back(r);
  return b;
}

// Hand-computed: every field in stream order, least significant bit first.
const char* const kGoldenBits =
    "00101110 11001110 10010110 00010110"      // magic 0x68697374
    "00000000 00000000 00000000 00000000"      // flags 0
    "11000 01"                                 // signature length 6: width 3, low bits 10
    "00010110 10010110 11001110 00101110 10010110 11110110"  // "histio"
    "11000 00 11000 00 10000 00000 00000 00000 00000"  // V 4, F 4, R 1, H, HF, 0, 0
    "10000 10001110"                           // name "q"
    "10000 01000 1 01000 0 10000"              // codes 0, 2, 1, 0 stored + 1; no header bits
    "00000"                                    // end of table
    "00 10 01 11"                              // q's vertex data 0, 1, 2, 3
    "00 001 10 110 01 010"                     // face 0: (0, n4) (1, n3) (2, n2)
    "00 001 11 100 10 110"                     // face 1: (0, n4) (3, n1) (1, n3)
    "00 001 01 010 11 100"                     // face 2: (0, n4) (2, n2) (3, n1)
    "10 110 11 100 01 010"                     // face 3: (1, n3) (3, n1) (2, n2)
    "11 011000 1 000";                         // record: face 3, c 2 b 1 a 0, q bit 1, three empty runs

TEST(HistIOFormat, WriterLaysOutTheSmallBlockAsComputedByHand) {
  EXPECT_EQ(test::HistBlockBytes(GoldenBlock()), Bits(kGoldenBits));
}

TEST(HistIOFormat, SmallBlockReadsWithItsPlugInCalledInContractOrder) {
  std::vector<std::string> log;
  LogPlugIn q(&log, 2, 1, 0);
  Reading r;
  r.io.Register(&q, "q");
  r.Run(Bits(kGoldenBits));
  ASSERT_EQ(r.Error(), "");
  ASSERT_NE(r.Mesh(), nullptr);
  EXPECT_EQ(r.Mesh()->VertexCount(), 5);
  EXPECT_EQ(r.Mesh()->FaceCount(), 6);
  EXPECT_RINGS_HOLD(*r.Mesh());
  ASSERT_NE(r.History(), nullptr);
  EXPECT_EQ(r.History()->MaxRecord(), 1);
  EXPECT_EQ(r.History()->CurRecord(), 1);
  EXPECT_EQ(q.vertices, (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(q.vertex_ids, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(q.records, (std::vector<uint32_t>{1}));
  EXPECT_EQ(q.applied_ids, (std::vector<int32_t>{4}));
  EXPECT_EQ(q.face_ids, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(log, (std::vector<std::string>{"Begin", "SetHistory", "ReadHeader 4 1 4", "End 5"}));
  // Coarsening gives back the tetrahedron.
  EXPECT_EQ(r.holder.Object()->SetRecord(0), 0);
  EXPECT_EQ(r.Mesh()->FaceCount(), 4);
  EXPECT_RINGS_HOLD(*r.Mesh());
}

TEST(HistIOFormat, UnknownPlugInIsSkippedByItsCodes) {
  Reading r;
  r.Run(Bits(kGoldenBits));
  ASSERT_EQ(r.Error(), "");
  ASSERT_NE(r.History(), nullptr);
  EXPECT_EQ(r.History()->MaxRecord(), 1);
  ASSERT_EQ(r.io.Table().Count(), 1);
  EXPECT_EQ(r.io.Table()[0], nullptr);
}

struct FlagCase {
  uint32_t flags;
  const char* error;  // "" = accepted
};

TEST(HistIOFormat, FlagsWordSelectsFootersAndBiasAndRejectsDebugAndNewerFiles) {
  const FlagCase cases[] = {
      {0x00000000u, ""},
      {0x00000001u, ""},
      {0x00000002u, ""},
      {0x0000000Bu, ""},
      {0x00000004u, "HistIO|Debug file loaded in release code"},
      {0x00000010u, "HistIO|File too new (has unknown bits)"},
      {0x00800000u, "HistIO|File too new (has unknown bits)"},
      {0x01000000u, "HistIO|File version too new"},
  };
  for (const FlagCase& c : cases) {
    SCOPED_TRACE(c.flags);
    std::vector<std::string> log;
    LogPlugIn q(&log, 2, 1, 0);
    HistBlockData b = GoldenBlock();
    b.flags = c.flags;
    b.plugIns[0].footer = 0;
    Reading r;
    r.io.Register(&q, "q");
    r.Run(test::HistBlockBytes(b));
    EXPECT_EQ(r.Error(), c.error);
    EXPECT_EQ(r.Mesh() != nullptr, std::string(c.error).empty());
    const bool footers = std::string(c.error).empty() && (c.flags & 1u);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ReadFooter"), footers ? 1 : 0);
  }
}

TEST(HistIOFormat, TableCodesAreStoredWithTheBias) {
  // With flags 0 a stored 0 is the code -1, which cannot be skipped.
  HistBlockData b = GoldenBlock();
  // Code -1 for the vertex data of the unknown plug-in: the block stops at the first vertex.
  b.plugIns[0].vertex = -1;
  b.plugIns[0].writeVertex = nullptr;
  Reading r;
  r.Run(test::HistBlockBytes(b));
  EXPECT_EQ(r.Error(), "HistIO|bad skip length");
  EXPECT_EQ(r.Mesh(), nullptr);
  // Bias 16 stores codes down to -16; a header code of 0 is the integer 16.
  EXPECT_EQ(test::HistBias(0), 1);
  EXPECT_EQ(test::HistBias(2), 2);
  EXPECT_EQ(test::HistBias(10), 16);
}

TEST(HistIOFormat, UnknownPlugInWithNinetySixBitsPerVertexAndRecordIsSkipped) {
  HistBlockData b = GoldenBlock();
  b.plugIns[0].vertex = 96;
  b.plugIns[0].record = 96;
  b.plugIns[0].writeVertex = [](BitWriter& out, int32_t i) {
    for (int k = 0; k < 3; ++k) out.Bits(0xA5A5A5A5u ^ uint32_t(i), 32);
  };
  b.plugIns[0].writeRecord = [](BitWriter& out, int32_t) {
    for (int k = 0; k < 3; ++k) out.Bits(0xFFFFFFFFu, 32);
  };
  Reading r;
  r.Run(test::HistBlockBytes(b));
  EXPECT_EQ(r.Error(), "");
  ASSERT_NE(r.History(), nullptr);
  EXPECT_EQ(r.History()->MaxRecord(), 1);
}

TEST(HistIOFormat, SectionSkipsByEveryCode) {
  BitWriter out;
  out.Bits(0x7F, 7);      // code 7
  out.UInt(10);           // code -2: length 10 ...
  out.Bits(0x3FF, 10);    // ... and its bits
  out.UInt(123456);       // code -3
  out.Bits(3, 4);         // code -4: width 3 ...
  out.Bits(1, 2);         // ... value 5
  out.Bits(0x2A, 6);      // marker
  MemBitStream s;
  std::vector<uint8_t> bytes = out.Data();
  s.AttachMemory(bytes.data(), 0, out.BitCount());
  SkipHistSection(s, 7);
  SkipHistSection(s, kHistCodeBlock);
  SkipHistSection(s, kHistCodeUInt);
  SkipHistSection(s, kHistCodeShortUInt);
  EXPECT_EQ(s.ReadBits(6), 0x2Au);
  for (int32_t bad : {-1, -5, INT32_MIN}) {
    try {
      SkipHistSection(s, bad);
      ADD_FAILURE() << bad;
    } catch (const ErrorX& e) {
      EXPECT_EQ(Text(e), "HistIO|bad skip length");
    }
  }
}

TEST(HistIOFormat, ShortUniversalIntegerRoundTripsAndRefusesWideValues) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  const uint32_t values[] = {0, 1, 2, 3, 100, 16383, 32767};
  for (uint32_t v : values) WriteShortUInt(s, v);
  EXPECT_THROW(WriteShortUInt(s, 32768), BitStreamX);
  const int64_t written = s.Position();
  s.Reset(BitStream::kRead);
  EXPECT_EQ(s.Fill(), written);
  for (uint32_t v : values) EXPECT_EQ(ReadShortUInt(s), v);
  // 0 is four zero bits; 1 the width 1 alone.
  MemBitStream t;
  t.Reset(BitStream::kWrite);
  WriteShortUInt(t, 0);
  WriteShortUInt(t, 1);
  EXPECT_EQ(t.Position(), 8);
}

TEST(HistIOFormat, SignatureAndCountsAreChecked) {
  struct Case {
    const char* name;
    void (*edit)(HistBlockData&);
    const char* error;
  };
  const Case cases[] = {
      {"magic", [](HistBlockData& b) { b.magic = 0x68697375u; }, "HistIO|Bad magic number"},
      {"signature", [](HistBlockData& b) { b.signature = "histi0"; }, "HistIO|Unknown signature"},
      {"reserved 6", [](HistBlockData& b) { b.counts[5] = 1; }, "HistIO|HistIO format too new"},
      {"reserved 7", [](HistBlockData& b) { b.counts[6] = 7; }, "HistIO|HistIO format too new"},
      {"holes beyond V", [](HistBlockData& b) { b.counts[3] = 5; }, "HistIO|Bad vertex/face data"},
      {"hole faces beyond F", [](HistBlockData& b) { b.counts[4] = 5; }, "HistIO|Bad vertex/face data"},
      {"vertices without faces", [](HistBlockData& b) { b.counts[0] = 13; }, "HistIO|Bad vertex/face data"},
      {"hostile faces", [](HistBlockData& b) { b.counts[1] = 0x7FFFFFFF; }, "HistIO|Bad vertex/face data"},
      {"hostile records", [](HistBlockData& b) { b.counts[2] = 0x7FFFFFFF; }, "HistIO|Bad vertex/face data"},
      {"named twice", [](HistBlockData& b) { b.plugIns.push_back(b.plugIns[0]); }, "HistIO|Plug-in named twice"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistBlockData b = GoldenBlock();
    c.edit(b);
    Reading r;
    r.Run(test::HistBlockBytes(b));
    EXPECT_EQ(r.Error(), c.error);
    EXPECT_EQ(r.Mesh(), nullptr);
  }
}

TEST(HistIOFormat, HostileFaceCountWithoutALimitCostsOnlyTheDataSent) {
  // A stream without a limit cannot bound F up front: the faces' bits must arrive before
  // the faces are allocated, so a short stream ends with end of data, not a huge allocation.
  HistBlockData b = GoldenBlock();
  b.counts[1] = 0x7FFFFFFF;
  b.counts[0] = 4;
  const std::vector<uint8_t> bytes = test::HistBlockBytes(b);
  MemBitStream s;  // idle: appended bytes become readable without a limit
  s.AppendBytes(bytes.data(), int64_t(bytes.size()));
  s.Reset(BitStream::kRead);
  ASSERT_EQ(s.Limit(), BitStream::kNoLimit);
  KFHistObject holder(new DuTrans());
  HistIO io;
  io.Read(s, &holder);
  ASSERT_NE(io.LastError(), nullptr);
  EXPECT_EQ(Text(*io.LastError()), "BitStream|unexpected eof");
  EXPECT_EQ(holder.Object()->Triang(), nullptr);
}

TEST(HistIOFormat, EmptyMeshReadsWithZeroWidthFields) {
  HistBlockData b;
  Reading r;
  r.Run(test::HistBlockBytes(b));
  EXPECT_EQ(r.Error(), "");
  ASSERT_NE(r.Mesh(), nullptr);
  EXPECT_EQ(r.Mesh()->FaceCount(), 0);
  // V = 0 with a face: vertex indices of 0 bits name index 0, which is out of range.
  HistBlockData one;
  one.faces = {{{0, 0, 0}}};
  one.neighbours = {{{0, 0, 0}}};
  Reading r2;
  r2.Run(test::HistBlockBytes(one));
  EXPECT_EQ(r2.Error(), "BoundsCheck|index range error");
  EXPECT_EQ(r2.Mesh(), nullptr);
}

TEST(HistIOSurface, BaseMeshChecksNameTheFault) {
  struct Case {
    const char* name;
    void (*edit)(HistBlockData&);
    const char* error;
  };
  const Case cases[] = {
      {"vertex index", [](HistBlockData& b) { b.counts[0] = 3; b.faces[1][1] = 3; }, "BoundsCheck|index range error"},
      {"neighbour index",
       [](HistBlockData& b) {
         b.neighbours = test::HistNeighbours(b.faces);
         b.neighbours[2][0] = 7;  // 3 bits hold up to 7; face 6 does not exist
       },
       "BoundsCheck|index range error"},
      {"self neighbour",
       [](HistBlockData& b) {
         b.neighbours = test::HistNeighbours(b.faces);
         b.neighbours[1][2] = 2;
       },
       "surface check|Degenerate/Illegal surface (F==F)"},
      {"edges not opposite",
       [](HistBlockData& b) {
         b.neighbours = test::HistNeighbours(b.faces);
         std::swap(b.neighbours[0][0], b.neighbours[0][1]);
       },
       "surface check|Neighbor Vertices Don't Agree"},
      {"one-sided link",
       [](HistBlockData& b) {
         b.neighbours = test::HistNeighbours(b.faces);
         b.neighbours[3][1] = 0;  // face 3 no longer names face 0 back
       },
       "surface check|Neighbor Vertices Don't Agree"},
      {"repeated vertex", [](HistBlockData& b) { b.faces[2] = {{0, 2, 2}}; b.neighbours = {{{0,0,0}},{{0,0,0}},{{0,0,0}},{{0,0,0}}}; },
       "|bad face"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HistBlockData b = GoldenBlock();
    b.plugIns.clear();
    c.edit(b);
    Reading r;
    r.Run(test::HistBlockBytes(b));
    EXPECT_EQ(r.Error(), c.error);
    EXPECT_EQ(r.Mesh(), nullptr);
  }
}

TEST(HistIOSurface, TwoHoleVerticesInOneFaceAreABadFace) {
  HistBlockData b;
  b.vertexCount = 5;
  b.holeVertices = 2;
  b.faces = {{{0, 1, 2}}, {{2, 3, 4}}};
  b.neighbours = {{{0, 0, 0}}, {{0, 0, 0}}};
  Reading r;
  r.Run(test::HistBlockBytes(b));
  EXPECT_EQ(r.Error(), "|bad face");
}

// ---- Records ----------------------------------------------------------------------

DumpOptions CompareOptions() {
  DumpOptions o;
  o.faceFlagMask = ~uint32_t(0x1FF);  // change marks and hole marking after splits
  return o;
}

// The reader's mesh equals the generator's at every level, going down and back up.
void ExpectSameAtEveryLevel(Reading& r, GeneratedHistory& g) {
  ASSERT_NE(r.History(), nullptr);
  DuHistory* h = r.History();
  const int32_t max = g.history->MaxRecord();
  ASSERT_EQ(h->MaxRecord(), max);
  ASSERT_EQ(h->CurRecord(), max);
  for (int32_t level = max; level >= 0; --level) {
    SCOPED_TRACE(level);
    ASSERT_EQ(h->SetRecord(level), level);
    ASSERT_EQ(g.history->SetRecord(level), level);
    ASSERT_TRUE(SameDump(DumpMesh(*g.mesh, CompareOptions()), DumpMesh(*r.Mesh(), CompareOptions())));
    ASSERT_RINGS_HOLD(*r.Mesh());
  }
  EXPECT_EQ(h->SetRecord(max), max);
  EXPECT_EQ(g.history->SetRecord(max), max);
  EXPECT_TRUE(SameDump(DumpMesh(*g.mesh, CompareOptions()), DumpMesh(*r.Mesh(), CompareOptions())));
}

TEST(HistIORecords, GeneratedHistoryReadsBackAsTheWritersMeshAtEveryLevel) {
  struct Case {
    const char* name;
    test::IndexedMesh mesh;
    bool holes;
  };
  const Case cases[] = {
      {"icosahedron", test::Icosahedron(), false},
      {"sphere", test::SubdividedSphere(2), false},
      {"grid closed by a hole vertex", test::Grid(4, 3), true},
  };
  for (const Case& c : cases) {
    for (uint32_t seed : {1u, 2u, 3u}) {
      SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed));
      GeneratedHistory g = test::GenerateHistory(c.mesh, 60, seed, c.holes);
      ASSERT_GT(g.block.records.size(), 30u);
      Reading r;
      r.Run(test::HistBlockBytes(g.block));
      ASSERT_EQ(r.Error(), "");
      ExpectSameAtEveryLevel(r, g);
    }
  }
}

TEST(HistIORecords, FacesTouchingAHoleVertexAreHoleFacesAfterEverySplit) {
  GeneratedHistory g = test::GenerateHistory(test::Grid(5, 4), 80, 11, true);
  Reading r;
  r.Run(test::HistBlockBytes(g.block));
  ASSERT_EQ(r.Error(), "");
  int32_t touching = 0;
  for (DuTriang::Face* f = r.Mesh()->FirstFace(); f; f = f->next) {
    bool hole = false;
    for (DuTriang::Vertex* v : f->vtx) hole = hole || (v->flags & 1u);
    if (hole) {
      ++touching;
      EXPECT_TRUE(f->flags & 0x100u) << "face " << f->id;
    }
  }
  EXPECT_GT(touching, 0);
  // Hole vertices have id -1 and the others count on through the records.
  for (DuTriang::Vertex* v = r.Mesh()->FirstVertex(); v; v = v->next) EXPECT_EQ(v->id < 0, (v->flags & 1u) != 0);
}

// A block with twelve records, with the i-th record's bits for i = 9 (zero-based) being
// cut off; the reader keeps the base and the nine splits before it.
TEST(HistIORecords, BlockTruncatedInItsTenthRecordKeepsBaseAndNineSplits) {
  GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 12, 5);
  ASSERT_EQ(g.block.records.size(), 12u);
  std::vector<std::string> log;
  LogPlugIn q(&log, 0, 3, 0);
  HistPlugInData pd;
  pd.name = "q";
  pd.record = 3;
  pd.writeRecord = [](BitWriter& out, int32_t i) { out.Bits(uint32_t(i & 7), 3); };
  g.block.plugIns.push_back(pd);
  // Find the length up to the tenth record's plug-in data.
  HistBlockData cut = g.block;
  cut.records.resize(9);
  cut.counts[2] = 12;
  BitWriter prefix;
  test::WriteHistBlock(prefix, cut);
  const int64_t full_bits = [&] {
    BitWriter w;
    test::WriteHistBlock(w, g.block);
    return w.BitCount();
  }();
  std::vector<uint8_t> bytes = test::HistBlockBytes(g.block);
  // Face index (5 bits for a list of 30 faces), corners, and 2 of the plug-in's 3 bits.
  const int64_t keep_bits = prefix.BitCount() + 5 + 6 + 2;
  Reading r;
  r.io.Register(&q, "q");
  r.Run(bytes, full_bits, keep_bits);
  EXPECT_EQ(r.Error(), "BitStream|unexpected eof");
  EXPECT_TRUE(r.io.ErrorEnded());
  ASSERT_NE(r.History(), nullptr);
  EXPECT_EQ(r.History()->MaxRecord(), 9);
  EXPECT_EQ(r.History()->CurRecord(), 9);
  EXPECT_EQ(log.back(), "End " + std::to_string(12 + 9));
  EXPECT_EQ(q.applied_ids.size(), 9u);
  ASSERT_EQ(g.history->SetRecord(9), 9);
  g.history->Trim();
  ExpectSameAtEveryLevel(r, g);
  // The trimmed history works on: its flip bits end where the ninth record's end.
  EXPECT_EQ(r.History()->FlipBits().Fill(), r.History()->FlipBits().Cursor());
}

TEST(HistIORecords, BadRecordEndsTheLoopAndKeepsTheSplitsBefore) {
  struct Case {
    const char* name;
    void (*edit)(HistRecordData&);
    const char* error;
  };
  const Case cases[] = {
      // 30 faces in the list: the 5-bit field can name 31.
      {"face index", [](HistRecordData& r) { r.face = 31; }, "BoundsCheck|index range error"},
      {"corner a of 3", [](HistRecordData& r) { r.a = 3; }, "HistIO|face spec invalid"},
      {"corner b of 3", [](HistRecordData& r) { r.b = 3; }, "HistIO|face spec invalid"},
      {"corner c of 3", [](HistRecordData& r) { r.c = 3; }, "HistIO|face spec invalid"},
      // 30 flips at one place would give the new vertex 33 faces in a mesh of 32.
      {"flips beyond the ring", [](HistRecordData& r) { r.runs = std::vector<int>(33, 0); r.runs[0] = 30; },
       "fliploop|illegal flip sequence"},
      {"more flips than faces", [](HistRecordData& r) { r.runs = std::vector<int>(200, 0); r.runs[0] = 197; },
       "fliploop|illegal flip sequence"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 8, 21);
    ASSERT_EQ(g.block.records.size(), 8u);
    std::vector<std::string> log;
    LogPlugIn q(&log, 0, 0, 0);
    HistPlugInData pd;
    pd.name = "q";
    pd.footer = 0;
    g.block.plugIns.push_back(pd);
    g.block.flags = 1;  // footers: not read after an error
    c.edit(g.block.records[5]);
    Reading r;
    r.io.Register(&q, "q");
    r.Run(test::HistBlockBytes(g.block));
    EXPECT_EQ(r.Error(), c.error);
    ASSERT_NE(r.History(), nullptr);
    EXPECT_EQ(r.History()->MaxRecord(), 5);
    EXPECT_EQ(std::count(log.begin(), log.end(), "ReadFooter"), 0);
    EXPECT_EQ(log.back(), "End " + std::to_string(12 + 5));
    ASSERT_EQ(g.history->SetRecord(5), 5);
    g.history->Trim();
    ExpectSameAtEveryLevel(r, g);
  }
}

// Every prefix of a block, as a body cut short on the network: never a crash; the object
// has the base mesh once it is complete and then one more split per complete record, each
// level equal to the writer's.
TEST(HistIORecords, EveryTruncationKeepsTheCompleteRecordsBeforeIt) {
  GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 25, 8);
  BitWriter full;
  test::WriteHistBlock(full, g.block);
  const std::vector<uint8_t> bytes = full.Data();
  int32_t last = -1;
  for (size_t n = 0; n <= bytes.size(); ++n) {
    SCOPED_TRACE(n);
    Reading r;
    r.Run(std::vector<uint8_t>(bytes.begin(), bytes.begin() + int64_t(n)), full.BitCount());
    if (!r.Mesh()) {
      ASSERT_EQ(last, -1);
      continue;
    }
    ASSERT_RINGS_HOLD(*r.Mesh());
    ASSERT_NE(r.History(), nullptr);
    const int32_t kept = r.History()->MaxRecord();
    ASSERT_GE(kept, last);
    last = kept;
    ASSERT_EQ(g.history->SetRecord(kept), kept);
    ASSERT_TRUE(SameDump(DumpMesh(*g.mesh, CompareOptions()), DumpMesh(*r.Mesh(), CompareOptions())));
    // The kept history still moves: a cut inside a record's flips leaves no stray bits.
    ASSERT_EQ(r.History()->SetRecord(0), 0);
    ASSERT_EQ(g.history->SetRecord(0), 0);
    ASSERT_TRUE(SameDump(DumpMesh(*g.mesh, CompareOptions()), DumpMesh(*r.Mesh(), CompareOptions())));
    ASSERT_EQ(r.History()->SetRecord(kept), kept);
    ASSERT_EQ(r.History()->FlipBits().Fill(), r.History()->FlipBits().Cursor());
  }
  EXPECT_EQ(last, int32_t(g.block.records.size()));
}

// Seeded random damage: flipped bits and bytes anywhere in the block. Whatever the reader
// keeps is a sound mesh with a working history.
TEST(HistIORecords, CorruptBlocksNeverLeaveAnUnsoundMesh) {
  std::mt19937 random(1234);
  GeneratedHistory g = test::GenerateHistory(test::SubdividedSphere(1), 40, 9, false);
  const std::vector<uint8_t> clean = test::HistBlockBytes(g.block);
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    std::vector<uint8_t> bytes = clean;
    const int damage = 1 + int(random() % 4);
    for (int i = 0; i < damage; ++i) {
      const size_t at = random() % bytes.size();
      if (random() % 2) bytes[at] ^= uint8_t(1u << (random() % 8));
      else bytes[at] = uint8_t(random());
    }
    Reading r;
    r.Run(bytes);
    if (!r.Mesh()) continue;
    ASSERT_RINGS_HOLD(*r.Mesh());
    if (DuHistory* h = r.History()) {
      const int32_t max = h->MaxRecord();
      ASSERT_EQ(h->SetRecord(0), 0);
      ASSERT_RINGS_HOLD(*r.Mesh());
      ASSERT_EQ(h->SetRecord(max), max);
      ASSERT_RINGS_HOLD(*r.Mesh());
    }
  }
}

// Through a pipe in random chunks, with a drawing thread checking the mesh under the
// object lock throughout: the result equals reading in place.
TEST(HistIORecords, StreamedInRandomChunksEqualsInPlaceAndIsSoundUnderTheLock) {
  GeneratedHistory g = test::GenerateHistory(test::SubdividedSphere(1), 80, 4, false);
  const std::vector<uint8_t> bytes = test::HistBlockBytes(g.block);
  Reading in_place;
  in_place.Run(bytes);
  ASSERT_EQ(in_place.Error(), "");
  const std::string expected = DumpMesh(*in_place.Mesh(), CompareOptions());
  for (uint32_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE(seed);
    test::RunWithTimeout("streamed history block", 60, [&] {
      BytePipe pipe(64);
      PipeBitStream stream(&pipe, 16);
      stream.Reset(BitStream::kRead);
      KFHistObject holder(new DuTrans());
      std::atomic<bool> done{false};
      std::string violation;
      std::thread drawer([&] {
        while (!done.load()) {
          {
            std::lock_guard<std::recursive_mutex> lock(holder.Lock());
            if (DuTriang* mesh = holder.Object()->Triang()) {
              if (violation.empty()) violation = test::CheckRings(*mesh);
            }
          }
          std::this_thread::yield();
        }
      });
      HistIO io;
      {
        test::ChunkedProducer producer(pipe, bytes, seed, 7);
        io.Read(stream, &holder);
      }
      done = true;
      drawer.join();
      EXPECT_EQ(violation, "");
      ASSERT_EQ(io.LastError(), nullptr) << Text(*io.LastError());
      ASSERT_NE(holder.Object()->Triang(), nullptr);
      EXPECT_TRUE(SameDump(expected, DumpMesh(*holder.Object()->Triang(), CompareOptions())));
    });
  }
}

// ---- The handler -------------------------------------------------------------------

TEST(HistMainPlugIn, SplitSpecificationBitsAndFaceIndexWidth) {
  DuTriang mesh(-1, -1, 10);
  DuTriang::Face* face = mesh.AllocFace(0, 0);
  Array<DuTriang::Face*> one;
  one.PushBack(face);
  HistMainPlugIn handler;
  EXPECT_STREQ(handler.Name(), "histio");
  {
    // One face: no index bits; corners 0,1,1,0,0,0 give c = 2, b = 1, a = 0.
    const std::vector<uint8_t> bytes = Bits("011000");
    MemBitStream s;
    s.AttachMemory(bytes.data(), 0, 6);
    HistSplitSpec split;
    handler.ReadSplitSpec(s, &mesh, one, split);
    EXPECT_EQ(split.c, 2);
    EXPECT_EQ(split.b, 1);
    EXPECT_EQ(split.a, 0);
    EXPECT_EQ(split.face, face);
    EXPECT_EQ(s.Position(), 6);
  }
  {
    const std::vector<uint8_t> bytes = Bits("000011");
    MemBitStream s;
    s.AttachMemory(bytes.data(), 0, 6);
    HistSplitSpec split;
    try {
      handler.ReadSplitSpec(s, &mesh, one, split);
      ADD_FAILURE();
    } catch (const ErrorX& e) {
      EXPECT_EQ(Text(e), "HistIO|face spec invalid");
    }
  }
  {
    // An empty face list has no face to split.
    Array<DuTriang::Face*> none;
    const std::vector<uint8_t> bytes = Bits("000000");
    MemBitStream s;
    s.AttachMemory(bytes.data(), 0, 6);
    HistSplitSpec split;
    EXPECT_THROW(handler.ReadSplitSpec(s, &mesh, none, split), ErrorX);
  }
  mesh.FreeFace(face);
}

struct FlipCase {
  const char* bits;
  int64_t stored;  // bits appended to the history
  int64_t read;    // bits consumed from the stream
};

TEST(HistMainPlugIn, FlipRunsAreCopiedAsRead) {
  const std::string forty(40, '1');
  const FlipCase cases[] = {
      {"000", 3, 3},
      {"10000", 5, 5},                 // one flip in the first run, then three more empty runs
      {"110 0000", 7, 7},              // two flips: five runs
  };
  HistMainPlugIn handler;
  for (const FlipCase& c : cases) {
    SCOPED_TRACE(c.bits);
    DuTriang mesh(-1, -1, 10);
    mesh.EnsurePools();
    test::BuildMesh(mesh, test::Icosahedron());
    DuHistory history(&mesh, false, false);
    const std::vector<uint8_t> bytes = Bits(std::string(c.bits) + "1111");
    MemBitStream s;
    s.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
    HistSplit split;
    split.C = 0x1234 & ~uintptr_t(3);
    const int64_t before = history.FlipBits().Cursor();
    handler.ReadFlips(s, split, history);
    EXPECT_EQ(s.Position(), c.read);
    EXPECT_EQ(history.FlipBits().Cursor() - before, c.stored);
    EXPECT_EQ(history.FlipBits().Fill(), history.FlipBits().Cursor());
    for (int64_t i = 0; i < c.stored; ++i) {
      EXPECT_EQ(history.FlipBits().PeekBits(before + i, 1), uint32_t(Bits(c.bits)[size_t(i / 8)] >> (i % 8) & 1));
    }
    ASSERT_EQ(history.Records().Count(), 1);
    EXPECT_EQ(history.Records()[0], split.C);
    history.Records().Clear();  // not a real record
  }
  {
    // 40 ones in one run: a word of ones and a field of eight ones and the zero.
    DuTriang mesh(-1, -1, 10);
    mesh.EnsurePools();
    test::BuildMesh(mesh, test::SubdividedSphere(1));  // 80 faces: 40 flips are not refused
    DuHistory history(&mesh, false, false);
    const std::vector<uint8_t> bytes = Bits(forty + "0" + std::string(42, '0'));
    MemBitStream s;
    s.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
    HistSplit split;
    handler.ReadFlips(s, split, history);
    const BitBuffer& bits = history.FlipBits();
    EXPECT_EQ(bits.PeekBits(1, 32), 0xFFFFFFFFu);
    EXPECT_EQ(bits.PeekBits(33, 9), 0xFFu);
    EXPECT_EQ(s.Position(), 41 + 42);
    EXPECT_EQ(bits.Cursor(), 1 + 41 + 42);
    history.Records().Clear();
  }
}

TEST(HistMainPlugIn, SplitNextToAHoleVertexMarksItsRingAndOthersStayAsTheyWere) {
  // A grid closed by a hole vertex: splitting an inner face far from the boundary changes
  // no flag; splitting a hole face's corner at the hole makes every face at the new vertex
  // that uses the hole vertex a hole face.
  GeneratedHistory g = test::GenerateHistory(test::Grid(6, 6), 0, 1, true);
  HistBlockData b = g.block;
  const int32_t hole_faces = b.holeFaces;
  // A face of the inner grid whose vertices are all at least one step from the boundary.
  int32_t inner = -1;
  for (size_t f = size_t(hole_faces); f < b.faces.size() && inner < 0; ++f) {
    bool ok = true;
    for (int32_t v : b.faces[f]) {
      const int32_t i = v - 1, x = i % 7, y = i / 7;
      ok = ok && x >= 2 && x <= 4 && y >= 2 && y <= 4;
    }
    if (ok) inner = int32_t(f);
  }
  ASSERT_GE(inner, 0);
  HistRecordData quiet;
  quiet.face = inner;
  HistRecordData at_hole;
  at_hole.face = 0;
  // Corner a at the hole vertex of hole face 0 (its corner 0).
  at_hole.a = 0;
  b.records = {quiet, at_hole};
  Reading r;
  r.Run(test::HistBlockBytes(b));
  ASSERT_EQ(r.Error(), "");
  ASSERT_EQ(r.History()->MaxRecord(), 2);
  ASSERT_RINGS_HOLD(*r.Mesh());
  const int32_t base_faces = int32_t(b.faces.size());
  for (DuTriang::Face* f = r.Mesh()->FirstFace(); f; f = f->next) {
    bool touches = false;
    for (DuTriang::Vertex* v : f->vtx) touches = touches || (v->flags & 1u);
    if (touches) {
      EXPECT_TRUE(f->flags & 0x100u) << "face " << f->id;
    }
    // The quiet split's faces, the inner face among them, stay as they were.
    if (f->id == inner || f->id == base_faces || f->id == base_faces + 1) {
      EXPECT_FALSE(f->flags & 0x100u) << f->id;
    }
    // Both new faces of the split at the hole use the hole vertex.
    if (f->id == base_faces + 2 || f->id == base_faces + 3) {
      EXPECT_TRUE(touches) << f->id;
    }
  }
}

// ---- Plug-in table ---------------------------------------------------------------------

// A plug-in with chosen codes and data sizes, to pin the table checks.
class CodePlugIn : public HistIOPlugIn {
 public:
  int32_t codes[5] = {0, 0, 0, 0, 0};  // header, vertex, record, face, footer
  int32_t vertex_size = 0, face_size = 0;
  int32_t vertex_offset = -1, face_offset = -1;
  int32_t VertexDataSize() override { return vertex_size; }
  void SetVertexDataOffset(int32_t o) override { vertex_offset = o; }
  int32_t FaceDataSize() override { return face_size; }
  void SetFaceDataOffset(int32_t o) override { face_offset = o; }
  int32_t HeaderCode() override { return codes[0]; }
  int32_t VertexCode() override { return codes[1]; }
  int32_t RecordCode() override { return codes[2]; }
  int32_t FaceCode() override { return codes[3]; }
  int32_t FooterCode() override { return codes[4]; }
  const char* Name() override { return "code"; }
};

TEST(HistIOTable, PlugInCodesMustMatchTheTable) {
  const char* const errors[5] = {"HistIO|Header size mismatch", "HistIO|Vertex size mismatch",
                                 "HistIO|History size mismatch", "HistIO|Face size mismatch",
                                 "HistIO|Footer size mismatch"};
  for (int which = 0; which < 5; ++which) {
    SCOPED_TRACE(which);
    HistBlockData b;
    b.flags = 1;
    HistPlugInData p;
    p.name = "code";
    b.plugIns.push_back(p);
    CodePlugIn plug_in;
    plug_in.codes[which] = 5;
    Reading r;
    r.io.Register(&plug_in);  // under its own name
    r.Run(test::HistBlockBytes(b));
    EXPECT_EQ(r.Error(), errors[which]);
    EXPECT_EQ(r.Mesh(), nullptr);
  }
}

TEST(HistIOTable, PerRecordDataIsReservedBeforeAnyRecordExists) {
  GeneratedHistory g = test::GenerateHistory(test::Icosahedron(), 10, 3);
  HistPlugInData p;
  p.name = "code";
  g.block.plugIns.push_back(p);
  CodePlugIn plug_in;
  plug_in.vertex_size = 8;
  plug_in.face_size = 12;
  Reading r;
  r.io.Register(&plug_in, "code");
  r.Run(test::HistBlockBytes(g.block));
  ASSERT_EQ(r.Error(), "");
  EXPECT_GT(plug_in.vertex_offset, 0);
  EXPECT_GT(plug_in.face_offset, 0);
  EXPECT_GE(r.Mesh()->VertexRecordSize(), plug_in.vertex_offset + 8);
  EXPECT_GE(r.Mesh()->FaceRecordSize(), plug_in.face_offset + 12);
}

TEST(HistIOTable, LaterRegistrationUnderANameReplacesTheEarlier) {
  std::vector<std::string> first_log, second_log;
  LogPlugIn first(&first_log, 2, 1, 0), second(&second_log, 2, 1, 0);
  Reading r;
  r.io.Register(&first, "q");
  r.io.Register(&second, "q");
  r.Run(Bits(kGoldenBits));
  EXPECT_EQ(r.Error(), "");
  EXPECT_TRUE(first_log.empty());
  EXPECT_FALSE(second_log.empty());
}

// ---- Header/footer plug-ins -----------------------------------------------------------

class BodyPlugIn : public HeaderFooterPlugIn {
 public:
  explicit BodyPlugIn(int read_bits, bool footer = true) : read_bits_(read_bits) { has_footer_ = footer; }
  void ReadHeaderBody(MemBitStream& body) override {
    position_at_start = body.Position();
    available = body.BitsAvailable();
    value = read_bits_ > 0 ? body.ReadBits(read_bits_) : 0;
    ++calls;
  }
  void WriteHeaderBody(MemBitStream& body) override { body.WriteBits(1, 1); }
  void ReadFooterBody(MemBitStream&) override { ++footer_calls; }
  int64_t position_at_start = -1, available = -1;
  uint32_t value = 0;
  int calls = 0, footer_calls = 0;

 private:
  int read_bits_;
};

TEST(HeaderFooterPlugIn, LengthPrefixedHeaderReadsItsBodyAndSkipsTheRest) {
  struct Case {
    const char* name;
    int64_t length;
    int read;
    int64_t limit_extra;  // bits after the header before the limit
    const char* error;
  };
  const Case cases[] = {
      {"empty body", 0, 0, 8, ""},
      {"10 of 40 bits read", 40, 10, 8, ""},
      {"length equals the bits left", 40, 0, 0, "BitStream|bad bitstream length"},
      {"body reads past its bits", 8, 9, 8, "BitStream|unexpected eof"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BitWriter out;
    out.Bits(5, 3);  // not byte aligned: the body still starts at position 0
    out.UInt(uint32_t(c.length));
    const int64_t body_start = out.BitCount();
    for (int64_t i = 0; i < c.length; ++i) out.Bits(uint32_t(i & 1), 1);
    out.Bits(0, int(c.limit_extra));
    std::vector<uint8_t> bytes = out.Data();
    MemBitStream s;
    s.AttachMemory(bytes.data(), 0, int64_t(bytes.size()) * 8);
    s.SetLimit(body_start + c.length + c.limit_extra);
    s.ReadBits(3);
    BodyPlugIn p(c.read);
    EXPECT_EQ(p.HeaderCode(), kHistCodeBlock);
    EXPECT_EQ(p.FooterCode(), kHistCodeBlock);
    EXPECT_EQ(p.VertexCode(), 0);
    try {
      p.ReadHeader(s, 0, 0, 0);
      EXPECT_STREQ(c.error, "");
      EXPECT_EQ(p.calls, 1);
      EXPECT_EQ(p.position_at_start, 0);
      EXPECT_EQ(p.available, c.length);
      EXPECT_EQ(s.Position(), body_start + c.length);
      if (c.read == 10) {
        EXPECT_EQ(p.value, 0x2AAu);  // bits 0,1,0,1... LSB first
      }
    } catch (const ErrorX& e) {
      EXPECT_EQ(Text(e), c.error);
    }
  }
}

TEST(HeaderFooterPlugIn, FooterFlagOffReadsAndWritesNothingAndOneBitBodyWritesWidthOne) {
  BodyPlugIn p(0, false);
  EXPECT_EQ(p.FooterCode(), kHistCodeBlock);
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  p.WriteFooter(s);
  EXPECT_EQ(s.Position(), 0);
  p.WriteHeader(s, 0, 0, 0);
  EXPECT_EQ(s.Position(), 6);  // width 1 (5 bits), no further length bits, the body bit
  s.Reset(BitStream::kRead);
  EXPECT_EQ(s.ReadBits(5), 1u);
  EXPECT_EQ(s.ReadBits(1), 1u);
  const std::vector<uint8_t> bytes = Bits("10000 1");
  MemBitStream r;
  r.AttachMemory(bytes.data(), 0, 6);
  p.ReadFooter(r);
  EXPECT_EQ(p.footer_calls, 0);
  EXPECT_EQ(r.Position(), 0);
}

TEST(HeaderFooterPlugIn, HostileLengthWithoutALimitIsBackedByArrivingDataOnly) {
  // No limit: a length of 2^31 - 1 bits must not be allocated up front; the short stream
  // ends with end of data.
  BitWriter out;
  out.UInt(0x7FFFFFFFu);
  out.Bits(0, 16);
  MemBitStream s;
  s.AppendBytes(out.Data().data(), int64_t(out.Data().size()));
  s.Reset(BitStream::kRead);
  ASSERT_EQ(s.Limit(), BitStream::kNoLimit);
  BodyPlugIn p(0);
  try {
    p.ReadHeader(s, 0, 0, 0);
    ADD_FAILURE();
  } catch (const ErrorX& e) {
    EXPECT_EQ(Text(e), "BitStream|unexpected eof");
  }
  EXPECT_EQ(p.calls, 0);
}

TEST(HistIOPlugInBase, DefaultsDeclareOpaqueDataAndReserveCountIsCapped) {
  HistIOPlugIn p;
  EXPECT_EQ(p.VertexCode(), -1);
  EXPECT_EQ(p.RecordCode(), -1);
  EXPECT_EQ(p.FaceCode(), -1);
  EXPECT_EQ(p.HeaderCode(), 0);
  EXPECT_EQ(p.FooterCode(), 0);
  EXPECT_EQ(p.VertexDataSize(), 0);
  EXPECT_EQ(p.Name(), nullptr);
  EXPECT_EQ(HistReserveCount(10, 5), 15);
  EXPECT_EQ(HistReserveCount(10, 0x7FFFFFFF), 10 + kHistReserveRecords);
  EXPECT_EQ(HistReserveCount(0x7FFFFFFF, 0x7FFFFFFF), 0x7FFFFFFF);
}

}  // namespace
}  // namespace kor
