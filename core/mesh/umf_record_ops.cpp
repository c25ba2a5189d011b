#include "core/mesh/umf_record_ops.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/base/error.h"

namespace kor {

using CornerRef = DuTriang::CornerRef;
using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;

void ThrowUMFCorrupt() {
  throw ErrorX("UMF Reader", "File is corrupt", false);
}

UMFUndoLog::~UMFUndoLog() { std::free(entries_); }

void UMFUndoLog::Grow() {
  const int32_t capacity = capacity_ < 32 ? 32 : capacity_;
  if (capacity > (std::numeric_limits<int32_t>::max)() / 2) throw MemErrorX("realloc failed", size_t(capacity) * 2);
  const size_t bytes = CheckedMul(size_t(capacity) * 2, sizeof(Entry));
  entries_ = static_cast<Entry*>(ReallocOrThrow(entries_, bytes));
  capacity_ = capacity * 2;
}

void UMFUndoLog::RollBack() noexcept {
  for (int32_t i = count_ - 1; i >= 0; --i) {
    const Entry& e = entries_[i];
    switch (e.kind) {
      case kU32:
        std::memcpy(e.where, &e.old, sizeof e.old);
        break;
      case kTable: {
        auto* table = static_cast<Array<UMFVertexRing>*>(e.where);
        if (e.index < table->Count()) (*table)[e.index] = UMFVertexRing{e.old, e.length};
        break;
      }
      case kSplit:
        static_cast<UMFSplitUndo*>(e.where)->TakeBack();
        break;
    }
  }
  count_ = 0;
}

void UMFSplitUndo::TakeBack() noexcept {
  for (int32_t i = kept - 1; i >= 0; --i) {
    if (ids[i] < rings->Count()) (*rings)[ids[i]] = entries[i];
    *flagWords[i] = flags[i];
  }
  kept = 0;
  // Every corner of the listed faces that holds V held P: V is the split's own vertex,
  // and a moved corner that held anything else was journalled apart (and, being newer
  // than this entry, is back already).
  for (Face* f : *fan) {
    for (DuTriang::VertexRef& slot : f->vtx) {
      if (slot == v) slot = p;
    }
  }
  // The four slots' old values hold all at once, so the order does not matter even when
  // two of the slots are one.
  LinkSlot(a1) = t1;
  LinkSlot(t1) = a1;
  LinkSlot(a2) = t2;
  LinkSlot(t2) = a2;
}

namespace {

inline void SetLink(CornerRef& slot, CornerRef value, UMFUndoLog* log) {
  if (log) log->SaveLink(&slot);
  slot = value;
}

inline void SetVtx(DuTriang::VertexRef& slot, Vertex* value, UMFUndoLog* log) {
  if (log) log->SaveVertex(&slot);
  slot = value;
}

// The lead corner whose successor is target, searched from y onwards around target's
// ring; 0 when it is not met within limit steps.
CornerRef FindPredecessor(CornerRef y, CornerRef target, int32_t limit) noexcept {
  CornerRef z = LeadSuccessor(y);
  for (int32_t i = 0; i <= limit; ++i) {
    if (z == target) return y;
    if (!z) return 0;
    y = z;
    z = LeadSuccessor(z);
  }
  return 0;
}

// The slot that holds the link into lead corner `into`: t's own slot when t = the link
// out of `into`'s opposite slot points back at it, else the outgoing slot of the lead
// corner found by walking from `from`. Throws before any write when there is none.
CornerRef* SlotLeadingInto(CornerRef t, CornerRef into, CornerRef from, int32_t limit) {
  if (t && LinkSlot(t) == into) return &LinkSlot(t);
  CornerRef y = FindPredecessor(from, into, limit);
  if (!y) ThrowUMFCorrupt();
  return &CornerFace(y)->nbr[PrevCorner(CornerIndex(y))];
}

}  // namespace

void FlipEdgeB(CornerRef r, int32_t walk_limit, UMFUndoLog* log) {
  Face* f = CornerFace(r);
  int32_t c = CornerIndex(r);
  CornerRef across = f->nbr[c];
  Face* g = CornerFace(across);
  int32_t d = CornerIndex(across);
  int32_t n = NextCorner(c);
  int32_t m = NextCorner(d);
  CornerRef gm = MakeCorner(g, m);
  CornerRef fn = MakeCorner(f, n);
  CornerRef gd = MakeCorner(g, d);
  CornerRef old_gm = g->nbr[m];
  CornerRef old_fn = f->nbr[n];
  // Both slots are found before either is written, so a corrupt fan throws with the
  // mesh untouched.
  CornerRef* into_gm = SlotLeadingInto(old_gm, gm, r, walk_limit);
  CornerRef* into_fn = SlotLeadingInto(old_fn, fn, gd, walk_limit);
  SetLink(*into_gm, r, log);
  SetLink(*into_fn, gd, log);
  SetLink(f->nbr[c], old_gm, log);
  SetLink(g->nbr[d], old_fn, log);
  SetLink(f->nbr[n], gm, log);
  SetLink(g->nbr[m], fn, log);
  Vertex* fc = f->vtx[c];
  SetVtx(f->vtx[PrevCorner(c)], g->vtx[d], log);
  SetVtx(g->vtx[PrevCorner(d)], fc, log);
}

void UnflipEdgeB(CornerRef r, int32_t walk_limit, UMFUndoLog* log) {
  Face* f = CornerFace(r);
  int32_t c = CornerIndex(r);
  CornerRef across = f->nbr[c];
  Face* g = CornerFace(across);
  int32_t d = CornerIndex(across);
  int32_t p = PrevCorner(c);
  int32_t q = PrevCorner(d);
  CornerRef fp = MakeCorner(f, p);
  CornerRef gq = MakeCorner(g, q);
  CornerRef gd = MakeCorner(g, d);
  CornerRef old_fp = f->nbr[p];
  CornerRef old_gq = g->nbr[q];
  CornerRef* into_fp = SlotLeadingInto(old_fp, fp, fp, walk_limit);
  CornerRef* into_gq = SlotLeadingInto(old_gq, gq, gq, walk_limit);
  SetLink(*into_fp, gd, log);
  SetLink(*into_gq, r, log);
  SetLink(f->nbr[c], old_gq, log);
  SetLink(g->nbr[d], old_fp, log);
  SetLink(f->nbr[p], gq, log);
  SetLink(g->nbr[q], fp, log);
  Vertex* fc = f->vtx[c];
  SetVtx(f->vtx[NextCorner(c)], g->vtx[d], log);
  SetVtx(g->vtx[NextCorner(d)], fc, log);
}

namespace {

inline void CopyCornerWord(Face* from, int32_t a, Face* to, int32_t b, int32_t o, UMFUndoLog* log) {
  uint32_t& dst = DuTriang::CornerWord(to, o, b);
  if (log) log->SaveU32(&dst);
  dst = DuTriang::CornerWord(from, o, a);
}

}  // namespace

void FlipEdgeBWithProperty(CornerRef r, const int32_t* offset, int32_t walk_limit, UMFUndoLog* log) {
  if (offset && *offset) {
    // Check the fans first: a throwing flip must not leave the indices moved.
    Face* f = CornerFace(r);
    int32_t c = CornerIndex(r);
    Face* g = CornerFace(f->nbr[c]);
    int32_t d = CornerIndex(f->nbr[c]);
    CornerRef gm = MakeCorner(g, NextCorner(d));
    CornerRef fn = MakeCorner(f, NextCorner(c));
    SlotLeadingInto(g->nbr[NextCorner(d)], gm, r, walk_limit);
    SlotLeadingInto(f->nbr[NextCorner(c)], fn, MakeCorner(g, d), walk_limit);
    CopyCornerWord(g, d, f, PrevCorner(c), *offset, log);
    CopyCornerWord(f, c, g, PrevCorner(d), *offset, log);
  }
  FlipEdgeB(r, walk_limit, log);
}

void UnflipEdgeBWithProperty(CornerRef r, const int32_t* offset, int32_t walk_limit, UMFUndoLog* log) {
  if (offset && *offset) {
    Face* f = CornerFace(r);
    int32_t c = CornerIndex(r);
    Face* g = CornerFace(f->nbr[c]);
    int32_t d = CornerIndex(f->nbr[c]);
    CornerRef fp = MakeCorner(f, PrevCorner(c));
    CornerRef gq = MakeCorner(g, PrevCorner(d));
    SlotLeadingInto(f->nbr[PrevCorner(c)], fp, fp, walk_limit);
    SlotLeadingInto(g->nbr[PrevCorner(d)], gq, gq, walk_limit);
    CopyCornerWord(g, d, f, NextCorner(c), *offset, log);
    CopyCornerWord(f, c, g, NextCorner(d), *offset, log);
  }
  UnflipEdgeB(r, walk_limit, log);
}

void CheckUMFSplit(const Face* f1, const Face* f2, const Vertex* v) {
  if (!f1 || !f2) ThrowUMFCorrupt();
  if (f1->vtx[2] != v || f2->vtx[1] != v || f1->vtx[0] != f2->vtx[0]) ThrowUMFCorrupt();
  Face* m1 = const_cast<Face*>(f1);
  Face* m2 = const_cast<Face*>(f2);
  if (f1->nbr[1] != MakeCorner(m2, 2) || f2->nbr[2] != MakeCorner(m1, 1)) ThrowUMFCorrupt();
  CornerRef a = f1->nbr[0], b = f1->nbr[2];
  if (!a || !b || LinkSlot(a) != b || LinkSlot(b) != a) ThrowUMFCorrupt();
  a = f2->nbr[0];
  b = f2->nbr[1];
  if (!a || !b || LinkSlot(a) != b || LinkSlot(b) != a) ThrowUMFCorrupt();
}

void CheckFlippableEdge(CornerRef r) {
  if (!r) ThrowUMFCorrupt();
  Face* f = CornerFace(r);
  int32_t c = CornerIndex(r);
  CornerRef across = f->nbr[c];
  if (!across || CornerIndex(across) > 2 || CornerIndex(r) > 2) ThrowUMFCorrupt();
  Face* g = CornerFace(across);
  int32_t d = CornerIndex(across);
  if (f->vtx[c] == g->vtx[d]) ThrowUMFCorrupt();
  if (f->vtx[PrevCorner(c)] != g->vtx[NextCorner(d)]) ThrowUMFCorrupt();
  if (f->vtx[NextCorner(c)] != g->vtx[PrevCorner(d)]) ThrowUMFCorrupt();
  if (g->nbr[d] != r) ThrowUMFCorrupt();
}

int32_t UMFRingLength(CornerRef x, int32_t limit) noexcept {
  return LeadRingLength(x, limit);
}

void WarmRing(CornerRef x, int32_t m, int32_t first, int32_t last) noexcept {
  if (!x || m < 2 || first < 0 || first >= m || last < first || last >= first + m) return;
  // Forwards to position ahead, backwards to position m - behind.
  int32_t ahead = last, behind = 0;
  if (last >= m) {
    // The span runs through position 0: each direction takes its own end.
    ahead = last - m;
    behind = m - first;
  } else {
    // One direction the whole way, or both meeting inside the span.
    if (first > 0 && m - first < ahead) {
      ahead = 0;
      behind = m - first;
    }
    const int32_t meet = std::min(std::max((m - 1) / 2, first - 1), last);
    if (std::max(meet, m - 1 - meet) < std::max(ahead, behind)) {
      ahead = meet;
      behind = m - 1 - meet;
    }
  }
  // Only a hint: the backward steps do not check that the links are mutual (a one-way
  // link leads the chain astray, and the walks then fetch what they need themselves).
  // Every link is null or a corner of a face of the mesh, so every read stays in one.
  // Two short loops: their loads do not depend on each other, so the processor runs the
  // two chains side by side all the same.
  CornerRef f = x, b = x;
  for (int32_t i = 0; i < ahead && f; ++i) f = LeadSuccessor(f);
  for (int32_t i = 0; i < behind && b; ++i) {
    const CornerRef across = CornerIndex(b) < 3 ? LinkSlot(b) : 0;
    b = across ? FaceCorner(across, NextCorner(CornerIndex(across))) : 0;
  }
#if defined(__GNUC__)
  if (f) __builtin_prefetch(CornerFaceNonNull(f));
  if (b) __builtin_prefetch(CornerFaceNonNull(b));
#endif
}

// ---- Swap lists ---------------------------------------------------------------------

namespace {

constexpr intptr_t kMaxSwapValue = std::numeric_limits<int32_t>::max();

inline intptr_t Head(const UMFRecordWord* words, int32_t pos) noexcept { return UMFSwapHead(words[pos]); }

// Number of words of the entry at pos; the list was checked by CheckSwapList.
inline int32_t EntrySize(const UMFRecordWord* words, int32_t pos) noexcept {
  intptr_t h = Head(words, pos);
  if (h >= 0) return 2;
  return int32_t(2 * (-1 - h) + 3);
}

// Checks the shape of the list without reading or writing corner values: lengths,
// heads, and that every walk the list asks for ends (segment stops must come round in
// ring order, so the segments are disjoint). Returns the end position.
int32_t CheckSwapList(const UMFRecordWord* words, int32_t word_count, int32_t position, int32_t walk_limit) {
  if (position < 0 || position >= word_count) ThrowUMFCorrupt();
  const int64_t length = words[position];
  if (length > int64_t(word_count) - position - 1) ThrowUMFCorrupt();
  int32_t end = position + 1 + int32_t(length);
  int32_t pos = position + 1;
  while (pos < end) {
    intptr_t h = Head(words, pos);
    if (h >= 0) {
      if (end - pos < 2) ThrowUMFCorrupt();
      CornerRef x = words[pos + 1];
      if (!x || LeadRingLength(x, walk_limit) < 1) ThrowUMFCorrupt();
      pos += 2;
      continue;
    }
    if (h > -2) ThrowUMFCorrupt();
    intptr_t n = -1 - h;
    if (n > (intptr_t(end) - pos - 3) / 2) ThrowUMFCorrupt();
    CornerRef x0 = words[pos + 1];
    if (!x0) ThrowUMFCorrupt();
    intptr_t next = 1;  // index of the stop expected next
    CornerRef y = x0;
    int32_t steps = 0;
    for (;;) {
      y = LeadSuccessor(y);
      if (!y || ++steps > walk_limit) ThrowUMFCorrupt();
      if (y == x0) break;
      if (next <= n && y == words[pos + 1 + 2 * next]) ++next;
    }
    if (next != n + 1) ThrowUMFCorrupt();
    pos += int32_t(2 * n + 3);
  }
  if (pos != end) ThrowUMFCorrupt();
  return end;
}

inline bool Owned(const Face* f, int32_t limit) noexcept { return f->id < limit; }

// Whether the entry at pos fits the mesh: every owned corner of each walked range holds
// the value of the range's first corner. Reads only.
bool EntryFits(const UMFRecordWord* words, int32_t pos, int32_t o, int32_t limit) noexcept {
  intptr_t h = Head(words, pos);
  if (h >= 0) {
    CornerRef x = words[pos + 1];
    uint32_t u = LeadCornerValue(x, o);
    if (intptr_t(u) > kMaxSwapValue) return false;  // could not stand as an entry head
    for (CornerRef y = LeadSuccessor(x); y != x; y = LeadSuccessor(y)) {
      if (Owned(CornerFace(y), limit) && LeadCornerValue(y, o) != u) return false;
    }
    return true;
  }
  intptr_t n = -1 - h;
  CornerRef x0 = words[pos + 1];
  CornerRef x = x0;
  for (intptr_t i = 0; i <= n; ++i) {
    CornerRef stop = i < n ? words[pos + 3 + 2 * i] : x0;
    uint32_t u = LeadCornerValue(x, o);
    for (CornerRef y = LeadSuccessor(x); y != stop; y = LeadSuccessor(y)) {
      if (Owned(CornerFace(y), limit) && LeadCornerValue(y, o) != u) return false;
    }
    x = stop;
  }
  return true;
}

// Exchanges the entry's values with the mesh. An involution on the state it leaves.
void ApplyEntry(UMFRecordWord* words, int32_t pos, int32_t o, int32_t limit) noexcept {
  intptr_t h = Head(words, pos);
  if (h >= 0) {
    CornerRef x = words[pos + 1];
    uint32_t v = uint32_t(words[pos]);
    uint32_t& first = LeadCornerValue(x, o);
    words[pos] = first;
    first = v;
    for (CornerRef y = LeadSuccessor(x); y != x; y = LeadSuccessor(y)) {
      if (Owned(CornerFace(y), limit)) LeadCornerValue(y, o) = v;
    }
    return;
  }
  intptr_t n = -1 - h;
  CornerRef x0 = words[pos + 1];
  CornerRef x = x0;
  for (intptr_t i = 0; i <= n; ++i) {
    int32_t at = int32_t(pos + 2 + 2 * i);
    CornerRef stop = i < n ? words[at + 1] : x0;
    uint32_t v = uint32_t(words[at]);
    uint32_t& first = LeadCornerValue(x, o);
    words[at] = first;
    first = v;
    for (CornerRef y = LeadSuccessor(x); y != stop; y = LeadSuccessor(y)) {
      if (Owned(CornerFace(y), limit)) LeadCornerValue(y, o) = v;
    }
    x = stop;
  }
}

}  // namespace

int32_t ApplySwapList(UMFRecordWord* words, int32_t word_count, int32_t position, int32_t o,
                      int32_t face_id_limit, int32_t walk_limit) {
  int32_t end = CheckSwapList(words, word_count, position, walk_limit);
  if (o == 0) return end;
  int32_t pos = position + 1;
  int32_t applied = 0;
  while (pos < end) {
    if (!EntryFits(words, pos, o, face_id_limit)) {
      // Take back the entries already applied, newest first, so the list throws with
      // the mesh and the words as they were.
      for (int32_t k = applied - 1; k >= 0; --k) {
        int32_t at = position + 1;
        for (int32_t i = 0; i < k; ++i) at += EntrySize(words, at);
        ApplyEntry(words, at, o, face_id_limit);
      }
      ThrowUMFCorrupt();
    }
    ApplyEntry(words, pos, o, face_id_limit);
    ++applied;
    pos += EntrySize(words, pos);
  }
  return end;
}

}  // namespace kor
