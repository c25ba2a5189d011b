/*
 * Checks how a quality curve gets into a UMF mesh history, in the current and the older stored
 * form. The fixture tests work on one memory stream: header data goes in first, then the same
 * stream is turned to reading and a plug puts the curve it decodes on the builder's history. The
 * last test instead sends a whole body through the reader into two objects and copies the history
 * of one onto the other.
 */
#include "reader/umf/umf_qual_curve_plug.h"

#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/kfi_umf_plug.h"
#include "reader/umf/umf_compr_reader_impl.h"
#include "reader/umf/umf_o_plug_list.h"
#include "reader/umf/umf_plug_fields.h"
#include "tests/support/test_meshes.h"
#include "tests/support/umf_writer.h"
#include "tests/support/umf_o_vert_color_plug.h"

namespace kor {
namespace {

class QualCurvePlugs : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    // Init() alone leaves History() null, and Curve() dereferences it, so the history has to exist
    // before a test asks for the curve.
    builder.CreateHistory();
    out.Reset(BitStream::kWrite);
  }
  // Call this only after everything has been written: it switches the one shared stream to reading
  // and returns that same object, not a copy.
  BitStream& Read() {
    out.Reset(BitStream::kRead);
    return out;
  }

  const QualCurve* Curve() const { return builder.History()->GetQualCurve(); }

  UMFMeshBuilder builder;
  UMFBaseHeader header;
  MemBitStream out;
};

TEST_F(QualCurvePlugs, CurveWithoutPointsTakesThirteenBitsOfBody) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  body.WriteUInt(0);
  WriteWidth4UInt(body, 0);
  WriteWidth4UInt(body, 0);
  // Measured on the bare body, before WriteNestedBlock puts it into the stream the plug reads.
  EXPECT_EQ(body.Position(), 13);
  WriteNestedBlock(body, out);
  UMFIQualCurvePlug plug;
  plug.ReadHeader(Read(), builder, header);
  ASSERT_NE(Curve(), nullptr);
  EXPECT_EQ(Curve()->points.Count(), 0);
  EXPECT_EQ(Curve()->first, 0);
  EXPECT_EQ(Curve()->second, 0);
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
  UMFIQualCurvePlug plug;
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  // Both names refer to the same stream, so this compares the read position with the stream's own
  // fill: the plug must stop exactly where the writer did.
  EXPECT_EQ(in.Position(), out.Fill());
  const QualCurve* got = Curve();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->first, 7);
  EXPECT_EQ(got->second, 32767);
  ASSERT_EQ(got->points.Count(), 2);
  EXPECT_EQ(got->points[1].first, -3.0f);
  // Exact comparison is intended, since the floats must come back unchanged, large magnitudes
  // included.
  EXPECT_EQ(got->points[1].second, 1e30f);
}

TEST_F(QualCurvePlugs, OlderFormIsConvertedWhileRead) {
  QualCurve curve;
  curve.points.PushBack({3.0f, 0.5f});
  test::UMFOOldQualCurvePlug writer;
  writer.SetCurve(&curve);
  writer.WriteHeader(out, builder, header);
  old::UMFIQualCurvePlug plug(nullptr);
  plug.ReadHeader(Read(), builder, header);
  const QualCurve* got = Curve();
  ASSERT_NE(got, nullptr);
  ASSERT_EQ(got->points.Count(), 1);
  // The conversion touches only the first member of a point: 3 becomes 9 while 0.5 stays as it
  // was.
  EXPECT_EQ(got->points[0].first, 9.0f);
  EXPECT_EQ(got->points[0].second, 0.5f);
  // The test never sets these two on its curve; 96 is what a curve read from the older form must
  // end up with.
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
  old::UMFIQualCurvePlug first(nullptr);
  UMFIQualCurvePlug second;
  BitStream& in = Read();
  // The entries lie back to back, so the older plug has to consume precisely its own data for the
  // next one to start correctly.
  first.ReadHeader(in, builder, header);
  second.ReadHeader(in, builder, header);
  ASSERT_NE(Curve(), nullptr);
  EXPECT_EQ(Curve()->first, 3);
  // Zero points shows replacement rather than merging: the point of the earlier curve must not
  // survive.
  EXPECT_EQ(Curve()->points.Count(), 0);
}

TEST_F(QualCurvePlugs, CurveOfAMeshWithoutHistoryIsReadAndDropped) {
  UMFMeshBuilder plain;
  plain.Init();
  QualCurve curve;
  curve.points.PushBack({1.0f, 2.0f});
  UMFOQualCurvePlug writer;
  writer.SetCurve(&curve);
  writer.WriteHeader(out, plain, header);
  // A marker directly behind the entry. Reading it back intact proves that the plug consumed the
  // whole entry although there was no history to hold the curve.
  out.WriteBits(0x2A, 6);
  UMFIQualCurvePlug plug;
  BitStream& in = Read();
  plug.ReadHeader(in, plain, header);
  EXPECT_EQ(plain.History(), nullptr);
  EXPECT_EQ(in.ReadBits(6), 0x2Au);
}

TEST_F(QualCurvePlugs, PointCountBeyondTheBlockIsCorrupt) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  // The count announces a million points, but only two floats, enough for a single point, follow
  // in the block.
  body.WriteUInt(1000000);
  WriteFloat32(body, 1.0f);
  WriteFloat32(body, 1.0f);
  WriteNestedBlock(body, out);
  UMFIQualCurvePlug plug;
  try {
    plug.ReadHeader(Read(), builder, header);
    // Reached only if nothing was thrown; FAIL() returns from the test at once, so the check after
    // the handler is then skipped.
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "File is corrupt");
  }
  // The error must come before a curve is attached, so a failed read leaves the history as it was.
  EXPECT_EQ(Curve(), nullptr);
}

TEST_F(QualCurvePlugs, WriterWithOptionAWritesNothing) {
  UMFOQualCurvePlug writer;
  writer.SetOptionA(true);
  writer.WriteHeader(out, builder, header);
  EXPECT_EQ(out.Position(), 0);
  EXPECT_EQ(writer.HeaderSkipCode(), -8);
  EXPECT_TRUE(writer.IsSkippable());
}

// A body carrying "qc2", read as the scene reader reads it (the factory's plugs): the curve
// stays with the mesh's history after the reader and its plugs are gone, and a copy of
// the history on a copy of the mesh has a curve of its own with the same values.
TEST(QualCurveOfAScene, CurveIsTheHistorysAndTravelsWithItsCopy) {
  QualCurve curve;
  curve.first = 12;
  curve.second = 5;
  curve.points.PushBack({0.5f, 100.0f});
  curve.points.PushBack({2.0f, 4000.0f});
  UMFOPlugList writers;
  auto* qc = new UMFOQualCurvePlug();
  qc->SetCurve(&curve);
  writers.Add(qc, "qc2", true);
  test::UMFBodyOptions options;
  options.records = 40;
  options.plugs = &writers;
  options.keepDumps = false;
  const std::unique_ptr<test::UMFGeneratedBody> generated = test::GenerateUMFBody(test::SubdividedSphere(1), options);
  const std::vector<uint8_t> bytes = generated->body.Bytes();

  // Everything declared in here, the reader and the tag with its plugs included, is destroyed on
  // return, so the later checks see only what the object itself keeps. An ASSERT that fails inside
  // leaves just the lambda, not the test, which is why the mesh is checked again afterwards.
  auto read = [&](DuTrans& object) {
    UMFComprReaderImpl reader;
    KFIUMFPlugImpl tag(&reader, false);
    UMFQualCurveFactory().RegisterReaders(tag, &object);
    MemBitStream in;
    in.AttachMemory(bytes.data(), 0, generated->body.BitCount());
    std::recursive_mutex lock;
    reader.Read(in, &object, &lock);
    ASSERT_TRUE(reader.Finished());
  };
  DuTrans source, destination;
  read(source);
  read(destination);
  ASSERT_NE(source.Triang(), nullptr);
  ASSERT_EQ(source.Triang()->History()->TypeTag(), VirtHistory::kUMFTag);
  // The cast is valid only because the type tag was checked just before.
  const QualCurve* got = static_cast<UMFHistory*>(source.Triang()->History())->GetQualCurve();
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->first, 12);
  EXPECT_EQ(got->second, 5);
  ASSERT_EQ(got->points.Count(), 2);
  EXPECT_EQ(got->points[1].second, 4000.0f);

  // Both meshes stand at their finest level: the face map is the destination's faces by id.
  std::vector<DuTriang::Face*> map(size_t(destination.Triang()->FaceCount()), nullptr);
  // Ids index the vector directly, so they must lie between 0 and the face count minus one.
  for (DuTriang::Face* f = destination.Triang()->FirstFace(); f; f = f->next) map[size_t(f->id)] = f;
  HistoryCopyContext context;
  context.source = &source;
  context.destination = &destination;
  context.faceMap = map.data();
  context.faceMapCount = int32_t(map.size());
  // Kept only to compare addresses: Copy() must give the destination a different history object,
  // so this pointer must not be dereferenced afterwards.
  VirtHistory* before = destination.Triang()->History();
  std::unique_ptr<VirtHistoryCopier> copier(source.Triang()->History()->NewCopier());
  copier->Copy(context);
  ASSERT_NE(destination.Triang()->History(), before);
  ASSERT_EQ(destination.Triang()->History()->TypeTag(), VirtHistory::kUMFTag);
  const QualCurve* copied = static_cast<UMFHistory*>(destination.Triang()->History())->GetQualCurve();
  ASSERT_NE(copied, nullptr);
  // Different addresses with equal values show a deep copy, not a curve shared by two histories.
  EXPECT_NE(copied, got);
  EXPECT_EQ(copied->first, 12);
  EXPECT_EQ(copied->second, 5);
  ASSERT_EQ(copied->points.Count(), 2);
  EXPECT_EQ(copied->points[0].first, 0.5f);
  EXPECT_EQ(copied->points[1].second, 4000.0f);
}

}  // namespace
}  // namespace kor
