// The run-time triangle mesh of every displayable object: pooled face and vertex
// records, the two lists (newest first), corner-tagged adjacency, reserved per-record
// data, mark bits and the attached level-of-detail history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "core/base/array.h"
#include "core/base/block_pool.h"
#include "core/base/memory_budget.h"
#include "core/base/record_space.h"

namespace kor {

class VirtHistory;
class DuHistory;

// A triangle mesh whose faces know their neighbours through corner references.
// Records come from two block pools owned by the mesh; the mesh owns its history when
// attached as owned. A mesh has no lock of its own: the thread that changes it holds
// the mesh lock of the plug that streams it, and readers take the same lock.
// Allocation failures throw MemErrorX and leave the lists as they were.
class DuTriang {
 public:
  // A face's 32-bit reference (see core/base/record_space.h) with the corner index 0, 1
  // or 2 in its two low bits; 0 is null. 32 bits in every build: the records live in the
  // record space.
  using CornerRef = uint32_t;

  struct Vertex;

  // A record's 32-bit reference that reads like a pointer to it: the links between
  // records are half a pointer wide on 64-bit builds, so that more of them share a line.
  // Trivial, so that a zero-filled record holds null references.
  template <class T>
  class Ref {
   public:
    Ref() noexcept = default;
    Ref(T* record) noexcept : ref_(record_space::RefOf(record)) {}
    Ref& operator=(T* record) noexcept {
      ref_ = record_space::RefOf(record);
      return *this;
    }
    operator T*() const noexcept { return static_cast<T*>(record_space::At(ref_)); }
    T* operator->() const noexcept { return static_cast<T*>(record_space::AtNonNull(ref_)); }
    uint32_t Raw() const noexcept { return ref_; }

   private:
    uint32_t ref_;
  };

  using VertexRef = Ref<Vertex>;
  struct Face;
  using FaceRef = Ref<Face>;

  // A face record; the per-face data reserved by attribute sets follows it in memory
  // (FaceData). nbr[c] is the corner of the adjacent face opposite the edge that lies
  // opposite corner c (from vtx[next(c)] to vtx[prev(c)]); null on an open edge.
  // Nine 32-bit words: 36 bytes, the links a ring walk reads first after the two words.
  struct Face {
    int32_t id;          // creation order given by the builder; -1 for NewSplit faces
    uint32_t flags;      // bits 0-11 and 28-31 reserved; low byte 255 = changed face
    CornerRef nbr[3];
    VertexRef vtx[3];    // corner order
    FaceRef next;        // face list or a history's free list
  };

  // A vertex record; the reserved per-vertex data follows it (VertexData). A vertex
  // holds no reference to its faces: whoever needs a corner at it keeps one.
  struct Vertex {
    int32_t id;          // index into per-vertex arrays; -1 for hole vertices
    uint32_t flags;      // bits 0-3 and 28-31 reserved
    VertexRef next;      // vertex list or a history's free list
  };

  static_assert(alignof(Face) >= 4, "corner references need two free low bits");
  static_assert(sizeof(Face) == 36 && sizeof(Vertex) == 12, "records of 32-bit words");

  enum : uint32_t {
    // Vertex and face ids follow the refinement order: the current level holds
    // exactly the ids 0 .. count - 1.
    OrderedVertexIds = 1u,
  };

  // Bits of the flags words that are never handed out as mark bits.
  static constexpr uint32_t kReservedFaceBits = 0xF0000FFFu;
  static constexpr uint32_t kReservedVertexBits = 0xF000000Fu;
  static constexpr int32_t kFacesPerBlock = 128;
  static constexpr int32_t kVerticesPerBlock = 64;
  // A large mesh's pools take blocks of up to this many bytes (or the first block's size
  // when that is larger): few calls to the record space, which hands out whole pages,
  // and in a 32-bit build below the size at which the C library maps each block on its own.
  static constexpr int32_t kLargestBlockBytes = 1 << 16;

  // A non-negative vertex_extra / face_extra makes that pool at once with that many
  // extra bytes per record (block_count vertices, 2 x block_count faces per block); a
  // negative one (the readers pass -1) leaves the pool for EnsurePools, so that
  // attribute sets can reserve their data first. Throws MemErrorX on a failed pool.
  DuTriang(int32_t vertex_extra, int32_t face_extra, int32_t block_count);
  DuTriang(const DuTriang&) = delete;
  DuTriang& operator=(const DuTriang&) = delete;

  // Clears the mesh (see Clear) and frees the rest.
  virtual ~DuTriang();

  // Two new faces (id -1, low flag byte 255) and a vertex (flags 0, vertex_id), put on
  // the mesh with LinkSplit. derived_code is there for meshes derived from this one; the
  // base mesh makes every split alike and does not read it. The records are the mesh's.
  // On MemErrorX nothing has been allocated or linked.
  virtual void NewSplit(int32_t derived_code, int32_t vertex_id, Face*& first, Face*& second, Vertex*& vertex);

  // Pushes each face in array order on the face list (the last ends first),
  // then each vertex likewise; counts follow. Null entries are skipped.
  virtual void AddToMesh(const Array<Face*>& faces, const Array<Vertex*>& vertices);

  // Makes each missing pool with the current record size and per-block count
  // (vertex pool first). Throws MemErrorX when a pool cannot be made.
  virtual void EnsurePools();

  // The answer of Extension to a request the mesh does not know.
  static constexpr int32_t kNoExtension = 0;
  // A way for derived meshes to answer requests the interface has no operation for;
  // the base mesh knows none and answers kNoExtension.
  virtual int32_t Extension(int32_t code, void* argument);

  // Returns the offset of n new bytes inside every face (vertex) record and grows the
  // record by n. Only possible before the pool exists: afterwards, or for a negative n
  // or a record size past 2^31, throws ErrorX("DuTriang", ...) and reserves nothing,
  // since records already handed out could not hold the data.
  int32_t ReserveFaceData(int32_t n);
  int32_t ReserveVertexData(int32_t n);

  // A hint of how many vertex and face records the mesh will hold in all (0: unknown),
  // so that the pools' last blocks end where the records do (BlockPool::Expect); given to
  // the pools now and to pools made later. Never makes a block larger than it would be
  // without it. Clear forgets it.
  void ExpectRecords(int32_t vertices, int32_t faces) noexcept;

  bool HasFacePool() const noexcept { return face_pool_ != nullptr; }
  bool HasVertexPool() const noexcept { return vertex_pool_ != nullptr; }

  // A zero-filled face record with the given id and flags whose low byte is replaced
  // by 255; not linked. Makes the pool when it is missing. Throws MemErrorX.
  Face* AllocFace(uint32_t flags, int32_t id) {
    if (!face_pool_) MakeFacePool(faces_per_block_);
    // Zero-filled so that a reused record never shows a former face's links or data.
    Face* f = static_cast<Face*>(face_pool_->Alloc());
    if (face_size_ == int32_t(sizeof(Face))) {
      *f = Face();
    } else {
      std::memset(static_cast<void*>(f), 0, std::size_t(face_size_));
    }
    f->id = id;
    f->flags = (flags & ~uint32_t(0xFF)) | 0xFFu;
    return f;
  }
  // A zero-filled vertex record with its flags and id; not linked.
  Vertex* AllocVertex(uint32_t flags, int32_t id) {
    if (!vertex_pool_) MakeVertexPool(vertices_per_block_);
    Vertex* v = static_cast<Vertex*>(vertex_pool_->Alloc());
    if (vertex_size_ == int32_t(sizeof(Vertex))) {
      *v = Vertex();
    } else {
      std::memset(static_cast<void*>(v), 0, std::size_t(vertex_size_));
    }
    v->id = id;
    v->flags = flags;
    return v;
  }
  // AllocVertex, then pushed on the vertex list.
  Vertex* AddVertex(uint32_t flags, int32_t id);

  // Return a record (not on a list any more) to its pool; null is ignored.
  void FreeFace(Face* face) noexcept;
  void FreeVertex(Vertex* vertex) noexcept;

  // Unlink the list head, return it to the pool and return its address (an identity
  // only: the record is dead). Null when the list is empty.
  Face* RemoveFirstFace() noexcept;
  Vertex* RemoveFirstVertex() noexcept;

  // List moves for the histories: push a record at the head, or unlink the head
  // without freeing it (null when the list is empty). Counts follow.
  void PushFace(Face* face) noexcept {
    face->next = face_list_;
    face_list_ = face;
    ++face_count_;
  }
  void PushVertex(Vertex* vertex) noexcept {
    vertex->next = vertex_list_;
    vertex_list_ = vertex;
    ++vertex_count_;
  }
  Face* UnlinkFirstFace() noexcept;
  Vertex* UnlinkFirstVertex() noexcept;

  // Face list becomes first, second, old list; the vertex is pushed on the vertex list.
  void LinkSplit(Face* first, Face* second, Vertex* vertex) noexcept;

  // true clears OrderedVertexIds, false sets it.
  void SetUnorderedIds(bool unordered) noexcept;

  // Attaches a history (owned or not). An owned previous history that is a different
  // object is deleted. Returns owned.
  bool SetHistory(VirtHistory* history, bool owned);
  // Deletes an owned history and detaches any history.
  void ReleaseHistory();
  // Releases the present history and attaches a new owned DuHistory. Defined with
  // DuHistory (core/du_history.cpp), since the mesh does not depend on its histories.
  DuHistory* CreateDuHistory();
  // The history when its type tag is 'hist', else null. Defined with DuHistory.
  DuHistory* GetDuHistory() const;
  VirtHistory* History() const noexcept { return history_; }
  bool HistoryOwned() const noexcept { return history_owned_; }

  // Releases an owned history, returns every listed record to its pool, deletes the
  // owned pools (which frees the records that a history kept off the mesh), and sets
  // the record sizes back to the bare fields and the counts to 0.
  void Clear();

  // Mark bits: a mask of n consecutive bits free in the face (vertex) flags word, now
  // in use; 0 when there is no room or n is not in 1..31. Callers treat 0 as no bits.
  uint32_t AllocFaceMark(int32_t n) noexcept;
  uint32_t AllocVertexMark(int32_t n) noexcept;
  // Gives the bits back. With clear, first clears them on every listed record and,
  // with also_history too, on the records the history keeps off the mesh. Reserved bits
  // in the mask are ignored, so a bad mask cannot free or clear them.
  void FreeFaceMark(uint32_t mask, bool clear, bool also_history);
  void FreeVertexMark(uint32_t mask, bool clear, bool also_history);
  // Clears mask on every listed face (vertex); reserved bits are left alone.
  void ClearFaceMark(uint32_t mask) noexcept;
  void ClearVertexMark(uint32_t mask) noexcept;

  // Per-record data at an offset returned by ReserveFaceData / ReserveVertexData.
  static void* FaceData(Face* face, int32_t offset) noexcept {
    return reinterpret_cast<char*>(face) + offset;
  }
  static const void* FaceData(const Face* face, int32_t offset) noexcept {
    return reinterpret_cast<const char*>(face) + offset;
  }
  static void* VertexData(Vertex* vertex, int32_t offset) noexcept {
    return reinterpret_cast<char*>(vertex) + offset;
  }
  static const void* VertexData(const Vertex* vertex, int32_t offset) noexcept {
    return reinterpret_cast<const char*>(vertex) + offset;
  }
  // The 32-bit per-corner word of corner k of a face, for data reserved as three words.
  static uint32_t& CornerWord(Face* face, int32_t offset, int32_t k) noexcept {
    return static_cast<uint32_t*>(FaceData(face, offset))[k];
  }

  uint32_t FaceMarksInUse() const noexcept { return face_marks_; }
  uint32_t VertexMarksInUse() const noexcept { return vertex_marks_; }
  uint32_t Flags() const noexcept { return flags_; }
  const BlockPool* FacePool() const noexcept { return face_pool_; }
  const BlockPool* VertexPool() const noexcept { return vertex_pool_; }
  int32_t FaceRecordSize() const noexcept { return face_size_; }
  int32_t VertexRecordSize() const noexcept { return vertex_size_; }
  int32_t FaceCount() const noexcept { return face_count_; }
  int32_t VertexCount() const noexcept { return vertex_count_; }
  Face* FirstFace() const noexcept { return face_list_; }
  Vertex* FirstVertex() const noexcept { return vertex_list_; }

  // What the mesh holds on the memory budget of the read that built it (its records, its
  // history and its object's per-vertex arrays, as the reader counts them); given back
  // when the mesh goes, on whichever thread deletes it.
  MemoryCharge& Charge() noexcept { return charge_; }

 private:
  void MakeFacePool(int64_t per_block);
  void MakeVertexPool(int64_t per_block);
  void ClearMarkOnHistoryFaces(uint32_t mask);
  void ClearMarkOnHistoryVertices(uint32_t mask);

  uint32_t face_marks_;
  uint32_t vertex_marks_;
  uint32_t flags_;
  BlockPool* face_pool_;
  bool face_pool_owned_;
  BlockPool* vertex_pool_;
  bool vertex_pool_owned_;
  int32_t face_size_;
  int32_t vertex_size_;
  int32_t faces_per_block_;
  int32_t vertices_per_block_;
  int32_t expected_vertices_ = 0;
  int32_t expected_faces_ = 0;
  VirtHistory* history_;
  bool history_owned_;
  int32_t vertex_count_;
  Vertex* vertex_list_;
  int32_t face_count_;
  Face* face_list_;
  MemoryCharge charge_;
};

// ---- Corner arithmetic ------------------------------------------------------------
// All of these are pure functions of the references and the links they read; none
// checks for corrupt links beyond what is said.

inline int32_t NextCorner(int32_t c) noexcept { return (2 >> (c ^ 1)) & 3; }
inline int32_t PrevCorner(int32_t c) noexcept { return (18 >> (2 * c)) & 3; }

inline DuTriang::CornerRef MakeCorner(DuTriang::Face* face, int32_t c) noexcept {
  return record_space::RefOf(face) | DuTriang::CornerRef(c & 3);
}
inline DuTriang::Face* CornerFace(DuTriang::CornerRef r) noexcept {
  return static_cast<DuTriang::Face*>(record_space::At(r & ~DuTriang::CornerRef(3)));
}
inline int32_t CornerIndex(DuTriang::CornerRef r) noexcept { return int32_t(r & 3); }
// The face of a corner known not to be null: one add.
inline DuTriang::Face* CornerFaceNonNull(DuTriang::CornerRef r) noexcept {
  return static_cast<DuTriang::Face*>(record_space::AtNonNull(r & ~DuTriang::CornerRef(3)));
}
// Corner c of r's face, without going through the face's address.
inline DuTriang::CornerRef FaceCorner(DuTriang::CornerRef r, int32_t c) noexcept {
  return (r & ~DuTriang::CornerRef(3)) | DuTriang::CornerRef(c & 3);
}

// The vertex at corner r.
inline DuTriang::Vertex* CornerVertex(DuTriang::CornerRef r) noexcept {
  return CornerFaceNonNull(r)->vtx[CornerIndex(r)];
}
// The link stored at slot r: Face(r).nbr[Corner(r)].
inline DuTriang::CornerRef& LinkSlot(DuTriang::CornerRef r) noexcept {
  return CornerFaceNonNull(r)->nbr[CornerIndex(r)];
}
// (Face(r), prev(Corner(r))): the corner before r's vertex in its face.
inline DuTriang::CornerRef LeadCorner(DuTriang::CornerRef r) noexcept {
  return FaceCorner(r, PrevCorner(CornerIndex(r)));
}
// The vertex that lead corner x leads to (the vertex of its next corner).
inline DuTriang::Vertex* LeadVertex(DuTriang::CornerRef x) noexcept {
  return CornerFaceNonNull(x)->vtx[NextCorner(CornerIndex(x))];
}
// From a corner reference to the byte of its slot nbr[prev(c)], for c = 0, 1, 2: the
// reference is the face's plus c, so the slot lies at the record space's base + x + this.
inline constexpr int8_t kLeadSlotDelta[4] = {
    int8_t(offsetof(DuTriang::Face, nbr) + 2 * sizeof(DuTriang::CornerRef) - 0),
    int8_t(offsetof(DuTriang::Face, nbr) + 0 * sizeof(DuTriang::CornerRef) - 1),
    int8_t(offsetof(DuTriang::Face, nbr) + 1 * sizeof(DuTriang::CornerRef) - 2), 0};
// The next lead corner around the same vertex: one link, Face(x).nbr[prev(Corner(x))].
// Ring walks are chains of these, so the slot's address is one look-up and two adds.
inline DuTriang::CornerRef LeadSuccessor(DuTriang::CornerRef x) noexcept {
  DuTriang::CornerRef next;
  std::memcpy(&next, static_cast<const char*>(record_space::AtNonNull(x)) + kLeadSlotDelta[x & 3], sizeof next);
  return next;
}
// The next corner at the same vertex across the edge from vtx[prev(c)] to the vertex;
// null on an open edge.
inline DuTriang::CornerRef RingNext(DuTriang::CornerRef r) noexcept {
  DuTriang::CornerRef g = CornerFaceNonNull(r)->nbr[NextCorner(CornerIndex(r))];
  return g ? FaceCorner(g, NextCorner(CornerIndex(g))) : 0;
}
// The previous corner at the same vertex; null on an open edge.
inline DuTriang::CornerRef RingPrev(DuTriang::CornerRef r) noexcept {
  DuTriang::CornerRef g = CornerFaceNonNull(r)->nbr[PrevCorner(CornerIndex(r))];
  return g ? FaceCorner(g, PrevCorner(CornerIndex(g))) : 0;
}

// Bounded ring walks, for code that must not loop on a corrupt mesh: the number of
// steps until the walk returns to its start, or -1 when it meets a null link or has
// not returned after limit steps (pass the mesh's face count: a vertex of a sound
// mesh has at most one corner per face). A null start gives -1.
int32_t CornerRingLength(DuTriang::CornerRef r, int32_t limit) noexcept;   // by RingNext
int32_t LeadRingLength(DuTriang::CornerRef x, int32_t limit) noexcept;     // by LeadSuccessor

// ---- Edge flips ---------------------------------------------------------------------

// For each vertex id a corner at that vertex, updated by the flips when enabled. Ids
// outside [0, count) (hole vertices have id -1) are skipped rather than written.
struct CornerTable {
  DuTriang::CornerRef* entries = nullptr;
  int32_t count = 0;
  bool enabled = false;
};

// Flips the edge opposite corner r = (f, c): the edge shared with the face g of
// f.nbr[c] is replaced by the edge from f.vtx[c] to g's opposite vertex; the two
// vertices that lose a face get new corners in the table. Links must be mutual (the
// histories check before flipping). A null r or an open edge changes nothing and
// returns false. Runs under the mesh lock.
bool FlipEdge(DuTriang::CornerRef r, const CornerTable& table = CornerTable());

// Inverse of FlipEdge: FlipEdge((f, c)) followed by UnflipEdge((f, next(c))) restores
// both faces and their outer neighbours exactly. Null r or open edge: false, no change.
bool UnflipEdge(DuTriang::CornerRef r, const CornerTable& table = CornerTable());

// ---- Mark bits ----------------------------------------------------------------------

// A scoped face mark of n bits: allocated on construction, freed (without clearing)
// when released or destroyed. Mask() is 0 when the word was full; the holder then has
// no bits and its record operations do nothing. Same thread rules as the mesh.
class FaceMarkBit {
 public:
  FaceMarkBit(DuTriang* mesh, int32_t n) noexcept;
  FaceMarkBit(const FaceMarkBit&) = delete;
  FaceMarkBit& operator=(const FaceMarkBit&) = delete;
  ~FaceMarkBit() { Release(); }

  uint32_t Mask() const noexcept { return mask_; }
  bool Ok() const noexcept { return mask_ != 0; }
  bool IsSet(const DuTriang::Face* f) const noexcept { return (f->flags & mask_) != 0; }
  void Set(DuTriang::Face* f) const noexcept { f->flags |= mask_; }
  void Reset(DuTriang::Face* f) const noexcept { f->flags &= ~mask_; }
  // Clears the bits on every listed face.
  void ClearAll() noexcept;
  // Frees the bits; with clear (and also_history) clears them first as FreeFaceMark does.
  void Release(bool clear = false, bool also_history = false);

 private:
  DuTriang* mesh_;
  uint32_t mask_;
};

// The vertex form of FaceMarkBit.
class VertexMarkBit {
 public:
  VertexMarkBit(DuTriang* mesh, int32_t n) noexcept;
  VertexMarkBit(const VertexMarkBit&) = delete;
  VertexMarkBit& operator=(const VertexMarkBit&) = delete;
  ~VertexMarkBit() { Release(); }

  uint32_t Mask() const noexcept { return mask_; }
  bool Ok() const noexcept { return mask_ != 0; }
  bool IsSet(const DuTriang::Vertex* v) const noexcept { return (v->flags & mask_) != 0; }
  void Set(DuTriang::Vertex* v) const noexcept { v->flags |= mask_; }
  void Reset(DuTriang::Vertex* v) const noexcept { v->flags &= ~mask_; }
  void ClearAll() noexcept;
  void Release(bool clear = false, bool also_history = false);

 private:
  DuTriang* mesh_;
  uint32_t mask_;
};

}  // namespace kor
