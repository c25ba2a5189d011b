// The history of meshes read from history blocks: classic vertex splits, each followed
// by a sequence of edge flips around the new vertex stored as bits.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/stream/bit_buffer.h"
#include "core/threads/callback_list.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

// The quality curve of a history: two arrays of the same length, filled by the reader
// of the curve. A plain value; copies copy both arrays (MemErrorX on a full heap).
struct HistQualCurve {
  Array<float> quality;
  Array<int32_t> records;
};

// A history of vertex splits, each followed by edge flips around the new vertex that
// are stored as bits. Unapplied records keep their faces and vertex, fully filled in,
// off the mesh in the mesh's pools. The history does not own the mesh. Runs under the
// mesh lock of the object's plug; not thread-safe. Records that do not fit the mesh
// throw ErrorX("fliploop", "illegal flip sequence").
class DuHistory : public VirtHistory {
 public:
  // The mesh is stored (not owned); with attach the history is attached to it with
  // SetHistory(this, owned). Throws MemErrorX when the first bit cannot be stored.
  DuHistory(DuTriang* mesh, bool attach, bool owned);
  DuHistory(const DuHistory&) = delete;
  DuHistory& operator=(const DuHistory&) = delete;
  // Frees the quality curve, the arrays, the bits and the listener lists; the records'
  // off-mesh faces and vertices stay in the mesh's pools.
  ~DuHistory() override;

  // ---- Level of detail -------------------------------------------------------------
  // Faces: (faces - 2 x current, faces, faces + 2 x (maximum - current)); vertices:
  // (vertices - current, vertices, vertices - current + maximum); records 0 .. maximum.
  // SetFaceCount moves by (difference / 2) records, SetVertexCount by the difference,
  // SetRecord to the target, each clamped to the records there are.
  void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetFaceCount(int32_t target) override;
  int32_t MinFaces() override;
  int32_t CurFaces() override;
  int32_t MaxFaces() override;
  void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetVertexCount(int32_t target) override;
  int32_t MinVertices() override;
  int32_t CurVertices() override;
  int32_t MaxVertices() override;
  void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetRecord(int32_t target) override;
  int32_t MinRecord() override { return 0; }
  int32_t CurRecord() override { return current_; }
  int32_t MaxRecord() override { return records_.Count(); }

  // ---- Records ----------------------------------------------------------------------
  // The first application of up to n records beyond the current one, as the reader
  // hands them over, with every step checked: the record's faces and links must be
  // there and agree with each other, the bits must form the record's runs, and every
  // flip must be allowed. A record that fails throws ErrorX("fliploop", "illegal flip
  // sequence") and leaves the mesh, the bit cursor and the record exactly as they were
  // (the record stays unapplied; Trim frees it). Records before it stay applied.
  void RefineChecked(int32_t n);
  // Apply or undo up to n records (clamped to those available); return how many moved.
  // Records are replayed as RefineChecked accepted them; a record that no longer fits
  // (the mesh was changed behind the history's back) throws the same error rather than
  // following a missing link, and the mesh is then not usable.
  int32_t Refine(int32_t n);
  int32_t Coarsen(int32_t n);

  // Record i is one corner reference r = (f1, c): v = f1.vtx[c] is the new vertex, X =
  // f1.vtx[next(c)] the vertex it splits from, f2 = Face(f1.nbr[prev(c)]) the second new
  // face and h = Face(f1.nbr[next(c)]) the existing face that becomes v's third. The
  // bits hold, for every position of the walk around v, one 1 per flip and a closing 0,
  // after one leading 0 that belongs to no record; the cursor stands after the applied
  // records. A new record's bits go in at the cursor, then the fill is set after them
  // and the cursor put back, as the reader does.
  void AddRecord(DuTriang::CornerRef record) { records_.PushBack(record); }
  Array<DuTriang::CornerRef>& Records() noexcept { return records_; }
  BitBuffer& FlipBits() noexcept { return bits_; }
  const BitBuffer& FlipBits() const noexcept { return bits_; }
  DuTriang* Mesh() const noexcept { return mesh_; }

  // The quality curve (owned), or null. With copy a new copy of curve is stored;
  // otherwise curve itself is taken over. A different previous curve is deleted.
  void SetQualCurve(HistQualCurve* curve, bool copy);
  HistQualCurve* QualCurve() const noexcept { return qual_curve_; }

  // For each vertex id a corner at the vertex, kept up to date by every step while it
  // is not empty. Ids outside the table are skipped.
  Array<DuTriang::CornerRef>& CornerTableEntries() noexcept { return corner_table_; }

  // Listeners, notified with the history as sender after each applied (refine) or
  // undone (coarsen) record; LastRecord() is then that record's word.
  CallbackList& RefineListeners() noexcept { return refine_listeners_; }
  CallbackList& CoarsenListeners() noexcept { return coarsen_listeners_; }
  DuTriang::CornerRef LastRecord() const noexcept { return last_record_; }

  // With a count above 0 every step fills Ring() with the corners around the vertex of
  // the step.
  void SetCollect(int32_t collect) noexcept { collect_ = collect; }
  const Array<DuTriang::CornerRef>& Ring() const noexcept { return ring_; }

  // Reserves bits_used / 2 + 2 entries, then appends the corners at r's vertex from r
  // around by RingNext until r comes round; stops at an open edge or after bits_used + 3
  // corners, so a damaged ring cannot loop.
  static void CollectRing(DuTriang::CornerRef r, Array<DuTriang::CornerRef>& ring, int64_t bits_used);

  // ---- History operations ------------------------------------------------------------
  // Frees the records after the current one (their vertex and two faces go back to
  // the mesh's pools) and cuts the bits at the cursor.
  void Trim() override;
  // Drops the applied records and their bits: the present level becomes record 0.
  void SetCurrentAsMinimum() override;
  uint32_t TypeTag() const override { return kDuTag; }
  bool KeepsCreaseNormals() override { return false; }
  VirtHistoryCopier* NewCopier() override;
  // f1 and f2 of every record, applied or not.
  void CollectFaces(Array<DuTriang::Face*>& faces) override;
  // v of every record, applied or not.
  void CollectVertices(Array<DuTriang::Vertex*>& vertices) override;

  // Fills current, bits and records directly, for the copier. The records must be
  // words of this history's mesh.
  void Restore(const BitBuffer& bits, int32_t current, const Array<DuTriang::CornerRef>& records);

  // Entries of the undo log of a checked record: a 32-bit reference (link, vertex,
  // table entry) or a flags word, and the value it had before the record.
  struct LogWord {
    void* slot;
    uint32_t value;
  };
  struct LogFlags {
    uint32_t* slot;
    uint32_t value;
  };

 private:
  void ApplyRecord(DuTriang::CornerRef r);
  void UndoRecord();
  CornerTable Table() noexcept;

  HistQualCurve* qual_curve_ = nullptr;
  Array<DuTriang::CornerRef> ring_;
  int32_t collect_ = 0;
  BitBuffer bits_;
  int32_t current_ = 0;
  Array<DuTriang::CornerRef> records_;
  DuTriang::CornerRef last_record_ = 0;
  DuTriang* mesh_;
  Array<DuTriang::CornerRef> corner_table_;
  CallbackList refine_listeners_;
  CallbackList coarsen_listeners_;
  // Scratch of RefineChecked: the words it changed, to put back on a failure.
  Array<LogWord> log_words_;
  Array<LogFlags> log_flags_;
};

// FlipAllowed(x), x = (f, c), (g, d) = f.nbr[c]: false for an open edge, when the new
// edge would join a vertex to itself (f.vtx[c] = g.vtx[d]), or when the flip would
// double an edge (g.nbr[next(d)] is a corner of f, or f.nbr[next(c)] a corner of g).
bool FlipAllowed(DuTriang::CornerRef x) noexcept;

// The split and flip walk of record r with the bits from cursor on: inserts r's vertex
// and flips as the bits say; returns the cursor after the record's bits. With check,
// every step is checked as RefineChecked does and a failure throws "illegal flip
// sequence" with the mesh restored; without, the record must be one that passed the
// check on this mesh state. The record's faces are not linked into the face list.
int64_t fliploop(DuTriang::CornerRef r, const CornerTable& table, BitBuffer& bits, int64_t cursor, bool check);

}  // namespace kor
