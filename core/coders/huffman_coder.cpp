/*
 * Decodes integers with a prefix tree sent in the stream. ReadHeader keeps the stream and either
 * reuses the current tree or rebuilds it as a flat node table; DecodeSymbol walks that table from
 * node 0, and Decode expands the symbol with raw bits and, for signed coders, undoes the zig-zag.
 */
#include "core/coders/huffman_coder.h"

#include "core/base/error.h"

namespace kor {
namespace {

[[noreturn]] void BadTree() { throw BitStreamX("huffman coder: bad tree"); }
[[noreturn]] void BadSymbol() { throw BitStreamX("huffman coder: bad symbol"); }

}  // namespace

void HuffmanCoder::ReadHeader(BitStream& stream) {
  stream_ = &stream;
  if (!stream.ReadBit()) return;  // the previous tree stays
  nodes_.Clear();
  n_ = 0;
  symbol_width_ = 0;
  try {
    const int32_t n = int32_t(stream.ReadBits(4));
    if (n > kMaxN) throw BitStreamX("huffman coder: bad N");
    const int32_t width = int32_t(stream.ReadBits(5));
    // Preorder with an explicit stack of child slots still to fill: the stream decides the
    // depth of the tree, so the call stack must not.
    struct Slot {
      int32_t parent;  // -1: the root
      int32_t side;
    };
    Array<Slot> stack;
    stack.PushBack(Slot{-1, 0});
    while (!stack.Empty()) {
      const Slot slot = stack.Back();
      stack.SetSize(stack.Count() - 1);
      // Checked before each node is added; this also bounds the stack, since an inner node leaves
      // only one slot more than before.
      if (nodes_.Count() >= kMaxNodes) BadTree();
      const bool inner = stream.ReadBit() != 0;
      Node node{0, {-1, -1}, !inner};
      if (!inner) node.symbol = int32_t(stream.ReadBits(width));
      nodes_.PushBack(node);
      const int32_t index = nodes_.Count() - 1;
      // Linked by index, because growing the table may move the nodes.
      if (slot.parent >= 0) nodes_[slot.parent].child[slot.side] = index;
      if (inner) {
        stack.PushBack(Slot{index, 1});
        stack.PushBack(Slot{index, 0});  // the 0-branch comes first
      }
    }
    n_ = n;
    symbol_width_ = width;
  } catch (...) {
    // A half-built tree has child links still at -1, which a decode would follow.
    nodes_.Clear();
    n_ = 0;
    symbol_width_ = 0;
    throw;
  }
}

int32_t HuffmanCoder::DecodeSymbol() {
  if (nodes_.Empty() || !stream_) BadTree();
  BitStream& stream = *stream_;
  const Node* nodes = nodes_.Data();
  int32_t i = 0;
  while (!nodes[i].leaf) i = nodes[i].child[stream.ReadBit()];
  return nodes[i].symbol;
}

int32_t HuffmanCoder::Decode() {
  const uint32_t s = uint32_t(DecodeSymbol());
  uint64_t v;
  if (s < (uint32_t(1) << n_)) {
    v = s;
  } else {
    if (n_ == 0) BadSymbol();  // an escape needs N - 1 >= 0
    // With N = 2, symbol 5 gives e = 1 and a base of (1 + 2) << 1 = 6, so one raw bit selects 6 or
    // 7.
    const uint32_t e = (s >> (n_ - 1)) - 1;
    if (e > 31) BadSymbol();
    const uint32_t r = stream_->ReadBits(int(e));
    const uint64_t half = uint64_t(1) << (n_ - 1);
    v = uint64_t(r) + (((s & (half - 1)) + half) << e);
  }
  if (unsigned_) {
    if (v > uint64_t(INT32_MAX)) BadSymbol();
    return int32_t(v);
  }
  if (v > 0xFFFFFFFFu) BadSymbol();
  const uint32_t u = uint32_t(v);
  // Halving before negating avoids overflow: 5 gives -3, and 0xFFFFFFFF gives INT32_MIN.
  return (u & 1u) ? -int32_t(u >> 1) - 1 : int32_t(u >> 1);
}

}  // namespace kor
