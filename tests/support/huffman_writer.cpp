/*
 * Builds Huffman codes from symbol counts and writes values with them. AddValue collects values;
 * WriteHeader maps them to symbols, counts those, builds the tree, stores it in the stream and
 * fills the code table. Encode looks symbols up in that table, so it has to come after
 * WriteHeader. A tree set by hand takes the place of the counting and building, while the rest of
 * the path stays the same.
 */
#include "tests/support/huffman_writer.h"

#include <queue>
#include <utility>
#include <vector>

#include "core/base/error.h"

namespace kor {
namespace test {

// Joins the two lightest subtrees until one is left, then copies it in preorder. Counts {3, 1, 1}:
// symbols 1 and 2 join to weight 2, which is lighter than symbol 0 and becomes child[0] of the
// root. Symbol 0 gets the one-bit code 1; symbols 1 and 2 get two bits, with values 0 and 2 (first
// bit in bit 0).
PrefixTree PrefixTree::Build(const Array<uint64_t>& counts) {
  PrefixTree tree;
  // (count, order) min-heap; leaves get orders 0..n-1 by symbol, inner nodes later ones.
  using Item = std::pair<std::pair<uint64_t, int64_t>, int32_t>;  // ((count, order), scratch index)
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  std::vector<Node> scratch;
  int64_t order = 0;
  for (int32_t s = 0; s < counts.Count(); ++s) {
    if (counts[s] == 0) continue;
    scratch.push_back(Node{s, {-1, -1}, true});
    heap.push(Item{{counts[s], order++}, int32_t(scratch.size() - 1)});
  }
  if (heap.empty()) return tree;
  while (heap.size() > 1) {
    const Item a = heap.top();
    heap.pop();
    const Item b = heap.top();
    heap.pop();
    scratch.push_back(Node{0, {a.second, b.second}, false});
    heap.push(Item{{a.first.first + b.first.first, order++}, int32_t(scratch.size() - 1)});
  }
  // Renumber in preorder so that node 0 is the root.
  std::vector<std::pair<int32_t, std::pair<int32_t, int32_t>>> stack;  // (scratch, (parent, side))
  stack.push_back({heap.top().second, {-1, 0}});
  while (!stack.empty()) {
    auto item = stack.back();
    stack.pop_back();
    const Node& src = scratch[size_t(item.first)];
    tree.nodes.PushBack(Node{src.symbol, {-1, -1}, src.leaf});
    const int32_t index = tree.nodes.Count() - 1;
    // The parent was copied before its children were pushed, so its final index is known here and
    // the link can be filled in; the root has parent -1 and is skipped.
    if (item.second.first >= 0) tree.nodes[item.second.first].child[item.second.second] = index;
    if (!src.leaf) {
      // child[1] goes on the stack first so that child[0] comes off first: its whole subtree then
      // follows the parent directly, the order WriteHeader stores.
      stack.push_back({src.child[1], {index, 1}});
      stack.push_back({src.child[0], {index, 0}});
    }
  }
  return tree;
}

// When the symbol is absent, length and bits are left untouched.
bool PrefixTree::Code(int32_t symbol, int32_t* length, uint32_t* bits) const {
  // Depth-first search with the path so far; the trees of tests are small.
  struct Item {
    int32_t node;
    int32_t length;
    uint32_t bits;
  };
  std::vector<Item> stack;
  if (!nodes.Empty()) stack.push_back(Item{0, 0, 0});
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const Node& n = nodes[it.node];
    if (n.leaf) {
      if (n.symbol == symbol) {
        *length = it.length;
        *bits = it.bits;
        return true;
      }
      continue;
    }
    // An inner node at depth 32 would give its children 33-bit codes, and the shift below would be
    // by the full width of the word, which is undefined.
    if (it.length >= 32) throw ErrorX("PrefixTree", "code longer than 32 bits", false);
    stack.push_back(Item{n.child[1], it.length + 1, it.bits | (uint32_t(1) << it.length)});
    stack.push_back(Item{n.child[0], it.length + 1, it.bits});
  }
  return false;
}

// Same walk as Code, so for a symbol held by two leaves both give the same code, the one nearest
// the child[0] side.
std::unordered_map<int32_t, std::pair<int32_t, uint32_t>> PrefixTree::Codes() const {
  std::unordered_map<int32_t, std::pair<int32_t, uint32_t>> codes;
  struct Item {
    int32_t node;
    int32_t length;
    uint32_t bits;
  };
  std::vector<Item> stack;
  if (!nodes.Empty()) stack.push_back(Item{0, 0, 0});
  while (!stack.empty()) {
    const Item it = stack.back();
    stack.pop_back();
    const Node& n = nodes[it.node];
    if (n.leaf) {
      codes.emplace(n.symbol, std::make_pair(it.length, it.bits));  // the first leaf wins
      continue;
    }
    if (it.length >= 32) throw ErrorX("PrefixTree", "code longer than 32 bits", false);
    stack.push_back(Item{n.child[1], it.length + 1, it.bits | (uint32_t(1) << it.length)});
    stack.push_back(Item{n.child[0], it.length + 1, it.bits});
  }
  return codes;
}

// Gives 0 for an empty tree as well as for one whose largest symbol is 0.
int32_t PrefixTree::MaxSymbol() const {
  int32_t m = 0;
  for (const Node& n : nodes)
    if (n.leaf && n.symbol > m) m = n.symbol;
  return m;
}

HuffmanWriter::HuffmanWriter(int32_t n, bool is_unsigned) : n_(n), unsigned_(is_unsigned) {
  if (n < 0 || n > 10) throw ErrorX("HuffmanWriter", "bad N", false);
}

// Values below 2^n are their own symbol. Larger ones keep their top n bits in the symbol and send
// the other e bits raw. With n = 3, u = 13 (1101): e = 1, top = 6, raw = 1, symbol = (2 << 2) | (6
// - 4) = 10. Escape symbols start at 2^n, right after the direct ones.
int32_t HuffmanWriter::SymbolOf(uint32_t u, int32_t n, uint32_t* raw, int32_t* raw_bits) {
  *raw = 0;
  *raw_bits = 0;
  if (u < (uint32_t(1) << n)) return int32_t(u);
  if (n == 0) throw ErrorX("HuffmanWriter", "value needs an escape, but N is 0", false);
  int32_t length = 0;
  while (length < 32 && (uint64_t(u) >> length) != 0) ++length;
  const int32_t e = length - n;  // >= 1 since u >= 2^n
  const uint32_t top = u >> e;   // n bits with the top bit set
  const uint32_t half = uint32_t(1) << (n - 1);
  *raw = u & ((uint32_t(1) << e) - 1);
  *raw_bits = e;
  return int32_t((uint32_t(e + 1) << (n - 1)) | (top - half));
}

void HuffmanWriter::AddValue(int32_t value) { values_.PushBack(value); }

void HuffmanWriter::SetTree(const PrefixTree& tree, int32_t symbol_width) {
  tree_ = tree;
  width_ = symbol_width;
  tree_given_ = true;
}

void HuffmanWriter::WriteHeader(BitStream& stream) {
  if (!tree_given_) {
    Array<uint64_t> counts;
    for (int32_t v : values_) {
      uint32_t raw;
      int32_t raw_bits;
      const int32_t s = SymbolOf(Mapped(v), n_, &raw, &raw_bits);
      // The count table grows to the largest symbol met, and the new entries are cleared by hand
      // before one is incremented.
      if (s >= counts.Count()) {
        const int32_t old = counts.Count();
        counts.SetSize(s + 1);
        for (int32_t i = old; i <= s; ++i) counts[i] = 0;
      }
      ++counts[s];
    }
    tree_ = PrefixTree::Build(counts);
    width_ = 0;
    // The smallest width that holds the largest symbol: 10 needs 4 bits, and a lone symbol 0 needs
    // none.
    for (int32_t m = tree_.MaxSymbol(); m >> width_; ++width_) {
    }
  }
  if (tree_.nodes.Empty()) throw ErrorX("HuffmanWriter", "no tree: no values", false);
  codes_ = tree_.Codes();
  stream.WriteBit(1);
  stream.WriteBits(uint32_t(n_), 4);
  stream.WriteBits(uint32_t(width_), 5);
  for (const PrefixTree::Node& node : tree_.nodes) {  // stored in preorder
    stream.WriteBit(node.leaf ? 0 : 1);
    if (node.leaf) stream.WriteBits(uint32_t(node.symbol), width_);
  }
}

// A single-leaf tree has a code of length 0, so only the raw bits, if there are some, tell its
// values apart.
void HuffmanWriter::Encode(BitStream& stream, int32_t value) const {
  uint32_t raw;
  int32_t raw_bits;
  const int32_t s = SymbolOf(Mapped(value), n_, &raw, &raw_bits);
  const auto code = codes_.find(s);
  if (code == codes_.end()) throw ErrorX("HuffmanWriter", "value has no symbol in the tree", false);
  stream.WriteBits(code->second.second, code->second.first);
  stream.WriteBits(raw, raw_bits);
}

}  // namespace test
}  // namespace kor
