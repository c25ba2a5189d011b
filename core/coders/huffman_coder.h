// The coder of the "compr2.0" history plug-in: a transmitted Huffman tree over symbols
// that are either small values or exponent classes followed by raw low bits.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"

namespace kor {

// Reads a header (possibly reusing the tree of the previous header), then Decode per
// value from the stream given to ReadHeader (not owned; it must outlive the decodes). One
// thread. Errors, all BitStreamX: "huffman coder: bad N" (N above 10); "huffman coder:
// bad tree" (more than kMaxNodes nodes, or a decode with no tree); "huffman coder: bad
// symbol" (an escape symbol with N = 0, more than 31 raw bits, or a value beyond 32
// bits). Running out of stream raises the stream's underflow.
class HuffmanCoder {
 public:
  // Most tree nodes a header may carry. Symbols that decode to 32-bit values number
  // fewer than 2^15 (N <= 10, at most 31 raw bits), so a tree of any sane writer has far
  // fewer nodes; the cap stops a hostile stream from growing the tree without end.
  static constexpr int32_t kMaxNodes = 1 << 17;
  static constexpr int32_t kMaxN = 10;

  // The flag selects unsigned values; clear, values are zig-zag signed.
  explicit HuffmanCoder(bool is_unsigned = true) : unsigned_(is_unsigned) {}

  // Remembers the stream; one bit: 0 keeps the previous tree; 1 is followed by N (4
  // bits), the symbol width W (5 bits) and the tree in preorder (1 = inner node, then its
  // 0-branch and its 1-branch; 0 = leaf, then its W-bit symbol). A failed read leaves no
  // tree.
  void ReadHeader(BitStream& stream);

  // One value: the symbol s from the tree, one bit per inner node (0 = first child);
  // s < 2^N is the value; otherwise e = (s >> (N - 1)) - 1 raw bits r follow and the
  // value is r + ((s mod 2^(N - 1)) + 2^(N - 1)) x 2^e; zig-zag unless unsigned.
  int32_t Decode();

  // One symbol only, without the raw bits and the sign step.
  int32_t DecodeSymbol();

  bool HasTree() const noexcept { return !nodes_.Empty(); }
  int32_t N() const noexcept { return n_; }
  int32_t SymbolWidth() const noexcept { return symbol_width_; }
  bool IsUnsigned() const noexcept { return unsigned_; }
  int32_t NodeCount() const noexcept { return nodes_.Count(); }

  // A tree node; node 0 is the root; children are indices into the node table.
  struct Node {
    int32_t symbol;
    int32_t child[2];
    bool leaf;
  };
  const Node& NodeAt(int32_t i) const noexcept { return nodes_[i]; }

 private:
  BitStream* stream_ = nullptr;
  Array<Node> nodes_;
  int32_t n_ = 0;
  int32_t symbol_width_ = 0;
  bool unsigned_;
};

}  // namespace kor
