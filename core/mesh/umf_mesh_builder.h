// The mesh side of the UMF reader: creates the mesh and its history, reads and checks
// the base mesh's connectivity, numbers vertices and faces in creation order, and keeps
// for every vertex a lead corner through which record decoding finds its fan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

class UMFComprReader;
class UMFHistory;
struct UMFBaseHeader;

// Builds one UMF mesh. Owns the mesh until ReleaseMesh (the reader hands it to the scene
// object); the history belongs to the mesh. Reader thread only, under the mesh lock.
// Bad base meshes throw ErrorX with the texts of the four checks or ("UMF Reader",
// "File is corrupt"); the half-built mesh is then only fit to be discarded with the
// builder. Table growth throws MemErrorX.
class UMFMeshBuilder {
 public:
  // Limits on what a header may announce, whatever it says (the same as UMFHistory's).
  // Base vertices are made before any face is read, so a header alone can cost up to
  // about 270 MB of vertex records and tables; the faces cost stream bits as they come.
  static constexpr int32_t kMaxVertices = 1 << 23;
  static constexpr int32_t kMaxFaces = 1 << 24;

  UMFMeshBuilder() = default;
  UMFMeshBuilder(const UMFMeshBuilder&) = delete;
  UMFMeshBuilder& operator=(const UMFMeshBuilder&) = delete;
  // Brings the history to its last record, gives back the dirty mark, deletes the mesh
  // when still owned. Never throws.
  ~UMFMeshBuilder();

  // A new mesh (-1, -1, 1000) with ordered ids and the one-bit dirty mark; an owned
  // previous mesh is deleted. MemErrorX.
  void Init();
  // A new UMFHistory attached to the mesh, owned by it.
  UMFHistory* CreateHistory();

  // A vertex (id = vertex count) on the mesh's list and in the tables, without corner,
  // marked dirty. A face (id = face count, low flag byte 255) on the face list, with null
  // vertices and links; only the base mesh's faces are kept in the face table too, since
  // only its links are given by face index. MemErrorX.
  DuTriang::Vertex* NewVertex() {
    const int32_t index = vertex_count_;
    const bool run_start = (index & kRunMask) == 0;
    // Room first, so a failed allocation leaves mesh and tables in step.
    rings_.ReserveMore(1);
    if (!in_runs_) {
      vertices_.ReserveMore(1);
    } else if (run_start) {
      runs_.ReserveMore(1);
    }
    DuTriang::Vertex* v = mesh_->AllocVertex(dirty_, mesh_->VertexCount());
    if (in_runs_ && !run_start && reinterpret_cast<char*>(v) != next_in_run_) LeaveRuns(v);
    mesh_->PushVertex(v);
    if (!in_runs_) {
      vertices_.PushBackReserved(v);
    } else {
      if (run_start) {
        runs_.PushBackReserved(reinterpret_cast<char*>(v));
        run_stride_ = mesh_->VertexPool()->ItemSize();
      }
      next_in_run_ = reinterpret_cast<char*>(v) + run_stride_;
    }
    rings_.PushBackReserved(UMFVertexRing{0, 0});
    ++vertex_count_;
    return v;
  }
  DuTriang::Face* NewFace() {
    DuTriang::Face* f = mesh_->AllocFace(0, mesh_->FaceCount());
    mesh_->PushFace(f);
    return f;
  }

  // The canonical lead corner of vertex (on its face of highest id), or null when it
  // has none. A dirty vertex's fan is walked once (bounded by its ring length: a fan that
  // does not close within it throws "File is corrupt") and the result stored.
  DuTriang::CornerRef VertexCorner(DuTriang::Vertex* vertex) {
    const UMFVertexRing& ring = RingAt(vertex);
    return ring.corner && IsDirty(vertex) ? FindCanonical(vertex) : ring.corner;
  }
  // VertexCorner together with the length of the vertex's ring (0 without a corner).
  DuTriang::CornerRef VertexCornerRing(DuTriang::Vertex* vertex, int32_t& length) {
    const UMFVertexRing& ring = RingAt(vertex);
    length = ring.length;
    return ring.corner && IsDirty(vertex) ? FindCanonical(vertex) : ring.corner;
  }
  // The same for the vertex of id 0 <= id < VertexCount().
  DuTriang::CornerRef VertexCornerRingAt(int32_t id, int32_t& length) {
    const UMFVertexRing& ring = rings_[id];
    DuTriang::Vertex* vertex = VertexAt(id);
    length = ring.length;
    return ring.corner && IsDirty(vertex) ? FindCanonical(vertex) : ring.corner;
  }
  // Stores a corner known to be canonical (clears dirty), or one that may not be
  // (marks dirty when not null). The ring length stays.
  void SetVertexCorner(DuTriang::Vertex* vertex, DuTriang::CornerRef corner) {
    UMFVertexRing& ring = RingAt(vertex);
    StoreRing(vertex, ring, corner, ring.length, false);
  }
  void SetVertexCornerDirty(DuTriang::Vertex* vertex, DuTriang::CornerRef corner) {
    UMFVertexRing& ring = RingAt(vertex);
    StoreRing(vertex, ring, corner, ring.length, corner ? true : IsDirty(vertex));
  }
  // The same with the ring length given too (the decoder knows it from the change it made).
  void SetVertexRing(DuTriang::Vertex* vertex, DuTriang::CornerRef corner, int32_t length) {
    StoreRing(vertex, RingAt(vertex), corner, length, false);
  }
  // The four entries a compact split leaves, each canonical: P's corner cp and length lp, the
  // new vertex V's cv and lv, and one more corner for Q1 (now at c1) and for Q2 (at c2), or two
  // when they are one vertex. Instead of the log, undo keeps the entries and flags words of
  // P, Q1 and Q2 (V needs neither: it goes when the record is taken back). Every id is
  // checked before anything is written ("File is corrupt").
  void StoreSplitRings(DuTriang::Vertex* p, DuTriang::CornerRef cp, int32_t lp, DuTriang::Vertex* v,
                       DuTriang::CornerRef cv, int32_t lv, DuTriang::Vertex* q1, DuTriang::CornerRef c1,
                       DuTriang::Vertex* q2, DuTriang::CornerRef c2, UMFSplitUndo& undo) {
    const int32_t ip = p->id, iv = v->id, i1 = q1->id, i2 = q2->id;
    const uint32_t n = uint32_t(rings_.Count());
    if ((uint32_t(ip) >= n) | (uint32_t(iv) >= n) | (uint32_t(i1) >= n) | (uint32_t(i2) >= n)) ThrowUMFCorrupt();
    UMFVertexRing* r = rings_.Data();
    // The three old vertices are distinct from each other but for Q1 = Q2, and V is new.
    undo.rings = &rings_;
    undo.Keep(0, ip, r[ip], &p->flags);
    undo.Keep(1, i1, r[i1], &q1->flags);
    int32_t kept = 2;
    if (q2 != q1) undo.Keep(kept++, i2, r[i2], &q2->flags);
    undo.kept = kept;
    StoreClean(p, r[ip], cp, lp);
    StoreClean(v, r[iv], cv, lv);
    if (q2 != q1) {
      StoreClean(q1, r[i1], c1, r[i1].length + 1);
      StoreClean(q2, r[i2], c2, r[i2].length + 1);
    } else {
      StoreClean(q1, r[i1], c1, r[i1].length + 2);
    }
  }
  void SetVertexRingDirty(DuTriang::Vertex* vertex, DuTriang::CornerRef corner, int32_t length) {
    UMFVertexRing& ring = RingAt(vertex);
    StoreRing(vertex, ring, corner, length, corner ? true : IsDirty(vertex));
  }
  // Room in the tables for exactly this many vertices in all, as TableBytes counts it
  // (no more than they hold already: nothing). MemErrorX when it cannot be made; the
  // tables are then as they were, or the vertex table alone has grown.
  void Reserve(int32_t vertices) {
    if (in_runs_) {
      const int32_t runs = RunsFor(vertices);
      if (runs > runs_.Capacity()) runs_.SetCapacity(runs);
    } else if (vertices > vertices_.Capacity()) {
      vertices_.SetCapacity(vertices);
    }
    if (vertices > rings_.Capacity()) rings_.SetCapacity(vertices);
  }
  // A hint that vertex's ring entry will soon be read or written; no effect on what the
  // builder does. The vertex must be one of the mesh's.
  void PrefetchRing(const DuTriang::Vertex* vertex) const noexcept {
#if defined(__GNUC__)
    const uint32_t id = uint32_t(vertex->id);
    if (id < uint32_t(rings_.Count())) __builtin_prefetch(rings_.Data() + id, 1);
#else
    (void)vertex;
#endif
  }
  // Recomputes every listed vertex's canonical corner from the face list.
  void RebuildVertexCorners();

  // Reads the base mesh of header.baseVertices vertices and header.baseFaces faces:
  // vertex indices and neighbour links through reader.DecodeIndex, then the reader's
  // per-vertex and per-face data. Counts beyond kMaxVertices / kMaxFaces (or the
  // header's full counts), negative counts, and faces with fewer than three vertices
  // are corrupt. Throws the four base-mesh errors as the stream shows them. The tables
  // take room for the base mesh at once (TableBytes of its counts; the face table no more
  // than reader.BitsLeft() can describe, three bits a face), and the mesh is told the
  // header's full counts (DuTriang::ExpectRecords).
  void ReadBaseMesh(UMFComprReader& reader, const UMFBaseHeader& header);

  DuTriang* Mesh() const noexcept { return mesh_; }
  bool OwnsMesh() const noexcept { return mesh_owned_; }
  // The caller owns the mesh (and its history) afterwards; the builder still uses it.
  DuTriang* ReleaseMesh() noexcept {
    mesh_owned_ = false;
    return mesh_;
  }
  UMFHistory* History() const noexcept { return history_; }
  int32_t VertexCount() const noexcept { return vertex_count_; }
  // The faces made so far, base mesh and records.
  int32_t FaceCount() const noexcept { return mesh_ ? mesh_->FaceCount() : 0; }
  // The base mesh's faces, the ones FaceAt knows.
  int32_t BaseFaceCount() const noexcept { return faces_.Count(); }
  // Bytes of the tables for vertices in all and base faces (capacities if given as
  // counts), as Reserve(vertices) takes them while the vertex records lie in runs (see
  // VertexAt); a builder that had to leave the runs takes a pointer per vertex more, as
  // its table grows.
  static int64_t TableBytes(int64_t vertices, int64_t base_faces) noexcept {
    return vertices * int64_t(sizeof(UMFVertexRing)) + ((vertices + kRunMask) >> kRunShift) * int64_t(sizeof(char*)) +
           base_faces * int64_t(sizeof(DuTriang::Face*));
  }
  // Bytes the tables hold now.
  int64_t TableBytes() const noexcept {
    return int64_t(vertices_.Capacity()) * int64_t(sizeof(DuTriang::Vertex*)) +
           int64_t(runs_.Capacity()) * int64_t(sizeof(char*)) +
           int64_t(rings_.Capacity()) * int64_t(sizeof(UMFVertexRing)) +
           int64_t(faces_.Capacity()) * int64_t(sizeof(DuTriang::Face*));
  }
  // The vertex at index 0 <= id < VertexCount(). The vertex pool hands out its records in
  // runs of kRunLength back to back (BlockPool::SetGrowth) and takes a dropped vertex's
  // record back for the next one (last in, first out), so the builder keeps only the first
  // record of each run and finds the others from it; every vertex is checked against that
  // as it is made, and the first one that lies elsewhere (a pool used by someone else, a
  // pool cut short by an untrue count) turns the builder to a table of every vertex.
  DuTriang::Vertex* VertexAt(int32_t id) const noexcept {
    if (!in_runs_) return vertices_[id];
    return RunVertex(id);
  }
  // Whether VertexAt finds vertices from their runs (else from the table of every vertex).
  bool VerticesInRuns() const noexcept { return in_runs_; }
  static constexpr int32_t kRunShift = 6;
  static constexpr int32_t kRunLength = 1 << kRunShift;
  static_assert(DuTriang::kVerticesPerBlock % kRunLength == 0, "a vertex block holds whole runs");
  // A base mesh face by id, 0 <= id < BaseFaceCount().
  DuTriang::Face* FaceAt(int32_t id) const noexcept { return faces_[id]; }
  // The stored corner of vertex id, as it stands (no walk), and its ring length.
  DuTriang::CornerRef StoredCorner(int32_t id) const noexcept { return rings_[id].corner; }
  int32_t RingLength(int32_t id) const noexcept { return rings_[id].length; }
  uint32_t DirtyMask() const noexcept { return dirty_; }
  bool IsDirty(const DuTriang::Vertex* v) const noexcept { return (v->flags & dirty_) != 0; }

  // Record decoding: with a log set, every table entry and flags word the builder
  // overwrites is journalled; DropNewerThan then takes back the vertices and faces made
  // since the counts given (they must be the newest on the mesh's lists).
  void SetUndoLog(UMFUndoLog* log) noexcept { log_ = log; }
  void DropNewerThan(int32_t vertex_count, int32_t face_count) noexcept;

 private:
  // Inline: record decoding stores several corners per new face.
  UMFVertexRing& RingAt(const DuTriang::Vertex* vertex) {
    const int32_t id = vertex->id;
    if (id < 0 || id >= rings_.Count()) ThrowUMFCorrupt();
    return rings_[id];
  }
  // Writes a vertex's entry (journalled); the vertex record is written only when its dirty
  // mark changes.
  void StoreRing(DuTriang::Vertex* vertex, UMFVertexRing& ring, DuTriang::CornerRef corner, int32_t length,
                 bool dirty) {
    StoreRing(vertex, ring, corner, length, dirty, log_);
  }
  void StoreRing(DuTriang::Vertex* vertex, UMFVertexRing& ring, DuTriang::CornerRef corner, int32_t length,
                 bool dirty, UMFUndoLog* log) {
    if (log) log->SaveRing(&rings_, int32_t(&ring - rings_.Data()));
    ring.corner = corner;
    ring.length = length;
    const uint32_t flags = vertex->flags;
    const uint32_t marked = dirty ? (flags | dirty_) : (flags & ~dirty_);
    if (marked == flags) return;
    if (log) log->SaveU32(&vertex->flags);
    vertex->flags = marked;
  }
  // An entry known to be canonical, unjournalled: a compact split keeps the old one.
  void StoreClean(DuTriang::Vertex* vertex, UMFVertexRing& ring, DuTriang::CornerRef corner, int32_t length) {
    StoreRing(vertex, ring, corner, length, false, nullptr);
  }
  DuTriang::CornerRef FindCanonical(DuTriang::Vertex* vertex);
  void CheckFans();
  static constexpr int32_t kRunMask = kRunLength - 1;
  static int32_t RunsFor(int32_t vertices) noexcept { return int32_t((int64_t(vertices) + kRunMask) >> kRunShift); }
  DuTriang::Vertex* RunVertex(int32_t id) const noexcept {
    return reinterpret_cast<DuTriang::Vertex*>(runs_[id >> kRunShift] + std::size_t(id & kRunMask) * run_stride_);
  }
  // Fills the table of every vertex from the runs and stops using them; vertex, made but
  // not yet listed, goes back to its pool when the table cannot be made (MemErrorX).
  void LeaveRuns(DuTriang::Vertex* vertex);

  DuTriang* mesh_ = nullptr;
  bool mesh_owned_ = false;
  UMFHistory* history_ = nullptr;
  Array<DuTriang::Vertex*> vertices_;  // every vertex, once the runs are left
  Array<char*> runs_;                  // the first vertex record of each run
  std::size_t run_stride_ = 0;
  char* next_in_run_ = nullptr;        // where the next vertex lies if it continues its run
  bool in_runs_ = true;
  int32_t vertex_count_ = 0;
  Array<DuTriang::Face*> faces_;
  Array<UMFVertexRing> rings_;
  uint32_t dirty_ = 0;
  UMFUndoLog* log_ = nullptr;
};

}  // namespace kor
