#include "reader/umf/umf_coord_plug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/base/memory_budget.h"
#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/coord_quantizer.h"
#include "reader/umf/umf_i_plugs.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/umf_writer.h"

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

// The grid is charged by its capacity as it grows: with no room left in the budget, the
// vertex that needs more grid is refused with the budget's error and the vertices before
// it stay; the plug gives the charge back when it goes.
TEST_F(CoordPlug, GridIsChargedToTheBudgetAsItGrows) {
  const int32_t widths[3] = {4, 4, 4};
  WriteHeader(out, FVector(), FVector(1, 1, 1), widths, coders, {{0}, {0}, {0}, {1}, {2}, {3}});
  for (int i = 0; i < 6; ++i) {
    for (int a = 0; a < 3; ++a) coders[size_t(3 + a)].Encode(out, a + 1);
  }
  MemoryBudgetRef budget(new MemoryBudget());
  MemoryBudgetScope scope(budget.Get());
  DuTriang::Vertex v[6] = {Vertex(0), Vertex(1), Vertex(2), Vertex(3), Vertex(4), Vertex(4)};
  {
    UMFICoordPlug plug(&object);
    BitStream& in = Read();
    // Coders of one value each hold nothing: all that is charged is the grid's room for
    // the four vertices announced.
    plug.ReadHeader(in, builder, header);
    ASSERT_EQ(plug.Grid().Capacity(), 12);
    EXPECT_EQ(budget->Used(), 12 * int64_t(sizeof(int32_t)));
    budget->SetLimit(budget->Used());
    for (int i = 0; i < 4; ++i) plug.ReadVertex(in, builder, nullptr, &v[i]);
    try {
      plug.ReadVertex(in, builder, nullptr, &v[4]);
      FAIL() << "the grid grew past the budget";
    } catch (const MemoryBudgetX& e) {
      EXPECT_STREQ(e.What(), "Not enough memory");
    }
    EXPECT_EQ(plug.Grid().Count(), 12);
    EXPECT_EQ(plug.Grid().Capacity(), 12);
    EXPECT_EQ(object.Positions().Count(), 4);
    EXPECT_EQ(budget->Used(), 12 * int64_t(sizeof(int32_t)));
    // With room again, the grid doubles and the charge follows it exactly.
    budget->SetLimit(kDefaultReadBudget);
    plug.ReadVertex(in, builder, nullptr, &v[5]);
    EXPECT_EQ(plug.Grid().Capacity(), 24);
    EXPECT_EQ(budget->Used(), 24 * int64_t(sizeof(int32_t)));
  }
  EXPECT_EQ(budget->Used(), 0);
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
    // The position as it has always been computed, written out here so that a change to
    // the plug's arithmetic cannot hide behind a shared function.
    const CoordQuantizer& q = quantizer;
    positions.push_back(FVector(float(g[0]) * q.step[0] + q.min.x, float(g[1]) * q.step[1] + q.min.y,
                                float(g[2]) * q.step[2] + q.min.z));
  }
};

// The order in which a record's vertices have always been read, written out: the extra
// vertices below a new P's id and P without a parent, then the other extra vertices and V
// with P as their parent.
std::vector<std::pair<const DuTriang::Vertex*, const DuTriang::Vertex*>> ReferenceRecordOrder(const UMFRecordWork& work) {
  std::vector<std::pair<const DuTriang::Vertex*, const DuTriang::Vertex*>> order;  // parent, vertex
  int32_t i = 0;
  const int32_t extras = work.extraVertices.Count();
  if (work.pIsNew && work.p) {
    for (; i < extras && work.extraVertices[i]->id < work.p->id; ++i) order.push_back({nullptr, work.extraVertices[i]});
    order.push_back({nullptr, work.p});
  }
  for (; i < extras; ++i) order.push_back({work.p, work.extraVertices[i]});
  if (work.v) order.push_back({work.p, work.v});
  return order;
}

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
      // Some coders have codes longer than their table's look-up, on any axis.
      const uint32_t spread = huge ? 1000 : (rng() % 4 == 0 ? (1u << 20) : 200);
      for (int i = 0; i < 1 + int(rng() % 30); ++i) list.push_back(base + int32_t(rng() % spread));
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
      // A record: V alone with P, or with extra vertices and possibly a new P among them,
      // or without V.
      const uint32_t kind = parent ? rng() % 4 : 0;
      UMFRecordWork work;
      if (kind != 0) {
        work.p = parent;
        work.v = kind == 3 && rng() % 4 == 0 ? nullptr : vertex;
        if (kind == 3) {
          // New vertices take the ids from count on; a new P is one of them.
          const int32_t extras = int32_t(rng() % 4);
          work.pIsNew = rng() % 2 != 0;
          const int32_t p_at = work.pIsNew ? int32_t(rng() % uint32_t(extras + 1)) : -1;
          const int32_t made = extras + (work.pIsNew ? 1 : 0);
          for (int32_t e = 0; e < made; ++e) {
            DuTriang::Vertex* made_vertex = &ids[size_t(2 + count + e) % ids.size()];
            if (e == p_at) {
              work.p = made_vertex;
            } else {
              work.extraVertices.PushBack(made_vertex);
            }
          }
          if (work.v) work.v = &ids[size_t(2 + count + made) % ids.size()];
        }
      }
      target.SetFlags(DuTrans::BoundsValid | DuTrans::NormalsValid);
      const size_t positions_before = reference.positions.size();
      std::string got, want;
      try {
        if (kind != 0) {
          plug.ReadRecord(s, builder, work);
        } else {
          plug.ReadVertex(s, builder, parent, vertex);
        }
      } catch (const ErrorX& e) {
        got = ErrorText(e);
      }
      try {
        if (kind != 0) {
          for (const auto& pv : ReferenceRecordOrder(work)) reference.ReadVertex(mirror, pv.first);
        } else {
          reference.ReadVertex(mirror, parent);
        }
      } catch (const ErrorX& e) {
        want = ErrorText(e);
      }
      ASSERT_EQ(got, want) << "trial " << trial << " step " << step;
      ASSERT_EQ(s.Position(), mirror.Position()) << "trial " << trial << " step " << step;
      ASSERT_EQ(std::vector<int32_t>(plug.Grid().begin(), plug.Grid().end()), reference.grid) << "trial " << trial;
      ASSERT_EQ(target.Positions().Count(), int32_t(reference.positions.size()));
      ASSERT_EQ(target.Normals().Count(), target.Positions().Count());
      for (size_t i = positions_before; i < reference.positions.size(); ++i) {
        const FVector& p = target.Positions()[int32_t(i)];
        ASSERT_EQ(std::memcmp(&p, &reference.positions[i], sizeof p), 0) << "trial " << trial << " step " << step;
      }
      // Every vertex read makes the bounds and the normals stale; nothing read, nothing stale.
      const bool read_any = reference.positions.size() > positions_before;
      ASSERT_EQ(target.HasFlags(DuTrans::BoundsValid), !read_any) << "trial " << trial << " step " << step;
      ASSERT_EQ(target.HasFlags(DuTrans::NormalsValid), !read_any) << "trial " << trial << " step " << step;
      if (!got.empty() && got.find("BitStream") != std::string::npos) break;  // the data ran out
    }
  }
}

// The data ends inside a vertex's three codes, with the rest of them still in the
// buffer's storage past the end (as a reused chunk buffer holds an earlier chunk's bytes):
// at every cut the vertex reads as the reference reads it, the end of the data first.
TEST_F(CoordPlug, VertexCutByTheEndOfTheDataReadsLikeTheReference) {
  // Every value of a range present: codes of 8, 9 and 9 bits, each one look-up.
  const int32_t widths[3] = {10, 10, 10};
  std::vector<std::vector<int32_t>> values = {{}, {}, {}, {100}, {200}, {300}};
  for (int32_t v = 0; v < 256; ++v) values[0].push_back(v - 128);
  for (int32_t v = 0; v < 512; ++v) values[1].push_back(v);
  for (int32_t v = 0; v < 512; ++v) values[2].push_back(v - 300);
  MemBitStream full;
  full.Reset(BitStream::kWrite);
  std::vector<ValueCoder> writers;
  WriteHeader(full, FVector(), FVector(1, 1, 1), widths, writers, values);
  for (int a = 0; a < 3; ++a) writers[size_t(3 + a)].Encode(full, values[size_t(3 + a)][0]);
  // Enough vertices for every delta coder to have built its table of walks.
  constexpr int kVertices = ValueCoder::kDecodesBeforeTable + 12;
  std::mt19937 rng(77);
  for (int i = 0; i <= kVertices; ++i) {
    for (int a = 0; a < 3; ++a) writers[size_t(a)].Encode(full, values[size_t(a)][rng() % values[size_t(a)].size()]);
  }
  const int64_t end = full.Position();
  int64_t last_start = -1;
  {
    // Where the last vertex's codes begin.
    full.Reset(BitStream::kRead);
    ReferenceCoordReader probe;
    probe.ReadHeader(full);
    DuTriang::Vertex v0 = Vertex(0);
    probe.ReadVertex(full, nullptr);
    for (int i = 0; i < kVertices; ++i) probe.ReadVertex(full, &v0);
    last_start = full.Position();
  }
  ASSERT_LT(last_start, end);
  for (int64_t cut = last_start - 1; cut <= end; ++cut) {
    SCOPED_TRACE("cut " + std::to_string(cut - last_start));
    // Both streams hold every bit in their storage and end at cut.
    MemBitStream ours, theirs;
    for (MemBitStream* t : {&ours, &theirs}) {
      t->Reset(BitStream::kWrite);
      full.Reset(BitStream::kRead);
      for (int64_t i = 0; i < end; i += 32) {
        const int n = int(std::min<int64_t>(32, end - i));
        t->WriteBits(full.ReadBits(n), n);
      }
      t->Buffer().SetCursor(cut);
      t->Reset(BitStream::kRead);
    }
    DuTrans target;
    UMFICoordPlug plug(&target);
    plug.ReadHeader(ours, builder, header);
    ReferenceCoordReader reference;
    reference.ReadHeader(theirs);
    DuTriang::Vertex v0 = Vertex(0), v = Vertex(1);
    std::string got, want;
    try {
      plug.ReadVertex(ours, builder, nullptr, &v0);
      for (int i = 0; i <= kVertices; ++i) plug.ReadVertex(ours, builder, &v0, &v);
    } catch (const ErrorX& e) {
      got = ErrorText(e);
    }
    try {
      reference.ReadVertex(theirs, nullptr);
      for (int i = 0; i <= kVertices; ++i) reference.ReadVertex(theirs, &v0);
    } catch (const ErrorX& e) {
      want = ErrorText(e);
    }
    EXPECT_EQ(got, want);
    EXPECT_EQ(cut < end, !want.empty());
    EXPECT_EQ(ours.Position(), theirs.Position());
    EXPECT_EQ(std::vector<int32_t>(plug.Grid().begin(), plug.Grid().end()), reference.grid);
  }
}

// The plug table reads the position plug's records inline, not through the plug's
// virtual ReadRecord: both ways must read the same bits into the same grid and positions,
// with the entry's record bits counted as for any other entry, alone in its table or
// beside a skipped entry.
TEST_F(CoordPlug, RecordsThroughThePlugTableReadLikeTheVirtualCall) {
  const int32_t widths[3] = {12, 9, 20};
  std::vector<std::vector<int32_t>> values(6);
  std::mt19937 rng(9001);
  for (int a = 0; a < 3; ++a) {
    // Short codes for most deltas and a few long ones that leave the look-up.
    for (int i = 0; i < 40; ++i) values[size_t(a)].push_back(int32_t(rng() % 9) - 4);
    values[size_t(a)].push_back(100000 * (a + 1));
    values[size_t(3 + a)] = {int32_t(rng() % 400), int32_t(rng() % 400) + 400};
  }
  for (const bool beside_skipped : {false, true}) {
    SCOPED_TRACE(beside_skipped ? "beside a skipped entry" : "alone");
    MemBitStream body;
    body.Reset(BitStream::kWrite);
    std::vector<ValueCoder> writers;
    WriteHeader(body, FVector(-3, 0, 1), FVector(5, 2, 9), widths, writers, values);
    constexpr int kBase = 3, kRecords = 300;
    for (int i = 0; i < kBase; ++i) {
      for (int a = 0; a < 3; ++a) writers[size_t(3 + a)].Encode(body, values[size_t(3 + a)][rng() % 2]);
    }
    // Record r: its new vertices and their parents as ForEachRecordVertex gives them.
    struct Record {
      int extras;   // extra vertices besides V
      bool p_new;   // P is made by the record, read without a parent
      int32_t p;    // P's id when it is not new
    };
    std::vector<Record> records;
    int32_t vertices = kBase;
    for (int r = 0; r < kRecords; ++r) {
      Record rec{rng() % 8 == 0 ? int(rng() % 3) : 0, rng() % 16 == 0, int32_t(rng() % uint32_t(vertices))};
      const int made = rec.extras + (rec.p_new ? 1 : 0) + 1;
      for (int k = 0; k < made; ++k) {
        const bool absolute = rec.p_new && k == 0;  // P first: the extras take ids above it here
        for (int a = 0; a < 3; ++a) {
          const auto& list = values[size_t(absolute ? 3 + a : a)];
          // Long deltas rarely, and only where no sum can leave 32 bits.
          int32_t v = list[rng() % (list.size() - 1)];
          if (!absolute && rng() % 50 == 0) v = list.back();
          writers[size_t(absolute ? 3 + a : a)].Encode(body, v);
        }
      }
      if (beside_skipped) body.WriteBits(uint32_t(rng()), 2);
      records.push_back(rec);
      vertices += made;
    }
    body.WriteBits(0x2D, 6);
    const int64_t body_bits = body.Position();

    // The table, then the same body.
    MemBitStream tabled;
    tabled.Reset(BitStream::kWrite);
    std::vector<test::UMFTableEntry> table(1);
    table[0].name = "c";
    if (beside_skipped) {
      test::UMFTableEntry skipped;
      skipped.name = "q";
      skipped.skippable = true;
      skipped.codes[4] = 2;  // stream order: the record code is fifth
      table.push_back(skipped);
    }
    test::WriteUMFTable(tabled, table);
    const int64_t table_bits = tabled.Position();
    body.Reset(BitStream::kRead);
    for (int64_t i = 0; i < body_bits; i += 32) {
      const int n = int(std::min<int64_t>(32, body_bits - i));
      tabled.WriteBits(body.ReadBits(n), n);
    }
    tabled.Reset(BitStream::kRead);
    body.Reset(BitStream::kRead);

    DuTrans through_table, direct;
    UMFICoordPlug* plug = new UMFICoordPlug(&through_table);
    UMFICoordPlug alone(&direct);
    UMFIPlugs plugs;
    plugs.RegisterPlug(plug, "c", true);
    plugs.ReadTable(tabled, builder);
    ASSERT_EQ(tabled.Position(), table_bits);
    plugs.RunHeader(tabled, builder, header);
    alone.ReadHeader(body, builder, header);
    std::vector<DuTriang::Vertex> ids(size_t(vertices) + 1);
    for (size_t i = 0; i < ids.size(); ++i) ids[i].id = int32_t(i);
    for (int i = 0; i < kBase; ++i) {
      plugs.RunVertex(tabled, builder, &ids[size_t(i)]);
      alone.ReadVertex(body, builder, nullptr, &ids[size_t(i)]);
    }
    plugs.RunBaseDone(builder, header);
    alone.BaseMeshDone(builder, header);
    int32_t next = kBase;
    for (const Record& rec : records) {
      UMFRecordWork work;
      int32_t id = next;
      if (rec.p_new) {
        work.pIsNew = true;
        work.p = &ids[size_t(id++)];
      } else {
        work.p = &ids[size_t(rec.p)];
      }
      for (int k = 0; k < rec.extras; ++k) work.extraVertices.PushBack(&ids[size_t(id++)]);
      work.v = &ids[size_t(id++)];
      next = id;
      plugs.RunRecord(tabled, builder, work);
      alone.ReadRecord(body, builder, work);
      if (beside_skipped) body.ReadBits(2);
      ASSERT_EQ(tabled.Position() - table_bits, body.Position());
    }
    EXPECT_EQ(body.ReadBits(6), 0x2Du);
    EXPECT_EQ(tabled.ReadBits(6), 0x2Du);
    EXPECT_EQ(std::vector<int32_t>(plug->Grid().begin(), plug->Grid().end()),
              std::vector<int32_t>(alone.Grid().begin(), alone.Grid().end()));
    ASSERT_EQ(through_table.Positions().Count(), vertices);
    ASSERT_EQ(direct.Positions().Count(), vertices);
    EXPECT_EQ(std::memcmp(through_table.Positions().Data(), direct.Positions().Data(), sizeof(FVector) * size_t(vertices)), 0);
    EXPECT_EQ(through_table.Normals().Count(), vertices);
    if (beside_skipped) {
      EXPECT_EQ(plugs.EntryAt(1).bits[UMFIPlugs::kRecordBits], 2 * kRecords);
    }
    // The position entry's record bits: everything the records took but the skipped bits.
    int64_t base_end = 0;
    {
      body.Reset(BitStream::kRead);
      UMFICoordPlug counter(nullptr);
      counter.ReadHeader(body, builder, header);
      for (int i = 0; i < kBase; ++i) counter.ReadVertex(body, builder, nullptr, &ids[size_t(i)]);
      base_end = body.Position();
    }
    EXPECT_EQ(plugs.EntryAt(0).bits[UMFIPlugs::kRecordBits],
              body_bits - 6 - base_end - (beside_skipped ? 2 * kRecords : 0));
  }
}

}  // namespace
}  // namespace kor
