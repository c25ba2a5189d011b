#include "core/coders/value_coder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace kor {
namespace {

bool IsCorrupt(const ErrorX& e) {
  return e.Where() && std::strcmp(e.Where(), "UMF Reader") == 0 && std::strcmp(e.What(), "File is corrupt") == 0;
}

// Writes the values' header and the values (with a 7-bit field after each), reads them
// back and checks the recorded cost against the bits really written.
void ExpectRoundTrip(const std::vector<int32_t>& values, int64_t* value_bits = nullptr) {
  ValueCoder enc;
  for (int32_t v : values) enc.AddValue(v);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  enc.WriteHeader(s, "xcoder");
  const int64_t header = s.Position();
  int64_t fields = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    enc.Encode(s, values[i]);
    s.WriteBits(uint32_t(i) & 0x7F, 7);
    fields += 7;
  }
  EXPECT_EQ(enc.BitCost(), s.Position() - fields);
  if (value_bits) *value_bits = s.Position() - fields - header;
  s.Reset(BitStream::kRead);
  ValueCoder dec;
  dec.ReadHeader(s);
  EXPECT_EQ(s.Position(), header);
  EXPECT_EQ(dec.Min(), enc.Min());
  EXPECT_EQ(dec.Max(), enc.Max());
  EXPECT_EQ(dec.NodeCount(), enc.NodeCount());
  for (size_t i = 0; i < values.size(); ++i) {
    ASSERT_EQ(dec.Decode(s), values[i]) << "value " << i;
    ASSERT_EQ(s.ReadBits(7), uint32_t(i) & 0x7F);
  }
  EXPECT_EQ(s.BitsAvailable(), 0);
}

TEST(ValueCoder, ClusteredValuesGetARootNodeThatCutsTheGap) {
  const std::vector<int32_t> values = {0, 1, 2, 1000, 1001};
  ValueCoder enc;
  for (int32_t v : values) enc.AddValue(v);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  enc.WriteHeader(s, "xcoder");
  ASSERT_NE(enc.Root(), nullptr);
  EXPECT_EQ(enc.Root()->a, 3);
  EXPECT_EQ(enc.Root()->b, 1000);
  EXPECT_EQ(enc.Min(), 0);
  EXPECT_EQ(enc.Max(), 1002);
  for (int32_t v : values) {
    const int64_t at = s.Position();
    enc.Encode(s, v);
    EXPECT_LE(s.Position() - at, 3) << v;  // a plain bisection of [0, 1002) takes 10
  }
  int64_t bits = 0;
  ExpectRoundTrip(values, &bits);
  EXPECT_LT(bits, 5 * 10);
}

TEST(ValueCoder, NarrowRangesCostNothingOrOneBitPerValue) {
  for (int32_t width : {1, 2}) {
    std::vector<int32_t> values;
    for (int i = 0; i < 40; ++i) values.push_back(-50 + (width == 2 ? i % 2 : 0));
    int64_t bits = -1;
    ExpectRoundTrip(values, &bits);
    EXPECT_EQ(bits, (width - 1) * 40) << width;
  }
  ExpectRoundTrip({});  // an empty list: [0, 1), no tree
}

TEST(ValueCoder, RandomClusteredSequencesRoundTripAtTheirComputedCost) {
  std::mt19937 rng(2024);
  for (int round = 0; round < 2000; ++round) {
    std::vector<int32_t> values;
    const int clusters = 1 + int(rng() % 6);
    const int32_t spread = int32_t(1 + rng() % 64);
    std::vector<int32_t> centres;
    for (int c = 0; c < clusters; ++c) centres.push_back(int32_t(rng() % 200001) - 100000);
    const int count = int(rng() % 150);
    for (int i = 0; i < count; ++i) values.push_back(centres[rng() % centres.size()] + int32_t(rng() % uint32_t(spread)));
    ExpectRoundTrip(values);
    if (HasFailure()) {
      ADD_FAILURE() << "round " << round;
      return;
    }
  }
}

TEST(ValueCoder, ValuesNearTheEndsOfThe32BitRangeRoundTrip) {
  // Midpoints of such intervals overflow 32 bits if taken naively.
  ExpectRoundTrip({INT32_MAX - 1, INT32_MAX - 3, 1 << 30, INT32_MAX - 1000});
  ExpectRoundTrip({-INT32_MAX, -INT32_MAX + 5, -INT32_MAX + 1000000, -INT32_MAX + 2});
  // A span beyond 2^31 - 1 has no universal integer: the writer refuses it.
  ValueCoder enc;
  enc.AddValue(-INT32_MAX);
  enc.AddValue(7);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  EXPECT_THROW(enc.WriteHeader(s, "xcoder"), ErrorX);
}

TEST(ValueCoder, ValueOutsideTheCodedSetIsRefusedByTheEncoder) {
  ValueCoder enc;
  for (int32_t v : {0, 1, 2, 1000, 1001}) enc.AddValue(v);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  enc.WriteHeader(s, "xcoder");
  EXPECT_THROW(enc.Encode(s, 1002), ErrorX);
  EXPECT_THROW(enc.Encode(s, -1), ErrorX);
  EXPECT_THROW(enc.Encode(s, 500), ErrorX);  // in the cut-out gap
}

// A range of width 0 is a coder nothing is decoded from: its header is read (taking no
// tree bits, so what follows is read as before), and only a decode from it is corrupt.
// A coder that never read a header is not such a coder and still decodes its minimum.
TEST(ValueCoder, EmptyRangeIsReadAndOnlyADecodeFromItIsCorrupt) {
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  s.WriteBit(1);
  s.WriteUInt(7);  // min -7
  s.WriteUInt(0);  // width 0
  ValueCoder next;
  for (int32_t v : {3, 9, 3}) next.AddValue(v);
  next.WriteHeader(s, "x");
  for (int32_t v : {3, 9, 3}) next.Encode(s, v);
  s.Reset(BitStream::kRead);
  ValueCoder empty;
  ASSERT_NO_THROW(empty.ReadHeader(s));
  EXPECT_EQ(empty.Min(), -7);
  EXPECT_EQ(empty.Max(), -7);
  const int64_t at = s.Position();
  try {
    empty.Decode(s);
    ADD_FAILURE() << "a value came from an empty range";
  } catch (const ErrorX& e) {
    EXPECT_TRUE(IsCorrupt(e)) << e.What();
  }
  EXPECT_EQ(s.Position(), at);
  ValueCoder dec;
  dec.ReadHeader(s);
  for (int32_t v : {3, 9, 3}) EXPECT_EQ(dec.Decode(s), v);
  EXPECT_EQ(s.BitsAvailable(), 0);
  ValueCoder fresh;
  EXPECT_EQ(fresh.Decode(s), 0);
}

// Headers built bit by bit: each hostile one throws, none hangs or overflows the stack.
TEST(ValueCoder, MalformedHeadersThrowAndLeaveTheCoderEmpty) {
  struct Case {
    const char* name;
    int sign;
    uint32_t magnitude;
    uint32_t range;
    const char* tree;  // '0'/'1' bits; "*N" repeats the preceding group N times
    bool corrupt;      // else: runs out of data
  };
  const Case cases[] = {
      {"range overflows", 0, 0x7FFFFFFF, 1, "", true},
      {"truncated tree", 0, 0, 100, "1", false},
      // [0, 3) with A = B = 0: the upper part is the whole interval again, forever.
      {"node that cuts nothing, repeated", 0, 0, 3, "100*1100000", true},
  };
  for (const Case& c : cases) {
    MemBitStream s(16);
    s.Reset(BitStream::kWrite);
    s.WriteBit(uint32_t(c.sign));
    s.WriteUInt(c.magnitude);
    s.WriteUInt(c.range);
    std::string group;
    for (const char* p = c.tree; *p; ++p) {
      if (*p == '*') {
        const long times = std::strtol(p + 1, nullptr, 10);
        for (long i = 0; i < times; ++i)
          for (char b : group) s.WriteBit(b == '1');
        break;
      }
      group.push_back(*p);
    }
    if (!std::strchr(c.tree, '*'))
      for (char b : group) s.WriteBit(b == '1');
    s.Reset(BitStream::kRead);
    ValueCoder dec;
    try {
      dec.ReadHeader(s);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const BitStreamX& e) {
      EXPECT_FALSE(c.corrupt) << c.name << ": " << e.What();
    } catch (const ErrorX& e) {
      EXPECT_TRUE(c.corrupt && IsCorrupt(e)) << c.name << ": " << e.What();
    }
    EXPECT_EQ(dec.NodeCount(), 0) << c.name;
    EXPECT_EQ(dec.Root(), nullptr) << c.name;
  }
}

TEST(ValueCoder, DeepTreeOfOneBitsRunsOutOfDataInsteadOfOverflowingTheStack) {
  // All ones over a wide range: every node's lower part holds the next node, one level
  // deeper each time, until the data ends.
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  s.WriteBit(0);
  s.WriteUInt(0);
  s.WriteUInt(0x7FFFFFFF);
  for (int i = 0; i < 250000; ++i) s.WriteBits(0xFFFFFFFFu, 32);
  s.Reset(BitStream::kRead);
  ValueCoder dec;
  EXPECT_THROW(dec.ReadHeader(s), BitStreamX);
}

TEST(ValueCoder, GarbageAfterAValidHeaderDecodesInsideTheRange) {
  std::vector<int32_t> values = {-40, -39, -38, 0, 1, 5000, 5001, 5002, 90000};
  ValueCoder enc;
  for (int32_t v : values) enc.AddValue(v);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  enc.WriteHeader(s, "bare xcoder");
  std::mt19937 rng(8);
  for (int i = 0; i < 2000; ++i) s.WriteBits(uint32_t(rng()), 32);
  s.Reset(BitStream::kRead);
  ValueCoder dec;
  dec.ReadHeader(s);
  for (int i = 0; i < 3000; ++i) {
    const int32_t v = dec.Decode(s);
    ASSERT_GE(v, -40);
    ASSERT_LT(v, 90001);
  }
}

// The reference decoder: the walk one bit at a time, down the tree from the root and then
// halving the leaf, as the coder's tree defines it.
int32_t ReferenceDecode(const ValueCoder& coder, BitStream& stream) {
  if (coder.Max() <= coder.Min()) throw ErrorX("UMF Reader", "File is corrupt", false);
  int64_t lo = coder.Min(), hi = coder.Max();
  const ValueCoder::Node* node = coder.Root();
  while (lo < hi - 1 && node) {
    if (stream.ReadBit()) {
      lo = node->b;
      node = node->upper >= 0 ? &coder.NodeAt(node->upper) : nullptr;
    } else {
      hi = node->a;
      node = node->lower >= 0 ? &coder.NodeAt(node->lower) : nullptr;
    }
  }
  while (hi > lo + 1) {
    const int64_t mid = (lo + hi) >> 1;
    if (stream.ReadBit()) lo = mid; else hi = mid;
  }
  return int32_t(lo);
}

struct DecodeOutcome {
  int32_t value = 0;
  std::string error;
  int64_t position = 0;
};

template <typename Read>
DecodeOutcome DecodeOnce(BitStream& stream, Read read) {
  DecodeOutcome out;
  try {
    out.value = read(stream);
  } catch (const ErrorX& e) {
    out.error = std::string(e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : "");
  }
  out.position = stream.Position();
  return out;
}

// Decodes values from two copies of the same bits, one with the coder and one with the
// reference, until the data runs out; every value, error and position must agree. Both
// kinds of stream: owned (the buffer reaches past the fill) and borrowed memory that ends
// at the data.
void ExpectDecodesLikeTheReference(const std::vector<uint32_t>& words, int64_t bits, const char* what) {
  std::vector<uint8_t> bytes(words.size() * 4 + 1);
  for (size_t i = 0; i < words.size(); ++i)
    for (int b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(words[i] >> (8 * b));
  for (int borrowed = 0; borrowed < 2; ++borrowed) {
    MemBitStream streams[2];
    for (MemBitStream& s : streams) {
      if (borrowed) {
        s.AttachMemory(bytes.data(), 0, bits);
      } else {
        s.Reset(BitStream::kWrite);
        for (int64_t i = 0; i < bits; i += 32) s.WriteBits(words[size_t(i / 32)], int(std::min<int64_t>(32, bits - i)));
        s.Reset(BitStream::kRead);
      }
    }
    ValueCoder coder;
    const DecodeOutcome header = DecodeOnce(streams[0], [&](BitStream& s) { coder.ReadHeader(s); return 0; });
    if (!header.error.empty()) return;  // hostile headers have their own tests
    streams[1].Skip(header.position);
    for (int i = 0; i < 100000; ++i) {
      const DecodeOutcome got = DecodeOnce(streams[0], [&](BitStream& s) { return coder.Decode(s); });
      const DecodeOutcome want = DecodeOnce(streams[1], [&](BitStream& s) { return ReferenceDecode(coder, s); });
      ASSERT_TRUE(got.value == want.value && got.error == want.error && got.position == want.position)
          << what << (borrowed ? " (borrowed)" : " (owned)") << " value " << i << ": want " << want.value << " '"
          << want.error << "' at " << want.position << ", got " << got.value << " '" << got.error << "' at "
          << got.position;
      if (!got.error.empty()) break;
    }
  }
}

TEST(ValueCoder, DecodesExactlyLikeTheBitByBitWalkOnAnyData) {
  // Trees of clustered values (narrow and up to the widest range, so that walks run past
  // the table and past 32 bits), followed by random bits of many lengths: valid and
  // hostile codes, and data that ends inside a code.
  std::mt19937 rng(2029);
  for (int trial = 0; trial < 300; ++trial) {
    ValueCoder enc;
    // Clusters inside a window of up to 2^31 - 1 values (the widest range a header holds),
    // placed anywhere in the 32-bit range.
    const int clusters = 1 + int(rng() % 6);
    const int64_t width = std::min<int64_t>(int64_t(1) << (5 + rng() % 27), INT32_MAX - 1);
    const int64_t low = int64_t(INT32_MIN) + int64_t(uint64_t(rng()) % uint64_t(INT64_C(0xFFFFFFFF) - width));
    for (int c = 0; c < clusters; ++c) {
      const int64_t centre = low + int64_t(rng() % uint64_t(width - 16));
      const int count = 1 + int(rng() % 40);
      for (int i = 0; i < count; ++i) enc.AddValue(int32_t(centre + int64_t(rng() % 16)));
    }
    MemBitStream header(16);
    header.Reset(BitStream::kWrite);
    enc.WriteHeader(header, "xcoder");
    const int64_t header_bits = header.Position();
    header.Reset(BitStream::kRead);
    std::vector<uint32_t> words;
    for (int64_t i = 0; i < header_bits; i += 32)
      words.push_back(header.ReadBits(int(std::min<int64_t>(32, header_bits - i))));
    // The header's last word holds its tail in the low bits; random bits follow.
    const int tail = int(header_bits % 32);
    if (tail) words.back() |= uint32_t(rng()) << tail;
    const int extra_words = 1 + int(rng() % 400);
    for (int i = 0; i < extra_words; ++i) words.push_back(uint32_t(rng()));
    const int64_t total = int64_t(words.size()) * 32 - int64_t(rng() % 32);
    ExpectDecodesLikeTheReference(words, std::max(total, header_bits), "clustered tree");
  }
  // Headers from random bits: whatever tree they describe decodes like the reference.
  for (int trial = 0; trial < 300; ++trial) {
    std::vector<uint32_t> words(2 + rng() % 200);
    for (uint32_t& w : words) w = uint32_t(rng());
    words[0] &= 0xFFFFFFC1u | (uint32_t(rng() % 31) << 1);  // a sign and a short magnitude width
    ExpectDecodesLikeTheReference(words, int64_t(words.size()) * 32 - int64_t(rng() % 32), "random header");
  }
}

// The table's look-up, with and without its check, against the walk, for every pattern
// of the table's bits: a whole walk gives the walk's value and length, anything else
// gives nothing; before the table is built the checked form gives nothing.
TEST(ValueCoder, TableLookUpGivesTheWalkForEveryPattern) {
  std::mt19937 rng(515);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    ValueCoder enc;
    const int64_t width = int64_t(1) << (rng() % 31);
    const int32_t low = int32_t(rng() % 1000) - 500;
    std::vector<int32_t> values;
    for (int i = 0; i < 1 + int(rng() % 60); ++i) values.push_back(int32_t(low + int64_t(uint64_t(rng()) % uint64_t(width))));
    for (int32_t v : values) enc.AddValue(v);
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    enc.WriteHeader(s, "xcoder");
    for (int i = 0; i < ValueCoder::kDecodesBeforeTable; ++i) enc.Encode(s, values[size_t(i) % values.size()]);
    s.Reset(BitStream::kRead);
    ValueCoder dec;
    dec.ReadHeader(s);
    int32_t value = 0;
    int bits = 0;
    EXPECT_FALSE(dec.HasTable());
    EXPECT_FALSE(dec.DecodeFromWindow(0, value, bits));
    for (int i = 0; i < ValueCoder::kDecodesBeforeTable; ++i) ASSERT_EQ(dec.Decode(s), values[size_t(i) % values.size()]);
    ASSERT_TRUE(dec.HasTable());
    for (uint32_t pattern = 0; pattern < (1u << ValueCoder::kTableBits); ++pattern) {
      int32_t checked_value = 0, bare_value = 0;
      int checked_bits = -1, bare_bits = -1;
      // Bits above the table's are never looked at.
      const uint64_t window = pattern | (uint64_t(rng()) << ValueCoder::kTableBits);
      const bool checked = dec.DecodeFromWindow(window, checked_value, checked_bits);
      const bool bare = dec.DecodeFromTable(window, bare_value, bare_bits);
      ASSERT_EQ(checked, bare) << pattern;
      MemBitStream walk;
      walk.Reset(BitStream::kWrite);
      walk.WriteBits(pattern, ValueCoder::kTableBits);
      for (int w = 0; w < 4; ++w) walk.WriteBits(0xFFFFFFFFu, 32);
      walk.Reset(BitStream::kRead);
      const int32_t want = ReferenceDecode(dec, walk);
      if (bare) {
        ASSERT_EQ(bare_value, want) << pattern;
        ASSERT_EQ(bare_bits, walk.Position()) << pattern;
        ASSERT_EQ(checked_value, bare_value);
        ASSERT_EQ(checked_bits, bare_bits);
      } else if (walk.Position() <= ValueCoder::kTableBits) {
        // A whole walk the table leaves to Decode: its value lies 2^27 or more above min.
        ASSERT_GE(uint32_t(want) - uint32_t(dec.Min()), 1u << 27) << pattern;
      }
    }
  }
}

TEST(ValueCoder, ValuesFarAboveTheMinimumLeaveTheTableAndStillDecode) {
  // Single values a few tree bits deep, some of them 2^27 or more above min: their walks
  // end inside the table's bits but are kept apart from its one-word entries.
  const std::vector<int32_t> values = {-5, 0, 1 << 27, (1 << 29) + 3, (1 << 30) + 5, (1 << 30) + (1 << 29)};
  ValueCoder enc;
  for (int32_t v : values) enc.AddValue(v);
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  enc.WriteHeader(s, "xcoder");
  const int count = 4 * ValueCoder::kDecodesBeforeTable;
  for (int i = 0; i < count; ++i) enc.Encode(s, values[size_t(i * 7) % values.size()]);
  s.Reset(BitStream::kRead);
  ValueCoder dec;
  dec.ReadHeader(s);
  for (int i = 0; i < count; ++i) ASSERT_EQ(dec.Decode(s), values[size_t(i * 7) % values.size()]) << i;
  ASSERT_TRUE(dec.HasTable());
  int far = 0;
  for (uint32_t pattern = 0; pattern < (1u << ValueCoder::kTableBits); ++pattern) {
    MemBitStream walk;
    walk.Reset(BitStream::kWrite);
    walk.WriteBits(pattern, ValueCoder::kTableBits);
    for (int w = 0; w < 2; ++w) walk.WriteBits(0, 32);
    walk.Reset(BitStream::kRead);
    const int32_t want = ReferenceDecode(dec, walk);
    int32_t value = 0;
    int bits = 0;
    const bool found = dec.DecodeFromTable(pattern, value, bits);
    if (uint32_t(want) - uint32_t(dec.Min()) >= (1u << 27)) {
      EXPECT_FALSE(found) << pattern;
      ++far;
    } else if (walk.Position() <= ValueCoder::kTableBits) {
      EXPECT_TRUE(found && value == want && bits == walk.Position()) << pattern;
    }
  }
  EXPECT_GT(far, 0);
}

}  // namespace
}  // namespace kor
