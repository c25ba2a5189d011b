// Golden vectors for the integer coders: exact bits that the writers must produce and
// that the readers must decode back.
//
// Every expected bit string, bit count and value here comes from an independent
// reference model, tests/support/models/coder_model.py, written apart from the coders
// themselves. A round trip cannot catch a misreading that an encoder and its decoder
// share; these vectors can. To change one, change the model, run it, and copy its output
// here; never paste the coders' own output in.
//
// Bit strings are written as hex of the stream's bytes: stream bit i is bit (i mod 8) of
// byte (i div 8), the unused high bits of the last byte are 0.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/coders/arith_int_coder.h"
#include "core/stream/bit_stream.h"
#include "core/coders/compr_coder.h"
#include "core/base/error.h"
#include "core/math/fvector.h"
#include "core/coders/huffman_coder.h"
#include "core/coders/value_coder.h"
#include "tests/support/arith_test_encoder.h"
#include "tests/support/compr_table_writer.h"
#include "tests/support/huffman_writer.h"

namespace {

using kor::BitStream;
using kor::MemBitStream;

std::vector<uint8_t> FromHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
  return bytes;
}

// Hex of the first n bits of a stream's buffer, the bits after n cleared.
std::string HexOfBits(const uint8_t* bytes, int64_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (int64_t i = 0; i < (n + 7) / 8; ++i) {
    uint8_t b = bytes[i];
    const int64_t left = n - 8 * i;
    if (left < 8) b &= uint8_t((1u << left) - 1);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

std::string Written(BitStream& out) { return HexOfBits(out.Buffer().Bytes(), out.Position()); }

// A stream reading exactly `bits` bits of a golden string: reading further underflows.
class GoldenStream {
 public:
  GoldenStream(const std::string& hex, int64_t bits) : bytes_(FromHex(hex)) {
    bytes_.resize(bytes_.size() + 8);  // slack so no read ever sees past the vector
    stream_.AttachMemory(bytes_.data(), 0, bits);
  }
  BitStream& operator*() { return stream_; }
  BitStream* operator->() { return &stream_; }

 private:
  std::vector<uint8_t> bytes_;
  MemBitStream stream_;
};

std::vector<int32_t> ZerosThen(int n, std::vector<int32_t> tail) {
  std::vector<int32_t> v(size_t(n), 0);
  v.insert(v.end(), tail.begin(), tail.end());
  return v;
}

// ---------------------------------------------------------------------------
// Arithmetic coder
// ---------------------------------------------------------------------------

struct ArithCase {
  const char* name;
  std::vector<int32_t> values;
  bool min_fixed;
  bool max_fixed;
  int32_t fixed_min;
  int32_t fixed_max;
  std::vector<int32_t> bounds;  // empty: unbounded
  bool adaptive;
  // expected
  int32_t min;
  int32_t max;
  int32_t code_bits;
  int64_t bits;
  const char* hex;
};

const std::vector<ArithCase>& ArithCases() {
  static const std::vector<ArithCase> cases = {
      {"TwoSymbolsFixedRange", {0, 1, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true, true, 0, 2, {}, true,
       0, 2, 13, 21, "a4c90d"},
      {"MinAndMaxFromTheStream", {-3, 5, 0, 12, 5, 5, -3, 7, 12, 0}, false, false, 0, 0, {}, true,
       -3, 13, 39, 65, "c502e6bc8b1cebe601"},
      {"FixedMinRangeFromTheStream", {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, true, false, 0, 0, {}, true,
       0, 10, 39, 57, "44e6d45703628d00"},
      {"AlphabetOf256", {200, 17, 255, 0, 17, 17, 128, 64, 200, 17}, true, true, 0, 256, {}, true,
       0, 256, 71, 82, "e760bf637dbd05e0d00803"},
      // C < 16: the register holds the 3 code bits followed by zeros
      {"CodeShorterThanTheRegister", {1}, true, true, 0, 2, {}, true, 0, 2, 3, 9, "2201"},
      {"SingleSymbolAlphabet", {4, 4, 4}, false, false, 0, 0, {}, true, 4, 5, 2, 21, "064110"},
      {"EmptyListGivesMin0Max2", {}, false, false, 0, 0, {}, true, 0, 2, 2, 20, "802008"},
      // the total passes 16383 during the zeros, so the mixed tail codes against a
      // rescaled model
      {"RescaleDuringTheZeros", ZerosThen(800, {1, 0, 1, 1, 0, 0, 0, 1}), true, true, 0, 2, {}, true,
       0, 2, 36, 46, "86fc9bd48204"},
      // reader-only layouts: bounds 1 (no bits, symbol 0) and 12 (above N = 8, unbounded)
      {"BoundedAdaptive", {2, 7, 0, 4, 1, 0, 5, 3}, true, false, 0, 0, {3, 8, 1, 5, 2, 12, 6, 4}, true,
       0, 8, 20, 37, "0485000c17"},
      {"BoundedNotAdaptive", {2, 7, 0, 4, 1, 0, 5, 3}, true, false, 0, 0, {3, 8, 1, 5, 2, 12, 6, 4}, false,
       0, 8, 16, 33, "040500ee01"},
      {"UnboundedNotAdaptive", {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5}, true, false, 0, 0, {}, false,
       0, 10, 38, 56, "44c6d427be2442"},
  };
  return cases;
}

TEST(ArithGolden, EncoderWritesTheExactHeaderAndInterleavedCodeBits) {
  for (const ArithCase& c : ArithCases()) {
    if (!c.bounds.empty() || !c.adaptive) continue;  // the encoder is adaptive and unbounded only
    SCOPED_TRACE(c.name);
    kor::ArithIntEncoder enc;
    if (c.min_fixed) enc.SetFixedMin(c.fixed_min);
    if (c.max_fixed) enc.SetFixedMax(c.fixed_max);
    for (int32_t v : c.values) enc.AddValue(v);
    MemBitStream out;
    out.Reset(BitStream::kWrite);
    enc.Encode(out);
    EXPECT_EQ(enc.Min(), c.min);
    EXPECT_EQ(enc.Max(), c.max);
    EXPECT_EQ(enc.CodeBits(), c.code_bits);
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(enc.EmitValue(out), int32_t(i + 1));
    EXPECT_EQ(out.Position(), c.bits);
    EXPECT_EQ(Written(out), c.hex);
  }
}

// The test-only writer of bounded and frozen-model layouts, which the scene writer builds
// on, must give the same bits as well.
TEST(ArithGolden, TestWriterMatchesEveryLayoutIncludingBoundedAndFrozen) {
  for (const ArithCase& c : ArithCases()) {
    SCOPED_TRACE(c.name);
    kor::test::ArithTestEncoder enc;
    if (c.min_fixed) enc.SetFixedMin(c.fixed_min);
    if (c.max_fixed) enc.SetFixedMax(c.fixed_max);
    enc.SetAdaptive(c.adaptive);
    for (size_t i = 0; i < c.values.size(); ++i)
      enc.AddValue(c.values[i], c.bounds.empty() ? kor::test::ArithTestEncoder::kNoBound : c.bounds[i]);
    MemBitStream out;
    out.Reset(BitStream::kWrite);
    enc.Encode(out);
    EXPECT_EQ(enc.CodeBits(), c.code_bits);
    for (size_t i = 0; i < c.values.size(); ++i) enc.EmitValue(out);
    EXPECT_EQ(out.Position(), c.bits);
    EXPECT_EQ(Written(out), c.hex);
  }
}

TEST(ArithGolden, DecoderReadsEveryGoldenSequenceToItsLastBit) {
  for (const ArithCase& c : ArithCases()) {
    SCOPED_TRACE(c.name);
    GoldenStream in(c.hex, c.bits);
    kor::ArithIntDecoder dec;
    if (c.min_fixed) dec.SetFixedMin(c.fixed_min);
    if (c.max_fixed) dec.SetFixedMax(c.fixed_max);
    dec.SetAdaptive(c.adaptive);
    dec.Start(*in);
    EXPECT_EQ(dec.Min(), c.min);
    EXPECT_EQ(dec.Max(), c.max);
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.values.size(); ++i)
      got.push_back(c.bounds.empty() ? dec.Decode(*in) : dec.DecodeBounded(*in, c.bounds[i]));
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(in->Position(), c.bits);
  }
}

TEST(ArithGolden, RescaledModelHoldsTheExpectedCounts) {
  const ArithCase& c = ArithCases()[7];
  ASSERT_STREQ(c.name, "RescaleDuringTheZeros");
  GoldenStream in(c.hex, c.bits);
  kor::ArithIntDecoder dec;
  dec.SetFixedMin(0);
  dec.SetFixedMax(2);
  dec.Start(*in);
  for (size_t i = 0; i < c.values.size(); ++i) ASSERT_EQ(dec.Decode(*in), c.values[i]);
  EXPECT_EQ(dec.Model().Count(0), 393u);
  EXPECT_EQ(dec.Model().Count(1), 16u);
  EXPECT_EQ(dec.Model().Total(), 409u);
  EXPECT_EQ(dec.Low(), 22560u);
  EXPECT_EQ(dec.Width(), 37119u);
}

// Two sequences through one encoder and one decoder: the second starts from the window
// the first left, and 3-bit fields (0, 1, 2, ...) stand before each of its values.
constexpr int64_t kCarriedFirstBits = 28;
constexpr int64_t kCarriedBits = 82;
const char kCarriedHex[] = "804010098c4bc4ad623402";
const char kSecondAloneHex[] = "c098bc49876804";  // the same second sequence, fresh object
constexpr int64_t kSecondAloneBits = 51;
const std::vector<int32_t> kCarriedFirst = {0, 1, 1, 1, 0, 1};
const std::vector<int32_t> kCarriedSecond = {2, 0, 6, 6, 1};

TEST(ArithGolden, SecondSequenceContinuesFromTheWindowOfTheFirst) {
  kor::ArithIntEncoder enc;
  MemBitStream out;
  out.Reset(BitStream::kWrite);
  for (int32_t v : kCarriedFirst) enc.AddValue(v);
  enc.Encode(out);
  for (size_t i = 0; i < kCarriedFirst.size(); ++i) enc.EmitValue(out);
  EXPECT_EQ(out.Position(), kCarriedFirstBits);
  enc.Clear();
  for (int32_t v : kCarriedSecond) enc.AddValue(v);
  enc.Encode(out);
  for (size_t i = 0; i < kCarriedSecond.size(); ++i) {
    out.WriteBits(uint32_t(i), 3);
    enc.EmitValue(out);
  }
  EXPECT_EQ(out.Position(), kCarriedBits);
  EXPECT_EQ(Written(out), kCarriedHex);

  kor::ArithIntEncoder fresh;
  MemBitStream alone;
  alone.Reset(BitStream::kWrite);
  for (int32_t v : kCarriedSecond) fresh.AddValue(v);
  fresh.Encode(alone);
  for (size_t i = 0; i < kCarriedSecond.size(); ++i) {
    alone.WriteBits(uint32_t(i), 3);
    fresh.EmitValue(alone);
  }
  EXPECT_EQ(alone.Position(), kSecondAloneBits);
  EXPECT_EQ(Written(alone), kSecondAloneHex);
}

TEST(ArithGolden, DecoderKeepsItsWindowAcrossSequencesAndFieldsBetweenValues) {
  GoldenStream in(kCarriedHex, kCarriedBits);
  kor::ArithIntDecoder dec;
  dec.Start(*in);
  // min 0 is the six bits 0 00000, with plenty of stream after them
  EXPECT_EQ(dec.Min(), 0);
  EXPECT_EQ(dec.Max(), 2);
  for (int32_t v : kCarriedFirst) EXPECT_EQ(dec.Decode(*in), v);
  EXPECT_EQ(in->Position(), kCarriedFirstBits);
  dec.Start(*in);
  for (size_t i = 0; i < kCarriedSecond.size(); ++i) {
    EXPECT_EQ(in->ReadBits(3), uint32_t(i));
    EXPECT_EQ(dec.Decode(*in), kCarriedSecond[i]);
  }
  EXPECT_EQ(in->Position(), kCarriedBits);
  EXPECT_EQ(dec.Low(), 9072u);
  EXPECT_EQ(dec.Width(), 47199u);
}

// ---------------------------------------------------------------------------
// Split-tree value coder
// ---------------------------------------------------------------------------

struct ValueCase {
  const char* name;
  std::vector<int32_t> values;  // in coding order
  int32_t min, max;
  int32_t root_a, root_b;  // -1: no tree
  int32_t nodes;
  int64_t header_bits;
  std::vector<int> value_bits;
  int64_t bits;
  const char* hex;
};

const std::vector<ValueCase>& ValueCases() {
  static const std::vector<ValueCase> cases = {
      // one node cuts [3, 1000) out: 12 bits for the values instead of 10 each
      {"GapBetweenClusters", {0, 1, 2, 1000, 1001}, 0, 1002, 3, 1000, 1, 42, {2, 3, 3, 2, 2}, 54,
       "80521f90ff2037"},
      // 11 values: the split starts between the 6th and 7th (both 7) and moves up to 7 | 300
      {"SplitMovesOffEqualValues", {-20, -20, -19, 5, 6, 7, 7, 300, 301, 302, 303}, -20, 304, 8, 300, 1,
       43, {5, 5, 6, 6, 6, 6, 6, 3, 3, 3, 3}, 95, "0b25a2e87e0100723ddf4f77"},
      {"RangeOfWidthOneCostsNoBits", {7, 7, 7}, 7, 8, -1, -1, 0, 13, {0, 0, 0}, 13, "c601"},
      {"RangeOfWidthTwoCostsOneBit", {4, 5, 4, 5}, 4, 6, -1, -1, 0, 14, {1, 1, 1, 1}, 18, "068202"},
      {"EmptyListIsRange0To1", {}, 0, 1, -1, -1, 0, 11, {}, 11, "4000"},
      {"NegativeSingleValue", {-1}, -1, 0, -1, -1, 0, 11, {0}, 11, "4300"},
  };
  return cases;
}

TEST(ValueCoderGolden, WriterBuildsTheCheapestTreeAndWritesTheExactBits) {
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.name);
    kor::ValueCoder vc;
    for (int32_t v : c.values) vc.AddValue(v);
    MemBitStream out;
    out.Reset(BitStream::kWrite);
    vc.WriteHeader(out, "xcoder");
    EXPECT_EQ(out.Position(), c.header_bits);
    EXPECT_EQ(vc.Min(), c.min);
    EXPECT_EQ(vc.Max(), c.max);
    EXPECT_EQ(vc.NodeCount(), c.nodes);
    if (c.root_a < 0) {
      EXPECT_EQ(vc.Root(), nullptr);
    } else {
      ASSERT_NE(vc.Root(), nullptr);
      EXPECT_EQ(vc.Root()->a, c.root_a);
      EXPECT_EQ(vc.Root()->b, c.root_b);
    }
    EXPECT_EQ(vc.BitCost(), c.bits);
    std::vector<int> per_value;
    for (int32_t v : c.values) {
      const int64_t before = out.Position();
      vc.Encode(out, v);
      per_value.push_back(int(out.Position() - before));
    }
    EXPECT_EQ(per_value, c.value_bits);
    EXPECT_EQ(out.Position(), c.bits);
    EXPECT_EQ(Written(out), c.hex);
  }
}

TEST(ValueCoderGolden, ReaderDecodesTheGoldenBitsToTheirLastBit) {
  for (const ValueCase& c : ValueCases()) {
    SCOPED_TRACE(c.name);
    GoldenStream in(c.hex, c.bits);
    kor::ValueCoder vc;
    vc.ReadHeader(*in);
    EXPECT_EQ(in->Position(), c.header_bits);
    EXPECT_EQ(vc.Min(), c.min);
    EXPECT_EQ(vc.Max(), c.max);
    std::vector<int32_t> got;
    for (size_t i = 0; i < c.values.size(); ++i) got.push_back(vc.Decode(*in));
    EXPECT_EQ(got, c.values);
    EXPECT_EQ(in->Position(), c.bits);
  }
}

// ---------------------------------------------------------------------------
// 32-class prefix code
// ---------------------------------------------------------------------------

// Table: classes 0..17 carry a complete prefix code (as read, first bit first: 00, 10,
// 010, 011, 1100, 1101, 1110xx, 1111xxx), class 20 repeats the code of class 1 (the
// earlier class wins), the rest have length 0. Then the step integer 1000 and the normal
// bit count 9, then the integers 0, -1, 1, -2, -8, 2, -3, 7, 421, 100, -100.
constexpr int64_t kClassTableBits = 260;
constexpr int64_t kClassHeaderBits = 285;
constexpr int64_t kClassBits = 360;
const char kClassHex[] =
    "02d1d03019b2e630a7b9cc7d1ee7795ee77d3ee77b7ee70f8008000000000000f0807e044c7da1ec5be9893c8f";

TEST(ComprCoderGolden, ClassTableHeaderAndIntegersDecodeExactly) {
  GoldenStream in(kClassHex, kClassBits);
  kor::ComprCoder cc;
  cc.ReadHeader(*in);
  EXPECT_EQ(cc.Mode(), kor::ComprCoder::kDecoding);
  EXPECT_EQ(in->Position(), kClassHeaderBits);
  const int32_t lengths[] = {2, 2, 3, 3, 4, 4, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7};
  const uint32_t codes[] = {0, 1, 2, 6, 3, 11, 7, 39, 23, 55, 15, 79, 47, 111, 31, 95, 63, 127};
  for (int k = 0; k < 18; ++k) {
    EXPECT_EQ(cc.CodeLength(k), lengths[k]) << "class " << k;
    EXPECT_EQ(cc.CodeValue(k), codes[k]) << "class " << k;
  }
  EXPECT_EQ(cc.CodeLength(20), 2);
  EXPECT_EQ(cc.CodeValue(20), 1u);
  EXPECT_EQ(cc.CodeLength(31), 0);
  EXPECT_FLOAT_EQ(cc.Step(), 1.0f / 1000.0f);
  EXPECT_EQ(cc.NormalBits(), 9);

  // 0, -1, 1, -2: class 0 raw 0, class 0 raw 1, class 1 raw 0, class 1 raw 1 (a 2-bit
  // class code and one raw bit each); -8 is class 3 with 3 raw bits.
  const int64_t starts[] = {285, 288, 291, 294, 297};
  const int32_t first[] = {0, -1, 1, -2, -8};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(in->Position(), starts[i]) << "integer " << i;
    EXPECT_EQ(cc.DecodeInt(), first[i]);
  }
  const kor::FVector p = cc.DecodePredicted({1, 2, 3}, {4, 5, 6}, {7, 8, -3});
  EXPECT_NEAR(p.x, 4.002f, 1e-5);
  EXPECT_NEAR(p.y, 4.997f, 1e-5);
  EXPECT_NEAR(p.z, 2.007f, 1e-5);
  const kor::FVector n = cc.DecodeNormal();
  EXPECT_NEAR(n.x, -0.517041644f, 1e-6);
  EXPECT_NEAR(n.y, 0.141295039f, 1e-6);
  EXPECT_NEAR(n.z, -0.844217774f, 1e-6);
  EXPECT_EQ(cc.DecodeInt(), 100);
  EXPECT_EQ(cc.DecodeInt(), -100);
  EXPECT_EQ(in->Position(), kClassBits);
}

TEST(ComprCoderGolden, TestTableWriterWritesTheSameBits) {
  const int32_t lengths[] = {2, 2, 3, 3, 4, 4, 6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7};
  const uint32_t codes[] = {0, 1, 2, 6, 3, 11, 7, 39, 23, 55, 15, 79, 47, 111, 31, 95, 63, 127};
  kor::test::ComprTableWriter w;
  for (int k = 0; k < 32; ++k) w.SetCode(k, k < 18 ? lengths[k] : 0, k < 18 ? codes[k] : 0);
  w.SetCode(20, 2, 1);
  MemBitStream table;
  table.Reset(BitStream::kWrite);
  w.WriteTable(table);
  EXPECT_EQ(table.Position(), kClassTableBits);
  MemBitStream out;
  out.Reset(BitStream::kWrite);
  w.WriteHeader(out, 1.0f / 1000.0f, 9);
  EXPECT_EQ(out.Position(), kClassHeaderBits);
  for (int32_t v : {0, -1, 1, -2, -8, 2, -3, 7, 421, 100, -100}) w.EncodeInt(out, v);
  EXPECT_EQ(out.Position(), kClassBits);
  EXPECT_EQ(Written(out), kClassHex);
}

// ---------------------------------------------------------------------------
// Direction index of unit normals
// ---------------------------------------------------------------------------

struct NormalCase {
  int32_t index, bits;
  double x, y, z;
};

TEST(NormalFromIndexGolden, IndicesGiveTheSubdividedOctantDirections) {
  const NormalCase cases[] = {
      // (0, 3): norm(norm(A + C) + norm(B + C) + C); 7 negates all three
      {0, 3, 0.270598050, 0.270598050, 0.923879533},
      {7, 3, -0.270598050, -0.270598050, -0.923879533},
      {1, 3, -0.270598050, 0.270598050, 0.923879533},
      {2, 3, 0.270598050, -0.270598050, 0.923879533},
      {4, 3, 0.270598050, 0.270598050, -0.923879533},
      // bits 3-4 pick the sub-triangle even when the bit count is 3 (one level at least)
      {8, 3, 0.923879533, 0.270598050, 0.270598050},
      {16, 3, 0.270598050, 0.923879533, 0.270598050},
      {24, 3, 0.577350269, 0.577350269, 0.577350269},
      {8, 5, 0.923879533, 0.270598050, 0.270598050},
      {24, 4, 0.577350269, 0.577350269, 0.577350269},
      // three levels
      {0, 9, 0.065589936, 0.065589936, 0.995688667},
      {421, 9, -0.517041644, 0.141295039, -0.844217774},
      {216, 9, 0.548655237, 0.353112962, 0.757818360},
      // four levels
      {1486, 11, 0.869436507, -0.461822438, -0.175499844},
  };
  for (const NormalCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " bits " << c.bits);
    const kor::FVector n = kor::NormalFromIndex(c.index, c.bits);
    EXPECT_NEAR(n.x, c.x, 1e-6);
    EXPECT_NEAR(n.y, c.y, 1e-6);
    EXPECT_NEAR(n.z, c.z, 1e-6);
  }
}

// The writer's side of the index, on directions that lie well inside their final
// sub-triangle (so float rounding cannot move them across an edge).
TEST(NormalFromIndexGolden, EncodeNormalPicksTheSubTriangleHoldingTheDirection) {
  const struct {
    float x, y, z;
    int32_t bits, index;
    double bx, by, bz;
  } cases[] = {
      {-0.420254f, -0.832913f, 0.360060f, 5, 19, -0.270598050, -0.923879533, 0.270598050},
      {-0.950993f, 0.079809f, -0.298736f, 9, 45, -0.963003629, 0.066822741, -0.261072274},
      {-0.690854f, 0.011622f, -0.722901f, 13, 2725, -0.686221427, 0.017810049, -0.727174639},
      {-0.111063f, -0.719971f, -0.685060f, 17, 71359, -0.111325302, -0.722430686, -0.682422582},
      {-0.149752f, 0.648467f, -0.746368f, 5, 29, -0.577350269, 0.577350269, -0.577350269},
      {-0.511051f, 0.235311f, 0.826714f, 9, 289, -0.467408887, 0.278526087, 0.839018564},
      {0.156270f, -0.209405f, 0.965261f, 13, 2818, 0.166139333, -0.214792867, 0.962424930},
      {-0.737141f, 0.582778f, -0.342042f, 17, 128797, -0.739845488, 0.581862320, -0.337734947},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "index " << c.index << " bits " << c.bits);
    EXPECT_EQ(kor::NormalIndex(kor::FVector(c.x, c.y, c.z), c.bits), c.index);
    kor::ComprCoder cc;
    cc.SetNormalBits(c.bits);
    kor::FVector n(c.x, c.y, c.z);
    cc.EncodeNormal(n);
    ASSERT_EQ(cc.Ints().Count(), 1);
    EXPECT_EQ(cc.Ints()[0], c.index);
    EXPECT_EQ(cc.ByteCount(), 12);
    EXPECT_NEAR(n.x, c.bx, 1e-6);
    EXPECT_NEAR(n.y, c.by, 1e-6);
    EXPECT_NEAR(n.z, c.bz, 1e-6);
  }
}

TEST(ComprCoderGolden, EncodePredictedTruncatesTowardZeroAndLimitsTheOffsets) {
  const struct {
    kor::FVector a, b, c, point;
    float step;
    int32_t q[3];
    double x, y, z, tolerance;
  } cases[] = {
      {{1, 2, 3}, {4, 5, 6}, {7, 8, -3}, {4.0023f, 4.99655f, 2.00736f}, 1e-3f, {2, -3, 7},
       4.002, 4.997, 2.007, 1e-5},
      {{0, 0, 0}, {3, 0, 0}, {0, 3, 0}, {1.25003f, 0.50007f, -0.00043f}, 1e-4f, {2500, -4999, -4},
       1.25, 0.5001, -0.0004, 1e-5},
      {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1e7f, -1e7f, 0.00017f}, 1e-4f, {2000000000, -2000000000, 1},
       200000.0, -200000.0, 0.0001, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "step " << c.step << " q " << c.q[0]);
    kor::ComprCoder cc;
    cc.SetStep(c.step);
    kor::FVector p = c.point;
    cc.EncodePredicted(c.a, c.b, c.c, p);
    ASSERT_EQ(cc.Ints().Count(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(cc.Ints()[i], c.q[i]) << "component " << i;
    EXPECT_EQ(cc.ByteCount(), 12);
    EXPECT_NEAR(p.x, c.x, c.tolerance);
    EXPECT_NEAR(p.y, c.y, c.tolerance);
    EXPECT_NEAR(p.z, c.z, c.tolerance);
  }
}

// ---------------------------------------------------------------------------
// Huffman coder
// ---------------------------------------------------------------------------

// Header: 1, N = 4, W = 5, tree with leaves 5 (code 0), 20 (10), 3 (110), 26 (111).
// Then the symbols 5, 20 + raw 1, 3, 20 + raw 0, 26 + raw bits 1 0 (r = 1), 5; then a
// header of one 0 bit (keep the tree) and 3, 26 + raw bits 0 1 (r = 2).
constexpr int64_t kHuffHeaderBits = 37;
constexpr int64_t kHuffBits = 62;
const char kHuffHex[] = "a954a20d5a97c72e";

TEST(HuffmanGolden, TreeEscapesAndKeptTreeDecodeExactly) {
  struct {
    bool is_unsigned;
    std::vector<int32_t> values;
  } const modes[] = {
      {true, {5, 25, 3, 24, 41, 5, 3, 42}},
      {false, {-3, -13, -2, 12, -21, -3, -2, 21}},
  };
  for (const auto& m : modes) {
    SCOPED_TRACE(m.is_unsigned ? "unsigned" : "signed");
    GoldenStream in(kHuffHex, kHuffBits);
    kor::HuffmanCoder h(m.is_unsigned);
    h.ReadHeader(*in);
    EXPECT_EQ(in->Position(), kHuffHeaderBits);
    EXPECT_EQ(h.N(), 4);
    EXPECT_EQ(h.SymbolWidth(), 5);
    std::vector<int32_t> got;
    for (int i = 0; i < 6; ++i) got.push_back(h.Decode());
    h.ReadHeader(*in);
    got.push_back(h.Decode());
    got.push_back(h.Decode());
    EXPECT_EQ(got, m.values);
    EXPECT_EQ(in->Position(), kHuffBits);
  }
}

TEST(HuffmanGolden, TestWriterWithTheSameTreeWritesTheSameBits) {
  // preorder: 0 inner, 1 leaf 5, 2 inner, 3 leaf 20, 4 inner, 5 leaf 3, 6 leaf 26
  kor::test::PrefixTree tree;
  tree.nodes.PushBack({0, {1, 2}, false});
  tree.nodes.PushBack({5, {-1, -1}, true});
  tree.nodes.PushBack({0, {3, 4}, false});
  tree.nodes.PushBack({20, {-1, -1}, true});
  tree.nodes.PushBack({0, {5, 6}, false});
  tree.nodes.PushBack({3, {-1, -1}, true});
  tree.nodes.PushBack({26, {-1, -1}, true});
  kor::test::HuffmanWriter w(4, true);
  w.SetTree(tree, 5);
  MemBitStream out;
  out.Reset(BitStream::kWrite);
  w.WriteHeader(out);
  EXPECT_EQ(out.Position(), kHuffHeaderBits);
  for (int32_t v : {5, 25, 3, 24, 41, 5}) w.Encode(out, v);
  kor::test::HuffmanWriter::WriteReuseHeader(out);
  w.Encode(out, 3);
  w.Encode(out, 42);
  EXPECT_EQ(out.Position(), kHuffBits);
  EXPECT_EQ(Written(out), kHuffHex);
}

TEST(HuffmanGolden, SingleLeafTreeWithNZeroReadsNoBitsPerValue) {
  // 1, N = 0, W = 3, a leaf holding symbol 0
  GoldenStream in("6100", 14);
  kor::HuffmanCoder h(true);
  h.ReadHeader(*in);
  EXPECT_EQ(in->Position(), 14);
  EXPECT_EQ(h.Decode(), 0);
  EXPECT_EQ(h.Decode(), 0);
  EXPECT_EQ(in->Position(), 14);
}

TEST(HuffmanGolden, NAboveTenIsRefused) {
  // 1, then N = 11 in four bits
  GoldenStream in("17", 5);
  kor::HuffmanCoder h(true);
  try {
    h.ReadHeader(*in);
    FAIL() << "N = 11 accepted";
  } catch (const kor::ErrorX& e) {
    EXPECT_STREQ(e.What(), "huffman coder: bad N");
  }
}

}  // namespace
