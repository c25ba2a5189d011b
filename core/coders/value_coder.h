// Fixed-cost code of clustered integers in a known range, with a split tree that cuts
// empty stretches out of the range.
//
// A node splits [lo, hi) into [lo, A) and [B, hi); nothing lies in [A, B). A value is a
// walk down the tree (one bit per node, 1 = upper part) and then a bisection of the leaf
// interval (one bit per halving, 1 = upper half, mid = (lo + hi) >> 1). No adaptation:
// every value costs a fixed, data-dependent number of bits.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/memory_budget.h"
#include "core/stream/bit_stream.h"

namespace kor {

// Both sides of the coder. Reading: ReadHeader, then Decode per value. Writing: AddValue
// every value, WriteHeader (builds the tree and writes it), then Encode per value. One
// thread. A hostile header (overflowing range, more than kMaxNodes nodes) throws
// ErrorX("UMF Reader", "File is corrupt") and leaves the coder empty; a range of width 0
// is read without error, and only a decode from it throws that error. Running out of
// stream raises the stream's underflow; a corrupt walk gives a wrong value in range. The
// node table and the walk table are charged to the memory budget current when they grow
// (MemoryBudgetX past it).
class ValueCoder {
 public:
  // Most nodes a header may carry. A tree written by WriteHeader has fewer nodes than
  // there are distinct values; the cap stops a stream of presence bits from growing the
  // node table without end (16 bytes per node, so at most 16 MB).
  static constexpr int32_t kMaxNodes = 1 << 20;

  ValueCoder() = default;

  // min as a sign bit (1 = negative) and the magnitude as universal integer, max - min
  // as universal integer, then the split tree of [min, max). Replaces any previous tree.
  void ReadHeader(BitStream& stream);

  // One value in [min, max). A coder that has decoded a few dozen values walks its first
  // kTableBits bits with one look-up in a table of walks (4 KB, and the walks that go on
  // past it apart) made from the tree.
  // Inline: most values are one look-up, and the rest goes out of line.
  int32_t Decode(BitStream& stream) const;

  // The table's part of Decode for a caller that holds the stream's next bits in window
  // (first bit lowest; at least kTableBits of them, all before the stream's fill): a whole
  // walk's value in value and its length in bits (at most kTableBits) in bits. False,
  // nothing written, before the table is built, when the walk goes on past it, or when
  // its value lies 2^27 or more above min: Decode reads those values. Several decodes in
  // a row can then share one read of the stream.
  bool DecodeFromWindow(uint64_t window, int32_t& value, int& bits) const noexcept {
    return HasTable() && DecodeFromTable(window, value, bits);
  }
  // True once the table of walks is built (Decode builds it); until the next header.
  bool HasTable() const noexcept { return !table_.Empty(); }
  // DecodeFromWindow for a caller that knows HasTable(): the same look-up without the
  // check, for callers that test several coders' tables once.
  bool DecodeFromTable(uint64_t window, int32_t& value, int& bits) const noexcept {
    const uint32_t entry = table_.Data()[window & ((uint64_t(1) << kTableBits) - 1)];
    if (!(entry & kWholeEntry)) return false;
    value = int32_t(uint32_t(min_) + (entry >> kOffsetShift));
    bits = int((entry >> 1) & kBitsMask);
    return true;
  }

  // Collects a value for the next WriteHeader.
  void AddValue(int32_t value) { values_.PushBack(value); }
  Array<int32_t>& Values() noexcept { return values_; }

  // Builds the cheapest split tree for the collected values (min = smallest, max =
  // largest + 1; an empty list gives [0, 1) and no tree), writes min, max - min and the
  // tree, and records in BitCost the bits of the header plus all collected values. The
  // label names the coder in diagnostics only.
  void WriteHeader(BitStream& stream, const char* label);

  // Writes one value's walk and bisection bits. A value outside [min, max) throws
  // ErrorX: the owner's error.
  void Encode(BitStream& stream, int32_t value) const;

  int32_t Min() const noexcept { return min_; }
  int32_t Max() const noexcept { return max_; }
  int32_t NodeCount() const noexcept { return nodes_.Count(); }
  // Bits of the header and of every collected value, as computed by WriteHeader.
  int64_t BitCost() const noexcept { return bit_cost_; }
  const char* Label() const noexcept { return label_; }

  // A node of the tree: [lo, hi) splits into [lo, a) and [b, hi); children are indices
  // into the node table, -1 for none.
  struct Node {
    int32_t b;
    int32_t a;
    int32_t lower;
    int32_t upper;
  };
  const Node* Root() const noexcept { return root_ < 0 ? nullptr : &nodes_[root_]; }
  const Node& NodeAt(int32_t i) const noexcept { return nodes_[i]; }

  static constexpr int kTableBits = 10;
  // Values decoded before the table is built: a coder of a handful of values (the base
  // vertices of a small object) never pays for it.
  static constexpr int32_t kDecodesBeforeTable = 48;

 private:
  // Where a walk stands: the interval still open and the node that splits it (-1: none,
  // the rest is a bisection). Done when hi - lo <= 1; the value is then lo.
  struct Walk {
    int32_t lo;
    int32_t hi;
    int32_t node;
    int16_t bits;   // bits the table entry took
    int16_t whole;  // 1: the walk ends here (hi - lo <= 1), the value is lo
  };
  // A table entry in one word, so that the coders of a record keep their tables in the
  // first-level cache: a whole walk as its value's distance above min (below 2^27),
  // shifted by kOffsetShift, with its bits shifted by one and kWholeEntry; any other walk
  // as its index into partials_, shifted by one.
  static constexpr uint32_t kWholeEntry = 1u;
  static constexpr uint32_t kBitsMask = 15u;
  static constexpr int kOffsetShift = 5;
  static constexpr uint32_t kLargestOffset = (1u << (32 - kOffsetShift)) - 1u;
  static_assert(kTableBits <= int(kBitsMask), "a table entry's bits fit its field");
  int32_t NewNode(int32_t a, int32_t b);
  void Reset() noexcept;
  void BuildTable() const;
  void FillTable(uint32_t prefix, int depth, int64_t lo, int64_t hi, int32_t node) const;
  // The walks FillTable keeps in partials_.
  int32_t CountPartials(int depth, int64_t lo, int64_t hi, int32_t node) const;
  // A table-ending walk as one entry, kept in partials_ when it is not whole or its value
  // lies too far above min.
  uint32_t EntryFor(const Walk& walk) const;
  bool InOneWord(int32_t lo, bool whole) const noexcept {
    return whole && uint32_t(lo) - uint32_t(min_) <= kLargestOffset;
  }
  int64_t TableBytes() const noexcept {
    return int64_t(table_.Capacity()) * int64_t(sizeof(uint32_t)) + int64_t(partials_.Capacity()) * int64_t(sizeof(Walk));
  }
  int32_t DecodeFrom(BitStream& stream, int64_t lo, int64_t hi, int32_t node) const;
  // Decode for all but a whole walk found in the table with the stream's bits at hand.
  [[gnu::noinline]] int32_t DecodeSlow(BitStream& stream) const;

  Array<Node> nodes_;
  int32_t min_ = 0;
  int32_t max_ = 0;
  int32_t root_ = -1;
  Array<int32_t> values_;
  int64_t bit_cost_ = 0;
  const char* label_ = nullptr;
  // The walk after each pattern of kTableBits bits (first bit read lowest), as entries;
  // built by Decode once a few dozen values have been read, dropped with the tree.
  mutable Array<uint32_t> table_;
  mutable Array<Walk> partials_;
  mutable int32_t decodes_ = 0;
  mutable MemoryCharge charge_;  // the node and walk tables' capacities
  bool empty_range_ = false;     // a header of width 0 was read
};

inline int32_t ValueCoder::Decode(BitStream& stream) const {
  BitBuffer& buffer = stream.Buffer();
  const int64_t c = buffer.Cursor();
  if (buffer.CanAccessWide(c)) {
    // A whole walk depends on its own bits only, so it may end right at the fill.
    int32_t value;
    int bits;
    if (__builtin_expect(DecodeFromWindow(GetBitsWide(buffer.Bytes(), c, kTableBits), value, bits) &&
                             c + bits <= buffer.Fill(),
                         1)) {
      buffer.SetCursor(c + bits);
      return value;
    }
  }
  return DecodeSlow(stream);
}

}  // namespace kor
