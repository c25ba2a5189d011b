/*
 * Tests the header plugs that fill in a single object: display flags, overall material, transform
 * and property pairs. Most tests put a header into the shared stream, through the matching writer
 * or bit by bit, then turn the stream round with Read() and let a plug fill the object. SetObject
 * has to come before the header call. Transform and properties travel in length-prefixed blocks,
 * which bound what their plugs may read. Several failure tests also check that the object was left
 * as it was.
 */
#include "reader/umf/umf_per_object_factory.h"

#include <cstring>
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace {

class PerObjectPlugs : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    out.Reset(BitStream::kWrite);
  }
  // Call this once all writing is done. It returns out itself, so out's position afterwards is the
  // reading position.
  BitStream& Read() {
    out.Reset(BitStream::kRead);
    return out;
  }
  // Gives an empty map when the object has no property list. The map sorts by name, so comparisons
  // do not depend on stored order.
  std::map<std::string, std::string> Properties() {
    std::map<std::string, std::string> m;
    if (object.Properties()) object.Properties()->ForEach([&m](const char* n, const char* v) { m[n] = v; });
    return m;
  }

  UMFMeshBuilder builder;
  DuTrans object;
  UMFBaseHeader header;
  MemBitStream out;
};

TEST_F(PerObjectPlugs, DisplayFlagsSetTheirObjectBits) {
  struct Case {
    uint32_t stored;
    uint32_t set;
  };
  // Stored 1 sets two object bits, since NormalsValid comes along with NoNormals, while 8 sets
  // NormalsValid alone. Stored 15 gives the union of the rows above it.
  const Case cases[] = {
      {0, 0},
      {1, DuTrans::NoNormals | DuTrans::NormalsValid},
      {2, DuTrans::DrawAsWire},
      {4, DuTrans::TwoSided},
      {8, DuTrans::NormalsValid},
      {15, DuTrans::NoNormals | DuTrans::NormalsValid | DuTrans::DrawAsWire | DuTrans::TwoSided},
  };
  for (const Case& c : cases) {
    DuTrans target;
    UMFIDispSettingsPlug plug;
    plug.SetObject(&target);
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    s.WriteUInt(c.stored);
    s.Reset(BitStream::kRead);
    plug.ReadHeader(s, builder, header);
    EXPECT_EQ(target.Flags(), c.set) << c.stored;
    // What the writer makes of the object reads back to the same bits.
    UMFODispSettingsPlug writer;
    // The second reading is compared by object flags and not by stored number, because
    // NormalsValid can come from either 1 or 8.
    writer.SetObject(&target);
    MemBitStream w;
    w.Reset(BitStream::kWrite);
    writer.WriteHeader(w, builder, header);
    w.Reset(BitStream::kRead);
    DuTrans again;
    UMFIDispSettingsPlug reread;
    reread.SetObject(&again);
    reread.ReadHeader(w, builder, header);
    EXPECT_EQ(again.Flags(), c.set) << c.stored;
  }
}

TEST_F(PerObjectPlugs, CommonPlugsRefuseANullObject) {
  UMFIOverallMatPlug plug;
  try {
    // The refusal comes from SetObject itself, before any header is read.
    plug.SetObject(nullptr);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "no obj");
  }
}

TEST_F(PerObjectPlugs, OverallMaterialRoundTripsIntoTheObject) {
  DuTrans source;
  MaterialRecord* m = new MaterialRecord();
  // The top byte is zero, so the 24-bit form loses nothing and the exact comparison below holds.
  m->diffuse = 0x00336699;
  m->shininess = 40;
  m->mask = MaterialRecord::kDiffuse | MaterialRecord::kShininess;
  source.SetMaterial(m, true);
  UMFOOverallMatPlug writer;
  writer.SetObject(&source);
  writer.WriteHeader(out, builder, header);
  UMFIOverallMatPlug plug;
  plug.SetObject(&object);
  plug.ReadHeader(Read(), builder, header);
  ASSERT_NE(object.Material(), nullptr);
  EXPECT_EQ(object.Material()->mask, m->mask);
  EXPECT_EQ(object.Material()->diffuse, m->diffuse);
  EXPECT_EQ(object.Material()->shininess, 40);
  // Mask, one narrow colour and shininess: 38 bits, with nothing written for the absent fields.
  EXPECT_EQ(out.Position(), 7 + 24 + 7);
}

TEST_F(PerObjectPlugs, TruncatedMaterialLeavesTheObjectsMaterialAlone) {
  out.WriteBits(0x02, 7);
  // Only 8 of the diffuse colour's 24 bits are present, so the read fails midway. The object must
  // not receive a half-read material.
  out.WriteBits(0x55, 8);
  UMFIOverallMatPlug plug;
  plug.SetObject(&object);
  EXPECT_THROW(plug.ReadHeader(Read(), builder, header), ErrorX);
  EXPECT_EQ(object.Material(), nullptr);
}

TEST_F(PerObjectPlugs, TransformBlockBecomesTheObjectsTransform) {
  DuTrans source;
  XForm x;
  // A unit quaternion, as 0.6 * 0.6 + 0.8 * 0.8 = 1.
  x.rotation = Quat(0.0f, 0.6f, 0.0f, 0.8f);
  x.translation = FVector(1, -2, 3.5f);
  x.scale = 2.5f;
  source.SetXForm(x);
  UMFOCTransformPlug writer;
  writer.SetObject(&source);
  // Code -8 marks a length-prefixed block, which a reader without this plug can step over.
  EXPECT_EQ(writer.HeaderSkipCode(), -8);
  writer.WriteHeader(out, builder, header);
  // Bits after the eight floats belong to the block and are dropped with it.
  UMFICTransformPlug plug;
  plug.SetObject(&object);
  BitStream& in = Read();
  plug.ReadHeader(in, builder, header);
  // The plug must leave the stream at the end of the block, where the next plug's data would
  // start.
  EXPECT_EQ(in.Position(), out.Fill());
  const XForm& got = object.Transform();
  EXPECT_EQ(got.scale, 2.5f);
  EXPECT_EQ(got.rotation.y, 0.6f);
  EXPECT_EQ(got.rotation.w, 0.8f);
  EXPECT_EQ(got.translation, FVector(1, -2, 3.5f));
}

TEST_F(PerObjectPlugs, IdentityTransformBodyLeavesTheIdentity) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  // The two ones are the rotation's w and the scale. The zeros are the rest of the rotation and
  // the translation.
  const float f[8] = {0, 0, 0, 1, 0, 0, 0, 1};
  for (float v : f) WriteFloat32(body, v);
  body.WriteBits(0x5, 3);  // trailing bits inside the block
  WriteNestedBlock(body, out);
  UMFICTransformPlug plug;
  plug.SetObject(&object);
  plug.ReadHeader(Read(), builder, header);
  EXPECT_TRUE(object.Transform().IsIdentity());
}

TEST_F(PerObjectPlugs, ShortTransformBlockCannotReadPastItsEnd) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  // Seven floats make 224 bits, one float short of the 256 the transform needs.
  for (int i = 0; i < 7; ++i) WriteFloat32(body, 1.0f);
  WriteNestedBlock(body, out);
  // These make the outer stream long enough to supply an eighth float, so the throw can only come
  // from the block's own end.
  for (int i = 0; i < 4; ++i) WriteFloat32(out, 2.0f);  // what follows the block
  UMFICTransformPlug plug;
  plug.SetObject(&object);
  EXPECT_THROW(plug.ReadHeader(Read(), builder, header), ErrorX);
  EXPECT_TRUE(object.Transform().IsIdentity());
}

TEST_F(PerObjectPlugs, PropertyPairsRoundTrip) {
  DuTrans source;
  source.SetProperty("name", "teapot");
  // An empty value must survive as an entry and not be taken for a missing property.
  source.SetProperty("colour", "");
  source.SetProperty("licence", "free for all");
  UMFOVarPropPlug writer;
  writer.SetObject(&source);
  writer.WriteHeader(out, builder, header);
  UMFIVarPropPlug plug;
  plug.SetObject(&object);
  plug.ReadHeader(Read(), builder, header);
  const std::map<std::string, std::string> want = {{"name", "teapot"}, {"colour", ""}, {"licence", "free for all"}};
  EXPECT_EQ(Properties(), want);
}

TEST_F(PerObjectPlugs, ZeroPropertiesAddNone) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  body.WriteUInt(0);
  WriteNestedBlock(body, out);
  UMFIVarPropPlug plug;
  plug.SetObject(&object);
  plug.ReadHeader(Read(), builder, header);
  EXPECT_TRUE(Properties().empty());
}

TEST_F(PerObjectPlugs, PropertyCountBeyondTheBlockIsCorrupt) {
  MemBitStream body;
  body.Reset(BitStream::kWrite);
  // The count claims over two billion pairs while the block holds one. Not even that one may reach
  // the object.
  body.WriteUInt(0x7FFFFFFF);
  WriteString(body, "a", false);
  WriteString(body, "b", false);
  WriteNestedBlock(body, out);
  UMFIVarPropPlug plug;
  plug.SetObject(&object);
  try {
    plug.ReadHeader(Read(), builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "File is corrupt");
  }
  EXPECT_TRUE(Properties().empty());
}

TEST_F(PerObjectPlugs, BlockLengthBeyondTheChunkIsCorrupt) {
  // The prefix promises a block of 5000 bits, but only the five bits of the next integer follow
  // it.
  out.WriteUInt(5000);
  out.WriteUInt(0);
  UMFIVarPropPlug plug;
  plug.SetObject(&object);
  EXPECT_THROW(plug.ReadHeader(Read(), builder, header), ErrorX);
}

}  // namespace
}  // namespace kor
