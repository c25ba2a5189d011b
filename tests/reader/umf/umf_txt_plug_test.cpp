/*
 * Checks how texture ids and quantized texture coordinates travel through a bit stream, and which
 * errors broken input raises. The fixture writes a header by hand into a memory stream, flips the
 * stream to reading with Reset, and hands it to a reader plug, which needs ReadHeader before
 * ReadVertex. One set of four coders writes both the header and the payload, and the results are
 * read back from the shared object.
 */
#include "reader/umf/umf_txt_plug.h"

#include <cmath>

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/texture/txt_cache.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_mesh_builder.h"
#include "reader/umf/txt_quantizer.h"
#include "reader/umf/umf_plug_fields.h"

namespace kor {
namespace {

TEST(TxtQuantizer, WidthZeroHasNoStep) {
  TxtQuantizer q;
  const float lo[2] = {0.25f, 0}, hi[2] = {0.75f, 1};
  const int32_t widths[2] = {0, 8};
  q.Init(lo, hi, widths);
  EXPECT_EQ(q.maxq[0], 0);
  EXPECT_EQ(q.scale[0], 0.0f);
  EXPECT_EQ(q.step[0], 0.0f);
  // Level 255 is the top of an 8-bit axis and lands on the upper bound 1. The axis of width 0 has
  // step 0, so it stays on its lower bound 0.25.
  const int32_t g[2] = {0, 255};
  const FPoint c = q.Coord(g);
  EXPECT_EQ(c.x, 0.25f);
  EXPECT_NEAR(c.y, 1.0f, 1e-6f);
  const int32_t wide[2] = {8, 32};
  EXPECT_THROW(q.Init(lo, hi, wide), ErrorX);
}

class TxtPlug : public ::testing::Test {
 protected:
  void SetUp() override {
    builder.Init();
    out.Reset(BitStream::kWrite);
    header.fullVertices = 2;
  }
  // t, the unit rectangle with 8-bit axes, four coders with the given values.
  void WriteHeader(uint32_t t, int32_t du, int32_t dv, int32_t u, int32_t v) {
    out.WriteUInt(t);
    for (float f : {0.0f, 0.0f, 1.0f, 1.0f}) WriteFloat32(out, f);
    WriteBits5(out, 8);
    WriteBits5(out, 8);
    const int32_t values[4] = {du, dv, u, v};
    for (int i = 0; i < 4; ++i) {
      // The value is added before the coder's header is written, and the tests later encode that
      // same value.
      coders[i].AddValue(values[i]);
      coders[i].WriteHeader(out, "test");
    }
  }

  UMFMeshBuilder builder;
  DuTrans object;
  UMFBaseHeader header;
  MemBitStream out;
  ValueCoder coders[4];
};

TEST_F(TxtPlug, TextureIdAndCoordinatesAreRead) {
  TxtCache cache;
  TxtCacheAccess access(&cache);
  // The stored id is one more than the cache index: 4 gives texture 3, and 0 means no texture.
  WriteHeader(4, 0, 0, 255, 128);
  // The first vertex has no parent and is coded by u and v; the second is coded by du and dv
  // against its parent. Differences of 0 therefore repeat the first coordinate.
  coders[2].Encode(out, 255);
  coders[3].Encode(out, 128);
  coders[0].Encode(out, 0);
  coders[1].Encode(out, 0);
  out.Reset(BitStream::kRead);
  UMFITxtPlug plug(&object, &access);
  plug.ReadHeader(out, builder, header);
  ASSERT_NE(object.Texture(), nullptr);
  EXPECT_EQ(object.Texture(), access.Get(3).Get());
  DuTriang::Vertex v0{}, v1{};
  v1.id = 1;
  plug.ReadVertex(out, builder, nullptr, &v0);
  plug.ReadVertex(out, builder, &v0, &v1);
  ASSERT_EQ(object.TxtCoords().Count(), 2);
  EXPECT_NEAR(object.TxtCoords()[0].x, 1.0f, 1e-6f);
  EXPECT_NEAR(object.TxtCoords()[0].y, 128.0f / 255.0f, 1e-6f);
  EXPECT_EQ(object.TxtCoords()[1], object.TxtCoords()[0]);
}

TEST_F(TxtPlug, NoTextureKeepsTheObjectsTexture) {
  RefPtr<TxtInfo> own(new TxtInfo());
  object.SetTexture(own.Get());
  WriteHeader(0, 0, 0, 0, 0);
  out.Reset(BitStream::kRead);
  UMFITxtPlug plug(&object, nullptr);
  plug.ReadHeader(out, builder, header);
  EXPECT_EQ(object.Texture(), own.Get());
}

TEST_F(TxtPlug, WithoutAnObjectTheHeaderFails) {
  WriteHeader(0, 0, 0, 0, 0);
  out.Reset(BitStream::kRead);
  UMFITxtPlug plug(nullptr, nullptr);
  try {
    plug.ReadHeader(out, builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "no object");
  }
}

TEST_F(TxtPlug, ParentOutsideTheCoordinatesReadIsCorrupt) {
  WriteHeader(0, 0, 0, 1, 1);
  coders[2].Encode(out, 1);
  coders[3].Encode(out, 1);
  out.Reset(BitStream::kRead);
  UMFITxtPlug plug(&object, nullptr);
  plug.ReadHeader(out, builder, header);
  DuTriang::Vertex v0{}, far{}, v1{};
  // One coordinate has been read, at index 0, so a parent with id 1 points past it. The failed
  // read must append nothing.
  far.id = 1;
  v1.id = 1;
  plug.ReadVertex(out, builder, nullptr, &v0);
  EXPECT_THROW(plug.ReadVertex(out, builder, &far, &v1), ErrorX);
  EXPECT_EQ(object.TxtCoords().Count(), 1);
}

TEST_F(TxtPlug, WriterNeedsATextureAndCoordinates) {
  // The texture is checked before the coordinates, so giving the object a texture moves the
  // failure on to the next message.
  UMFOTxtPlug writer;
  writer.SetObject(&object);
  writer.SetCollecting(true);
  try {
    writer.WriteHeader(out, builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "no txtinfo");
  }
  RefPtr<TxtInfo> own(new TxtInfo());
  object.SetTexture(own.Get());
  try {
    writer.WriteHeader(out, builder, header);
    FAIL();
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "no plist");
  }
}

}  // namespace
}  // namespace kor
