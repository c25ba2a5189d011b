#include "reader/umf/umf_coord_plug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/coord_quantizer.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace {

TEST(CoordQuantizer, WidthZeroGivesAOnePointAxisWithStepZero) {
  CoordQuantizer q;
  const int32_t widths[3] = {0, 0, 1};
  q.Init(FVector(1, 2, 3), FVector(5, 2, 3), widths);
  for (int a = 0; a < 3; ++a) {
    EXPECT_EQ(q.step[a], 0.0f) << a;
    EXPECT_TRUE(std::isfinite(q.scale[a])) << a;
  }
  const int32_t g[3] = {0, 0, 1};
  EXPECT_EQ(q.Position(g), FVector(1, 2, 3));
}

TEST(CoordQuantizer, HostileBoxesGiveFiniteGrids) {
  const float nan = std::nanf("");
  const float inf = INFINITY;
  CoordQuantizer q;
  const int32_t widths[3] = {31, 31, 31};
  q.Init(FVector(nan, -inf, 0), FVector(1, inf, 3e38f), widths);
  for (int a = 0; a < 3; ++a) {
    EXPECT_TRUE(std::isfinite(q.step[a])) << a;
    EXPECT_TRUE(std::isfinite(q.scale[a])) << a;
  }
  int32_t g[3];
  q.Quantize(FVector(nan, 0, 1), g);
  EXPECT_EQ(g[0], 0);
}

TEST(CoordQuantizer, WidthsAbove31AreCorrupt) {
  CoordQuantizer q;
  const int32_t widths[3] = {1, 32, 1};
  EXPECT_THROW(q.Init(FVector(), FVector(1, 1, 1), widths), ErrorX);
  EXPECT_FALSE(q.valid);
  const int32_t negative[3] = {-1, 1, 1};
  EXPECT_THROW(q.Init(FVector(), FVector(1, 1, 1), negative), ErrorX);
}

TEST(CoordQuantizer, TenBitGridReachesBothEnds) {
  CoordQuantizer q;
  const int32_t widths[3] = {10, 10, 10};
  q.Init(FVector(-1, 0, 10), FVector(1, 4, 20), widths);
  EXPECT_EQ(q.maxq[0], 1023);
  const int32_t g[3] = {0, 1023, 512};
  const FVector p = q.Position(g);
  EXPECT_EQ(p.x, -1.0f);
  EXPECT_NEAR(p.y, 4.0f, 1e-5f);
  EXPECT_EQ(p.z, 512.0f * q.step[2] + 10.0f);
  int32_t back[3];
  q.Quantize(p, back);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[1], 1023);
  EXPECT_EQ(back[2], 512);
}

// A hand-made "c" header: box, widths and six coders built from the given values.
void WriteHeader(BitStream& s, const FVector& lo, const FVector& hi, const int32_t widths[3],
                 std::vector<ValueCoder>& coders, const std::vector<std::vector<int32_t>>& values) {
  WriteFloat32(s, lo.x);
  WriteFloat32(s, lo.y);
  WriteFloat32(s, lo.z);
  WriteFloat32(s, hi.x);
  WriteFloat32(s, hi.y);
  WriteFloat32(s, hi.z);
  for (int a = 0; a < 3; ++a) WriteBits5(s, uint32_t(widths[a]));
  coders.resize(6);
  for (int i = 0; i < 6; ++i) {
    for (int32_t v : values[size_t(i)]) coders[size_t(i)].AddValue(v);
    coders[size_t(i)].WriteHeader(s, "test");
  }
}

class CoordPlug : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    out.Reset(BitStream::kWrite);
    header.fullVertices = 4;
  }
  BitStream& Read() {
    out.Reset(BitStream::kRead);
    return out;
  }
  DuTriang::Vertex Vertex(int32_t id) {
    DuTriang::Vertex v{};
    v.id = id;
    return v;
  }

  UMFMeshBuilder builder;
  DuTrans object;
  UMFBaseHeader header;
  MemBitStream out;
  std::vector<ValueCoder> coders;
};

TEST_F(CoordPlug, ZeroDeltasLandOnTheParent) {
  const int32_t widths[3] = {4, 4, 4};
  WriteHeader(out, FVector(0, 0, 0), FVector(15, 30, 45), widths, coders, {{0}, {0}, {0}, {3}, {7}, {15}});
  for (int a = 0; a < 3; ++a) coders[size_t(3 + a)].Encode(out, a == 0 ? 3 : (a == 1 ? 7 : 15));
  for (int a = 0; a < 3; ++a) coders[size_t(a)].Encode(out, 0);
  UMFICoordPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  DuTriang::Vertex v0 = Vertex(0), v1 = Vertex(1);
  plug.ReadVertex(in, builder, nullptr, &v0);
  plug.ReadVertex(in, builder, &v0, &v1);
  ASSERT_EQ(object.Positions().Count(), 2);
  EXPECT_EQ(object.Positions()[0], FVector(3, 14, 45));
  EXPECT_EQ(object.Positions()[1], object.Positions()[0]);
  EXPECT_EQ(in.Position(), out.Fill());
}

TEST_F(CoordPlug, FlatAxisKeepsEveryVertexAtItsMinimum) {
  const int32_t widths[3] = {1, 0, 4};
  WriteHeader(out, FVector(2, -1, 0), FVector(2, 5, 1), widths, coders, {{0}, {0}, {0}, {1}, {0}, {0}});
  coders[3].Encode(out, 1);
  coders[4].Encode(out, 0);
  coders[5].Encode(out, 0);
  UMFICoordPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  DuTriang::Vertex v0 = Vertex(0);
  plug.ReadVertex(in, builder, nullptr, &v0);
  EXPECT_EQ(object.Positions()[0].x, 2.0f);
  EXPECT_EQ(object.Positions()[0].y, -1.0f);
  EXPECT_TRUE(std::isfinite(object.Positions()[0].z));
}

TEST_F(CoordPlug, ParentWithoutAPositionIsCorrupt) {
  const int32_t widths[3] = {4, 4, 4};
  WriteHeader(out, FVector(), FVector(1, 1, 1), widths, coders, {{0}, {0}, {0}, {1}, {1}, {1}});
  for (int a = 0; a < 3; ++a) coders[size_t(3 + a)].Encode(out, 1);
  for (int a = 0; a < 3; ++a) coders[size_t(a)].Encode(out, 0);
  UMFICoordPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  DuTriang::Vertex v0 = Vertex(0), far = Vertex(7), hole = Vertex(-1), v1 = Vertex(1);
  plug.ReadVertex(in, builder, nullptr, &v0);
  for (DuTriang::Vertex* bad : {&far, &hole}) {
    try {
      plug.ReadVertex(in, builder, bad, &v1);
      FAIL();
    } catch (const ErrorX& e) {
      EXPECT_STREQ(e.What(), "File is corrupt");
    }
  }
  EXPECT_EQ(object.Positions().Count(), 1);
}

TEST_F(CoordPlug, DeltaThatLeaves32BitsIsCorrupt) {
  const int32_t widths[3] = {31, 31, 31};
  WriteHeader(out, FVector(), FVector(1, 1, 1), widths, coders,
              {{2000000000}, {0}, {0}, {2000000000}, {0}, {0}});
  coders[3].Encode(out, 2000000000);
  coders[4].Encode(out, 0);
  coders[5].Encode(out, 0);
  coders[0].Encode(out, 2000000000);
  coders[1].Encode(out, 0);
  coders[2].Encode(out, 0);
  UMFICoordPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  DuTriang::Vertex v0 = Vertex(0), v1 = Vertex(1);
  plug.ReadVertex(in, builder, nullptr, &v0);
  EXPECT_THROW(plug.ReadVertex(in, builder, &v0, &v1), ErrorX);
  EXPECT_EQ(object.Positions().Count(), 1);
}

TEST_F(CoordPlug, HugeVertexCountReservesLittle) {
  const int32_t widths[3] = {4, 4, 4};
  WriteHeader(out, FVector(), FVector(1, 1, 1), widths, coders, {{0}, {0}, {0}, {0}, {0}, {0}});
  header.fullVertices = 0x7FFFFFFF;
  UMFICoordPlug plug(&object);
  plug.ReadHeader(Read(), builder, header);
  EXPECT_LE(object.Positions().Capacity(), kPlugReserveCap);
}

TEST_F(CoordPlug, NoNormalsObjectGetsPositionsButNoNormalArray) {
  const int32_t widths[3] = {4, 4, 4};
  WriteHeader(out, FVector(), FVector(1, 1, 1), widths, coders, {{0}, {0}, {0}, {2}, {2}, {2}});
  for (int a = 0; a < 3; ++a) coders[size_t(3 + a)].Encode(out, 2);
  object.SetNoNormals(true);
  UMFICoordPlug plug(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  DuTriang::Vertex v0 = Vertex(0);
  plug.ReadVertex(in, builder, nullptr, &v0);
  plug.BaseMeshDone(builder, header);
  EXPECT_FALSE(plug.TracksNormals());
  EXPECT_EQ(object.Positions().Count(), 1);
  EXPECT_EQ(object.Normals().Count(), 0);
}

TEST_F(CoordPlug, WriterRefusesAnObjectWithoutPositions) {
  UMFOCoordPlug writer;
  writer.SetObject(&object);
  writer.SetCollecting(true);
  try {
    writer.WriteHeader(out, builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "no vlist");
  }
}

// The reference reader: one vertex at a time as the plug always read it, with the parent
// check and the 64-bit delta sum written out, over coders read from the same header.
struct ReferenceCoordReader {
  CoordQuantizer quantizer;
  ValueCoder coders[6];
  std::vector<int32_t> grid;
  std::vector<FVector> positions;

  void ReadHeader(BitStream& s) {
    FVector lo, hi;
    lo.x = ReadFloat32(s);
    lo.y = ReadFloat32(s);
    lo.z = ReadFloat32(s);
    hi.x = ReadFloat32(s);
    hi.y = ReadFloat32(s);
    hi.z = ReadFloat32(s);
    int32_t widths[3];
    for (int32_t& w : widths) w = ReadGridWidth(s);
    quantizer.Init(lo, hi, widths);
    for (ValueCoder& c : coders) c.ReadHeader(s);
  }
  void ReadVertex(BitStream& s, const DuTriang::Vertex* parent) {
    int32_t g[3];
    if (parent) {
      const int32_t count = int32_t(grid.size() / 3);
      if (parent->id < 0 || parent->id >= count) throw ErrorX("UMF Reader", "File is corrupt", false);
      for (int a = 0; a < 3; ++a) {
        const int64_t sum = int64_t(grid[size_t(3 * parent->id + a)]) + int64_t(coders[a].Decode(s));
        if (sum < INT32_MIN || sum > INT32_MAX) throw ErrorX("UMF Reader", "File is corrupt", false);
        g[a] = int32_t(sum);
      }
    } else {
      for (int a = 0; a < 3; ++a) g[a] = coders[3 + a].Decode(s);
    }
    for (int a = 0; a < 3; ++a) grid.push_back(g[a]);
    positions.push_back(quantizer.Position(g));
  }
};

std::string ErrorText(const ErrorX& e) {
  return std::string(e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : "");
}

TEST_F(CoordPlug, VerticesReadExactlyLikeTheReferenceOnAnyData) {
  // Coders of small and of huge deltas (sums near the ends of 32 bits), then vertices read
  // one by one and through records, with parents good, missing and negative, over the
  // coded values followed by random bits up to the end of the data.
  std::mt19937 rng(4129);
  for (int trial = 0; trial < 200; ++trial) {
    MemBitStream s(64);
    s.Reset(BitStream::kWrite);
    const int32_t widths[3] = {int32_t(rng() % 32), int32_t(rng() % 32), int32_t(rng() % 32)};
    std::vector<std::vector<int32_t>> values(6);
    const bool huge = trial % 3 == 0;
    for (auto& list : values) {
      const int32_t base = !huge ? -100 : (rng() % 2 ? 2000000000 : -2000001000);  // one range fits 31 bits
      for (int i = 0; i < 1 + int(rng() % 30); ++i) list.push_back(base + int32_t(rng() % (huge ? 1000 : 200)));
    }
    std::vector<ValueCoder> writers;
    WriteHeader(s, FVector(-1, -2, -3), FVector(4, 5, 6 + float(trial)), widths, writers, values);
    for (int i = 0; i < int(rng() % 300); ++i) {
      const int first = rng() % 2 ? 0 : 3;
      for (int a = 0; a < 3; ++a) {
        const auto& list = values[size_t(first + a)];
        writers[size_t(first + a)].Encode(s, list[rng() % list.size()]);
      }
    }
    for (int i = 0; i < int(rng() % 20); ++i) s.WriteBits(uint32_t(rng()), 32);
    s.WriteBits(uint32_t(rng()), int(rng() % 32));
    s.Reset(BitStream::kRead);
    MemBitStream mirror(s.Fill() / 8 + 8);
    mirror.Reset(BitStream::kWrite);
    for (int64_t i = 0; i < s.Fill(); i += 32) {
      const int n = int(std::min<int64_t>(32, s.Fill() - i));
      mirror.WriteBits(s.ReadBits(n), n);
    }
    s.Reset(BitStream::kRead);
    mirror.Reset(BitStream::kRead);

    DuTrans target;
    UMFICoordPlug plug(&target);
    plug.ReadHeader(s, builder, header);
    plug.BaseMeshDone(builder, header);
    ReferenceCoordReader reference;
    reference.ReadHeader(mirror);
    ASSERT_EQ(s.Position(), mirror.Position());

    std::vector<DuTriang::Vertex> ids(64);
    for (size_t i = 0; i < ids.size(); ++i) ids[i].id = int32_t(i) - 2;  // ids -2 .. 61
    for (int step = 0; step < 400; ++step) {
      const int32_t count = int32_t(reference.grid.size() / 3);
      const uint32_t pick = rng() % 8;
      DuTriang::Vertex* parent = nullptr;
      if (pick >= 2) parent = &ids[size_t(2 + (count > 0 ? int32_t(rng() % uint32_t(count)) : 0)) % ids.size()];
      if (pick == 7) parent = &ids[rng() % ids.size()];  // anything, out of range included
      DuTriang::Vertex* vertex = &ids[size_t(2 + count) % ids.size()];
      std::string got, want;
      try {
        if (parent && rng() % 2) {
          UMFRecordWork work;
          work.p = parent;
          work.v = vertex;
          plug.ReadRecord(s, builder, work);
        } else {
          plug.ReadVertex(s, builder, parent, vertex);
        }
      } catch (const ErrorX& e) {
        got = ErrorText(e);
      }
      try {
        reference.ReadVertex(mirror, parent);
      } catch (const ErrorX& e) {
        want = ErrorText(e);
      }
      ASSERT_EQ(got, want) << "trial " << trial << " step " << step;
      ASSERT_EQ(s.Position(), mirror.Position()) << "trial " << trial << " step " << step;
      ASSERT_EQ(std::vector<int32_t>(plug.Grid().begin(), plug.Grid().end()), reference.grid) << "trial " << trial;
      ASSERT_EQ(target.Positions().Count(), int32_t(reference.positions.size()));
      ASSERT_EQ(target.Normals().Count(), target.Positions().Count());
      if (!reference.positions.empty()) {
        const FVector& p = target.Positions()[target.Positions().Count() - 1];
        ASSERT_EQ(std::memcmp(&p, &reference.positions.back(), sizeof p), 0) << "trial " << trial << " step " << step;
      }
      if (!got.empty() && got.find("BitStream") != std::string::npos) break;  // the data ran out
    }
  }
}

}  // namespace
}  // namespace kor
