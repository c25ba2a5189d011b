/*
 * Tests the material codec at bit level, from fields laid by hand and from records it wrote
 * itself. A material is a 7-bit mask followed by just the fields the mask names: up to four
 * colours, then a 7-bit shininess. One mask bit chooses 32-bit colours over 24-bit ones, so the
 * mask alone decides the length, and the tests compare stream positions as well as values.
 */
#include "reader/umf/umf_material_codec.h"

#include <gtest/gtest.h>

#include "core/stream/bit_stream.h"

namespace kor {
namespace {

// Reads a material from the given low-bits-first fields (value, width).
struct Field {
  uint32_t value;
  int width;
};

MaterialRecord ReadFrom(std::initializer_list<Field> fields, int64_t* bitsRead = nullptr) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  for (const Field& f : fields) s.WriteBits(f.value, f.width);
  s.WriteBits(0, 32);  // slack, so a reader that reads too much shows in the count
  s.Reset(BitStream::kRead);
  MaterialRecord r;
  ReadMaterial(s, r);
  if (bitsRead) *bitsRead = s.Position();
  return r;
}

TEST(UMFMaterialCodec, FullWideMaterialTakes142Bits) {
  int64_t bits = 0;
  MaterialRecord r = ReadFrom({{0x3F, 7}, {0x11223344, 32}, {0x55667788, 32}, {0x99AABBCC, 32}, {0xDDEEFF00, 32},
                               {100, 7}},
                              &bits);
  // The mask takes 7 bits, four wide colours 4 * 32 = 128 and the shininess 7, which makes 142.
  EXPECT_EQ(bits, 142);
  EXPECT_EQ(r.mask, 0x3F);
  EXPECT_EQ(r.ambient, 0x11223344u);
  EXPECT_EQ(r.diffuse, 0x55667788u);
  EXPECT_EQ(r.specular, 0x99AABBCCu);
  EXPECT_EQ(r.emission, 0xDDEEFF00u);
  EXPECT_EQ(r.shininess, 100);
}

TEST(UMFMaterialCodec, DiffuseOnlyNarrowMaterialTakes31Bits) {
  int64_t bits = 0;
  MaterialRecord r = ReadFrom({{0x02, 7}, {0xABCDEF, 24}}, &bits);
  // Without the wide bit a colour takes 24 bits, so 7 + 24 = 31.
  EXPECT_EQ(bits, 31);
  EXPECT_EQ(r.mask, 0x02);
  EXPECT_EQ(r.diffuse, 0xABCDEFu);
  EXPECT_EQ(r.ambient, 0u);
}

TEST(UMFMaterialCodec, MaskWithBit64IsAnEmptyRecordWhateverFollows) {
  int64_t bits = 0;
  // The low six bits ask for every field, yet bit 64 overrides them: reading stops after the mask
  // and the record's mask becomes 0.
  MaterialRecord r = ReadFrom({{0x40 | 0x3F, 7}, {0xFFFFFFFF, 32}}, &bits);
  EXPECT_EQ(bits, 7);
  EXPECT_EQ(r.mask, 0);
  EXPECT_EQ(r.diffuse, 0u);
}

TEST(UMFMaterialCodec, WrittenRecordsReadBackWithTheirMasks) {
  struct Case {
    uint16_t mask;
    int16_t shininess;
    int16_t shininessRead;
  };
  // Shininess has seven bits, so 300 is stored as 127 and -5 as 0.
  const Case cases[] = {{0, 0, 0}, {0x01, 0, 0}, {0x0F, 0, 0}, {0x2F, 0, 0}, {0x10, 127, 127},
                        {0x3F, 300, 127}, {0x11, -5, 0}};
  for (const Case& c : cases) {
    MaterialRecord in;
    // The top byte is set in each colour to show the narrow form losing it: 0x80112233 reads back
    // as 0x112233.
    in.ambient = 0x80112233;
    in.diffuse = 0x80445566;
    in.specular = 0x80778899;
    in.emission = 0x80AABBCC;
    in.mask = c.mask;
    in.shininess = c.shininess;
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    WriteMaterial(s, in);
    const int64_t written = s.Position();
    s.Reset(BitStream::kRead);
    MaterialRecord out;
    ReadMaterial(s, out);
    EXPECT_EQ(s.Position(), written) << c.mask;
    EXPECT_EQ(out.mask, c.mask);
    const uint32_t keep = (c.mask & MaterialRecord::kWideColors) ? 0xFFFFFFFFu : 0xFFFFFFu;
    if (c.mask & 1) {
      EXPECT_EQ(out.ambient, in.ambient & keep);
    }
    if (c.mask & 2) {
      EXPECT_EQ(out.diffuse, in.diffuse & keep);
    }
    if (c.mask & 4) {
      EXPECT_EQ(out.specular, in.specular & keep);
    }
    if (c.mask & 8) {
      EXPECT_EQ(out.emission, in.emission & keep);
    }
    if (c.mask & 16) {
      EXPECT_EQ(out.shininess, c.shininessRead);
    }
  }
}

TEST(UMFMaterialCodec, StreamEndingInsideAColourThrows) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.WriteBits(0x02, 7);
  // Gives only 10 of the 24 bits that a narrow diffuse colour needs.
  s.WriteBits(0x12, 10);
  s.Reset(BitStream::kRead);
  MaterialRecord r;
  EXPECT_THROW(ReadMaterial(s, r), ErrorX);
}

}  // namespace
}  // namespace kor
