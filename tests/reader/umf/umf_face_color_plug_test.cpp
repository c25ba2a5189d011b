/*
 * Checks that face colours survive the split into channel differences, and that the colour plug
 * reserves its space in the face record at the right time and place.
 */
#include "reader/umf/umf_face_color_plug.h"

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"
#include "core/object/du_trans.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_mesh_builder.h"

namespace kor {
namespace {

TEST(UMFFaceColorPlug, ChannelsTravelAsRedAndTwoDifferences) {
  // Red is the low byte, and the values are red, red minus green and red minus blue: 153, 102, 51
  // becomes 153, 51, 102. Differences can be negative, down to -255 for pure blue.
  struct Case {
    uint32_t color;
    int32_t values[3];
  };
  const Case cases[] = {
      {uint32_t(153 | (102 << 8) | (51 << 16)), {153, 51, 102}},
      {0x777777u, {0x77, 0, 0}},
      {0xFF0000u, {0, 0, -255}},
      {0x0000FFu, {255, 255, 255}},
  };
  for (const Case& c : cases) {
    int32_t v[3];
    UMFOFaceColorPlug::Split(c.color, v);
    EXPECT_EQ(v[0], c.values[0]);
    EXPECT_EQ(v[1], c.values[1]);
    EXPECT_EQ(v[2], c.values[2]);
    EXPECT_EQ(UMFIFaceColorPlug::ColorWord(v[0], v[1], v[2]), c.color);
  }
}

TEST(UMFFaceColorPlug, HeaderReservesAWordBeforeThePools) {
  UMFMeshBuilder builder;
  builder.Init();
  DuTrans object;
  MemBitStream out;
  out.Reset(BitStream::kWrite);
  DuTrans source;
  source.SetFaceColorOffset(1);
  UMFOFaceColorPlug writer;
  writer.SetObject(&source);
  // Writing before collecting would code values the coders never saw.
  EXPECT_THROW(writer.WriteHeader(out, builder, UMFBaseHeader()), ErrorX);
  // The first call only collects; the second writes the coder headers from what was collected.
  writer.SetCollecting(true);
  writer.WriteHeader(out, builder, UMFBaseHeader());
  writer.SetCollecting(false);
  writer.WriteHeader(out, builder, UMFBaseHeader());  // three empty sequences
  out.Reset(BitStream::kRead);
  UMFIFaceColorPlug plug;
  plug.SetObject(&object);
  const int32_t before = builder.Mesh()->FaceRecordSize();
  plug.ReadHeader(out, builder, UMFBaseHeader());
  // One 32-bit word is appended, so its offset equals the record size from before.
  EXPECT_EQ(builder.Mesh()->FaceRecordSize(), before + 4);
  EXPECT_EQ(object.FaceColorOffset(), before);
  // Once the records exist there is no room to reserve: the mesh refuses.
  builder.Mesh()->EnsurePools();
  UMFIFaceColorPlug late;
  late.SetObject(&object);
  // Rewinds to the same valid header, so the failure comes from the mesh and not from the data.
  out.Reset(BitStream::kRead);
  EXPECT_THROW(late.ReadHeader(out, builder, UMFBaseHeader()), ErrorX);
}

}  // namespace
}  // namespace kor
