#include "core/coders/arith_int_coder.h"

#include "core/base/memory_budget.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "core/stream/byte_pipe.h"
#include "tests/support/arith_test_encoder.h"

namespace kor {
namespace {

// A field written between coded values, read back in the same place.
struct Field {
  uint32_t value;
  int bits;
};

bool IsCorrupt(const ErrorX& e) {
  return e.Where() && std::strcmp(e.Where(), "UMF Reader") == 0 && std::strcmp(e.What(), "File is corrupt") == 0;
}

// One random sequence: its range, values and the fields that go after each value.
struct Sequence {
  int32_t min;
  int32_t symbols;
  std::vector<int32_t> values;
  std::vector<Field> fields;  // fields[i] follows value i; fields.back() + 1 follows the header
  Field after_header;
};

Sequence RandomSequence(std::mt19937& rng) {
  Sequence s;
  static const int32_t kSizes[] = {1, 2, 3, 5, 17, 100, 256, 1000};
  s.symbols = kSizes[rng() % 8];
  s.min = int32_t(rng() % 2001) - 1000;
  const int32_t count = int32_t(rng() % 300);
  // Skewed so that both cheap and expensive symbols occur and the model rescales.
  std::geometric_distribution<int32_t> skew(0.3);
  const bool skewed = rng() % 2;
  for (int32_t i = 0; i < count; ++i) {
    int32_t sym = skewed ? skew(rng) % s.symbols : int32_t(rng() % uint32_t(s.symbols));
    s.values.push_back(s.min + sym);
    const int bits = int(rng() % 33);
    s.fields.push_back(Field{uint32_t(rng()) & (bits == 32 ? 0xFFFFFFFFu : ((1u << bits) - 1)), bits});
  }
  s.after_header = Field{uint32_t(rng() % 8), 3};
  return s;
}

void ExpectDecodes(const std::vector<Sequence>& seqs, MemBitStream& stream) {
  ArithIntDecoder dec;  // one decoder for all sequences: its registers carry over
  for (const Sequence& s : seqs) {
    dec.Start(stream);
    ASSERT_EQ(stream.ReadBits(s.after_header.bits), s.after_header.value);
    for (size_t i = 0; i < s.values.size(); ++i) {
      ASSERT_EQ(dec.Decode(stream), s.values[i]) << "value " << i;
      ASSERT_EQ(stream.ReadBits(s.fields[i].bits), s.fields[i].value) << "field after value " << i;
    }
  }
  EXPECT_EQ(stream.BitsAvailable(), 0);
}

TEST(ArithIntCoder, RandomSequencesRoundTripWithFieldsBetweenValues) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 600; ++round) {
    // Several sequences in one stream through one encoder and one decoder.
    std::vector<Sequence> seqs;
    const int n = 1 + int(rng() % 5);
    for (int i = 0; i < n; ++i) seqs.push_back(RandomSequence(rng));
    MemBitStream out(16);
    out.Reset(BitStream::kWrite);
    ArithIntEncoder enc;
    for (const Sequence& s : seqs) {
      enc.Clear();
      for (int32_t v : s.values) enc.AddValue(v);
      enc.Encode(out);
      out.WriteBits(s.after_header.value, s.after_header.bits);
      for (size_t i = 0; i < s.values.size(); ++i) {
        EXPECT_EQ(enc.EmitValue(out), int32_t(i + 1));
        out.WriteBits(s.fields[i].value, s.fields[i].bits);
      }
    }
    out.Reset(BitStream::kRead);
    ExpectDecodes(seqs, out);
    if (HasFatalFailure()) return;
  }
}

TEST(ArithIntCoder, EachValueConsumesExactlyTheBitsEmittedForIt) {
  std::mt19937 rng(77);
  for (int round = 0; round < 200; ++round) {
    Sequence s = RandomSequence(rng);
    MemBitStream out(16);
    out.Reset(BitStream::kWrite);
    ArithIntEncoder enc;
    for (int32_t v : s.values) enc.AddValue(v);
    std::vector<int64_t> marks;
    enc.Encode(out);
    marks.push_back(out.Position());
    for (size_t i = 0; i < s.values.size(); ++i) {
      enc.EmitValue(out);
      marks.push_back(out.Position());
    }
    out.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    dec.Start(out);
    ASSERT_EQ(out.Position(), marks[0]);
    for (size_t i = 0; i < s.values.size(); ++i) {
      ASSERT_EQ(dec.Decode(out), s.values[i]);
      ASSERT_EQ(out.Position(), marks[i + 1]) << "value " << i;
    }
  }
}

TEST(ArithIntCoder, FixedFieldsAreLeftOutOfTheHeader) {
  struct Case {
    bool min_fixed, max_fixed;
    int32_t min, max;
  };
  const Case cases[] = {{true, true, 0, 2}, {true, false, 0, 0}, {false, true, 0, 40}, {true, false, -1, 0}, {false, false, 0, 0}};
  for (const Case& c : cases) {
    std::vector<int32_t> values;
    std::mt19937 rng(5);
    const int32_t lo = c.min_fixed ? c.min : -3, hi = c.max_fixed ? c.max : 30;
    for (int i = 0; i < 500; ++i) values.push_back(lo + int32_t(rng() % uint32_t(hi - lo)));
    MemBitStream out(16);
    out.Reset(BitStream::kWrite);
    ArithIntEncoder enc;
    if (c.min_fixed) enc.SetFixedMin(c.min);
    if (c.max_fixed) enc.SetFixedMax(c.max);
    for (int32_t v : values) enc.AddValue(v);
    enc.Encode(out);
    const int64_t header_bits = out.Position();
    for (size_t i = 0; i < values.size(); ++i) enc.EmitValue(out);
    // The header holds only the fields that are not fixed, then C and the first code bits.
    MemBitStream probe(16);
    probe.Reset(BitStream::kWrite);
    arith::WriteHeader(probe, c.min_fixed, enc.Min(), c.max_fixed, enc.Max(), enc.CodeBits());
    EXPECT_EQ(header_bits, probe.Position() + (enc.CodeBits() < 16 ? enc.CodeBits() : 16));

    out.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    if (c.min_fixed) dec.SetFixedMin(c.min);
    if (c.max_fixed) dec.SetFixedMax(c.max);
    dec.Start(out);
    EXPECT_EQ(dec.Min(), enc.Min());
    EXPECT_EQ(dec.Max(), enc.Max());
    for (int32_t v : values) ASSERT_EQ(dec.Decode(out), v);
  }
}

TEST(ArithIntCoder, LongRunOfOneValueCostsAFewDozenBitsAndRescales) {
  ArithIntEncoder enc;
  enc.SetFixedMin(0);
  enc.SetFixedMax(2);
  for (int i = 0; i < 1000; ++i) enc.AddValue(1);
  MemBitStream out(16);
  out.Reset(BitStream::kWrite);
  enc.Encode(out);
  for (int i = 0; i < 1000; ++i) enc.EmitValue(out);
  EXPECT_LT(enc.CodeBits(), 100);
  EXPECT_GT(enc.CodeBits(), 2);
  out.Reset(BitStream::kRead);
  ArithIntDecoder dec;
  dec.SetFixedMin(0);
  dec.SetFixedMax(2);
  dec.Start(out);
  uint32_t peak = 0;
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(dec.Decode(out), 1);
    peak = dec.Model().Total() > peak ? dec.Model().Total() : peak;
  }
  EXPECT_LE(peak, FreqModel::kRescaleLimit);  // every pass over the limit rescaled at once
  EXPECT_EQ(dec.Model().Count(0), 1u);        // a count of 1 never rounds down to 0
}

TEST(ArithIntCoder, SingleSymbolRangeDecodesMinWithoutReading) {
  ArithIntEncoder enc;
  for (int i = 0; i < 50; ++i) enc.AddValue(-7);
  MemBitStream out(16);
  out.Reset(BitStream::kWrite);
  enc.Encode(out);
  out.WriteBits(0x5, 3);
  for (int i = 0; i < 50; ++i) enc.EmitValue(out);
  out.Reset(BitStream::kRead);
  ArithIntDecoder dec;
  dec.Start(out);
  EXPECT_EQ(dec.Max(), -6);
  EXPECT_EQ(out.ReadBits(3), 0x5u);
  const int64_t at = out.Position();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(dec.Decode(out), -7);
  EXPECT_EQ(out.Position(), at);
}

TEST(ArithIntCoder, ShortCodeFillsTheRegisterWithZeros) {
  ArithIntEncoder enc;
  enc.SetFixedMin(0);
  enc.SetFixedMax(2);
  enc.AddValue(0);
  MemBitStream out(16);
  out.Reset(BitStream::kWrite);
  enc.Encode(out);
  enc.EmitValue(out);
  const int32_t c = enc.CodeBits();
  ASSERT_LT(c, 16);
  out.Reset(BitStream::kRead);
  // Read the header by hand to learn the code bits the stream really holds.
  MemBitStream copy(16);
  copy.Reset(BitStream::kWrite);
  {
    ArithIntDecoder probe;
    probe.SetFixedMin(0);
    probe.SetFixedMax(2);
    EXPECT_EQ(int32_t(out.ReadUInt()), c);
    uint32_t bits = 0;
    for (int i = 0; i < c; ++i) bits = (bits << 1) | out.ReadBit();
    out.Reset(BitStream::kRead);
    probe.Start(out);
    EXPECT_EQ(probe.Code(), bits << (16 - c));
    EXPECT_EQ(probe.BitsRemaining(), 0);
    EXPECT_EQ(probe.Decode(out), 0);
  }
}

TEST(ArithIntCoder, BoundAtOrAboveAlphabetDecodesLikeDecode) {
  std::mt19937 rng(9);
  for (int round = 0; round < 100; ++round) {
    Sequence s = RandomSequence(rng);
    MemBitStream out(16);
    out.Reset(BitStream::kWrite);
    ArithIntEncoder enc;
    for (int32_t v : s.values) enc.AddValue(v);
    enc.Encode(out);
    for (size_t i = 0; i < s.values.size(); ++i) enc.EmitValue(out);
    out.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    dec.Start(out);
    const int32_t n = dec.Max() - dec.Min();
    for (size_t i = 0; i < s.values.size(); ++i)
      ASSERT_EQ(dec.DecodeBounded(out, i % 2 ? n : n + 1 + int32_t(i)), s.values[i]);
  }
}

// The test writer must agree with the product's encoder wherever both apply.
TEST(ArithIntCoder, TestEncoderMatchesEncoderBitForBitWhenUnbounded) {
  std::mt19937 rng(31);
  for (int round = 0; round < 100; ++round) {
    MemBitStream a(16), b(16);
    a.Reset(BitStream::kWrite);
    b.Reset(BitStream::kWrite);
    ArithIntEncoder enc;
    test::ArithTestEncoder ref;
    for (int k = 0; k < 3; ++k) {
      Sequence s = RandomSequence(rng);
      enc.Clear();
      ref.Clear();
      for (int32_t v : s.values) {
        enc.AddValue(v);
        ref.AddValue(v);
      }
      enc.Encode(a);
      ref.Encode(b);
      for (size_t i = 0; i < s.values.size(); ++i) {
        enc.EmitValue(a);
        ref.EmitValue(b);
      }
    }
    ASSERT_EQ(a.Position(), b.Position());
    a.Reset(BitStream::kRead);
    b.Reset(BitStream::kRead);
    for (int64_t left = a.BitsAvailable(); left > 0; left -= 32) {
      const int n = left < 32 ? int(left) : 32;
      ASSERT_EQ(a.ReadBits(n), b.ReadBits(n));
    }
  }
}

TEST(ArithIntCoder, BoundedAndFrozenSequencesRoundTrip) {
  std::mt19937 rng(4242);
  for (int round = 0; round < 3000; ++round) {
    const bool adaptive = round % 3 != 0;
    const int32_t n = int32_t(1 + rng() % 64);
    const int32_t count = int32_t(rng() % 120);
    std::vector<int32_t> values, bounds;
    std::vector<Field> fields;
    for (int32_t i = 0; i < count; ++i) {
      // Half the values carry a bound (ring lengths in the reader), some above n.
      int32_t bound = test::ArithTestEncoder::kNoBound;
      int32_t limit = n;
      if (rng() % 2) {
        bound = int32_t(1 + rng() % uint32_t(n + 4));
        limit = bound < n ? bound : n;
      }
      values.push_back(int32_t(rng() % uint32_t(limit)));
      bounds.push_back(bound);
      const int bits = int(rng() % 9);
      fields.push_back(Field{uint32_t(rng()) & ((1u << bits) - 1), bits});
    }
    test::ArithTestEncoder enc;
    enc.SetFixedMin(0);
    enc.SetFixedMax(n);
    enc.SetAdaptive(adaptive);
    for (int32_t i = 0; i < count; ++i) enc.AddValue(values[size_t(i)], bounds[size_t(i)]);
    MemBitStream out(16);
    out.Reset(BitStream::kWrite);
    enc.Encode(out);
    for (int32_t i = 0; i < count; ++i) {
      enc.EmitValue(out);
      out.WriteBits(fields[size_t(i)].value, fields[size_t(i)].bits);
    }
    out.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    dec.SetFixedMin(0);
    dec.SetFixedMax(n);
    dec.SetAdaptive(adaptive);
    dec.Start(out);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t bound = bounds[size_t(i)];
      const int32_t got = bound == test::ArithTestEncoder::kNoBound ? dec.Decode(out) : dec.DecodeBounded(out, bound);
      ASSERT_EQ(got, values[size_t(i)]) << "round " << round << " value " << i;
      ASSERT_EQ(out.ReadBits(fields[size_t(i)].bits), fields[size_t(i)].value);
    }
    ASSERT_EQ(out.BitsAvailable(), 0);
    // The model is built at the first decode: a round without values has none to look at.
    if (!adaptive && count > 0) {
      for (int32_t s = 0; s <= n; ++s) ASSERT_EQ(dec.Model().Cumulative(s), uint32_t(n - s));
    }
  }
}

// A stream from the unbounded writer does not survive a bounded read once the bound cuts
// the alphabet: the bounded layout needs its own writer.
TEST(ArithIntCoder, UnboundedLayoutDiffersFromBoundedOnceBoundCutsAlphabet) {
  std::vector<int32_t> values;
  std::mt19937 rng(3);
  for (int i = 0; i < 200; ++i) values.push_back(int32_t(rng() % 4));
  MemBitStream plain(16), bounded(16);
  plain.Reset(BitStream::kWrite);
  bounded.Reset(BitStream::kWrite);
  ArithIntEncoder enc;
  test::ArithTestEncoder benc;
  enc.SetFixedMin(0);
  enc.SetFixedMax(10);
  benc.SetFixedMin(0);
  benc.SetFixedMax(10);
  for (int32_t v : values) {
    enc.AddValue(v);
    benc.AddValue(v, 4);
  }
  enc.Encode(plain);
  benc.Encode(bounded);
  for (size_t i = 0; i < values.size(); ++i) {
    enc.EmitValue(plain);
    benc.EmitValue(bounded);
  }
  EXPECT_LT(bounded.Position(), plain.Position());
  bounded.Reset(BitStream::kRead);
  ArithIntDecoder dec;
  dec.SetFixedMin(0);
  dec.SetFixedMax(10);
  dec.Start(bounded);
  for (int32_t v : values) ASSERT_EQ(dec.DecodeBounded(bounded, 4), v);
}

// Header fields written by hand: each hostile header throws the corrupt-file error.
TEST(ArithIntCoder, MalformedHeadersAreRejectedAsCorrupt) {
  struct Case {
    const char* name;
    bool min_fixed;
    int32_t fixed_min;
    bool max_fixed;
    int32_t fixed_max;
    int sign;        // -1: no min field
    uint32_t mag;
    int64_t range;   // -1: no range field
  };
  const Case cases[] = {
      {"alphabet above the cap", false, 0, false, 0, 0, 0, FreqModel::kMaxSymbols + 1},
      {"huge alphabet", false, 0, false, 0, 0, 0, 0x7FFFFFFF},
      {"min plus range overflows", false, 0, false, 0, 0, 0x7FFFFFFF, 1},
      {"fixed max below min", false, 0, true, -10, 1, 0, -1},
      {"fixed min at top", true, INT32_MAX, false, 0, -1, 0, 1},
      {"both fixed, huge", true, -2000000000, true, 2000000000, -1, 0, -1},
  };
  for (const Case& c : cases) {
    MemBitStream s(16);
    s.Reset(BitStream::kWrite);
    if (c.sign >= 0) {
      s.WriteBit(uint32_t(c.sign));
      s.WriteUInt(c.mag);
    }
    if (c.range >= 0) s.WriteUInt(uint32_t(c.range));
    s.WriteUInt(0);  // C
    s.Reset(BitStream::kRead);
    ArithIntDecoder dec;
    if (c.min_fixed) dec.SetFixedMin(c.fixed_min);
    if (c.max_fixed) dec.SetFixedMax(c.fixed_max);
    try {
      dec.Start(s);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ErrorX& e) {
      EXPECT_TRUE(IsCorrupt(e)) << c.name << ": " << e.What();
    }
  }
}

// An empty alphabet is a sequence nothing is decoded from: its header and code bits are
// read like any other, and only a decode from it is corrupt. The decoder then starts the
// next sequence and reads it exactly.
TEST(ArithIntCoder, EmptyAlphabetIsReadAndOnlyADecodeFromItIsCorrupt) {
  struct Case {
    const char* name;
    bool min_fixed, max_fixed;
    int32_t fixed;  // the fixed min and/or max
  };
  const Case cases[] = {
      {"both fields in the stream", false, false, 0},
      {"fixed max, min read as the same value", false, true, 3},
      {"both fixed at one value", true, true, 4},
  };
  for (const Case& c : cases) {
    for (bool bounded : {false, true}) {
      MemBitStream s(16);
      s.Reset(BitStream::kWrite);
      const int32_t min = c.min_fixed ? c.fixed : (c.max_fixed ? c.fixed : 5);
      if (!c.min_fixed) {
        s.WriteBit(0);
        s.WriteUInt(uint32_t(min));
      }
      if (!c.max_fixed) s.WriteUInt(0);
      s.WriteUInt(3);  // three code bits, as an encoder of no values writes them
      s.WriteBits(0x5, 3);
      // The next sequence, of the values 1, 0, 1 over two symbols: the fields the
      // decoder does not fix are written by the encoder.
      ArithIntEncoder enc;
      const int32_t base = c.min_fixed || c.max_fixed ? c.fixed : 0;
      if (c.min_fixed && c.max_fixed) enc.SetFixedMin(c.fixed);
      if (c.max_fixed) enc.SetFixedMax(c.fixed + 2);
      const int32_t values[] = {1, 0, 1};
      for (int32_t v : values) enc.AddValue(base + v);
      enc.Encode(s);
      for (size_t i = 0; i < 3; ++i) enc.EmitValue(s);
      s.Reset(BitStream::kRead);

      ArithIntDecoder dec;
      if (c.min_fixed) dec.SetFixedMin(c.fixed);
      if (c.max_fixed) dec.SetFixedMax(c.fixed);
      ASSERT_NO_THROW(dec.Start(s)) << c.name;
      EXPECT_EQ(dec.Model().Symbols(), 0) << c.name;
      try {
        if (bounded) dec.DecodeBounded(s, 1);
        else dec.Decode(s);
        ADD_FAILURE() << c.name << ": a value came from an empty alphabet";
      } catch (const ErrorX& e) {
        EXPECT_TRUE(IsCorrupt(e)) << c.name << ": " << e.What();
      }
      // A decoder that never decodes from it goes on to the next sequence untouched.
      ArithIntDecoder unused;
      if (c.min_fixed) unused.SetFixedMin(c.fixed);
      if (c.max_fixed) unused.SetFixedMax(c.fixed);
      s.Reset(BitStream::kRead);
      unused.Start(s);
      if (c.max_fixed) unused.SetFixedMax(c.fixed + 2);
      unused.Start(s);
      for (int32_t v : values) EXPECT_EQ(unused.Decode(s), unused.Min() + v) << c.name;
      EXPECT_EQ(s.BitsAvailable(), 0) << c.name;
    }
  }
}

// A stream may announce a large alphabet for every decoder: the model costs nothing
// until a value is decoded, is charged to the current memory budget then, and a model the
// budget cannot hold fails the decode with the budget's error.
TEST(ArithIntCoder, ModelIsChargedAtTheFirstDecodeOnly) {
  // Large, and still within what the 16-bit window can code.
  constexpr int32_t kSymbols = 16000;
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  ArithIntEncoder enc;
  enc.SetFixedMin(0);
  enc.SetFixedMax(kSymbols);
  enc.AddValue(7);
  enc.Encode(s);
  enc.EmitValue(s);
  s.Reset(BitStream::kRead);
  const int64_t model_bytes = int64_t(kSymbols + 1) * 8;

  MemoryBudgetRef budget(new MemoryBudget(model_bytes - 1));
  MemoryBudgetScope scope(budget.Get());
  {
    ArithIntDecoder dec;
    dec.SetFixedMin(0);
    dec.SetFixedMax(kSymbols);
    dec.Start(s);
    EXPECT_EQ(budget->Used(), 0);
    try {
      dec.Decode(s);
      ADD_FAILURE() << "a model beyond the budget was built";
    } catch (const MemoryBudgetX& e) {
      EXPECT_STREQ(e.What(), "Not enough memory");
    }
    EXPECT_EQ(budget->Used(), 0);
  }
  budget->SetLimit(model_bytes);
  s.Reset(BitStream::kRead);
  {
    ArithIntDecoder dec;
    dec.SetFixedMin(0);
    dec.SetFixedMax(kSymbols);
    dec.Start(s);
    EXPECT_EQ(dec.Decode(s), 7);
    EXPECT_EQ(budget->Used(), model_bytes);
  }
  EXPECT_EQ(budget->Used(), 0) << "the model's bytes were not given back";
}

TEST(ArithIntCoder, TruncatedHeaderOrCodeRaisesEndOfData) {
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  s.WriteBit(0);
  s.WriteUInt(3);
  s.Reset(BitStream::kRead);
  ArithIntDecoder dec;
  EXPECT_THROW(dec.Start(s), BitStreamX);  // range field missing

  // A code count that claims more bits than the stream has.
  MemBitStream t(16);
  t.Reset(BitStream::kWrite);
  t.WriteUInt(1000);
  t.WriteBits(0xAB, 8);
  t.Reset(BitStream::kRead);
  ArithIntDecoder dec2;
  dec2.SetFixedMin(0);
  dec2.SetFixedMax(2);
  EXPECT_THROW(dec2.Start(t), BitStreamX);
}

TEST(ArithIntCoder, BoundBelowOneIsCorruptAndDecodeBeforeStartIsRefused) {
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  s.WriteUInt(16);
  s.WriteBits(0x1234, 16);
  s.Reset(BitStream::kRead);
  ArithIntDecoder idle;
  EXPECT_THROW(idle.Decode(s), ErrorX);
  ArithIntDecoder dec;
  dec.SetFixedMin(0);
  dec.SetFixedMax(5);
  dec.Start(s);
  for (int32_t bound : {0, -1, INT32_MIN}) {
    try {
      dec.DecodeBounded(s, bound);
      ADD_FAILURE() << "bound " << bound << " accepted";
    } catch (const ErrorX& e) {
      EXPECT_TRUE(IsCorrupt(e));
    }
  }
  EXPECT_EQ(dec.DecodeBounded(s, 1), 0);  // one symbol left: no arithmetic, no bits
}

// Random code bits after valid headers: decoding either yields values in range or throws
// one of the stream's errors; it never reads outside the model or loops.
TEST(ArithIntCoder, GarbageCodeNeverLeavesTheRangeOrCrashes) {
  std::mt19937 rng(555);
  const int32_t sizes[] = {2, 3, 256, 16000, 20000, FreqModel::kMaxSymbols};
  for (int32_t n : sizes) {
    for (int round = 0; round < 12; ++round) {
      MemBitStream s(16);
      s.Reset(BitStream::kWrite);
      s.WriteUInt(4000);
      for (int i = 0; i < 125; ++i) s.WriteBits(uint32_t(rng()), 32);
      s.Reset(BitStream::kRead);
      ArithIntDecoder dec;
      dec.SetFixedMin(-5);
      dec.SetFixedMax(-5 + n);
      dec.SetAdaptive(round % 2 == 0);
      dec.Start(s);
      try {
        for (int i = 0; i < 1500; ++i) {
          const int32_t v = round % 4 < 2 ? dec.Decode(s) : dec.DecodeBounded(s, 1 + int32_t(rng() % uint32_t(n + 2)));
          ASSERT_GE(v, -5);
          ASSERT_LT(v, -5 + n);
        }
      } catch (const ErrorX& e) {
        // Huge alphabets no encoder can code collapse the interval: rejected as corrupt.
        EXPECT_TRUE(IsCorrupt(e)) << n << ": " << e.What();
        EXPECT_GT(n, 16000);
      }
    }
  }
}

TEST(ArithIntCoder, CodeAboveTheWindowStaysInsideTheModel) {
  FreqModel model;
  model.Init(4);
  arith::DecodeState d;
  d.window.low = 0x1000;
  d.window.width = 0x5000;
  d.code = 0xFFFF;  // beyond low + width: no encoder makes this
  d.remaining = 0;
  auto next = [](int) { return 0u; };
  EXPECT_EQ(arith::DecodeSymbol(model, d, 4, true, next), 0);  // the top symbol
  EXPECT_LE(d.window.low + d.window.width, 0xFFFFu);
}

// A pipe stream with a small buffer holds fewer than a decode's worth of bits at many
// places, so decodes alternate between bits already fetched and refills from the pipe.
TEST(ArithIntCoder, DecodesFromAPipeStreamAcrossRefills) {
  std::mt19937 rng(66);
  ArithIntEncoder enc;
  std::vector<int32_t> values;
  for (int i = 0; i < 20000; ++i) values.push_back(int32_t(rng() % 300));
  for (int32_t v : values) enc.AddValue(v);
  MemBitStream out(16);
  out.Reset(BitStream::kWrite);
  enc.Encode(out);
  for (size_t i = 0; i < values.size(); ++i) {
    enc.EmitValue(out);
    out.WriteBits(uint32_t(i) & 1, 1);
  }
  out.AlignToByte();
  const int64_t bytes = out.Position() / 8;
  out.Reset(BitStream::kRead);
  std::vector<uint8_t> data(size_t(bytes) + 8);
  out.Get(data.data(), 0, bytes * 8);

  BytePipe pipe;
  pipe.Write(data.data(), int32_t(bytes));
  pipe.Close();
  PipeBitStream in(&pipe, 8);
  in.Reset(BitStream::kRead);
  ArithIntDecoder dec;
  dec.Start(in);
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(dec.Decode(in), values[i]) << i;
    ASSERT_EQ(in.ReadBit(), uint32_t(i) & 1) << i;
  }
}

// The renormalisation written out one doubling at a time, with one code bit per step.
struct ReferenceDecoder {
  uint32_t low, width, code;
  int32_t remaining;
  const std::vector<uint32_t>* bits;
  size_t pos = 0;

  uint32_t NextBit() {
    if (remaining <= 0) return 0;
    --remaining;
    return (*bits)[pos++];
  }
  bool Decode(FreqModel& model, int32_t b, bool adaptive, int32_t* symbol) {
    const uint64_t base = model.Cumulative(b), total = model.Total() - base, range = width + 1;
    uint64_t target = (uint64_t(uint32_t(code - low + 1)) * total - 1) / range;
    if (target >= total) target = total - 1;
    const int32_t s = model.Find(uint32_t(target + base));
    const uint64_t hi_c = model.Cumulative(s) - base, lo_c = model.Cumulative(s + 1) - base;
    const uint64_t scaled = (hi_c - lo_c) * range / total;
    if (scaled == 0) return false;
    width = uint32_t(scaled - 1);
    low += uint32_t(lo_c * range / total);
    for (;;) {
      if (low + width < 0x8000) {
      } else if (low >= 0x8000) {
        low -= 0x8000;
      } else if (low >= 0x4000 && low + width < 0xC000) {
        code ^= 0x4000;
        low -= 0x4000;
      } else {
        break;
      }
      low <<= 1;
      width = width * 2 + 1;
      code = ((code & 0x7FFF) << 1) | NextBit();
    }
    if (adaptive) model.Update(s);
    *symbol = s;
    return true;
  }
};

// The one-step renormalisation against the plain loop, from random windows and codes
// (inside the window and outside it), models of every size and code bits running out.
TEST(ArithIntCoder, BatchedRenormalisationMatchesTheStepByStepLoop) {
  std::mt19937 rng(808);
  for (int round = 0; round < 20000; ++round) {
    const int32_t n = round % 5 == 0 ? int32_t(1 + rng() % 16000) : round % 5 == 1 ? 2 : int32_t(1 + rng() % 40);
    FreqModel a;
    a.Init(n);
    for (int u = int(rng() % 300); u > 0; --u) a.Update(int32_t(rng() % uint32_t(n)));
    // The same model for the decoder under test: a copy, since updates of a large alphabet
    // are the slow part of this test.
    FreqModel b = a;
    // A window the loop can leave behind: low < 0x8000 <= high, not inside the middle half.
    uint32_t low, high;
    do {
      low = rng() % 0x8000;
      high = 0x8000 + rng() % 0x8000;
    } while (low >= 0x4000 && high < 0xC000);
    if (round % 7 == 0) {
      low = 0;
      high = 0xFFFF;
    }
    const uint32_t code = round % 3 == 0 ? uint32_t(rng() % 0x10000) : low + uint32_t(rng() % (high - low + 1));
    std::vector<uint32_t> bits;
    for (int i = 0; i < 64; ++i) bits.push_back(rng() & 1);
    const int32_t remaining = int32_t(rng() % 40);
    const int32_t bound = rng() % 2 ? n : rng() % 2 && n > 2 ? 2 : int32_t(1 + rng() % uint32_t(n));

    ReferenceDecoder ref{low, high - low, code, remaining, &bits};
    arith::DecodeState d;
    d.window.low = low;
    d.window.width = high - low;
    d.code = code;
    d.remaining = remaining;
    size_t pos = 0;
    auto next = [&](int k) {
      uint32_t v = 0;
      for (int i = 0; i < k; ++i) v = (v << 1) | bits[pos++];
      return v;
    };
    for (int step = 0; step < 3; ++step) {
      int32_t want = -1;
      const bool ok = ref.Decode(a, bound, step != 1, &want);
      if (!ok) {
        EXPECT_THROW(arith::DecodeSymbol(b, d, bound, step != 1, next), ErrorX);
        break;
      }
      const int32_t got = arith::DecodeSymbol(b, d, bound, step != 1, next);
      ASSERT_EQ(got, want) << "round " << round;
      ASSERT_EQ(d.window.low, ref.low) << "round " << round;
      ASSERT_EQ(d.window.width, ref.width) << "round " << round;
      ASSERT_EQ(d.code, ref.code) << "round " << round;
      ASSERT_EQ(d.remaining, ref.remaining) << "round " << round;
      ASSERT_EQ(pos, ref.pos) << "round " << round;
    }
  }
}

}  // namespace
}  // namespace kor
