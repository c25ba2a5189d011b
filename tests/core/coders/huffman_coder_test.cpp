/*
 * Checks HuffmanCoder against streams made by HuffmanWriter or assembled bit by bit. A header
 * starts with a flag bit; if it is set, N, the symbol width and a preorder tree follow, and if it
 * is clear, the coder goes on with the tree it holds. Decode then walks the tree to a symbol and,
 * for large symbols, reads raw bits from the stream given to ReadHeader. Signed and unsigned modes
 * share the symbols and differ in a final zig-zag step.
 */
#include "core/coders/huffman_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tests/support/huffman_writer.h"

namespace kor {
namespace {

using test::HuffmanWriter;
using test::PrefixTree;

// A tree whose leaves, in preorder, carry the given symbols along a left spine: the
// first symbol has code 0, the second 10, ... the last two 1..10 and 1..11.
PrefixTree SpineTree(const std::vector<int32_t>& symbols) {
  PrefixTree t;
  // Each round appends an inner node and its leaf, so inner + 2 is the slot filled next, by
  // another inner node or by the last leaf. Three symbols give inner 0 {1, 2}, leaf 1, inner 2 {3,
  // 4}, leaves 3 and 4. One symbol gives a lone leaf; an empty list is not allowed, as back()
  // needs an element.
  for (size_t i = 0; i + 1 < symbols.size(); ++i) {
    const int32_t inner = t.nodes.Count();
    t.nodes.PushBack(PrefixTree::Node{0, {inner + 1, inner + 2}, false});
    t.nodes.PushBack(PrefixTree::Node{symbols[i], {-1, -1}, true});
  }
  t.nodes.PushBack(PrefixTree::Node{symbols.back(), {-1, -1}, true});
  return t;
}

std::string What(const BitStreamX& e) { return e.What(); }

TEST(HuffmanCoder, SmallSymbolsAreValuesAndEscapesCarryRawBits) {
  // N = 4: symbol 5 is the value 5 (unsigned) or -3 (signed); symbol 20 is followed by
  // one raw bit r and is r + 24 unsigned.
  for (bool is_unsigned : {true, false}) {
    HuffmanWriter w(4, is_unsigned);
    // The width is 5 because symbol 20 does not fit in 4 bits.
    w.SetTree(SpineTree({5, 20}), 5);
    MemBitStream s(16);
    s.Reset(BitStream::kWrite);
    w.WriteHeader(s);
    s.WriteBit(0);               // symbol 5
    s.WriteBit(1);               // symbol 20
    s.WriteBit(1);               // r = 1
    s.WriteBit(1);               // symbol 20
    s.WriteBit(0);               // r = 0
    s.Reset(BitStream::kRead);
    HuffmanCoder h(is_unsigned);
    h.ReadHeader(s);
    EXPECT_EQ(h.N(), 4);
    EXPECT_EQ(h.SymbolWidth(), 5);
    if (is_unsigned) {
      EXPECT_EQ(h.Decode(), 5);
      // Symbol 20 with N = 4 has 20 >> 3 = 2, less 1, so one raw bit; its low three bits are 4,
      // giving (4 + 8) << 1 = 24, plus r.
      EXPECT_EQ(h.Decode(), 25);
      EXPECT_EQ(h.Decode(), 24);
    } else {
      // Zig-zag decoding maps an odd u to -(u / 2) - 1 and an even u to u / 2, so 5 becomes -3 and
      // 24 becomes 12.
      EXPECT_EQ(h.Decode(), -3);
      EXPECT_EQ(h.Decode(), -13);  // 25 is odd: -(25 / 2) - 1
      EXPECT_EQ(h.Decode(), 12);
    }
  }
}

TEST(HuffmanCoder, HeaderWithZeroBitKeepsThePreviousTree) {
  HuffmanWriter w(6, false);
  // Values of both blocks are added before the header is written, since the second block is coded
  // with the same tree.
  for (int32_t v : {3, -3, 3, 100, -1000}) w.AddValue(v);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  w.WriteHeader(s);
  for (int32_t v : {3, -3}) w.Encode(s, v);
  HuffmanWriter::WriteReuseHeader(s);
  for (int32_t v : {100, -1000, 3}) w.Encode(s, v);
  s.Reset(BitStream::kRead);
  HuffmanCoder h(false);
  h.ReadHeader(s);
  EXPECT_EQ(h.Decode(), 3);
  EXPECT_EQ(h.Decode(), -3);
  // This header holds no tree, so the codes after it decode correctly only if the first tree was
  // kept.
  h.ReadHeader(s);
  EXPECT_TRUE(h.HasTree());
  EXPECT_EQ(h.Decode(), 100);
  EXPECT_EQ(h.Decode(), -1000);
  EXPECT_EQ(h.Decode(), 3);
  EXPECT_EQ(s.BitsAvailable(), 0);
}

TEST(HuffmanCoder, RandomBlocksRoundTripForEveryN) {
  std::mt19937 rng(99);
  for (int round = 0; round < 1500; ++round) {
    const int32_t n = int32_t(1 + rng() % 10);
    const bool is_unsigned = rng() % 2;
    std::vector<int32_t> values;
    const int count = 1 + int(rng() % 200);
    std::geometric_distribution<int32_t> small(0.2);
    for (int i = 0; i < count; ++i) {
      int32_t v;
      switch (rng() % 4) {
        case 0: v = small(rng); break;
        case 1: v = int32_t(rng() % 5000); break;
        case 2: v = int32_t(rng() >> 1); break;  // up to 2^31 - 1: 31-bit escapes
        default: v = int32_t(rng() % 64); break;
      }
      // v is not negative here, so -v cannot overflow, and the optional extra 1 takes -(2^31 - 1)
      // just to INT32_MIN.
      if (!is_unsigned && rng() % 2) v = -v - int32_t(rng() % 2);
      values.push_back(v);
    }
    if (!is_unsigned && round % 50 == 0) {
      values.push_back(INT32_MIN);  // zig-zag 2^32 - 1: the largest escape
      values.push_back(INT32_MAX);
    }
    HuffmanWriter w(n, is_unsigned);
    for (int32_t v : values) w.AddValue(v);
    MemBitStream s(16);
    s.Reset(BitStream::kWrite);
    w.WriteHeader(s);
    for (size_t i = 0; i < values.size(); ++i) {
      w.Encode(s, values[i]);
      // The position's low three bits follow each value, so a decode of the wrong length fails
      // near its cause.
      s.WriteBits(uint32_t(i) & 7, 3);
    }
    s.Reset(BitStream::kRead);
    HuffmanCoder h(is_unsigned);
    h.ReadHeader(s);
    for (size_t i = 0; i < values.size(); ++i) {
      ASSERT_EQ(h.Decode(), values[i]) << "round " << round << " value " << i;
      ASSERT_EQ(s.ReadBits(3), uint32_t(i) & 7);
    }
    ASSERT_EQ(s.BitsAvailable(), 0);
  }
}

// When the root is itself a leaf the code is empty, and 6 is below 2^3, so no raw bits follow
// either: repeated decodes must leave the position alone.
TEST(HuffmanCoder, SingleLeafTreeDecodesWithoutReading) {
  HuffmanWriter w(3, true);
  w.AddValue(6);
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  w.WriteHeader(s);
  s.Reset(BitStream::kRead);
  HuffmanCoder h(true);
  h.ReadHeader(s);
  const int64_t at = s.Position();
  for (int i = 0; i < 5; ++i) EXPECT_EQ(h.Decode(), 6);
  EXPECT_EQ(s.Position(), at);
}

// Streams built by hand: each hostile header or symbol throws the coder's error.
TEST(HuffmanCoder, HostileHeadersAndSymbolsThrow) {
  struct Case {
    const char* name;
    int32_t n;
    int32_t width;
    std::vector<int32_t> spine;  // the tree's symbols
    std::vector<int> after;      // bits after the header
    const char* error;
  };
  // N has a 4-bit field, so 11 and 15 can be written although 10 is the limit. With N = 0, symbol
  // 1 is already an escape, and its shift by N - 1 would be negative.
  const Case cases[] = {
      {"N above 10", 11, 4, {1}, {}, "huffman coder: bad N"},
      {"N of 15", 15, 4, {1}, {}, "huffman coder: bad N"},
      {"escape with N = 0", 0, 4, {0, 1}, {1}, "huffman coder: bad symbol"},
      // N = 1: s >> 0 - 1 raw bits; s = 33 asks for 32 of them.
      {"more than 31 raw bits", 1, 6, {0, 33}, {1}, "huffman coder: bad symbol"},
      // N = 10, s = 32 << 9: e = 31, value (0 + 512) << 31 needs 41 bits.
      {"value beyond 32 bits", 10, 15, {0, 32 << 9}, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "huffman coder: bad symbol"},
  };
  for (const Case& c : cases) {
    MemBitStream s(16);
    s.Reset(BitStream::kWrite);
    // The leading 1 announces a new tree; without it the coder would not read the fields below.
    s.WriteBit(1);
    s.WriteBits(uint32_t(c.n), 4);
    s.WriteBits(uint32_t(c.width), 5);
    const PrefixTree t = SpineTree(c.spine);
    // SpineTree stores its nodes in preorder, so a plain loop writes the tree in the order the
    // header needs: 1 for an inner node, 0 and the symbol for a leaf.
    for (const PrefixTree::Node& node : t.nodes) {
      s.WriteBit(node.leaf ? 0 : 1);
      if (node.leaf) s.WriteBits(uint32_t(node.symbol), c.width);
    }
    // The first of these bits selects the right-hand leaf; the zeros in the last case are raw
    // bits, so that the oversized value is reported rather than the end of the data.
    for (int b : c.after) s.WriteBit(uint32_t(b));
    s.Reset(BitStream::kRead);
    HuffmanCoder h(true);
    try {
      h.ReadHeader(s);
      // Both calls sit in the try block because a bad N is found by ReadHeader, but a bad symbol
      // may not show until it is decoded.
      h.Decode();
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const BitStreamX& e) {
      EXPECT_EQ(What(e), c.error) << c.name;
    }
  }
}

TEST(HuffmanCoder, ReusingATreeThatNeverCameIsRefused) {
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  // The first 0 asks to reuse a tree. ReadHeader accepts that even on a new coder, and the error
  // comes from Decode.
  s.WriteBits(0, 8);
  s.Reset(BitStream::kRead);
  HuffmanCoder h(false);
  h.ReadHeader(s);
  EXPECT_FALSE(h.HasTree());
  try {
    h.Decode();
    ADD_FAILURE() << "decoded without a tree";
  } catch (const BitStreamX& e) {
    EXPECT_EQ(What(e), "huffman coder: bad tree");
  }
}

TEST(HuffmanCoder, EndlessInnerNodesHitTheNodeCapNotTheStack) {
  // All one bits: inner nodes without end, one level deeper each.
  MemBitStream s(16);
  s.Reset(BitStream::kWrite);
  s.WriteBit(1);
  s.WriteBits(4, 4);
  s.WriteBits(8, 5);
  // Each inner node costs one bit, so this supplies more bits than kMaxNodes; the cap is reached
  // before the data ends, and the error is the tree's, not the stream's.
  for (int i = 0; i < HuffmanCoder::kMaxNodes / 32 + 2; ++i) s.WriteBits(0xFFFFFFFFu, 32);
  s.Reset(BitStream::kRead);
  HuffmanCoder h(true);
  try {
    h.ReadHeader(s);
    ADD_FAILURE() << "accepted";
  } catch (const BitStreamX& e) {
    EXPECT_EQ(What(e), "huffman coder: bad tree");
  }
  EXPECT_FALSE(h.HasTree());

  // Cut short: the stream's own end-of-data error, and no half tree left behind.
  MemBitStream t(16);
  t.Reset(BitStream::kWrite);
  t.WriteBit(1);
  t.WriteBits(4, 4);
  t.WriteBits(8, 5);
  // Eight inner nodes and then nothing: far below the cap, so here the stream runs out first.
  t.WriteBits(0xFF, 8);
  t.Reset(BitStream::kRead);
  EXPECT_THROW(h.ReadHeader(t), BitStreamX);
  // HasTree must stay false after a failed header, or a later reuse header would decode from a
  // partial tree.
  EXPECT_FALSE(h.HasTree());
}

}  // namespace
}  // namespace kor
