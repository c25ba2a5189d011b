/*
 * Tests the vertex colour plug, first on its bare colour arithmetic and then on a stream made by
 * the test writer. The fixture writes three vertices and leaves the stream in read mode. Each test
 * must then repeat the writer's calls in the same order, header first and a parent before its
 * children, because a child is stored as a difference from its parent's colour.
 */
#include "reader/umf/umf_i_vert_color_plug.h"

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_mesh_builder.h"
#include "tests/support/umf_o_vert_color_plug.h"

namespace kor {
namespace {

TEST(UMFIVertColorPlug, ColoursFromChannelsAndParentDeltas) {
  // Red is the low byte, so a green delta of 16 adds 16 << 8 and turns 0x0000FF into 0x0010FF.
  EXPECT_EQ(UMFIVertColorPlug::BaseColor(255, 0, 0), 0x0000FFu);
  EXPECT_EQ(UMFIVertColorPlug::ChildColor(0x0000FF, 0, 16, 0), 0x0010FFu);
  // Sums are not masked: a foreign writer's carry runs into the next channel.
  EXPECT_EQ(UMFIVertColorPlug::ChildColor(0x0000FF, 1, 0, 0), 0x000100u);
  // A red delta of -1 on black borrows through all 32 bits, top byte included.
  EXPECT_EQ(UMFIVertColorPlug::ChildColor(0x000000, -1, 0, 0), 0xFFFFFFFFu);
}

class VertColorPlug : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    out.Reset(BitStream::kWrite);
    header.fullVertices = 3;
    // The id picks the vertex's entry in Colors(), so v[1] stands for 0x0010FF.
    for (int32_t i = 0; i < 3; ++i) v[i].id = i;
    source.Colors().PushBack(0x0000FF);
    source.Colors().PushBack(0x0010FF);
    source.Colors().PushBack(0x804020);
    writer.SetObject(&source);
  }
  // Two passes over: v0 without parent, v1 and v2 with parent v0.
  void Write() {
    // The collecting pass writes to a scratch stream that is dropped, so out holds the second pass
    // alone.
    for (bool collect : {true, false}) {
      writer.SetCollecting(collect);
      MemBitStream scratch;
      scratch.Reset(BitStream::kWrite);
      BitStream& s = collect ? scratch : out;
      writer.WriteHeader(s, builder, header);
      writer.WriteVertex(s, builder, nullptr, &v[0]);
      writer.WriteVertex(s, builder, &v[0], &v[1]);
      writer.WriteVertex(s, builder, &v[0], &v[2]);
    }
    out.Reset(BitStream::kRead);
  }

  UMFMeshBuilder builder;
  DuTrans source, object;
  UMFBaseHeader header;
  MemBitStream out;
  DuTriang::Vertex v[3] = {};
  test::UMFOVertColorPlug writer;
};

TEST_F(VertColorPlug, BaseAndChildColoursRoundTrip) {
  Write();
  UMFIVertColorPlug plug;
  plug.SetObject(&object);
  plug.ReadHeader(out, builder, header);
  plug.ReadVertex(out, builder, nullptr, &v[0]);
  plug.ReadVertex(out, builder, &v[0], &v[1]);
  plug.ReadVertex(out, builder, &v[0], &v[2]);
  ASSERT_EQ(object.Colors().Count(), 3);
  EXPECT_EQ(object.Colors()[0], 0x0000FFu);
  EXPECT_EQ(object.Colors()[1], 0x0010FFu);
  EXPECT_EQ(object.Colors()[2], 0x804020u);
  // Equal positions show that the reader took exactly the bits written.
  EXPECT_EQ(out.Position(), out.Fill());
}

TEST_F(VertColorPlug, ParentWithoutAColourIsCorrupt) {
  Write();
  UMFIVertColorPlug plug;
  plug.SetObject(&object);
  plug.ReadHeader(out, builder, header);
  plug.ReadVertex(out, builder, nullptr, &v[0]);
  // Only v[0] has been read, so id 2 has no colour to add a delta to.
  DuTriang::Vertex stranger{};
  stranger.id = 2;
  try {
    plug.ReadVertex(out, builder, &stranger, &v[1]);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "File is corrupt");
  }
  // The failed read must not append a colour for v[1].
  EXPECT_EQ(object.Colors().Count(), 1);
}

TEST_F(VertColorPlug, WithoutAnObjectValuesAreDecodedAndDropped) {
  Write();
  UMFIVertColorPlug plug;
  plug.ReadHeader(out, builder, header);
  plug.ReadVertex(out, builder, nullptr, &v[0]);
  plug.ReadVertex(out, builder, &v[0], &v[1]);
  plug.ReadVertex(out, builder, &v[0], &v[2]);
  EXPECT_EQ(out.Position(), out.Fill());
}

}  // namespace
}  // namespace kor
