#include "core/mesh/umf_mesh_builder.h"

#include "core/base/error.h"
#include "core/mesh/umf_compr_reader.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

using CornerRef = DuTriang::CornerRef;
using Face = DuTriang::Face;
using Vertex = DuTriang::Vertex;

UMFMeshBuilder::~UMFMeshBuilder() {
  if (mesh_ && history_ && mesh_->History() == history_) {
    try {
      history_->SetRecord(history_->MaxRecord());
    } catch (const ErrorX&) {
      // The history stays at the last level it reached completely.
    }
  }
  if (mesh_ && dirty_) {
    try {
      // With every record applied, the table names every vertex that may carry the mark:
      // their records are cleared in id order, instead of a walk along the vertex list.
      const bool all_listed =
          !history_ || (mesh_->History() == history_ && history_->CurRecord() == history_->MaxRecord());
      if (all_listed && vertex_count_ == rings_.Count() && vertex_count_ == mesh_->VertexCount()) {
        for (int32_t i = 0; i < rings_.Count(); ++i) {
          VertexAt(i)->flags &= ~dirty_;
        }
        mesh_->FreeVertexMark(dirty_, false, false);
      } else {
        mesh_->FreeVertexMark(dirty_, true, true);
      }
    } catch (const ErrorX&) {
    }
  }
  if (mesh_ && mesh_owned_) delete mesh_;
}

void UMFMeshBuilder::Init() {
  DuTriang* mesh = new DuTriang(-1, -1, 1000);
  if (mesh_ && mesh_owned_ && mesh_ != mesh) delete mesh_;
  mesh_ = mesh;
  mesh_owned_ = true;
  history_ = nullptr;
  vertices_.Clear();
  runs_.Clear();
  run_stride_ = 0;
  next_in_run_ = nullptr;
  in_runs_ = true;
  vertex_count_ = 0;
  faces_.Clear();
  rings_.Clear();
  mesh_->SetUnorderedIds(false);
  dirty_ = mesh_->AllocVertexMark(1);
}

UMFHistory* UMFMeshBuilder::CreateHistory() {
  history_ = new UMFHistory(mesh_, true, true);
  return history_;
}

void UMFMeshBuilder::LeaveRuns(Vertex* vertex) {
  try {
    vertices_.SetCapacity(rings_.Capacity() > vertex_count_ ? rings_.Capacity() : vertex_count_ + 1);
  } catch (...) {
    mesh_->FreeVertex(vertex);
    throw;
  }
  for (int32_t i = 0; i < vertex_count_; ++i) vertices_.PushBackReserved(RunVertex(i));
  runs_.Free();
  in_runs_ = false;
}

CornerRef UMFMeshBuilder::FindCanonical(Vertex* vertex) {
  UMFVertexRing& ring = RingAt(vertex);
  const CornerRef start = ring.corner;
  CornerRef best = start;
  // The ring must close after exactly its length: a walk that runs longer, meets a null
  // link or comes round early found a fan the corner counts do not describe.
  int32_t steps = 1;
  for (CornerRef x = LeadSuccessor(start); x != start; x = LeadSuccessor(x)) {
    if (!x || steps >= ring.length) ThrowUMFCorrupt();
    ++steps;
    if (CornerFace(x)->id > CornerFace(best)->id) best = x;
  }
  if (steps != ring.length) ThrowUMFCorrupt();
  StoreRing(vertex, ring, best, ring.length, false);
  return best;
}

void UMFMeshBuilder::RebuildVertexCorners() {
  int32_t n = vertex_count_;
  rings_.SetSize(n);
  for (int32_t i = 0; i < n; ++i) rings_[i] = UMFVertexRing();
  Face* f = mesh_->FirstFace();
  for (int32_t i = 0; f && i < mesh_->FaceCount(); ++i, f = f->next) {
    for (int32_t k = 0; k < 3; ++k) {
      Vertex* w = f->vtx[k];
      if (!w || w->id < 0 || w->id >= n) continue;
      UMFVertexRing& ring = rings_[w->id];
      ++ring.length;
      if (!ring.corner || CornerFace(ring.corner)->id < f->id) ring.corner = MakeCorner(f, PrevCorner(k));
    }
  }
  Vertex* v = mesh_->FirstVertex();
  for (int32_t i = 0; v && i < mesh_->VertexCount(); ++i, v = v->next) v->flags &= ~dirty_;
}

namespace {

int32_t ReadIndex(UMFComprReader& reader, int32_t n) {
  if (n < 1) ThrowUMFCorrupt();
  int32_t i = reader.DecodeIndex(n);
  if (i < 0 || i >= n) ThrowUMFCorrupt();
  return i;
}

// Gives back the fan-check mark, cleared, however the check ends.
class FanMark {
 public:
  explicit FanMark(DuTriang* mesh) : mesh_(mesh), mask_(mesh->AllocFaceMark(3)) {}
  ~FanMark() { mesh_->FreeFaceMark(mask_, true, false); }
  uint32_t Bit(int32_t k) const noexcept { return (mask_ & (0u - mask_)) << k; }
  bool Ok() const noexcept { return mask_ != 0; }

 private:
  DuTriang* mesh_;
  uint32_t mask_;
};

}  // namespace

void UMFMeshBuilder::CheckFans() {
  FanMark mark(mesh_);
  if (!mark.Ok()) ThrowUMFCorrupt();
  Array<int32_t> counts(vertex_count_, true, 0);
  for (Face* f : faces_) {
    for (Vertex* w : f->vtx) ++counts[w->id];
  }
  Face* f = mesh_->FirstFace();
  for (int32_t i = 0; f && i < mesh_->FaceCount(); ++i, f = f->next) {
    for (int32_t k = 0; k < 3; ++k) {
      if (f->flags & mark.Bit(k)) continue;
      CornerRef start = MakeCorner(f, PrevCorner(k));
      CornerRef x = start;
      int32_t walked = 0;
      // Every step marks a corner that was clear, so the walk ends within 3F steps.
      do {
        Face* g = CornerFace(x);
        uint32_t bit = mark.Bit(NextCorner(CornerIndex(x)));
        if (g->flags & bit) throw ErrorX("Illegal loop in UMF base mesh");
        g->flags |= bit;
        ++walked;
        x = LeadSuccessor(x);
      } while (x != start);
      if (walked != counts[f->vtx[k]->id]) throw ErrorX("Bowtie in UMF base mesh");
    }
  }
}

void UMFMeshBuilder::ReadBaseMesh(UMFComprReader& reader, const UMFBaseHeader& header) {
  int32_t nv = header.baseVertices;
  int32_t nf = header.baseFaces;
  if (nv < 0 || nf < 0 || nv > kMaxVertices || nf > kMaxFaces) ThrowUMFCorrupt();
  if (nf > 0 && nv < 3) ThrowUMFCorrupt();
  // Only a hint: the pools never take more for it than they would without it.
  mesh_->ExpectRecords(header.fullVertices < kMaxVertices ? header.fullVertices : kMaxVertices,
                       header.fullFaces < kMaxFaces ? header.fullFaces : kMaxFaces);
  // Every base vertex is made below before any index is read, so its room is taken at
  // once. A face costs at least three index bits, so the face table takes no more room
  // than the data left can fill; past that it grows as the faces come.
  Reserve(vertex_count_ + nv);
  const int64_t describable = reader.BitsLeft() / 3;
  const int64_t face_room = int64_t(faces_.Count()) + (nf < describable ? nf : describable);
  if (face_room > faces_.Capacity()) faces_.SetCapacity(int32_t(face_room));
  for (int32_t i = 0; i < nv; ++i) NewVertex();
  int32_t first_face = faces_.Count();
  int32_t first_vertex = vertex_count_ - nv;
  for (int32_t i = 0; i < nf; ++i) {
    faces_.ReserveMore(1);
    Face* f = NewFace();
    faces_.PushBack(f);
    for (int32_t k = 0; k < 3; ++k) f->vtx[k] = VertexAt(first_vertex + ReadIndex(reader, nv));
    if (f->vtx[0] == f->vtx[1] || f->vtx[1] == f->vtx[2] || f->vtx[0] == f->vtx[2])
      throw ErrorX("Bad UMF base mesh: degenerate triangle");
  }
  for (int32_t i = 0; i < nf; ++i) {
    Face* f = faces_[first_face + i];
    for (int32_t k = 0; k < 3; ++k) {
      Face* g = faces_[first_face + ReadIndex(reader, nf)];
      Vertex* w = f->vtx[k];
      int32_t d = 0;
      while (d < 3 && g->vtx[d] != w) ++d;
      if (d == 3) throw ErrorX("Bad UMF connectivity");
      f->nbr[NextCorner(k)] = MakeCorner(g, PrevCorner(d));
    }
  }
  CheckFans();
  for (int32_t i = 0; i < nv; ++i) reader.ReadVertexData(VertexAt(first_vertex + i));
  for (int32_t i = 0; i < nf; ++i) reader.ReadFaceData(faces_[first_face + i]);
  RebuildVertexCorners();
}

void UMFMeshBuilder::DropNewerThan(int32_t vertex_count, int32_t face_count) noexcept {
  while (mesh_->FaceCount() > face_count) mesh_->RemoveFirstFace();
  while (mesh_->VertexCount() > vertex_count) mesh_->RemoveFirstVertex();
  if (faces_.Count() > face_count) faces_.SetSize(face_count);
  if (vertex_count_ > vertex_count) {
    vertex_count_ = vertex_count;
    if (in_runs_) {
      runs_.SetSize(RunsFor(vertex_count));
      if (vertex_count & kRunMask) next_in_run_ = reinterpret_cast<char*>(RunVertex(vertex_count));
    } else {
      vertices_.SetSize(vertex_count);
    }
    rings_.SetSize(vertex_count);
  }
}

}  // namespace kor
