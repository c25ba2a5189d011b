/*
 * Replays vertex splits and edge flips on a triangle mesh, forwards to refine it and backwards to
 * coarsen it, driven by a list of records and a bit stream. RefineChecked takes a new record
 * through CheckedWalk, which tests each step and logs old values so that a failure can be rolled
 * back. Refine and Coarsen later move over accepted records without a log. The record count, the
 * bit cursor and the mesh's face and vertex lists must move together: undo reads the bits
 * backwards from the cursor and expects the newest record's faces and vertex at the list heads.
 */
#include "core/mesh/du_history.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/base/error.h"

namespace kor {

namespace {

using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;
using CornerRef = DuTriang::CornerRef;

static_assert(sizeof(DuTriang::VertexRef) == sizeof(CornerRef), "vertex and corner references share the undo log");

[[noreturn]] void ThrowIllegal() {
  throw ErrorX("fliploop", "illegal flip sequence", false);
}

// Sets the low eight flag bits and keeps the others. A checked walk therefore logs the whole flags
// word first.
inline void MarkChanged(Face* f) noexcept { f->flags |= 0xFFu; }

// Callers compute differences in 64 bits and clamp here, so extreme targets cannot wrap. With 10
// vertices and a target of -2147483648 the difference is 2147483658, which becomes 2147483647.
int32_t Saturate(int64_t v) noexcept {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

// The words a checked record changes, with their old values, so that a record that
// fails half-way can be put back exactly whatever the links looked like. Unchecked
// replays pass no log.
class DuHistoryLog {
 public:
  using Word = DuHistory::LogWord;
  using Flag = DuHistory::LogFlags;

  // RefineChecked hands in the same two arrays for record after record, so leftovers must go
  // before the first Save. A stale entry would be written back by the next rollback.
  DuHistoryLog(Array<Word>& words, Array<Flag>& flags) : words_(words), flags_(flags) { Forget(); }

  // Must run before the slot is written. If PushBack throws, that write has not happened yet and
  // the entries so far still describe how to get back. One slot may be saved several times in a
  // record.
  void Save(void* slot) {
    Word w{slot, 0};
    std::memcpy(&w.value, slot, sizeof w.value);
    words_.PushBack(w);
  }
  void Flags(Face* f) { flags_.PushBack(Flag{&f->flags, f->flags}); }
  // Newest first, so each word ends with the value it had before the first change.
  void Rollback() noexcept {
    for (int32_t i = words_.Count() - 1; i >= 0; --i) std::memcpy(words_[i].slot, &words_[i].value, sizeof(uint32_t));
    for (int32_t i = flags_.Count() - 1; i >= 0; --i) *flags_[i].slot = flags_[i].value;
  }
  void Forget() noexcept {
    words_.Clear();
    flags_.Clear();
  }

 private:
  Array<Word>& words_;
  Array<Flag>& flags_;
};

// The steps of one record on a mesh, with an optional log of every word written.
class Stepper {
 public:
  // The table descriptor is copied but its entries pointer still refers to the caller's array, so
  // that array must not be resized while the Stepper is in use.
  Stepper(const CornerTable& table, DuHistoryLog* log) : table_(table), log_(log) {}

  void SetEntry(Vertex* v, CornerRef r) {
    if (!table_.enabled || !table_.entries || !v || v->id < 0 || v->id >= table_.count) return;
    if (log_) log_->Save(&table_.entries[v->id]);
    table_.entries[v->id] = r;
  }
  void SetLink(Face* f, int32_t k, CornerRef value) {
    if (log_) log_->Save(&f->nbr[k]);
    f->nbr[k] = value;
  }
  // Writes the link stored at corner slot. Passing it a link read from one face sets the
  // neighbour's link back to that face.
  void SetLinkAt(CornerRef slot, CornerRef value) { SetLink(CornerFace(slot), CornerIndex(slot), value); }
  void SetVertex(Face* f, int32_t k, Vertex* v) {
    if (log_) log_->Save(&f->vtx[k]);
    f->vtx[k] = v;
  }
  void Mark(Face* f) {
    if (log_) log_->Flags(f);
    MarkChanged(f);
  }

  // Inserts r's vertex with the fan f1, h, f2.
  void Split(CornerRef r) {
    // nbr[k] is the link across the edge opposite vtx[k], and names the corner opposite that edge
    // in the neighbour. Before the split h is (X, y, z). Afterwards f1 holds (v, X, y), h holds
    // (v, y, z) and f2 holds (v, z, X). The vertices and links of f1 and f2 must already be filled
    // in, because only their neighbours are re-pointed here.
    Face* f1 = CornerFace(r);
    const int32_t c = CornerIndex(r);
    Vertex* v = f1->vtx[c];
    Vertex* x = f1->vtx[NextCorner(c)];
    Mark(f1);
    if (CornerRef outer = f1->nbr[c]) SetLinkAt(outer, MakeCorner(f1, c));
    // t is z's corner in h. Its link now leads to f1 across the edge v-y, and the corner after it,
    // which held X, receives v.
    const CornerRef t = f1->nbr[NextCorner(c)];
    SetLinkAt(t, MakeCorner(f1, NextCorner(c)));
    SetVertex(CornerFace(t), NextCorner(CornerIndex(t)), v);
    const CornerRef l2 = f1->nbr[PrevCorner(c)];
    Face* f2 = CornerFace(l2);
    // m is X's corner in f2, so nbr[m] leads to h across v-z, and the next corner is v's own,
    // whose link is the old outer neighbour across X-z.
    const int32_t m = NextCorner(CornerIndex(l2));
    SetLinkAt(f2->nbr[m], MakeCorner(f2, m));
    Mark(f2);
    if (CornerRef outer = f2->nbr[NextCorner(m)]) SetLinkAt(outer, MakeCorner(f2, NextCorner(m)));
    // X no longer belongs to h, so an entry that named h's corner would now give the wrong vertex.
    SetEntry(x, MakeCorner(f1, NextCorner(c)));
    SetEntry(v, r);
  }

  // Removes r's vertex again: h takes back X and its two outer links.
  void Collapse(CornerRef r) {
    Face* f1 = CornerFace(r);
    const int32_t c = CornerIndex(r);
    // Reads the outer link from f1 and not from h, as h's own link was overwritten by the split.
    // Nothing in f1 or f2 is changed, which is what lets a later Split replay the record from
    // them.
    const CornerRef a = f1->nbr[c];
    const CornerRef he = f1->nbr[NextCorner(c)];
    Face* h = CornerFace(he);
    const int32_t e = CornerIndex(he);
    SetLink(h, e, a);
    if (a) SetLinkAt(a, MakeCorner(h, e));
    SetVertex(h, NextCorner(e), f1->vtx[NextCorner(c)]);
    // The corner before r in the ring is v's corner in f2, and its link is the outer neighbour
    // across X-z. This holds only once all flips of the record are undone and the ring is back to
    // three faces.
    const CornerRef w = RingPrev(r);
    const CornerRef s = LinkSlot(w);
    SetLink(h, PrevCorner(e), s);
    if (s) SetLinkAt(s, MakeCorner(h, PrevCorner(e)));
    // Entries may still name corners of f1 or f2, which are about to leave the mesh, so all three
    // vertices are pointed at h.
    for (int32_t k = 0; k < 3; ++k) SetEntry(h->vtx[k], MakeCorner(h, k));
  }

  // kor::FlipEdge, with every word it will write logged first.
  void Flip(CornerRef x) {
    // FlipEdge writes the mesh directly and not through the Set methods, so its targets have to be
    // saved beforehand: two vertices, four links, the outer neighbours' links back and two table
    // entries.
    if (log_) {
      Face* f = CornerFace(x);
      const int32_t c = CornerIndex(x);
      const CornerRef across = f->nbr[c];
      Face* g = CornerFace(across);
      const int32_t d = CornerIndex(across);
      const int32_t n = NextCorner(c);
      const int32_t m = NextCorner(d);
      log_->Save(&f->vtx[PrevCorner(c)]);
      log_->Save(&g->vtx[PrevCorner(d)]);
      log_->Save(&f->nbr[c]);
      log_->Save(&f->nbr[n]);
      log_->Save(&g->nbr[d]);
      log_->Save(&g->nbr[m]);
      // An open edge has link 0 and so no neighbour slot to save.
      if (g->nbr[m]) log_->Save(&LinkSlot(g->nbr[m]));
      if (f->nbr[n]) log_->Save(&LinkSlot(f->nbr[n]));
      // These are the two ends of the edge being replaced. Each loses one face, so its entry may
      // have to change.
      LogEntry(f->vtx[n]);
      LogEntry(g->vtx[m]);
    }
    FlipEdge(x, table_);
  }

 private:
  void LogEntry(Vertex* v) {
    if (table_.enabled && table_.entries && v && v->id >= 0 && v->id < table_.count) log_->Save(&table_.entries[v->id]);
  }

  CornerTable table_;
  DuHistoryLog* log_;
};

inline uint32_t BitAt(const BitBuffer& bits, int64_t position) noexcept { return bits.PeekBits(position, 1); }

// The end of the record's bits from start: runs of ones closed by a zero, three runs
// and one more for every one. -1 when the runs pass the valid bits.
int64_t RecordEnd(const BitBuffer& bits, int64_t start) noexcept {
  // The fan starts with three corners, each closed by a 0, and each flip adds a corner with its
  // own closing 0. For the bits 1 0 0 0 0 pending goes 3, 4, 3, 2, 1, 0, so the record is five
  // bits long.
  int64_t pending = 3;
  int64_t pos = start;
  // Bits are read only below both the fill and the capacity.
  const int64_t fill = bits.Fill() < bits.Capacity() ? bits.Fill() : bits.Capacity();
  if (pos < 0) return -1;
  while (pending > 0) {
    if (pos >= fill) return -1;
    pending += BitAt(bits, pos++) ? 1 : -1;
  }
  return pos;
}

// The index test matters because vtx and nbr have three elements each.
inline bool ValidCorner(CornerRef r) noexcept { return r != 0 && CornerIndex(r) <= 2; }

// Everything the checked split reads, before anything is written: the two new faces and
// h are there and distinct, their links and vertices describe the split of h's corner at
// X, and h's outer links at X are mutual so that the undo puts them back.
bool SplitFits(CornerRef r) noexcept {
  if (!ValidCorner(r)) return false;
  Face* f1 = CornerFace(r);
  const int32_t c = CornerIndex(r);
  Vertex* v = f1->vtx[c];
  Vertex* x = f1->vtx[NextCorner(c)];
  Vertex* y = f1->vtx[PrevCorner(c)];
  if (!v || !x || !y || v == x || v == y || x == y) return false;
  const CornerRef l2 = f1->nbr[PrevCorner(c)];
  const CornerRef lh = f1->nbr[NextCorner(c)];
  if (!ValidCorner(l2) || !ValidCorner(lh)) return false;
  Face* f2 = CornerFace(l2);
  Face* h = CornerFace(lh);
  // The three faces must differ, and f2 must follow f1 in the next chain, since Trim and
  // CollectFaces find f2 through f1->next.
  if (f2 == f1 || h == f1 || h == f2 || f1->next != f2) return false;
  // b is v's corner in f2 and a is X's corner in h. The tests below check the prepared links and
  // vertices against the layout that Split assumes.
  const int32_t b = PrevCorner(CornerIndex(l2));
  const int32_t a = NextCorner(CornerIndex(lh));
  if (f2->nbr[NextCorner(b)] != MakeCorner(f1, PrevCorner(c))) return false;
  if (f2->nbr[PrevCorner(b)] != MakeCorner(h, NextCorner(a))) return false;
  Vertex* z = h->vtx[PrevCorner(a)];
  if (h->vtx[a] != x || h->vtx[NextCorner(a)] != y || !z || z == v || z == x || z == y) return false;
  if (f2->vtx[b] != v || f2->vtx[PrevCorner(b)] != x || f2->vtx[NextCorner(b)] != z) return false;
  // These are h's links across X-y and X-z, which pass to f1 and f2. An open edge is accepted. A
  // neighbour that did not link back to h would be changed by the split, and Collapse would then
  // leave it pointing at h instead of at its old target.
  for (int32_t k : {PrevCorner(a), NextCorner(a)}) {
    const CornerRef outer = h->nbr[k];
    if (!outer) continue;
    if (CornerIndex(outer) > 2) return false;
    Face* o = CornerFace(outer);
    if (o == h || o == f1 || o == f2 || LinkSlot(outer) != MakeCorner(h, k)) return false;
  }
  return true;
}

// The flip at x is allowed and exactly undone by UnflipEdge: the edge is shared both
// ways, and the two outer links it re-points are mutual and lead to other faces.
bool FlipFits(CornerRef x) noexcept {
  Face* f = CornerFace(x);
  const int32_t c = CornerIndex(x);
  const CornerRef across = f->nbr[c];
  if (!ValidCorner(across)) return false;
  Face* g = CornerFace(across);
  const int32_t d = CornerIndex(across);
  // A face glued to itself, or a neighbour whose link does not return to x, cannot be flipped and
  // restored.
  if (g == f || LinkSlot(across) != x) return false;
  if (!f->vtx[c] || !g->vtx[d] || !FlipAllowed(x)) return false;
  const int32_t n = NextCorner(c);
  const int32_t m = NextCorner(d);
  const CornerRef gm = g->nbr[m];
  const CornerRef fn = f->nbr[n];
  if (gm && (CornerIndex(gm) > 2 || CornerFace(gm) == f || CornerFace(gm) == g || LinkSlot(gm) != MakeCorner(g, m)))
    return false;
  if (fn && (CornerIndex(fn) > 2 || CornerFace(fn) == f || CornerFace(fn) == g || LinkSlot(fn) != MakeCorner(f, n)))
    return false;
  return true;
}

// The next position of the walk around v: across a mutual link, at v again.
CornerRef CheckedRingNext(CornerRef x, const Vertex* v) noexcept {
  // Crosses the edge between v and the corner before it in f, and returns 0 at an open edge, a
  // one-sided link or a corner that is not at v.
  Face* f = CornerFace(x);
  const int32_t k = NextCorner(CornerIndex(x));
  const CornerRef l = f->nbr[k];
  if (!ValidCorner(l) || LinkSlot(l) != MakeCorner(f, k)) return 0;
  const CornerRef next = MakeCorner(CornerFace(l), NextCorner(CornerIndex(l)));
  return CornerVertex(next) == v ? next : 0;
}

// The checked split and walk; on failure the log is rolled back and the error thrown.
int64_t CheckedWalk(CornerRef r, const CornerTable& table, BitBuffer& bits, int64_t cursor, DuHistoryLog& log) {
  // Both tests come before the first write, so a throw here needs no rollback.
  const int64_t end = RecordEnd(bits, cursor);
  if (end < 0 || !SplitFits(r)) ThrowIllegal();
  Stepper step(table, &log);
  Face* f1 = CornerFace(r);
  const int32_t c = CornerIndex(r);
  Vertex* v = f1->vtx[c];
  const CornerRef l2 = f1->nbr[PrevCorner(c)];
  Face* f2 = CornerFace(l2);
  const int32_t b = PrevCorner(CornerIndex(l2));
  const CornerRef lh = f1->nbr[NextCorner(c)];
  Face* h = CornerFace(lh);
  const int32_t a = NextCorner(CornerIndex(lh));
  // v's corner in f2 closes the ring. Flips insert their faces directly after the position where
  // they happen, so this corner stays last for the whole walk.
  const CornerRef last = MakeCorner(f2, b);
  bool ok = true;
  int64_t pos = cursor;
  // Growing the log can throw in the middle of a record, so exceptions take the same rollback path
  // as a failed test.
  try {
    // The new faces take over h's links across its two edges at X.
    step.SetLink(f1, c, h->nbr[PrevCorner(a)]);
    step.SetLink(f2, b, h->nbr[NextCorner(a)]);
    // Split reads the outer neighbours from f1 and f2, so the two links above have to be in place
    // first.
    step.Split(r);
    CornerRef x = r;
    for (;;) {
      step.Mark(CornerFace(x));
      for (;;) {
        if (pos >= end) {
          ok = false;
          break;
        }
        // A 0 ends the flips at this position and a 1 asks for one more.
        if (!BitAt(bits, pos++)) break;
        // The undo reads the last position as one 0: a flip there could not be undone.
        if (x == last || !FlipFits(x)) {
          ok = false;
          break;
        }
        // x stays the same corner at v, now facing the next edge outwards, so a further 1 flips
        // that one. The face across the old edge joins the ring as the position after x.
        step.Flip(x);
      }
      if (!ok) break;
      x = CheckedRingNext(x, v);
      if (!x) {
        ok = false;
        break;
      }
      if (x == r) break;
    }
    // The walk must use exactly the bits that RecordEnd counted. A ring that closes early would
    // leave the cursor inside the record.
    if (ok && pos != end) ok = false;
  } catch (...) {
    log.Rollback();
    log.Forget();
    throw;
  }
  if (!ok) {
    log.Rollback();
    log.Forget();
    ThrowIllegal();
  }
  return pos;
}

// The unchecked replay of a record that passed the check on this mesh state. The guards
// only keep a damaged mesh from being followed through a missing link.
int64_t ReplayWalk(CornerRef r, const CornerTable& table, BitBuffer& bits, int64_t cursor,
                   Array<CornerRef>* ring) {
  // Without a log nothing can be put back, so a throw from here on leaves the mesh partly changed.
  Stepper step(table, nullptr);
  step.Split(r);
  const int64_t fill = bits.Fill() < bits.Capacity() ? bits.Fill() : bits.Capacity();
  CornerRef x = r;
  for (;;) {
    MarkChanged(CornerFace(x));
    for (;;) {
      if (cursor < 0 || cursor >= fill) ThrowIllegal();
      if (!BitAt(bits, cursor++)) break;
      if (!CornerFace(x)->nbr[CornerIndex(x)]) ThrowIllegal();
      step.Flip(x);
    }
    // Recorded after the flips at x are done, so the list gets each corner around v once, in walk
    // order, including the faces that the flips brought in.
    if (ring) ring->PushBack(x);
    x = RingNext(x);
    if (!x) ThrowIllegal();
    if (x == r) break;
  }
  return cursor;
}

// The record's three pointers that every step needs, present and well formed.
bool RecordShape(CornerRef r) noexcept {
  // Tests only what is needed to reach f2 and h without following a missing link; it does not
  // compare vertices or look for mutual links as SplitFits does.
  if (!ValidCorner(r)) return false;
  Face* f1 = CornerFace(r);
  const int32_t c = CornerIndex(r);
  return f1->vtx[c] && ValidCorner(f1->nbr[PrevCorner(c)]) && ValidCorner(f1->nbr[NextCorner(c)]);
}

}  // namespace

// ---- Free functions ---------------------------------------------------------------------

bool FlipAllowed(CornerRef x) noexcept {
  if (!x) return false;
  Face* f = CornerFace(x);
  const int32_t c = CornerIndex(x);
  if (c > 2) return false;
  const CornerRef across = f->nbr[c];
  if (!across || CornerIndex(across) > 2) return false;
  Face* g = CornerFace(across);
  const int32_t d = CornerIndex(across);
  if (f->vtx[c] == g->vtx[d]) return false;
  if (CornerFace(g->nbr[NextCorner(d)]) == f) return false;
  if (CornerFace(f->nbr[NextCorner(c)]) == g) return false;
  return true;
}

int64_t fliploop(CornerRef r, const CornerTable& table, BitBuffer& bits, int64_t cursor, bool check) {
  // The log lives only for this call, since CheckedWalk has already rolled back by the time it
  // throws.
  if (check) {
    Array<DuHistory::LogWord> words;
    Array<DuHistory::LogFlags> flags;
    DuHistoryLog log(words, flags);
    return CheckedWalk(r, table, bits, cursor, log);
  }
  if (!RecordShape(r)) ThrowIllegal();
  return ReplayWalk(r, table, bits, cursor, nullptr);
}

// ---- DuTriang's history helpers -----------------------------------------------------------

DuHistory* DuTriang::CreateDuHistory() {
  // The old history goes first, so if the allocation fails the mesh is left without one. The new
  // object is built unattached and attached only once it exists.
  ReleaseHistory();
  DuHistory* h = new (std::nothrow) DuHistory(this, false, false);
  if (!h) throw MemErrorX("malloc failed", sizeof(DuHistory));
  SetHistory(h, true);
  return h;
}

DuHistory* DuTriang::GetDuHistory() const {
  // The tag is compared before the downcast, so a history of another kind gives null.
  VirtHistory* h = History();
  return h && h->TypeTag() == VirtHistory::kDuTag ? static_cast<DuHistory*>(h) : nullptr;
}

// ---- DuHistory ----------------------------------------------------------------------------

DuHistory::DuHistory(DuTriang* mesh, bool attach, bool owned) : mesh_(mesh) {
  // This leading 0 stops the backward scan in UndoRecord at the first record, which would
  // otherwise look for a flip before the start of the stream.
  bits_.WriteBits(0, 1);
  bits_.SetFill(1);
  if (attach && mesh_) mesh_->SetHistory(this, owned);
}

DuHistory::~DuHistory() {
  delete qual_curve_;
  qual_curve_ = nullptr;
}

// Built afresh for each record, because the entries array can be resized through
// CornerTableEntries between steps. An empty array turns table upkeep off.
CornerTable DuHistory::Table() noexcept {
  CornerTable t;
  t.entries = corner_table_.Data();
  t.count = corner_table_.Count();
  t.enabled = !corner_table_.Empty();
  return t;
}

void DuHistory::GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = MinFaces();
  cur = CurFaces();
  max = MaxFaces();
}

// Each applied record added two faces. With 10 faces, 3 of 5 records applied, the minimum is 10 -
// 6 = 4 and the maximum 10 + 4 = 14.
int32_t DuHistory::MinFaces() { return Saturate(int64_t(CurFaces()) - 2 * int64_t(current_)); }
int32_t DuHistory::CurFaces() { return mesh_ ? mesh_->FaceCount() : 0; }
int32_t DuHistory::MaxFaces() {
  return Saturate(int64_t(CurFaces()) + 2 * (int64_t(records_.Count()) - current_));
}

void DuHistory::GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = MinVertices();
  cur = CurVertices();
  max = MaxVertices();
}

int32_t DuHistory::MinVertices() { return Saturate(int64_t(CurVertices()) - current_); }
int32_t DuHistory::CurVertices() { return mesh_ ? mesh_->VertexCount() : 0; }
int32_t DuHistory::MaxVertices() {
  return Saturate(int64_t(CurVertices()) - current_ + records_.Count());
}

void DuHistory::GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) {
  min = 0;
  cur = current_;
  max = records_.Count();
}

// The halved difference is rounded towards zero, so the count never passes the target. From 10
// faces, a target of 13 applies one record and gives 12, a target of 7 undoes one and gives 8, and
// 11 changes nothing.
int32_t DuHistory::SetFaceCount(int32_t target) {
  const int64_t faces = CurFaces();
  if (target > faces) {
    Refine(Saturate((int64_t(target) - faces) / 2));
  } else if (target < faces) {
    Coarsen(Saturate((faces - int64_t(target)) / 2));
  }
  return CurFaces();
}

int32_t DuHistory::SetVertexCount(int32_t target) {
  const int64_t vertices = CurVertices();
  if (target > vertices) {
    Refine(Saturate(int64_t(target) - vertices));
  } else if (target < vertices) {
    Coarsen(Saturate(vertices - int64_t(target)));
  }
  return CurVertices();
}

// Targets out of range need no test, as Refine and Coarsen stop at the ends of the record list.
int32_t DuHistory::SetRecord(int32_t target) {
  if (target <= current_) {
    Coarsen(Saturate(int64_t(current_) - target));
  } else {
    Refine(Saturate(int64_t(target) - current_));
  }
  return current_;
}

void DuHistory::RefineChecked(int32_t n) {
  if (!mesh_) return;
  const int32_t available = records_.Count() - current_;
  if (n > available) n = available;
  for (int32_t i = 0; i < n; ++i) {
    const CornerRef r = records_[current_];
    // Uses the member arrays as its log, so the constructor's clearing separates one record from
    // the next.
    DuHistoryLog log(log_words_, log_flags_);
    const int64_t start = bits_.Cursor();
    const int64_t end = CheckedWalk(r, Table(), bits_, start, log);
    log.Forget();
    // The flips leave f1's link across v-X and its corner at v alone, so both are still found from
    // r after the walk.
    Face* f1 = CornerFace(r);
    Face* f2 = CornerFace(f1->nbr[PrevCorner(CornerIndex(r))]);
    bits_.SetCursor(end);
    ++current_;
    // The faces and the vertex enter the mesh's lists only after the walk has succeeded, so a
    // rejected record leaves the lists untouched.
    mesh_->LinkSplit(f1, f2, f1->vtx[CornerIndex(r)]);
    if (collect_ > 0) {
      ring_.Clear();
      CollectRing(r, ring_, end - start);
    }
    if (refine_listeners_.Count() > 0) {
      last_record_ = r;
      refine_listeners_.Notify(this);
    }
  }
}

void DuHistory::ApplyRecord(CornerRef r) {
  if (!RecordShape(r)) ThrowIllegal();
  Face* f1 = CornerFace(r);
  const int32_t c = CornerIndex(r);
  Face* f2 = CornerFace(f1->nbr[PrevCorner(c)]);
  ++current_;
  last_record_ = r;
  if (collect_ > 0) ring_.Clear();
  mesh_->LinkSplit(f1, f2, f1->vtx[c]);
  // The corners are gathered during the replay itself, whereas RefineChecked walks the ring again
  // afterwards.
  bits_.SetCursor(ReplayWalk(r, Table(), bits_, bits_.Cursor(), collect_ > 0 ? &ring_ : nullptr));
  refine_listeners_.Notify(this);
}

void DuHistory::UndoRecord() {
  // Requires a mesh and current_ above 0, which Coarsen ensures.
  const CornerRef r = records_[current_ - 1];
  if (!RecordShape(r)) ThrowIllegal();
  Face* f1 = CornerFace(r);
  const int32_t c = CornerIndex(r);
  const CornerRef l2 = f1->nbr[PrevCorner(c)];
  Face* f2 = CornerFace(l2);
  // The record's faces and vertex are the heads of the lists, or the mesh was changed
  // behind the history's back.
  if (mesh_->FirstFace() != f1 || f1->next != f2 || mesh_->FirstVertex() != f1->vtx[c]) ThrowIllegal();
  // The shortest applied stream is the leading 0 plus three closing zeros.
  if (bits_.Cursor() < 4 || bits_.Cursor() > bits_.Fill()) ThrowIllegal();
  --current_;
  last_record_ = r;
  if (collect_ > 0) ring_.Clear();
  const CornerTable table = Table();
  // This is X's corner in f1, the value z takes when the backward walk has reached r's own
  // position.
  const CornerRef first = MakeCorner(f1, NextCorner(c));
  CornerRef z = f2->nbr[NextCorner(CornerIndex(l2))];
  // The bit at cursor - 1 closes f2, which has no flips, so the scan starts at the closing 0
  // before it. For a first record 1 0 0 0 0 in bits 1 to 5 the cursor is 6 and p is 4. Zeros at
  // bits 3 and 2 step back two positions, the 1 at bit 1 undoes a flip at f1, and p ends at 1, the
  // start of the record.
  int64_t p = bits_.Cursor() - 2;
  for (;;) {
    if (!ValidCorner(z) || p < 1) ThrowIllegal();
    while (BitAt(bits_, p - 1)) {
      // y is the corner across the edge to be undone, in the face that leaves v's ring. It is read
      // before UnflipEdge changes the links.
      const CornerRef y = LinkSlot(z);
      if (!y) ThrowIllegal();
      MarkChanged(CornerFace(y));
      // During an undo the ring gets one corner per undone flip, in the face that leaves v, and
      // finally corner 0 of h.
      if (collect_ > 0) ring_.PushBack(MakeCorner(CornerFace(y), PrevCorner(CornerIndex(y))));
      UnflipEdge(z, table);
      MarkChanged(CornerFace(z));
      if (--p < 1) ThrowIllegal();
    }
    if (z == first) break;
    --p;
    // Moves to the previous position around v, the reverse of the order in which the bits were
    // written.
    z = CornerFace(z)->nbr[NextCorner(CornerIndex(z))];
  }
  bits_.SetCursor(p);
  // Read only now, because a flip at r's position puts another face behind this link until it is
  // undone.
  Face* h = CornerFace(f1->nbr[NextCorner(c)]);
  if (collect_ > 0) ring_.PushBack(MakeCorner(h, 0));
  Stepper(table, nullptr).Collapse(r);
  MarkChanged(h);
  // Removes f1, then f2. They are unlinked and not freed, since the record still refers to them
  // and may be applied again.
  mesh_->UnlinkFirstFace();
  mesh_->UnlinkFirstFace();
  mesh_->UnlinkFirstVertex();
  coarsen_listeners_.Notify(this);
}

int32_t DuHistory::Refine(int32_t n) {
  if (!mesh_) return 0;
  int32_t done = 0;
  // The record count is read again on each pass, and a negative n moves nothing.
  while (done < n && current_ < records_.Count()) {
    ApplyRecord(records_[current_]);
    ++done;
  }
  return done;
}

int32_t DuHistory::Coarsen(int32_t n) {
  if (!mesh_) return 0;
  int32_t done = 0;
  while (done < n && current_ > 0) {
    UndoRecord();
    ++done;
  }
  return done;
}

void DuHistory::CollectRing(CornerRef r, Array<CornerRef>& ring, int64_t bits_used) {
  if (bits_used < 0) bits_used = 0;
  // A record with k flips has 3 + 2k bits and 3 + k corners, so this reserve fits exactly: five
  // bits give 5 / 2 + 2 = 4.
  ring.ReserveMore(Saturate(bits_used / 2 + 2));
  if (!ValidCorner(r)) return;
  const int64_t limit = bits_used + 3;
  CornerRef x = r;
  for (int64_t i = 0; i < limit; ++i) {
    ring.PushBack(x);
    x = RingNext(x);
    if (!x || x == r) return;
  }
}

void DuHistory::SetQualCurve(HistQualCurve* curve, bool copy) {
  HistQualCurve* fresh = curve;
  if (copy && curve) {
    fresh = new (std::nothrow) HistQualCurve();
    if (!fresh) throw MemErrorX("malloc failed", sizeof(HistQualCurve));
    try {
      *fresh = *curve;
    } catch (...) {
      delete fresh;
      throw;
    }
  }
  // The old curve is deleted only after the copy has succeeded, so a failed copy keeps it and
  // copying the current curve onto itself works. Taking over the pointer already held deletes
  // nothing, and null clears the curve.
  HistQualCurve* old = qual_curve_;
  qual_curve_ = fresh;
  if (old && old != fresh) delete old;
}

void DuHistory::Trim() {
  while (records_.Count() > current_) {
    const CornerRef r = records_.Back();
    records_.SetSize(records_.Count() - 1);
    if (!mesh_ || !ValidCorner(r)) continue;
    // f2 and the vertex are both reached through f1, so f1 is freed last.
    Face* f1 = CornerFace(r);
    Face* f2 = f1->next;
    mesh_->FreeVertex(f1->vtx[CornerIndex(r)]);
    mesh_->FreeFace(f2);
    mesh_->FreeFace(f1);
  }
  bits_.SetFill(bits_.Cursor());
}

void DuHistory::SetCurrentAsMinimum() {
  if (bits_.Cursor() < 2) return;
  // Bit 0 stays as the leading 0 for the next record. With the cursor at 6, bits 1 to 5 go and the
  // cursor returns to 1.
  bits_.Remove(1, bits_.Cursor() - 1);
  bits_.SetCursor(1);
  const int32_t ahead = records_.Count() - current_;
  if (ahead > 0 && current_ > 0) {
    // Source and target can overlap, hence memmove. With 5 records and 2 applied, the last 3 move
    // to the front.
    std::memmove(static_cast<void*>(records_.Data()), records_.Data() + current_, sizeof(CornerRef) * size_t(ahead));
  }
  records_.SetSize(ahead > 0 ? ahead : 0);
  current_ = 0;
}

void DuHistory::CollectFaces(Array<Face*>& faces) {
  faces.Clear();
  // Widened before doubling so that a large record count cannot overflow.
  faces.Reserve(2 * int64_t(records_.Count()));
  for (CornerRef r : records_) {
    if (!ValidCorner(r)) continue;
    faces.PushBack(CornerFace(r));
    faces.PushBack(CornerFace(r)->next);
  }
}

void DuHistory::CollectVertices(Array<Vertex*>& vertices) {
  vertices.Clear();
  vertices.Reserve(records_.Count());
  for (CornerRef r : records_) {
    if (ValidCorner(r)) vertices.PushBack(CornerVertex(r));
  }
}

void DuHistory::Restore(const BitBuffer& bits, int32_t current, const Array<CornerRef>& records) {
  bits_ = bits;
  records_ = records;
  // Clamped against the new records, so it must follow their assignment. The bit cursor is not
  // checked against current, so the two must belong together.
  current_ = current < 0 ? 0 : (current > records_.Count() ? records_.Count() : current);
}

}  // namespace kor
