// The mesh operations out of which UMF records are applied, undone and decoded: the
// flips of UMF meshes (whose fans may be closed by one-way links), the consistency
// checks, the crease-normal swap lists, and an undo log that lets a record that fails
// half way be taken back.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"

namespace kor {

// Throws ErrorX("UMF Reader", "File is corrupt"): every record that does not fit its
// mesh ends here.
[[noreturn]] void ThrowUMFCorrupt();

// What record decoding keeps of one vertex: a lead corner of the vertex (the canonical one
// unless the vertex is marked dirty) and the vertex's number of face corners, which is the
// length of its ring because the lead corners around a vertex of a UMF mesh always form
// one cycle. One load finds both, without a walk around the ring. Whether the corner is
// canonical is the vertex's dirty mark, in its flags word: the split that reads the entry
// reads the vertex record too.
struct UMFVertexRing {
  DuTriang::CornerRef corner = 0;
  int32_t length = 0;
};

// What a compact split changes, kept so that the split can be taken back as a whole
// instead of word by word: the four links it re-points (each slot's old value is known,
// since the split only starts on mutual links), the fan corners that held P and now hold
// V (the faces are listed in fan; a fan corner that did not hold P is journalled on its
// own), and the ring entries and flags words of up to three old vertices. The journal holds
// one entry for it (UMFUndoLog::SaveSplit), at the point where the split began, so that
// it is taken back in its turn. Lives in the record work until the record ends.
struct UMFSplitUndo {
  DuTriang::Vertex* p = nullptr;
  DuTriang::Vertex* v = nullptr;
  const Array<DuTriang::Face*>* fan = nullptr;
  // Slot a1 held t1, t1 held a1, a2 held t2 and t2 held a2.
  DuTriang::CornerRef a1 = 0, t1 = 0, a2 = 0, t2 = 0;
  // Ring entries by index (the table may grow while the record is decoded).
  Array<UMFVertexRing>* rings = nullptr;
  int32_t kept = 0;
  int32_t ids[3] = {};
  UMFVertexRing entries[3];
  uint32_t* flagWords[3] = {};
  uint32_t flags[3] = {};

  // Saves, in slot i, entry id of the ring table (its present value) and the flags word of
  // its vertex, before they are written; the caller sets rings and kept.
  void Keep(int32_t i, int32_t id, const UMFVertexRing& entry, uint32_t* flag_word) noexcept {
    ids[i] = id;
    entries[i] = entry;
    flagWords[i] = flag_word;
    flags[i] = *flag_word;
  }
  // Writes everything back: ring entries newest first, then the fan's corners, then the
  // links. Ring entries beyond the table's present count are skipped.
  void TakeBack() noexcept;
};

// A journal of the words a decoding step overwrites, so that a record that fails part
// way can be taken back exactly (RollBack restores in reverse order). Entries are by
// address except the builder's ring entries, which are by index because the table may grow
// while a record is decoded. Owned by the record work; one thread, under the mesh lock.
class UMFUndoLog {
 public:
  UMFUndoLog() = default;
  UMFUndoLog(const UMFUndoLog&) = delete;
  UMFUndoLog& operator=(const UMFUndoLog&) = delete;
  ~UMFUndoLog();

  void Clear() noexcept { count_ = 0; }
  bool Empty() const noexcept { return count_ == 0; }
  int32_t Count() const noexcept { return count_; }

  // Record the present value of a word before it is written. MemErrorX when the log
  // cannot grow; the word is then not yet written, so the caller's state still rolls back.
  void SaveLink(DuTriang::CornerRef* slot) { Push(kU32, slot, 0, *slot); }
  void SaveVertex(DuTriang::VertexRef* slot) { Push(kU32, slot, 0, slot->Raw()); }
  void SaveU32(uint32_t* word) { Push(kU32, word, 0, *word); }
  void SaveRing(Array<UMFVertexRing>* table, int32_t index) {
    const UMFVertexRing& ring = (*table)[index];
    Push(kTable, table, index, ring.corner, ring.length);
  }
  // A compact split about to begin, its links, fan and vertices filled in: RollBack calls
  // split's TakeBack in its turn. split must stay where it is until the log is cleared or
  // rolled back.
  void SaveSplit(UMFSplitUndo* split) { Push(kSplit, split, 0, 0); }

  // Writes every saved value back, newest first, and empties the log. Table entries
  // beyond the table's present count (appended by the failed step) are skipped.
  void RollBack() noexcept;

 private:
  enum Kind : int32_t { kU32, kTable, kSplit };
  // Every word journalled is 32 bits: links, vertex references, flags and ring corners.
  struct Entry {
    void* where;
    uint32_t old;
    int32_t kind;
    int32_t index;
    int32_t length;
  };
  // A record journals a few dozen words: room is made by doubling, once in a while, so
  // the common push is a compare and a few stores.
  void Push(Kind kind, void* where, int32_t index, uint32_t old, int32_t length = 0) {
    if (count_ == capacity_) Grow();
    Entry& e = entries_[count_++];
    e.where = where;
    e.old = old;
    e.kind = kind;
    e.index = index;
    e.length = length;
  }
  void Grow();

  Entry* entries_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

// Edge flip of UMF meshes on r = (f, c) across to (g, d) = f.nbr[c]: the shared edge
// becomes the edge from f.vtx[c] to g.vtx[d]. The links that led into the two lead
// corners the flip hands over are found (walking the fan when the link is one-way) and
// re-pointed. walk_limit bounds each walk (pass the mesh's face count); a walk that does
// not meet its corner within it throws "File is corrupt" before anything is written.
// With a log every overwritten word is journalled first. Callers check the edge with
// CheckFlippableEdge; the reference itself must be a corner of a live face.
void FlipEdgeB(DuTriang::CornerRef r, int32_t walk_limit, UMFUndoLog* log = nullptr);

// Inverse of FlipEdgeB: FlipEdgeB((f, c)) is undone by UnflipEdgeB((f, next(c))).
void UnflipEdgeB(DuTriang::CornerRef r, int32_t walk_limit, UMFUndoLog* log = nullptr);

// The same flips carrying the per-corner texture index at per-face data offset *offset
// along with the vertex each flip copies; nothing is moved when offset is null or 0.
void FlipEdgeBWithProperty(DuTriang::CornerRef r, const int32_t* offset, int32_t walk_limit,
                           UMFUndoLog* log = nullptr);
void UnflipEdgeBWithProperty(DuTriang::CornerRef r, const int32_t* offset, int32_t walk_limit,
                             UMFUndoLog* log = nullptr);

// The two faces of a compact split (f1 = (P, Q1, V), f2 = (P, V, Q2)) must sit in their
// fan as the split left them: else "File is corrupt". Reads only.
void CheckUMFSplit(const DuTriang::Face* f1, const DuTriang::Face* f2, const DuTriang::Vertex* vertex);

// The edge opposite r must be mutual, with matching end vertices and distinct opposite
// vertices (the flip would make a face with one vertex twice): else "File is corrupt".
void CheckFlippableEdge(DuTriang::CornerRef r);

// The number of lead corners in the ring through x (successor after successor until x
// comes round), or -1 when the ring does not close within limit steps or meets a null
// link. Reads only.
int32_t UMFRingLength(DuTriang::CornerRef x, int32_t limit) noexcept;

// Walks s successor steps from x. s must not be negative.
inline DuTriang::CornerRef WalkRing(DuTriang::CornerRef x, int32_t s) noexcept {
  for (int32_t i = 0; i < s; ++i) x = LeadSuccessor(x);
  return x;
}

// The same position on a ring of length m (0 <= s < m) reached the shorter way: past half
// the ring it walks m - s steps backwards, each across the edge opposite the lead corner
// and only where that link is mutual (the face across links back), since only then is the
// face across the lead corner's one predecessor. A one-way link on the way sends the walk
// forwards from x after all. Every step is one dependent load, so this halves the longest
// chains of cache misses around large rings.
inline DuTriang::CornerRef WalkRingShort(DuTriang::CornerRef x, int32_t s, int32_t m) noexcept {
  if (2 * s <= m) return WalkRing(x, s);
  DuTriang::CornerRef y = x;
  for (int32_t i = s; i < m; ++i) {
    const DuTriang::CornerRef across = LinkSlot(y);
    if (!across || LinkSlot(across) != y) return WalkRing(x, s);
    y = FaceCorner(across, NextCorner(CornerIndex(across)));
  }
  return y;
}

// Brings the faces of ring positions first to last (counted forwards from lead corner x
// on a ring of length m; 0 <= first < m, first <= last < first + m, taken round the ring)
// into the cache ahead of the walks that need them. Every ring step is one dependent load,
// so it walks forwards and backwards at the same time: two chains of misses side by side,
// each about half as long as one walk. Reads only, and changes nothing the walks then
// find; a null link ends that direction early.
void WarmRing(DuTriang::CornerRef x, int32_t m, int32_t first, int32_t last) noexcept;

// The link slot of a lead corner: the reference standing for x's outgoing link.
inline DuTriang::CornerRef LinkSlotOf(DuTriang::CornerRef x) noexcept { return LeadCorner(x); }

// The per-corner word of the corner at lead corner x's vertex, at per-face offset o.
inline uint32_t& LeadCornerValue(DuTriang::CornerRef x, int32_t o) noexcept {
  return DuTriang::CornerWord(CornerFaceNonNull(x), o, NextCorner(CornerIndex(x)));
}

// A word of a UMF history record: flags, counts, corner references, vertex references
// (record_space::RefOf), payload values and swap-list words all fit 32 bits in every build.
using UMFRecordWord = uint32_t;

// Crease-normal swap lists (record words: L, then L words). A value entry is a value v
// (0 <= v <= INT32_MAX) and a lead corner; a segment entry is a head -(n + 1) (n >= 1,
// the word read as a signed 32-bit number), the lead corner x0, n pairs (value, stop)
// and a last value. A word above INT32_MAX therefore never stands as a value.
// The head of a segment entry, as stored in a record word.
inline UMFRecordWord UMFSwapSegmentHead(int32_t n) noexcept { return UMFRecordWord(-(int64_t(n) + 1)); }
// An entry head as it is compared: negative for a segment entry.
inline int32_t UMFSwapHead(UMFRecordWord word) noexcept { return int32_t(word); }

// Applies the swap list at words[position] to the per-corner words at offset o: every
// value is exchanged with the mesh, faces with an id at or above face_id_limit are left
// alone (they are the record's own). Applying a list twice restores mesh and list. A
// list that does not fit the words or the mesh throws "File is corrupt" and changes
// nothing (the entries already applied are taken back). Returns the position after it.
// o = 0 (no normal set) skips the list after checking its length.
int32_t ApplySwapList(UMFRecordWord* words, int32_t word_count, int32_t position, int32_t o,
                      int32_t face_id_limit, int32_t walk_limit);

}  // namespace kor
