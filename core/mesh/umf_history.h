// The history of a mesh read from a UMF stream: generalised vertex splits stored as
// short runs of words, applied as they are decoded and then undone and re-applied any
// number of times while the level of detail moves.
//
// One record splits one vertex. Here and in the record code the parts of a split go by
// these letters:
//
//              Q1                                 Q1
//            / |A\                              / |  \ \      new faces:
//          /   |   \                          /   |   \  \    (P, Q1, V), (P, V, Q2)
//        L --- P --- R        split       L --- P -- V -- R
//          \   |   /         ======>         \   |   /  /
//            \ |B/                              \ |  / /
//              Q2                                 Q2
//
//   P  the split vertex: it keeps the rest of its ring (here the faces left of Q1-Q2).
//   V  the vertex the record makes; the fan of P's faces from ring position A round to
//      ring position B (here the faces towards R) moves to it.
//   A, B  the two positions where P's ring is cut, kept as link slots (the corner
//      reference that stands for the link out of a lead corner). A is null when the
//      whole fan moves; P is then stored with the record, as nothing else names it.
//   F  the number of new faces, each of P, V and one more vertex (here (P, Q1, V) and
//      (P, V, Q2)); a compact split always makes these two, its A and B at Q1 and Q2.
//   K  the number of new vertices beyond V (a general record may make P among them).
//   N  the number of edge flips around V after the split.
//   L  the length of the crease-normal swap list kept with the record.
//
// The words of a record: its flags, then [K], [A, B, [P]], F and the 3F link slots of
// the new faces (all absent in a compact split), [N and the N flipped corners], [the
// texture payload of the moved fan], [L and the L words of the swap list].
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/qual_curve.h"
#include "core/mesh/umf_record_ops.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

class CreaseNormSet;
class CreaseTxtSet;
class UMFComprReader;
class UMFMeshBuilder;
struct UMFBaseHeader;

// What one record's decoding leaves for the attribute plugs, and what they hand back
// (payload and swap words to store with the record). One per reader, cleared before
// every record; it also keeps the undo log that takes a failed record back, so its
// storage is reused from record to record.
struct UMFRecordWork {
  Array<DuTriang::Face*> newFaces;        // creation order
  Array<DuTriang::Face*> fanFaces;        // faces whose corner moved to V
  Array<DuTriang::Vertex*> extraVertices; // extra new vertices other than P
  Array<DuTriang::Vertex*> palette;       // sorted by id, no duplicates
  Array<DuTriang::Vertex*> context;       // decoding order
  Array<DuTriang::CornerRef> flips;       // flip references in order
  DuTriang::Vertex* v = nullptr;          // V
  bool pIsNew = false;                    // P is one of the record's own new vertices
  DuTriang::Vertex* p = nullptr;          // P
  DuTriang::CornerRef a = 0;              // A (null without a cut, or when the whole fan moved)
  DuTriang::CornerRef b = 0;              // B (null without a cut)
  // Set by the plugs in EndRecord.
  bool payloadPresent = false;
  bool payloadSingle = false;
  Array<UMFRecordWord> payloadWords;      // for a counted payload: the count first
  bool swapsPresent = false;
  Array<UMFRecordWord> swapWords;         // L, then L words
  // Journal of the record being decoded, and what its compact split changed.
  UMFUndoLog undo;
  UMFSplitUndo split;

  // The vertices around V after the record, sorted by id, no duplicates: found on V's ring
  // the first time a plug asks, during EndRecord or after the record (the mesh must still
  // stand at that record). Empty when V has no faces. MemErrorX when the list cannot grow.
  const Array<DuTriang::Vertex*>& Neighbours() const;
  // Where Neighbours finds V's ring: a lead corner of V and the ring's length.
  void SetVRing(DuTriang::CornerRef corner, int32_t length) noexcept {
    vRing_ = corner;
    vRingLength_ = length;
    neighboursFound_ = false;
  }

  // Empties every list and resets the flags; keeps the storage.
  void Clear() noexcept;

 private:
  mutable Array<DuTriang::Vertex*> neighbours_;
  DuTriang::CornerRef vRing_ = 0;
  int32_t vRingLength_ = 0;
  mutable bool neighboursFound_ = false;
};

// Inserts vertex into an array sorted by id unless a vertex of that id is there.
void InsertSortedById(DuTriang::Vertex* vertex, Array<DuTriang::Vertex*>& array);
// Sorts an array of vertices by id and drops repeated ids: afterwards it holds what
// inserting its vertices one by one with InsertSortedById would have made.
void SortUniqueById(Array<DuTriang::Vertex*>& array);
// Inserts value at index, moving the tail up by one. MemErrorX when it cannot grow.
void InsertAt(Array<DuTriang::Vertex*>& array, DuTriang::Vertex* value, int32_t index);

// The UMF history of one mesh. It owns its record arrays; the faces and vertices of
// unapplied records stay in the mesh's pools on its two free lists, fully filled in, so
// level moves allocate nothing. All calls run under the object's mesh lock. A record
// that does not fit the mesh throws ErrorX("UMF Reader", "File is corrupt"); a record
// that fails while it is decoded is taken back whole, so the mesh always stands at its
// last complete record.
class UMFHistory : public VirtHistory {
 public:
  // One word of a record (see UMFRecordWord): the split vertex is kept as its record
  // reference, swap-list heads as signed 32-bit numbers.
  using Word = UMFRecordWord;

  // Record flag bits.
  enum : uint32_t {
    kFlips = 1u,
    kExtraVertices = 2u,
    kCompact = 4u,
    kFanCut = 8u,
    kSwaps = 0x400u,
    kCountedPayload = 0x800u,
    kSinglePayload = 0x1000u,
  };

  // With attach, the mesh gets this history (owned as given).
  UMFHistory(DuTriang* mesh, bool attach, bool owned);
  ~UMFHistory() override;

  // The crease sets and the per-face offsets of their per-corner words (normal indices,
  // texture-coordinate indices; 0 when the set keeps none per corner). The sets stay
  // their owners'; the history only remembers them.
  void SetCreaseNormSet(CreaseNormSet* set, int32_t corner_offset);
  void SetCreaseTxtSet(CreaseTxtSet* set, int32_t corner_offset);
  CreaseNormSet* GetCreaseNormSet() const noexcept { return norm_set_; }
  CreaseTxtSet* GetCreaseTxtSet() const noexcept { return txt_set_; }

  // The quality curve the stream gave for this mesh (the "qc"/"qc2" plugs install it), or
  // null. An owned previous curve that differs is deleted; an owned curve dies with the
  // history. CopyTo gives the copy a curve of its own.
  void SetQualCurve(QualCurve* curve, bool owned);
  const QualCurve* GetQualCurve() const noexcept { return curve_; }

  // Room for n more records and n more words. MemErrorX("realloc failed").
  void Reserve(int32_t n);
  // Minimum counts and record from the base header; the full counts also bound what
  // records may add (never more than kMaxVertices / kMaxFaces).
  void SetLimits(const UMFBaseHeader& header);

  // Decodes the next record through the reader and applies it (the level is first
  // brought to the last record). Throws "File is corrupt", "Invalid UMF Record
  // (degenerate face)", MemErrorX or what the reader throws; the record is then taken
  // back whole: mesh, builder tables, words and counts are as before the call.
  void DecodeRecord(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work);
  // The same over a reader whose class the caller names (defined in umf_history_decode.h):
  // a reader of a final class calls it on itself, so that its decodes are direct calls.
  template <class Reader>
  void DecodeRecordOf(Reader& reader, UMFMeshBuilder& builder, UMFRecordWork& work);

  // Hands the fan from start up to (not including) stop (start == stop: the whole
  // fan) to vertex, exchanging the per-corner texture payload at words[position] as
  // flags ask; returns the position after the payload. faces (optional) is emptied and
  // gets each visited face. A fan that does not close within the mesh's face count
  // throws "File is corrupt".
  int32_t FanWalk(uint32_t flags, DuTriang::Vertex* vertex, DuTriang::CornerRef start, DuTriang::CornerRef stop,
                  int32_t position, Array<DuTriang::Face*>* faces, UMFUndoLog* log = nullptr);
  // Applies the swap list at words[position] (its length word first; the array must
  // hold that many words after it) to the normal indices, as ApplySwapList does: a list
  // that does not fit throws "File is corrupt" and changes nothing. Without a normal set
  // only the list's shape is checked. Returns the position after the list.
  int32_t ApplyPropertySwaps(UMFRecordWord* words, int32_t position, int32_t face_id_limit);

  // VirtDynaRes.
  void GetFaceRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetFaceCount(int32_t target) override;
  int32_t MinFaces() override { return min_faces_; }
  int32_t CurFaces() override { return mesh_->FaceCount(); }
  int32_t MaxFaces() override { return max_faces_; }
  void GetVertexRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetVertexCount(int32_t target) override;
  int32_t MinVertices() override { return min_vertices_; }
  int32_t CurVertices() override { return mesh_->VertexCount(); }
  int32_t MaxVertices() override { return max_vertices_; }
  void GetRecordRange(int32_t& min, int32_t& cur, int32_t& max) override;
  int32_t SetRecord(int32_t target) override;
  int32_t MinRecord() override { return min_record_; }
  int32_t CurRecord() override { return current_; }
  int32_t MaxRecord() override { return max_record_; }

  // VirtHistory.
  void Trim() override;
  void SetCurrentAsMinimum() override { min_record_ = current_; }
  uint32_t TypeTag() const override { return kUMFTag; }
  bool KeepsCreaseNormals() override { return norm_set_ != nullptr; }
  // A new UMFHistoryCopier, owned by the caller.
  VirtHistoryCopier* NewCopier() override;
  DuTriang::Face* FreeFaceList() override { return free_faces_; }
  DuTriang::Vertex* FreeVertexList() override { return free_vertices_; }
  void StripOptionalParts(bool drop_swaps, bool drop_payload) override;

  // Builds a copy of this history on destination, a copy of this history's mesh at its
  // finest level whose faces faceMap gives by source face id. Payloads and swap lists
  // are kept only when asked for (the sets and offsets are the destination's); the
  // quality curve is copied. Returns false, leaving destination without a new history,
  // when this history is not at its finest level, the face counts differ or a stored
  // reference cannot be translated. The new history is attached to destination, owned.
  // MemErrorX may pass.
  bool CopyTo(DuTriang& destination, const HistoryCopyContext& context, bool keep_payload, bool keep_swaps,
              CreaseNormSet* norm_set, int32_t norm_offset, CreaseTxtSet* txt_set, int32_t txt_offset) const;

  // The stored records, for tests and copy code: words of record r are
  // Words()[RecordStart(r)] up to RecordStart(r + 1) (or the word count for the last).
  const Array<Word>& Words() const noexcept { return words_; }
  const Array<int32_t>& RecordStarts() const noexcept { return starts_; }
  int32_t RecordEnd(int32_t r) const noexcept;
  DuTriang* Mesh() const noexcept { return mesh_; }

  // Sane limits of what any UMF mesh may hold, whatever its header says (the same as
  // UMFMeshBuilder's): at the limit the face and vertex records take about 1.4 GB on a
  // 64-bit build.
  static constexpr int32_t kMaxVertices = 1 << 23;
  static constexpr int32_t kMaxFaces = 1 << 24;
  // The steps that decoding may take round the vertices' rings (gathering a palette,
  // finding a position, cutting a fan, flipping): all records of a history together may
  // take kRingWorkFloor plus kRingWorkPerRecord for each record decoded. A record costs a
  // few bits however large the ring it walks, so without a bound a vertex of a large ring
  // split over and over would cost time quadratic in the stream. The record that would
  // pass it is corrupt: ("UMF Reader", "File is corrupt").
  static constexpr int64_t kRingWorkFloor = int64_t(1) << 24;
  static constexpr int64_t kRingWorkPerRecord = 512;

 private:
  struct View;
  bool ParseRecord(int32_t r, View& view) const noexcept;
  void Apply();
  void Undo();
  void UndoStructure(const View& view);
  // Record decoding, one function per step of a record, in stream order.
  template <class Reader>
  void DecodeStepsOf(Reader& reader, UMFMeshBuilder& builder, UMFRecordWork& work);
  template <class Reader>
  DuTriang::Vertex* DecodeCompactSplitOf(Reader& reader, UMFMeshBuilder& builder, UMFRecordWork& work,
                                         uint32_t flags);
  DuTriang::Vertex* DecodeGeneralSplit(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work,
                                       uint32_t flags);
  void DecodeContext(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work, int32_t context_count);
  static void AddRingToPalette(DuTriang::CornerRef c0, int32_t m, bool exact, UMFRecordWork& work);
  void CutFan(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work, DuTriang::Vertex* vertex,
              DuTriang::CornerRef c0, int32_t m);
  void DecodeNewFaces(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work, DuTriang::Vertex* vertex);
  void DecodeFlips(UMFComprReader& reader, UMFMeshBuilder& builder, UMFRecordWork& work, DuTriang::Vertex* vertex,
                   int32_t flip_count);
  void CheckStoredParts(UMFRecordWork& work, int32_t faces_before);
  bool CopyRecords(UMFHistory& copy, const HistoryCopyContext& context, const Array<DuTriang::Vertex*>& by_id,
                   bool keep_payload, bool keep_swaps) const;
  void RaiseLimits();
  void SpendRingWork(int64_t steps);
  int32_t ApplyStoredSwaps(int32_t position, int32_t face_id_limit);

  CreaseNormSet* norm_set_ = nullptr;
  CreaseTxtSet* txt_set_ = nullptr;
  int32_t norm_offset_ = 0;
  int32_t txt_offset_ = 0;
  Array<int32_t> starts_;
  Array<Word> words_;
  DuTriang* mesh_;
  DuTriang::Vertex* free_vertices_ = nullptr;
  DuTriang::Face* free_faces_ = nullptr;
  int32_t current_ = 0;
  int32_t min_record_ = 0;
  int32_t max_record_ = 0;
  int32_t max_vertices_ = 0;
  int32_t min_vertices_ = 0;
  int32_t max_faces_ = 0;
  int32_t min_faces_ = 0;
  int32_t vertex_cap_ = kMaxVertices;
  int32_t face_cap_ = kMaxFaces;
  int64_t ring_work_ = 0;  // ring steps taken by the records decoded so far
  QualCurve* curve_ = nullptr;
  bool curve_owned_ = false;
};

}  // namespace kor
