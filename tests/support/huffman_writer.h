// Test-only writer of the Huffman-coded values that kor::HuffmanCoder reads: the value
// to symbol mapping, a Huffman tree built from the values to be written, its header and
// the per-value codes. The prefix-code builder is shared with the class-table writer.
#pragma once

#include <cstdint>
#include <unordered_map>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"

namespace kor {
namespace test {

// A binary prefix code as a tree: node 0 is the root, a leaf carries its symbol. The code
// of a leaf is its path from the root, one bit per inner node (0 = child[0]); Code()
// returns it with the first bit in bit 0, the order in which readers gather bits.
struct PrefixTree {
  struct Node {
    int32_t symbol;
    int32_t child[2];
    bool leaf;
  };
  Array<Node> nodes;

  // A Huffman tree over the symbols whose count is not zero (ties broken by symbol order,
  // so the tree is the same on every run). One used symbol gives a single-leaf tree; none
  // gives an empty tree.
  static PrefixTree Build(const Array<uint64_t>& counts);

  // The symbol's code length and bits (first bit in bit 0); false when absent.
  bool Code(int32_t symbol, int32_t* length, uint32_t* bits) const;
  // Every leaf's code at once: symbol -> (length, bits).
  std::unordered_map<int32_t, std::pair<int32_t, uint32_t>> Codes() const;
  int32_t MaxSymbol() const;
};

// Writes the header and values of one Huffman-coded block. AddValue every value, then
// WriteHeader (builds the tree unless SetTree gave one), then Encode each value in the
// order the reader decodes them. Values must fit the mapping: with N = 0 only 0; signed
// values are zig-zag mapped first. A value the tree has no symbol for, or an N above 10,
// throws kor::ErrorX: the test's own mistake. One thread.
class HuffmanWriter {
 public:
  HuffmanWriter(int32_t n, bool is_unsigned);

  // The symbol of a (zig-zag mapped) value u, and the raw bits that follow it.
  static int32_t SymbolOf(uint32_t u, int32_t n, uint32_t* raw, int32_t* raw_bits);
  // The zig-zag form of a signed value: 2v for v >= 0, -2v - 1 below.
  static uint32_t ZigZag(int32_t v) noexcept {
    return v >= 0 ? uint32_t(v) << 1 : (uint32_t(-(int64_t(v) + 1)) << 1) | 1u;
  }

  void AddValue(int32_t value);
  // Replaces the tree that WriteHeader would build (for hand-made trees in tests). Its
  // nodes must be stored in preorder, node 0 the root, and no code may exceed 32 bits.
  void SetTree(const PrefixTree& tree, int32_t symbol_width);

  // A 1 bit, N (4 bits), the symbol width W (5 bits) and the tree in preorder.
  void WriteHeader(BitStream& stream);
  // The one-bit header that keeps the reader's previous tree.
  static void WriteReuseHeader(BitStream& stream) { stream.WriteBit(0); }

  void Encode(BitStream& stream, int32_t value) const;

  const PrefixTree& Tree() const noexcept { return tree_; }
  int32_t SymbolWidth() const noexcept { return width_; }

 private:
  uint32_t Mapped(int32_t value) const noexcept { return unsigned_ ? uint32_t(value) : ZigZag(value); }

  int32_t n_;
  bool unsigned_;
  bool tree_given_ = false;
  int32_t width_ = 0;
  Array<int32_t> values_;
  PrefixTree tree_;
  std::unordered_map<int32_t, std::pair<int32_t, uint32_t>> codes_;
};

}  // namespace test
}  // namespace kor
