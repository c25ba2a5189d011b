/*
 * Exercises ComprCoder from both ends. On the reading side, ComprTableWriter puts a class table, a
 * header and integers into a MemBitStream, which is then reset for reading; ReadHeader takes the
 * stream, and later decode calls read on from it without being handed it again. On the writing
 * side, the coder collects integers in Ints() and overwrites each point or normal with the value a
 * decoder will rebuild. The tests therefore compare decoded results with the overwritten value,
 * not with the input.
 */
#include "core/coders/compr_coder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/compr_table_writer.h"

namespace kor {
namespace {

using test::ComprTableWriter;

// Returning a std::string makes EXPECT_EQ compare the text of the message rather than two char
// pointers.
std::string What(const ErrorX& e) { return e.What(); }

FVector Norm(const FVector& v) { return v.Normalized(1.0f); }

// A table of every class (so any integer can be written) with codes from a Huffman
// build over a few values of each class.
ComprTableWriter FullTable() {
  ComprTableWriter w;
  // Zig-zag maps 1 << k to 2 << k, so these values differ in their highest bit; 1 << 30 is the
  // largest power of two an int32_t holds.
  for (int32_t k = 0; k < 31; ++k) w.AddValue(int32_t(1) << k);
  w.AddValue(0);
  w.AddValue(INT32_MIN);
  w.AddValue(INT32_MAX);
  return w;
}

TEST(ComprCoder, SmallIntegersUseClassesZeroAndOne) {
  // Class 0 = "0", class 1 = "10" (first bit 0... read least significant first), rest absent.
  ComprTableWriter w;
  w.SetCode(0, 1, 0);  // one bit 0
  w.SetCode(1, 1, 1);  // one bit 1
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  // WriteTable emits the table alone, so the two header integers follow by hand. WriteBits sends
  // the lowest bit first: 0b01 is class code 1, then raw bit 0.
  w.WriteTable(s);
  // step divisor 1 = zig-zag 2: class 1, raw 0; normal bits 0: class 0, raw 0.
  s.WriteBits(0b01, 2);
  s.WriteBits(0b00, 2);
  // Zig-zag turns 0, -1, 1, -2 into 0, 1, 2, 3; here the upper bit of that is the class and the
  // lower bit the raw value, so -2 = 0b11 is class 1, raw 1.
  const struct {
    int32_t v;
    int32_t cls;
    uint32_t raw;
  } cases[] = {{0, 0, 0}, {-1, 0, 1}, {1, 1, 0}, {-2, 1, 1}};
  for (const auto& c : cases) {
    uint32_t raw;
    int32_t raw_bits;
    EXPECT_EQ(ComprTableWriter::ClassOf(c.v, &raw, &raw_bits), c.cls) << c.v;
    EXPECT_EQ(raw, c.raw) << c.v;
    EXPECT_EQ(raw_bits, 1) << c.v;
    // The class number can be written directly because class 0 has code 0 and class 1 has code 1,
    // each one bit long.
    s.WriteBits(uint32_t(c.cls), 1);
    s.WriteBits(c.raw, 1);
  }
  s.Reset(BitStream::kRead);
  ComprCoder coder;
  coder.ReadHeader(s);
  EXPECT_EQ(coder.Mode(), ComprCoder::kDecoding);
  EXPECT_EQ(coder.Step(), 1.0f);
  EXPECT_EQ(coder.NormalBits(), 0);
  for (const auto& c : cases) EXPECT_EQ(coder.DecodeInt(), c.v);
  EXPECT_EQ(s.BitsAvailable(), 0);
}

TEST(ComprCoder, EveryClassRoundTripsIncludingTheExtremes) {
  ComprTableWriter w = FullTable();
  std::vector<int32_t> values = {0, -1, 1, -2, 2, 1000, -1000, 2000000000, -2000000000, INT32_MAX, INT32_MIN};
  std::mt19937 rng(17);
  for (int i = 0; i < 5000; ++i) {
    // The random shift spreads the magnitudes; unshifted 32-bit numbers would almost all be large
    // and leave the small classes untested.
    const int shift = int(rng() % 32);
    values.push_back(int32_t(uint32_t(rng()) >> shift) * (rng() % 2 ? 1 : -1));
  }
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  w.WriteHeader(s, 0.0005f, 11);
  for (int32_t v : values) {
    w.EncodeInt(s, v);
    // A marker bit after each integer shows at once if a decode took too many or too few bits, at
    // the value where it happened.
    s.WriteBit(uint32_t(v) & 1u);
  }
  s.Reset(BitStream::kRead);
  ComprCoder coder;
  coder.ReadHeader(s);
  // The header stores the step as a whole divisor: 0.0005 becomes 2000 and is read back as 1 /
  // 2000.
  EXPECT_FLOAT_EQ(coder.Step(), 1.0f / 2000.0f);
  EXPECT_EQ(coder.NormalBits(), 11);
  for (int32_t v : values) {
    ASSERT_EQ(coder.DecodeInt(), v);
    ASSERT_EQ(s.ReadBit(), uint32_t(v) & 1u);
  }
}

TEST(ComprCoder, PredictedPointsDecodeToExactlyWhatTheEncoderKept) {
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> coord(-10.0f, 10.0f);
  ComprCoder enc;
  // A power of two has an exact float reciprocal, so the step survives the header's integer
  // divisor and can be compared with ASSERT_EQ below.
  enc.SetStep(1.0f / 4096.0f);
  struct Triple {
    FVector a, b, c, kept;
  };
  std::vector<Triple> points;
  for (int i = 0; i < 2000; ++i) {
    Triple t{FVector(coord(rng), coord(rng), coord(rng)), FVector(coord(rng), coord(rng), coord(rng)),
             FVector(coord(rng), coord(rng), coord(rng)), FVector(coord(rng), coord(rng), coord(rng))};
    // EncodePredicted changes its last argument in place, so the input has to be saved first.
    const FVector original = t.kept;
    enc.EncodePredicted(t.a, t.b, t.c, t.kept);
    EXPECT_NEAR(t.kept.x, original.x, 1.0f / 4096.0f * 1.01f);
    EXPECT_NEAR(t.kept.z, original.z, 1.0f / 4096.0f * 1.01f);
    points.push_back(t);
  }
  // Three 4-byte integers are counted per point, before any entropy coding.
  EXPECT_EQ(enc.ByteCount(), 12 * 2000);
  ASSERT_EQ(enc.Ints().Count(), 3 * 2000);
  ComprTableWriter w;
  // The table is built from the same integers that are written later, so each class they need has
  // a code.
  for (int32_t v : enc.Ints()) w.AddValue(v);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  w.WriteHeader(s, enc.Step(), 0);
  for (int32_t v : enc.Ints()) w.EncodeInt(s, v);
  s.Reset(BitStream::kRead);
  ComprCoder dec;
  dec.ReadHeader(s);
  ASSERT_EQ(dec.Step(), enc.Step());
  for (const Triple& t : points) {
    const FVector got = dec.DecodePredicted(t.a, t.b, t.c);
    // Equality is exact on purpose: the decoder must repeat the encoder's float arithmetic, or
    // points predicted from earlier decoded points would drift apart.
    ASSERT_EQ(got, t.kept);
  }
}

TEST(ComprCoder, OffsetsBeyondTheLimitAreClamped) {
  ComprCoder enc;
  enc.SetStep(1.0e-4f);
  FVector p(1.0e6f, -1.0e6f, 0.25f);
  const FVector zero(0, 0, 0);
  // With all three predictors at zero the offset is the point itself: 1e6 / 1e-4 = 1e10 steps is
  // cut to 2e9, which fits an int32_t, while 0.25 / 1e-4 = 2500 passes unchanged.
  enc.EncodePredicted(zero, zero, zero, p);
  EXPECT_EQ(enc.Ints()[0], 2000000000);
  EXPECT_EQ(enc.Ints()[1], -2000000000);
  EXPECT_EQ(enc.Ints()[2], 2500);
}

TEST(ComprCoder, DirectionIndexOfTheFirstCellAndItsMirror) {
  const FVector a(1, 0, 0), b(0, 1, 0), c(0, 0, 1);
  // The first cell is the corner of the octant triangle at c, bounded by c and the midpoints of
  // the two edges that meet there; its direction is the normalized sum of those corners.
  const FVector expect = Norm(Norm(a + c) + Norm(b + c) + c);
  const FVector d0 = NormalFromIndex(0, 3);
  EXPECT_EQ(d0, expect);
  EXPECT_EQ(NormalFromIndex(7, 3), -expect);
  // The low three index bits mirror axes: 2 = 0b010 flips y alone, and 7 = 0b111 above flips all
  // three.
  EXPECT_EQ(NormalFromIndex(2, 3), FVector(expect.x, -expect.y, expect.z));
  EXPECT_NEAR(d0.Length(), 1.0f, 1e-6f);
}

TEST(ComprCoder, DirectionIndexRoundTripsThroughItsCell) {
  std::mt19937 rng(12);
  for (int32_t bits : {3, 5, 9, 13, 21, 31, 32}) {
    // Three bits hold the signs and each level of subdivision takes two more, with at least one
    // level. So 3 bits still use 5 index bits, and 32 bits give 14 levels and 31 used bits; the
    // mask drops index bits that would not affect the cell.
    const int32_t levels = (bits - 3) / 2 < 1 ? 1 : (bits - 3) / 2;
    const uint32_t used = levels * 2 + 3 >= 32 ? 0xFFFFFFFFu : (1u << (levels * 2 + 3)) - 1;
    for (int i = 0; i < 300; ++i) {
      const int32_t index = int32_t(uint32_t(rng()) & used);
      const FVector d = NormalFromIndex(index, bits);
      if (bits <= 21) {
        EXPECT_EQ(NormalIndex(d, bits), index) << bits;  // finer cells blur in float
      }
      // The coder replaces a normal by its cell's direction, which must be close.
      FVector n(std::sin(float(i)), std::cos(float(i) * 0.7f), std::sin(float(i) * 1.3f));
      n = Norm(n);
      // A new coder for each normal keeps its index at Ints()[0].
      ComprCoder enc;
      enc.SetNormalBits(bits);
      FVector kept = n;
      enc.EncodeNormal(kept);
      const float cos_angle = kept.Dot(n);
      // The bounds are about 37 degrees for coarse cells and 2.6 degrees from 13 bits on.
      EXPECT_GT(cos_angle, bits >= 13 ? 0.999f : 0.8f) << bits;
      EXPECT_EQ(NormalFromIndex(enc.Ints()[0], bits), kept);
    }
  }
}

TEST(ComprCoder, HostileTablesAndHeadersThrow) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> codes;  // (class, length), code values 0.. by order
    std::vector<int> after;                           // bits after the table
    const char* error;                                // nullptr: end of data
  };
  // With classes 0 and 1 given codes "0" and "1": integer 0 = bits 0 0; 1 = 1 0; -1 = 0 1.
  const Case cases[] = {
      {"no class has a code", {}, {0, 0, 0}, "compr coder: bad class table"},
      {"no class matches the bits", {{5, 3}}, {1, 1, 1, 1, 1, 1}, "compr coder: bad class table"},
      {"step of 1 / 0", {{0, 1}, {1, 1}}, {0, 0, 0, 0}, "compr coder: bad step"},
      {"normal bits below 0", {{0, 1}, {1, 1}}, {1, 0, 0, 1}, "compr coder: bad normal bits"},
      {"truncated", {{0, 1}, {1, 1}}, {1}, nullptr},
  };
  for (const Case& c : cases) {
    ComprTableWriter w;
    uint32_t code = 0;
    // Codes are numbered in list order, so {5, 3} gets 000, which the run of one bits after the
    // table cannot match.
    for (const auto& cl : c.codes) w.SetCode(cl.first, cl.second, code++);
    MemBitStream s(16);
    s.Reset(BitStream::kWrite);
    w.WriteTable(s);
    for (int b : c.after) s.WriteBit(uint32_t(b));
    s.Reset(BitStream::kRead);
    ComprCoder coder;
    try {
      coder.ReadHeader(s);
      // ADD_FAILURE does not leave the loop, so the remaining cases still run.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const BitStreamX& e) {
      if (c.error) EXPECT_EQ(What(e), c.error) << c.name;
      else EXPECT_EQ(What(e), "unexpected eof") << c.name;
    }
  }
}

TEST(ComprCoder, NormalBitCountBeyondTheIndexIsRefused) {
  ComprTableWriter w = FullTable();
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  w.WriteHeader(s, 0.001f, 33);
  s.Reset(BitStream::kRead);
  ComprCoder coder;
  try {
    coder.ReadHeader(s);
    ADD_FAILURE() << "accepted";
  } catch (const BitStreamX& e) {
    EXPECT_EQ(What(e), "compr coder: bad normal bits");
  }
  EXPECT_THROW(NormalFromIndex(0, 33), BitStreamX);
  // The index is a 32-bit pattern, so -1, with all bits set, is a valid index and not an error.
  EXPECT_NO_THROW(NormalFromIndex(-1, 32));
}

}  // namespace
}  // namespace kor
