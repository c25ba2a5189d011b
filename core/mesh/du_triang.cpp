/*
 * Manages the records, lists, mark bits and history of a triangle mesh, and carries out the edge
 * flips that change which vertices its faces join. Records come from one face pool and one vertex
 * pool; a record's size is fixed once its pool exists, so extra data must be reserved before that.
 * Allocating and linking are separate steps, which lets NewSplit obtain all its records before it
 * touches a list. Clear takes the mesh apart in order: history, records, pools. The ring walks and
 * flips work on corner references alone, without the mesh object, its lists or its marks.
 */
#include "core/mesh/du_triang.h"

#include <cstring>
#include <limits>
#include <new>

#include "core/base/block_pool.h"
#include "core/base/error.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

namespace {

constexpr int32_t kFaceFieldsSize = int32_t(sizeof(DuTriang::Face));
constexpr int32_t kVertexFieldsSize = int32_t(sizeof(DuTriang::Vertex));

// A record-space pool whose blocks grow from per_block records up to blocks of
// kLargestBlockBytes, head included (whole pages).
BlockPool* NewPool(int32_t item_size, int64_t per_block, int32_t expected) {
  // A block count of zero or less would turn into a huge value in the size_t conversion below.
  if (per_block < 1) per_block = 1;
  void* memory = MallocOrThrow(sizeof(BlockPool));
  try {
    BlockPool* pool = new (memory) BlockPool(std::size_t(item_size), std::size_t(per_block), sizeof(void*), true);
    const std::size_t overhead = BlockPool::BlockOverhead(sizeof(void*), true);
    // The cap is a number of records: what is left of kLargestBlockBytes after the block head,
    // divided by the pool's own item size, not the size asked for.
    pool->SetGrowth((std::size_t(DuTriang::kLargestBlockBytes) - overhead) / pool->ItemSize());
    pool->Expect(std::size_t(expected > 0 ? expected : 0));
    return pool;
  } catch (...) {
    // Placement new does not give back its storage when the constructor throws.
    std::free(memory);
    throw;
  }
}

// The pool sits in memory that NewPool got separately, so its destructor is called by hand and the
// memory goes to free; a delete expression would not match.
void DeletePool(BlockPool* pool) noexcept {
  if (!pool) return;
  pool->~BlockPool();
  std::free(pool);
}

uint32_t AllocMark(uint32_t& in_use, int32_t n) noexcept {
  // A shift by 32 would be undefined, so n stops at 31.
  if (n < 1 || n > 31) return 0;
  uint32_t bits = (uint32_t(1) << n) - 1;
  // Takes the lowest run of n free bits. With the reserved face bits 0xF0000FFF in use, n = 2
  // first fits at p = 12 and gives 0x3000. Faces have 16 bits to hand out (12 to 27), so n = 17
  // gives 0.
  for (int32_t p = 0; p <= 31 - n; ++p) {
    uint32_t mask = bits << p;
    if ((in_use & mask) == 0) {
      in_use |= mask;
      return mask;
    }
  }
  return 0;
}

int32_t Reserve(int32_t& size, int32_t n, bool pool_exists) {
  if (pool_exists) throw ErrorX("DuTriang", "record data reserved after the pool was made", false);
  // The sum is formed in 64 bits, so it cannot overflow before it is compared.
  if (n < 0 || int64_t(size) + n > std::numeric_limits<int32_t>::max())
    throw ErrorX("DuTriang", "bad record data size", false);
  // New data starts where the record ended: 12 bytes reserved on a bare 36-byte face return offset
  // 36 and make the record 48 bytes.
  int32_t offset = size;
  size += n;
  return offset;
}

}  // namespace

DuTriang::DuTriang(int32_t vertex_extra, int32_t face_extra, int32_t block_count)
    : face_marks_(kReservedFaceBits),
      vertex_marks_(kReservedVertexBits),
      flags_(0),
      face_pool_(nullptr),
      face_pool_owned_(false),
      vertex_pool_(nullptr),
      vertex_pool_owned_(false),
      face_size_(kFaceFieldsSize),
      vertex_size_(kVertexFieldsSize),
      faces_per_block_(kFacesPerBlock),
      vertices_per_block_(kVerticesPerBlock),
      history_(nullptr),
      history_owned_(false),
      vertex_count_(0),
      vertex_list_(nullptr),
      face_count_(0),
      face_list_(nullptr) {
  if (vertex_extra >= 0) {
    Reserve(vertex_size_, vertex_extra, false);
    MakeVertexPool(block_count);
  }
  if (face_extra >= 0) {
    try {
      Reserve(face_size_, face_extra, false);
      // The factor is widened first so that doubling a large block_count cannot overflow 32 bits.
      MakeFacePool(2 * int64_t(block_count));
    } catch (...) {
      // The destructor does not run for a constructor that throws, so a vertex pool made above
      // must be deleted here. It is still null when vertex_extra was negative.
      DeletePool(vertex_pool_);
      throw;
    }
  }
}

DuTriang::~DuTriang() {
  Clear();
}

void DuTriang::MakeFacePool(int64_t per_block) {
  // A small mesh's face blocks fill the pages they take (nothing counts on runs of face
  // records, unlike the builder's runs of vertices).
  const std::size_t record = BlockPool::RoundedItemSize(std::size_t(face_size_), true);
  // Only a positive count below what a largest block holds is raised to fill its pages; other
  // counts go to NewPool unchanged.
  if (per_block > 0 && per_block < int64_t(kLargestBlockBytes / record)) {
    const std::size_t overhead = BlockPool::BlockOverhead(sizeof(void*), true);
    per_block = int64_t((record_space::BlockRoom(overhead + std::size_t(per_block) * record) - overhead) / record);
  }
  face_pool_ = NewPool(face_size_, per_block, expected_faces_);
  // Set only after NewPool has returned, so a throw leaves the mesh with no pool and nothing
  // marked as owned.
  face_pool_owned_ = true;
}

void DuTriang::MakeVertexPool(int64_t per_block) {
  vertex_pool_ = NewPool(vertex_size_, per_block, expected_vertices_);
  vertex_pool_owned_ = true;
}

void DuTriang::ExpectRecords(int32_t vertices, int32_t faces) noexcept {
  expected_vertices_ = vertices > 0 ? vertices : 0;
  expected_faces_ = faces > 0 ? faces : 0;
  if (vertex_pool_) vertex_pool_->Expect(std::size_t(expected_vertices_));
  if (face_pool_) face_pool_->Expect(std::size_t(expected_faces_));
}

void DuTriang::NewSplit(int32_t /*derived_code*/, int32_t vertex_id, Face*& first, Face*& second, Vertex*& vertex) {
  // Outside the try block because a failure here leaves nothing to undo.
  Face* a = AllocFace(0, -1);
  Face* b = nullptr;
  Vertex* v = nullptr;
  try {
    b = AllocFace(0, -1);
    v = AllocVertex(0, vertex_id);
  } catch (...) {
    // b is still null when its own allocation failed, and FreeFace ignores null. The caller's
    // references are assigned only after all three records exist.
    FreeFace(b);
    FreeFace(a);
    throw;
  }
  first = a;
  second = b;
  vertex = v;
  LinkSplit(a, b, v);
}

void DuTriang::AddToMesh(const Array<Face*>& faces, const Array<Vertex*>& vertices) {
  for (Face* f : faces) {
    if (f) PushFace(f);
  }
  for (Vertex* v : vertices) {
    if (v) PushVertex(v);
  }
}

// From here until Clear, ReserveVertexData and ReserveFaceData throw. If the face pool fails, the
// vertex pool stays, and a later call makes just the missing one.
void DuTriang::EnsurePools() {
  if (!vertex_pool_) MakeVertexPool(vertices_per_block_);
  if (!face_pool_) MakeFacePool(faces_per_block_);
}

int32_t DuTriang::Extension(int32_t /*code*/, void* /*argument*/) {
  return kNoExtension;
}

int32_t DuTriang::ReserveFaceData(int32_t n) {
  return Reserve(face_size_, n, face_pool_ != nullptr);
}

int32_t DuTriang::ReserveVertexData(int32_t n) {
  return Reserve(vertex_size_, n, vertex_pool_ != nullptr);
}

DuTriang::Vertex* DuTriang::AddVertex(uint32_t flags, int32_t id) {
  Vertex* v = AllocVertex(flags, id);
  PushVertex(v);
  return v;
}

void DuTriang::FreeFace(Face* face) noexcept {
  if (face && face_pool_) face_pool_->Free(face);
}

void DuTriang::FreeVertex(Vertex* vertex) noexcept {
  if (vertex && vertex_pool_) vertex_pool_->Free(vertex);
}

DuTriang::Face* DuTriang::RemoveFirstFace() noexcept {
  Face* f = UnlinkFirstFace();
  FreeFace(f);
  return f;
}

DuTriang::Vertex* DuTriang::RemoveFirstVertex() noexcept {
  Vertex* v = UnlinkFirstVertex();
  FreeVertex(v);
  return v;
}

DuTriang::Face* DuTriang::UnlinkFirstFace() noexcept {
  Face* f = face_list_;
  if (!f) return nullptr;
  // The unlinked face keeps its old next link; PushFace overwrites it when the face goes back on a
  // list.
  face_list_ = f->next;
  --face_count_;
  return f;
}

DuTriang::Vertex* DuTriang::UnlinkFirstVertex() noexcept {
  Vertex* v = vertex_list_;
  if (!v) return nullptr;
  vertex_list_ = v->next;
  --vertex_count_;
  return v;
}

void DuTriang::LinkSplit(Face* first, Face* second, Vertex* vertex) noexcept {
  // Each push goes to the head, so second is pushed before first to end up behind it.
  PushFace(second);
  PushFace(first);
  PushVertex(vertex);
}

void DuTriang::SetUnorderedIds(bool unordered) noexcept {
  if (unordered) {
    flags_ &= ~uint32_t(OrderedVertexIds);
  } else {
    flags_ |= OrderedVertexIds;
  }
}

bool DuTriang::SetHistory(VirtHistory* history, bool owned) {
  VirtHistory* old = history_;
  bool old_owned = history_owned_;
  history_ = history;
  // A null history is stored as not owned, although the return value is still the argument.
  history_owned_ = history ? owned : false;
  // Passing the present history again changes only its ownership. The old one is deleted last,
  // when the mesh already refers to the new one.
  if (old && old_owned && old != history) delete old;
  return owned;
}

void DuTriang::ReleaseHistory() {
  VirtHistory* old = history_;
  bool old_owned = history_owned_;
  // Detached before the delete, so the mesh never refers to a history that is being destroyed.
  history_ = nullptr;
  history_owned_ = false;
  if (old && old_owned) delete old;
}

void DuTriang::Clear() {
  // The history goes first, while the pools holding the records it keeps off the mesh still exist.
  ReleaseHistory();
  // An owned pool is deleted below and takes every record with it at once: walking a
  // large mesh's lists only to put each record on a free list about to go would touch
  // every record once more. Only a pool the mesh does not own gets its records back. The
  // walks are bounded by the counts so that a damaged list cannot loop here.
  if (face_pool_ && !face_pool_owned_) {
    Face* f = face_list_;
    for (int32_t i = 0; f && i < face_count_; ++i) {
      // Read before FreeFace, since the record belongs to the pool afterwards.
      Face* next = f->next;
      FreeFace(f);
      f = next;
    }
  }
  if (vertex_pool_ && !vertex_pool_owned_) {
    Vertex* v = vertex_list_;
    for (int32_t i = 0; v && i < vertex_count_; ++i) {
      Vertex* next = v->next;
      FreeVertex(v);
      v = next;
    }
  }
  face_list_ = nullptr;
  vertex_list_ = nullptr;
  face_count_ = vertex_count_ = 0;
  if (face_pool_owned_) DeletePool(face_pool_);
  if (vertex_pool_owned_) DeletePool(vertex_pool_);
  face_pool_ = nullptr;
  vertex_pool_ = nullptr;
  face_pool_owned_ = vertex_pool_owned_ = false;
  // Offsets from earlier reservations end here, and data must be reserved anew before the next
  // pools are made. Mark bits in use and flags_ are kept.
  face_size_ = kFaceFieldsSize;
  vertex_size_ = kVertexFieldsSize;
  expected_vertices_ = expected_faces_ = 0;
}

uint32_t DuTriang::AllocFaceMark(int32_t n) noexcept {
  return AllocMark(face_marks_, n);
}

uint32_t DuTriang::AllocVertexMark(int32_t n) noexcept {
  return AllocMark(vertex_marks_, n);
}

void DuTriang::ClearFaceMark(uint32_t mask) noexcept {
  mask &= ~kReservedFaceBits;
  if (!mask) return;
  Face* f = face_list_;
  for (int32_t i = 0; f && i < face_count_; ++i, f = f->next) f->flags &= ~mask;
}

void DuTriang::ClearVertexMark(uint32_t mask) noexcept {
  mask &= ~kReservedVertexBits;
  if (!mask) return;
  Vertex* v = vertex_list_;
  for (int32_t i = 0; v && i < vertex_count_; ++i, v = v->next) v->flags &= ~mask;
}

void DuTriang::ClearMarkOnHistoryFaces(uint32_t mask) {
  if (!history_) return;
  // A non-empty free list is taken as the full set of faces off the mesh; only without one are the
  // faces collected into an array. Reserved bits are not filtered here, as FreeFaceMark has
  // already removed them from mask.
  if (Face* f = history_->FreeFaceList()) {
    for (; f; f = f->next) f->flags &= ~mask;
    return;
  }
  Array<Face*> faces;
  history_->CollectFaces(faces);
  for (Face* g : faces) {
    if (g) g->flags &= ~mask;
  }
}

void DuTriang::ClearMarkOnHistoryVertices(uint32_t mask) {
  if (!history_) return;
  if (Vertex* v = history_->FreeVertexList()) {
    for (; v; v = v->next) v->flags &= ~mask;
    return;
  }
  Array<Vertex*> vertices;
  history_->CollectVertices(vertices);
  for (Vertex* w : vertices) {
    if (w) w->flags &= ~mask;
  }
}

void DuTriang::FreeFaceMark(uint32_t mask, bool clear, bool also_history) {
  mask &= ~kReservedFaceBits;
  if (!mask) return;
  // The bits are free afterwards even when collecting the history's faces fails.
  face_marks_ &= ~mask;
  if (clear) {
    ClearFaceMark(mask);
    if (also_history) ClearMarkOnHistoryFaces(mask);
  }
}

void DuTriang::FreeVertexMark(uint32_t mask, bool clear, bool also_history) {
  mask &= ~kReservedVertexBits;
  if (!mask) return;
  // Given back before any clearing, as for faces, so a failed collection cannot keep the bits in
  // use.
  vertex_marks_ &= ~mask;
  if (clear) {
    ClearVertexMark(mask);
    if (also_history) ClearMarkOnHistoryVertices(mask);
  }
}

// ---- Ring walks -----------------------------------------------------------------------

int32_t CornerRingLength(DuTriang::CornerRef r, int32_t limit) noexcept {
  if (!r) return -1;
  DuTriang::CornerRef x = r;
  // A vertex with six faces around it gives 6 for a limit of 6 or more and -1 for a limit of 5.
  // The walk goes one way only and does not turn back at an open edge.
  for (int32_t steps = 1; steps <= limit; ++steps) {
    x = RingNext(x);
    // Must be tested before the next step, because RingNext resolves its argument without a null
    // check.
    if (!x) return -1;
    if (x == r) return steps;
  }
  return -1;
}

// The walk circles LeadVertex(x), the vertex at the corner after x, not the one at x. Each step is
// a single link read that keeps this vertex.
int32_t LeadRingLength(DuTriang::CornerRef x, int32_t limit) noexcept {
  if (!x) return -1;
  DuTriang::CornerRef y = x;
  for (int32_t steps = 1; steps <= limit; ++steps) {
    y = LeadSuccessor(y);
    if (!y) return -1;
    if (y == x) return steps;
  }
  return -1;
}

// ---- Edge flips ---------------------------------------------------------------------

namespace {

inline void SetTableEntry(const CornerTable& table, DuTriang::Face* f, int32_t k) noexcept {
  DuTriang::Vertex* v = f->vtx[k];
  if (!v || v->id < 0 || v->id >= table.count) return;
  table.entries[v->id] = MakeCorner(f, k);
}

// Replaces f.nbr[c] by link and points the target of a non-null link back at (f, c).
inline void Relink(DuTriang::Face* f, int32_t c, DuTriang::CornerRef link) noexcept {
  f->nbr[c] = link;
  // Keeps links mutual; on an open edge there is no face to point back.
  if (link) LinkSlot(link) = MakeCorner(f, c);
}

}  // namespace

// With c = d = 0, faces f = (A, B, C) and g = (D, C, B) share edge B-C. The flip makes them (A, B,
// D) and (D, C, A), which share A-D. Both keep their orientation, and no record is allocated or
// moved between lists.
bool FlipEdge(DuTriang::CornerRef r, const CornerTable& table) {
  if (!r) return false;
  DuTriang::Face* f = CornerFace(r);
  int32_t c = CornerIndex(r);
  DuTriang::CornerRef across = f->nbr[c];
  if (!across) return false;
  DuTriang::Face* g = CornerFace(across);
  int32_t d = CornerIndex(across);
  int32_t n = NextCorner(c);
  int32_t m = NextCorner(d);

  f->vtx[PrevCorner(c)] = g->vtx[d];
  g->vtx[PrevCorner(d)] = f->vtx[c];
  // Saved before the relinks, which may write into either face when f and g share a second edge.
  DuTriang::CornerRef old_fn = f->nbr[n];
  // Edge B-D, formerly opposite corner m of g, now lies opposite c in f; likewise C-A moves from f
  // to slot d of g. Both outer links must move before the slots n and m are reused for the new
  // shared edge.
  Relink(f, c, g->nbr[m]);
  Relink(g, d, old_fn);
  f->nbr[n] = MakeCorner(g, m);
  g->nbr[m] = MakeCorner(f, n);
  if (table.enabled && table.entries) {
    // B has left g and C has left f, so their entries might name a corner that now holds another
    // vertex. They are set to corners the two still have; A and D only gained a face.
    SetTableEntry(table, f, n);
    SetTableEntry(table, g, m);
  }
  return true;
}

// Mirrors FlipEdge with previous corners in place of next ones. After the flip in the example
// above, r is (f, 1): f gets C back at corner 2, g gets B back at corner 2, and B-C is shared
// again.
bool UnflipEdge(DuTriang::CornerRef r, const CornerTable& table) {
  if (!r) return false;
  DuTriang::Face* f = CornerFace(r);
  int32_t c = CornerIndex(r);
  DuTriang::CornerRef across = f->nbr[c];
  if (!across) return false;
  DuTriang::Face* g = CornerFace(across);
  int32_t d = CornerIndex(across);
  int32_t p = PrevCorner(c);
  int32_t q = PrevCorner(d);

  f->vtx[NextCorner(c)] = g->vtx[d];
  g->vtx[NextCorner(d)] = f->vtx[c];
  DuTriang::CornerRef old_fp = f->nbr[p];
  Relink(f, c, g->nbr[q]);
  Relink(g, d, old_fp);
  f->nbr[p] = MakeCorner(g, q);
  g->nbr[q] = MakeCorner(f, p);
  if (table.enabled && table.entries) {
    // Here the vertices that lose a face are those at p and q, the ends of the edge being removed.
    SetTableEntry(table, f, p);
    SetTableEntry(table, g, q);
  }
  return true;
}

// ---- Mark holders -------------------------------------------------------------------

FaceMarkBit::FaceMarkBit(DuTriang* mesh, int32_t n) noexcept
    : mesh_(mesh), mask_(mesh ? mesh->AllocFaceMark(n) : 0) {}

// Allocating a mark does not touch the faces, and a default Release leaves set bits behind, so a
// holder that needs all faces unmarked calls this first. The mask is 0 for a null mesh, so the
// test also guards mesh_.
void FaceMarkBit::ClearAll() noexcept {
  if (mask_) mesh_->ClearFaceMark(mask_);
}

void FaceMarkBit::Release(bool clear, bool also_history) {
  if (!mask_) return;
  uint32_t mask = mask_;
  // Zeroed before the call, so a second Release or the destructor does nothing even if collecting
  // the history's faces throws.
  mask_ = 0;
  mesh_->FreeFaceMark(mask, clear, also_history);
}

VertexMarkBit::VertexMarkBit(DuTriang* mesh, int32_t n) noexcept
    : mesh_(mesh), mask_(mesh ? mesh->AllocVertexMark(n) : 0) {}

void VertexMarkBit::ClearAll() noexcept {
  if (mask_) mesh_->ClearVertexMark(mask_);
}

void VertexMarkBit::Release(bool clear, bool also_history) {
  if (!mask_) return;
  uint32_t mask = mask_;
  // As for faces, the holder gives up its bits first, so they cannot be freed twice after another
  // holder has received them.
  mask_ = 0;
  mesh_->FreeVertexMark(mask, clear, also_history);
}

}  // namespace kor
