#include "reader/umf/umf_qual_curve_plug.h"

#include <memory>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/umf_o_vert_color_plug.h"

namespace kor {
namespace {

class QualCurvePlugs : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    builder.CreateHistory();
    out.Reset(BitStream::kWrite);
  }
  BitStream& Read() {
    out.Reset(BitStream::kRead);
    return out;
  }

  UMFMeshBuilder builder;
  UMFBaseHeader header;
  MemBitStream out;
  std::shared_ptr<QualCurveSlot> slot = std::make_shared<QualCurveSlot>();
};

TEST_F(QualCurvePlugs, CurveWithoutPointsTakesThirteenBitsOfBody) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  body.WriteUInt(0);
  WriteWidth4UInt(body, 0);
  WriteWidth4UInt(body, 0);
  EXPECT_EQ(body.Position(), 13);
  WriteNestedBlock(body, out);
  UMFIQualCurvePlug plug(slot);
  plug.ReadHeader(Read(), builder, header);
  ASSERT_NE(slot->Curve(), nullptr);
  EXPECT_EQ(slot->Curve()->points.Count(), 0);
  EXPECT_EQ(slot->Curve()->first, 0);
  EXPECT_EQ(slot->Curve()->second, 0);
}

TEST_F(QualCurvePlugs, CurrentFormRoundTrips) {
  QualCurve curve;
  curve.first = 7;
  curve.second = 32767;
  curve.points.PushBack({0.25f, 1.5f});
  curve.points.PushBack({-3.0f, 1e30f});
  UMFOQualCurvePlug writer;
  writer.SetCurve(&curve);
  writer.WriteHeader(out, builder, header);
  UMFIQualCurvePlug plug(slot);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  EXPECT_EQ(in.Position(), out.Fill());
  const QualCurve* got = slot->Curve();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->first, 7);
  EXPECT_EQ(got->second, 32767);
  ASSERT_EQ(got->points.Count(), 2);
  EXPECT_EQ(got->points[1].first, -3.0f);
  EXPECT_EQ(got->points[1].second, 1e30f);
}

TEST_F(QualCurvePlugs, OlderFormIsConvertedWhileRead) {
  QualCurve curve;
  curve.points.PushBack({3.0f, 0.5f});
  test::UMFOOldQualCurvePlug writer;
  writer.SetCurve(&curve);
  writer.WriteHeader(out, builder, header);
  old::UMFIQualCurvePlug plug(nullptr, slot);
  plug.ReadHeader(Read(), builder, header);
  const QualCurve* got = slot->Curve();
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->points.Count(), 1);
  EXPECT_EQ(got->points[0].first, 9.0f);
  EXPECT_EQ(got->points[0].second, 0.5f);
  EXPECT_EQ(got->first, 96);
  EXPECT_EQ(got->second, 96);
}

TEST_F(QualCurvePlugs, LaterEntryReplacesTheEarlierCurve) {
  QualCurve a, b;
  a.points.PushBack({2.0f, 1.0f});
  b.first = 3;
  test::UMFOOldQualCurvePlug oldWriter;
  oldWriter.SetCurve(&a);
  oldWriter.WriteHeader(out, builder, header);
  UMFOQualCurvePlug writer;
  writer.SetCurve(&b);
  writer.WriteHeader(out, builder, header);
  old::UMFIQualCurvePlug first(nullptr, slot);
  UMFIQualCurvePlug second(slot);
  BitStream& in = Read();
  first.ReadHeader(in, builder, header);
  second.ReadHeader(in, builder, header);
  ASSERT_NE(slot->Curve(), nullptr);
  EXPECT_EQ(slot->Curve()->first, 3);
  EXPECT_EQ(slot->Curve()->points.Count(), 0);
}

TEST_F(QualCurvePlugs, CurveOfAMeshWithoutHistoryIsReadAndDropped) {
  UMFMeshBuilder plain;
  plain.Init();
  QualCurve curve;
  curve.points.PushBack({1.0f, 2.0f});
  UMFOQualCurvePlug writer;
  writer.SetCurve(&curve);
  writer.WriteHeader(out, plain, header);
  out.WriteBits(0x2A, 6);
  UMFIQualCurvePlug plug(slot);
  BitStream& in = Read();
  plug.ReadHeader(in, plain, header);
  EXPECT_EQ(slot->Curve(), nullptr);
  EXPECT_EQ(in.ReadBits(6), 0x2Au);
}

TEST_F(QualCurvePlugs, PointCountBeyondTheBlockIsCorrupt) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  body.WriteUInt(1000000);
  WriteFloat32(body, 1.0f);
  WriteFloat32(body, 1.0f);
  WriteNestedBlock(body, out);
  UMFIQualCurvePlug plug(slot);
  try {
    plug.ReadHeader(Read(), builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "File is corrupt");
  }
  EXPECT_EQ(slot->Curve(), nullptr);
}

TEST_F(QualCurvePlugs, WriterWithOptionAWritesNothing) {
  UMFOQualCurvePlug writer;
  writer.SetOptionA(true);
  writer.WriteHeader(out, builder, header);
  EXPECT_EQ(out.Position(), 0);
  EXPECT_EQ(writer.HeaderSkipCode(), -8);
  EXPECT_TRUE(writer.IsSkippable());
}

}  // namespace
}  // namespace kor
