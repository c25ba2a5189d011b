#include "core/coders/value_coder.h"

#include <algorithm>

#include "core/base/error.h"

namespace kor {
namespace {

[[noreturn]] void ThrowCorrupt() { throw ErrorX("UMF Reader", "File is corrupt", false); }

// Midpoints are taken in 64 bits: lo + hi of two large 32-bit values must not wrap.
inline int64_t Mid(int64_t lo, int64_t hi) { return (lo + hi) >> 1; }

// Reads a bisection code of a value in [lo, hi).
int64_t ReadBisection(BitStream& stream, int64_t lo, int64_t hi) {
  while (hi - lo > 1) {
    const int64_t mid = Mid(lo, hi);
    if (stream.ReadBit()) lo = mid; else hi = mid;
  }
  return lo;
}

void WriteBisection(BitStream& stream, int64_t value, int64_t lo, int64_t hi) {
  while (hi - lo > 1) {
    const int64_t mid = Mid(lo, hi);
    if (value >= mid) {
      stream.WriteBit(1);
      lo = mid;
    } else {
      stream.WriteBit(0);
      hi = mid;
    }
  }
}

int64_t BisectionLength(int64_t value, int64_t lo, int64_t hi) {
  int64_t n = 0;
  while (hi - lo > 1) {
    const int64_t mid = Mid(lo, hi);
    if (value >= mid) lo = mid; else hi = mid;
    ++n;
  }
  return n;
}

int64_t UIntLength(uint32_t v) {
  int w = 0;
  while (w < 32 && (v >> w) != 0) ++w;
  return 5 + (w > 1 ? w - 1 : 0);
}

// Where a finished subtree goes: the root, or a child slot of a node.
struct Slot {
  int32_t node;  // -1: the root
  int32_t upper;
};

// A pending piece of the tree in stream order: the interval [lo, hi) whose chain of nodes
// (each further node in the upper part of the previous one) hangs at slot.
struct Pending {
  int64_t lo;
  int64_t hi;
  Slot slot;
};

// Tree building on sorted values. Nodes are made in a scratch table; the kept ones are
// copied out afterwards, so discarded candidates cost nothing in the final tree.
struct Builder {
  const int32_t* v;
  Array<ValueCoder::Node> scratch;

  struct Result {
    int64_t cost;
    int32_t node;
  };

  // Values v[i0..i1) lie in [lo, hi); lo is the smallest, hi - 1 the largest.
  Result Build(int64_t lo, int64_t hi, int32_t i0, int32_t i1) {
    const int64_t width = hi - lo;
    const int32_t n = i1 - i0;
    if (width <= 1) return {0, -1};
    if (width == 2) return {n, -1};
    int64_t plain = 1;
    for (int32_t i = i0; i < i1; ++i) plain += BisectionLength(v[i], lo, hi);
    // The split between the middle values, moved outward to the nearest place where
    // neighbours differ, looking above before below at each distance.
    const int32_t middle = i0 + (n + 1) / 2;
    int32_t split = -1;
    for (int32_t d = 0; split < 0; ++d) {
      const int32_t up = middle + d, down = middle - d;
      if (up > i0 && up < i1 && v[up - 1] != v[up]) split = up;
      else if (down > i0 && down < i1 && v[down - 1] != v[down]) split = down;
      else if (up >= i1 && down <= i0) break;
    }
    if (split < 0) return {plain, -1};  // cannot happen: the interval holds two values
    const int64_t a = int64_t(v[split - 1]) + 1, b = v[split];
    const Result lower = Build(lo, a, i0, split);
    const Result upper = Build(b, hi, split, i1);
    const int64_t with_node =
        BisectionLength(a, lo, hi) + BisectionLength(b, a, hi) + n + 1 + lower.cost + upper.cost;
    if (with_node >= plain) return {plain, -1};
    ValueCoder::Node node{int32_t(b), int32_t(a), lower.node, upper.node};
    scratch.PushBack(node);
    return {with_node, scratch.Count() - 1};
  }
};

}  // namespace

void ValueCoder::Reset() noexcept {
  nodes_.Clear();
  table_.Clear();
  partials_.Clear();
  decodes_ = 0;
  root_ = -1;
  min_ = 0;
  max_ = 0;
  empty_range_ = false;
  charge_.Clear();
}

int32_t ValueCoder::NewNode(int32_t a, int32_t b) {
  if (nodes_.Count() >= kMaxNodes) ThrowCorrupt();
  // The table doubles as it fills; the budget hears of each doubling before it is made.
  if (nodes_.Count() == nodes_.Capacity()) {
    const int64_t grown = 2 * int64_t(nodes_.Capacity()) > nodes_.Count() + 1 ? 2 * int64_t(nodes_.Capacity()) : nodes_.Count() + 1;
    charge_.Set(grown * int64_t(sizeof(Node)) + TableBytes());
  }
  nodes_.PushBack(Node{b, a, -1, -1});
  return nodes_.Count() - 1;
}

void ValueCoder::ReadHeader(BitStream& stream) {
  Reset();
  try {
    const int32_t min = stream.ReadSInt();
    const uint32_t range = stream.ReadUInt();
    const int64_t max = int64_t(min) + int64_t(range);
    // A range of width 0 holds no value: a coder nothing is decoded from. Only a decode
    // refuses it.
    if (max > INT32_MAX) ThrowCorrupt();
    if (range == 0) {
      min_ = min;
      max_ = min;
      empty_range_ = true;
      return;
    }
    // Iterative, with the pieces still to read on an explicit stack: the stream decides
    // how deep the tree goes, so the call stack must not.
    Array<Pending> stack;
    stack.PushBack(Pending{min, max, Slot{-1, 0}});
    while (!stack.Empty()) {
      Pending p = stack.Back();
      stack.SetSize(stack.Count() - 1);
      if (p.hi - p.lo <= 2 || !stream.ReadBit()) continue;
      const int64_t a = ReadBisection(stream, p.lo, p.hi);
      const int64_t b = ReadBisection(stream, a, p.hi);
      const int32_t node = NewNode(int32_t(a), int32_t(b));
      if (p.slot.node < 0) root_ = node;
      else if (p.slot.upper) nodes_[p.slot.node].upper = node;
      else nodes_[p.slot.node].lower = node;
      // The lower part comes first in the stream, then the upper part continues the chain.
      stack.PushBack(Pending{b, p.hi, Slot{node, 1}});
      stack.PushBack(Pending{p.lo, a, Slot{node, 0}});
    }
    min_ = min;
    max_ = int32_t(max);
  } catch (...) {
    Reset();
    throw;
  }
}

int32_t ValueCoder::DecodeFrom(BitStream& stream, int64_t lo, int64_t hi, int32_t node) const {
  const Node* nodes = nodes_.Data();
  while (lo < hi - 1 && node >= 0) {
    const Node& n = nodes[node];
    if (stream.ReadBit()) {
      lo = n.b;
      node = n.upper;
    } else {
      hi = n.a;
      node = n.lower;
    }
  }
  while (hi > lo + 1) {
    const int64_t mid = Mid(lo, hi);
    if (stream.ReadBit()) lo = mid; else hi = mid;
  }
  return int32_t(lo);
}

void ValueCoder::BuildTable() const {
  const int32_t partial_count = CountPartials(0, min_, max_, root_);
  if (table_.Capacity() < (1 << kTableBits) || partials_.Capacity() < partial_count) {
    const int64_t partial_room = partials_.Capacity() > partial_count ? partials_.Capacity() : partial_count;
    charge_.Set(int64_t(nodes_.Capacity()) * int64_t(sizeof(Node)) +
                (int64_t(1) << kTableBits) * int64_t(sizeof(uint32_t)) + partial_room * int64_t(sizeof(Walk)));
  }
  partials_.Clear();
  if (partials_.Capacity() < partial_count) partials_.SetCapacity(partial_count);
  table_.SetSize(1 << kTableBits);
  FillTable(0, 0, min_, max_, root_);
}

uint32_t ValueCoder::EntryFor(const Walk& walk) const {
  if (InOneWord(walk.lo, walk.whole != 0)) {
    const uint32_t offset = uint32_t(walk.lo) - uint32_t(min_);
    return (offset << kOffsetShift) | (uint32_t(walk.bits) << 1) | kWholeEntry;
  }
  // Counted ahead (CountPartials), so the room is there.
  partials_.PushBackReserved(walk);
  return uint32_t(partials_.Count() - 1) << 1;
}

// The walk below a prefix of depth bits: once it ends (or the table's bits run out) every
// pattern that starts with the prefix gets it, so each entry is written once and each
// step of the walk is taken once for all the patterns that share it.
void ValueCoder::FillTable(uint32_t prefix, int depth, int64_t lo, int64_t hi, int32_t node) const {
  const bool tree = lo < hi - 1 && node >= 0;
  if (depth == kTableBits || (!tree && hi <= lo + 1)) {
    const Walk w{int32_t(lo), int32_t(hi), tree ? node : -1, int16_t(depth), int16_t(hi - lo <= 1)};
    const uint32_t entry = EntryFor(w);
    for (uint32_t pattern = prefix; pattern < (1u << kTableBits); pattern += 1u << depth) table_[int32_t(pattern)] = entry;
    return;
  }
  if (tree) {
    const Node& n = nodes_[node];
    FillTable(prefix, depth + 1, lo, n.a, n.lower);
    FillTable(prefix | (1u << depth), depth + 1, n.b, hi, n.upper);
  } else {
    const int64_t mid = Mid(lo, hi);
    FillTable(prefix, depth + 1, lo, mid, -1);
    FillTable(prefix | (1u << depth), depth + 1, mid, hi, -1);
  }
}

int32_t ValueCoder::CountPartials(int depth, int64_t lo, int64_t hi, int32_t node) const {
  const bool tree = lo < hi - 1 && node >= 0;
  if (depth == kTableBits || (!tree && hi <= lo + 1)) {
    return InOneWord(int32_t(lo), hi - lo <= 1) ? 0 : 1;
  }
  if (tree) {
    const Node& n = nodes_[node];
    return CountPartials(depth + 1, lo, n.a, n.lower) + CountPartials(depth + 1, n.b, hi, n.upper);
  }
  const int64_t mid = Mid(lo, hi);
  return CountPartials(depth + 1, lo, mid, -1) + CountPartials(depth + 1, mid, hi, -1);
}

int32_t ValueCoder::DecodeSlow(BitStream& stream) const {
  if (table_.Empty()) {
    if (max_ <= min_ && empty_range_) ThrowCorrupt();
    if (++decodes_ < kDecodesBeforeTable || max_ <= min_) return DecodeFrom(stream, min_, max_, root_);
    BuildTable();
  }
  BitBuffer& buffer = stream.Buffer();
  const int64_t c = buffer.Cursor();
  if (c + 32 > buffer.Fill() || !buffer.CanAccessWide(c)) return DecodeFrom(stream, min_, max_, root_);
  // With 32 bits at hand the table takes the first kTableBits, the rest of the walk
  // comes out of the same word; only a code longer than 32 bits reads on.
  uint32_t window = buffer.PeekBits(c, 32);
  int32_t whole_value;
  int whole_bits;
  if (DecodeFromTable(window, whole_value, whole_bits)) {
    buffer.SetCursor(c + whole_bits);
    return whole_value;
  }
  const Walk& w = partials_[int32_t(table_[int32_t(window & ((1u << kTableBits) - 1))] >> 1)];
  int64_t lo = w.lo, hi = w.hi;
  int32_t node = w.node;
  int used = w.bits;
  window >>= used;
  if (hi - lo > 1) {
    const Node* nodes = nodes_.Data();
    while (lo < hi - 1 && node >= 0 && used < 32) {
      const Node& n = nodes[node];
      const bool bit = (window & 1u) != 0;
      window >>= 1;
      ++used;
      lo = bit ? n.b : lo;
      hi = bit ? hi : n.a;
      node = bit ? n.upper : n.lower;
    }
    if (node < 0 || lo >= hi - 1) {
      while (hi > lo + 1 && used < 32) {
        const int64_t mid = Mid(lo, hi);
        const bool bit = (window & 1u) != 0;
        window >>= 1;
        ++used;
        lo = bit ? mid : lo;
        hi = bit ? hi : mid;
      }
    }
    if (hi - lo > 1) {
      buffer.SetCursor(c + used);
      return DecodeFrom(stream, lo, hi, node);
    }
  }
  buffer.SetCursor(c + used);
  return int32_t(lo);
}

void ValueCoder::Encode(BitStream& stream, int32_t value) const {
  int64_t lo = min_, hi = max_;
  if (value < lo || value >= hi) throw ErrorX("ValueCoder", "value out of range", false);
  int32_t node = root_;
  while (lo < hi - 1 && node >= 0) {
    const Node& n = nodes_[node];
    if (value >= n.b) {
      stream.WriteBit(1);
      lo = n.b;
      node = n.upper;
    } else {
      if (value >= n.a) throw ErrorX("ValueCoder", "value out of range", false);
      stream.WriteBit(0);
      hi = n.a;
      node = n.lower;
    }
  }
  WriteBisection(stream, value, lo, hi);
}

void ValueCoder::WriteHeader(BitStream& stream, const char* label) {
  label_ = label;
  Reset();
  const int32_t count = values_.Count();
  int64_t value_bits = 0;
  if (count > 0) {
    Array<int32_t> sorted(values_);
    std::sort(sorted.begin(), sorted.end());
    if (sorted.Back() == INT32_MAX) throw ErrorX("ValueCoder", "value out of range", false);
    min_ = sorted[0];
    max_ = sorted.Back() + 1;
    if (int64_t(max_) - int64_t(min_) > INT32_MAX) throw ErrorX("ValueCoder", "value out of range", false);
    Builder builder{sorted.Data(), Array<Node>()};
    const Builder::Result root = builder.Build(min_, max_, 0, count);
    value_bits = root.cost;
    // Copy the kept nodes out in preorder.
    if (root.node >= 0) {
      struct Copy {
        int32_t from;
        Slot slot;
      };
      Array<Copy> stack;
      stack.PushBack(Copy{root.node, Slot{-1, 0}});
      while (!stack.Empty()) {
        Copy c = stack.Back();
        stack.SetSize(stack.Count() - 1);
        const Node& src = builder.scratch[c.from];
        nodes_.PushBack(Node{src.b, src.a, -1, -1});
        const int32_t node = nodes_.Count() - 1;
        if (c.slot.node < 0) root_ = node;
        else if (c.slot.upper) nodes_[c.slot.node].upper = node;
        else nodes_[c.slot.node].lower = node;
        if (src.upper >= 0) stack.PushBack(Copy{src.upper, Slot{node, 1}});
        if (src.lower >= 0) stack.PushBack(Copy{src.lower, Slot{node, 0}});
      }
    }
  } else {
    min_ = 0;
    max_ = 1;
  }
  stream.WriteSInt(min_);
  stream.WriteUInt(uint32_t(int64_t(max_) - int64_t(min_)));
  // The tree in the same order the reader takes it: each piece is an interval and the
  // node (or none) that splits it.
  struct Piece {
    int64_t lo;
    int64_t hi;
    int32_t node;
  };
  Array<Piece> stack;
  stack.PushBack(Piece{min_, max_, root_});
  while (!stack.Empty()) {
    Piece p = stack.Back();
    stack.SetSize(stack.Count() - 1);
    if (p.hi - p.lo <= 2) continue;
    const int32_t node = p.node;
    if (node < 0) {
      stream.WriteBit(0);
      continue;
    }
    const Node& n = nodes_[node];
    stream.WriteBit(1);
    WriteBisection(stream, n.a, p.lo, p.hi);
    WriteBisection(stream, n.b, n.a, p.hi);
    const Piece upper{n.b, p.hi, n.upper}, lower{p.lo, n.a, n.lower};
    stack.PushBack(upper);
    stack.PushBack(lower);
  }
  const int64_t header_fields = 1 + UIntLength(uint32_t(min_ < 0 ? -int64_t(min_) : min_)) +
                                UIntLength(uint32_t(int64_t(max_) - int64_t(min_)));
  // The tree's bits are part of the built cost.
  bit_cost_ = header_fields + value_bits;
}

}  // namespace kor
