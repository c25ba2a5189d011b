#include "core/shading/umf_creaser.h"

#include <cmath>
#include <cstring>

#include "core/shading/crease_norm_set.h"
#include "core/math/rational_atan2.h"
#include "core/mesh/umf_record_ops.h"

namespace kor {

namespace {

// Clears and gives back a vertex mark however the holder's scope is left.
struct ClearingVertexMark {
  VertexMarkBit& mark;
  ~ClearingVertexMark() { mark.Release(true, false); }
};

// Gives back a vertex mark set only on the centre vertex and the vertices of a list of
// corners, clearing it there alone: a record touches a few dozen vertices, and clearing
// the whole vertex list would make every record cost as much as the mesh is large.
struct LocalVertexMark {
  VertexMarkBit& mark;
  DuTriang::Vertex* centre;
  const Array<DuTriang::CornerRef>& corners;
  ~LocalVertexMark() {
    if (mark.Ok()) {
      if (centre) mark.Reset(centre);
      for (DuTriang::CornerRef y : corners) mark.Reset(CornerVertex(y));
    }
    mark.Release(false, false);
  }
};

uint32_t FaceWord(const DuTriang::Face* face, int32_t offset) noexcept {
  uint32_t v;
  std::memcpy(&v, DuTriang::FaceData(face, offset), sizeof v);
  return v;
}

FVector NormalOf(const UMFCreaser::FaceRecord& r) noexcept { return FVector(r.normal[0], r.normal[1], r.normal[2]); }

}  // namespace

UMFCreaser::UMFCreaser() : normal_table_(nullptr) { scratch_.face = nullptr; }

UMFCreaser::~UMFCreaser() = default;

void UMFCreaser::Setup(const Array<FVector>* positions, CreaseNormSet* set, DuTriang* mesh, float tolerance_radians) {
  positions_ = positions;
  set_ = set;
  mesh_ = mesh;
  corner_offset_ = set ? set->CornerOffset() : 0;
  normal_table_.Bind(set);
  normal_table_.SetTolerance(tolerance_radians);
}

void UMFCreaser::ReserveFaces(int64_t n) {
  if (n <= 0) return;
  if (n > kMaxReserveHint) n = kMaxReserveHint;
  face_records_.ReserveMore(n);
}

int32_t UMFCreaser::WalkLimit() const noexcept { return mesh_ ? mesh_->FaceCount() + 1 : 0; }

void UMFCreaser::ComputeRecord(const DuTriang::Face* face, FaceRecord& r) const noexcept {
  r.face = face;
  auto degenerate = [&r] {
    r.normal[0] = 0.0f;
    r.normal[1] = 0.0f;
    r.normal[2] = 1.0f;
    r.angle[0] = r.angle[1] = r.angle[2] = 0.0f;
  };
  const FVector* p[3];
  for (int32_t k = 0; k < 3; ++k) {
    const DuTriang::Vertex* v = face->vtx[k];
    // A stream may describe fewer positions than vertices.
    if (!positions_ || !v || v->id < 0 || v->id >= positions_->Count()) return degenerate();
    p[k] = &(*positions_)[v->id];
  }
  const FVector e1 = *p[1] - *p[0];
  const FVector e2 = *p[2] - *p[0];
  const FVector n = e1.Cross(e2);
  const float len = n.Length();
  if (!(len > 1.1920929e-7f) || !std::isfinite(len)) return degenerate();
  const float d12 = e1.Dot(e2);
  float a0 = RationalAtan2(len, d12);
  float a2 = RationalAtan2(len, e2.Dot(e2) - d12);
  float a1 = 3.1415927f - a0 - a2;
  // A sliver (or angles lost to overflow) weighs its corners alike.
  if (!(a0 > 1e-5f && a1 > 1e-5f && a2 > 1e-5f)) a0 = a1 = a2 = 1.0f;
  const FVector u = n / (len + kFloatTiny);
  r.normal[0] = u.x;
  r.normal[1] = u.y;
  r.normal[2] = u.z;
  r.angle[0] = a0;
  r.angle[1] = a1;
  r.angle[2] = a2;
}

void UMFCreaser::MatchFaceCount() {
  const int32_t n = mesh_->FaceCount();
  const int32_t old = face_records_.Count();
  if (old >= n) return;
  face_records_.Reserve(n);
  face_records_.SetSize(n);
  for (int32_t i = old; i < n; ++i) face_records_[i].face = nullptr;
}

// The record slot of a face by id, or the spare record for ids the table does not hold
// (a negative id, or one far past the face count of a mesh whose ids are not ordered).
UMFCreaser::FaceRecord& UMFCreaser::Recompute(const DuTriang::Face* face) {
  const int32_t id = face->id;
  if (id >= 0 && mesh_ && int64_t(id) < 4 * int64_t(mesh_->FaceCount()) + 64) {
    if (id >= face_records_.Count()) {
      const int32_t old = face_records_.Count();
      face_records_.Reserve(int64_t(id) + 1);
      face_records_.SetSize(id + 1);
      for (int32_t i = old; i <= id; ++i) face_records_[i].face = nullptr;
    }
    FaceRecord& r = face_records_[id];
    ComputeRecord(face, r);
    return r;
  }
  ComputeRecord(face, scratch_);
  return scratch_;
}

const UMFCreaser::FaceRecord& UMFCreaser::Record(const DuTriang::Face* face) {
  const int32_t id = face->id;
  if (id >= 0 && id < face_records_.Count() && face_records_[id].face == face) return face_records_[id];
  return Recompute(face);
}

void UMFCreaser::CreaseBySplits(DuTriang::CornerRef corner) {
  bounds_.Clear();
  group_normals_.Clear();
  walk_.Clear();
  starts_.Clear();
  if (!corner) return;
  const int32_t limit = WalkLimit();
  const DuTriang::CornerRef x0 = LeadCorner(corner);
  {
    const FaceRecord& r = Record(CornerFace(corner));
    group_normals_.PushBack(NormalOf(r) * r.angle[CornerIndex(corner)]);
  }
  walk_.PushBack(x0);
  starts_.PushBack(0);
  DuTriang::CornerRef previous = x0;
  DuTriang::CornerRef x = LeadSuccessor(x0);
  for (int32_t steps = 0; x && x != x0 && steps < limit; ++steps) {
    const FaceRecord& r = Record(CornerFace(x));
    const FVector w = NormalOf(r) * r.angle[NextCorner(CornerIndex(x))];
    if (Splits(previous, x, false)) {
      group_normals_.PushBack(w);
      starts_.PushBack(walk_.Count());
    } else {
      group_normals_.Back() += w;
    }
    walk_.PushBack(x);
    previous = x;
    x = LeadSuccessor(x);
  }
  // A ring that did not come round (a corrupt mesh) is closed where the walk ended.
  const bool closed = x == x0;
  if (group_normals_.Count() == 1 || !closed || Splits(previous, x0, true)) {
    starts_.PushBack(0);
  } else {
    // The last group runs on into the first.
    group_normals_[0] += group_normals_.Back();
    group_normals_.SetSize(group_normals_.Count() - 1);
    starts_[0] = starts_.Back();
  }
  for (FVector& n : group_normals_) {
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
      n.Set(1.0f, 0.0f, 0.0f);
    } else {
      n.Normalize();
    }
  }
  bounds_.SetSize(starts_.Count());
  for (int32_t i = 0; i < starts_.Count(); ++i) bounds_[i] = walk_[starts_[i]];
}

void UMFCreaser::ComputeAll() {
  if (!mesh_ || !set_ || corner_offset_ <= 0) return;
  MatchFaceCount();
  const int32_t count = mesh_->FaceCount();
  int32_t listed = 0;
  for (DuTriang::Face* f = mesh_->FirstFace(); f && listed < count; f = f->next, ++listed) Recompute(f);

  VertexMarkBit mark(mesh_, 1);
  ClearingVertexMark clear{mark};
  listed = 0;
  for (DuTriang::Face* f = mesh_->FirstFace(); f && listed < count; f = f->next, ++listed) {
    for (int32_t c = 0; c < 3; ++c) {
      DuTriang::Vertex* v = f->vtx[c];
      if (v && mark.Ok()) {
        if (mark.IsSet(v)) continue;
        mark.Set(v);
      }
      Crease(MakeCorner(f, c));
      const int32_t n = walk_.Count();
      for (int32_t i = 0; i + 1 < starts_.Count(); ++i) {
        const uint32_t index = uint32_t(normal_table_.Add(group_normals_[i]));
        const int32_t end = starts_[i + 1];
        int32_t at = starts_[i];
        do {
          LeadCornerValue(walk_[at], corner_offset_) = index;
          at = at + 1 == n ? 0 : at + 1;
        } while (at != end);
      }
    }
  }
}

void UMFCreaser::CreaseVertex(Array<UMFRecordWord>& swaps, DuTriang::CornerRef corner, int32_t face_id_limit) {
  Crease(corner);
  run_corners_.Clear();
  run_values_.Clear();
  bool changed = false;
  bool same = true;
  bool any_old = false;
  uint32_t first = 0;
  const int32_t n = walk_.Count();
  for (int32_t i = 0; i + 1 < starts_.Count(); ++i) {
    const uint32_t index = uint32_t(normal_table_.Add(group_normals_[i]));
    bool open = false;
    DuTriang::CornerRef run_start = 0;
    uint32_t run_old = 0;
    const int32_t end = starts_[i + 1];
    int32_t at = starts_[i];
    do {
      const DuTriang::CornerRef x = walk_[at];
      at = at + 1 == n ? 0 : at + 1;
      uint32_t& value = LeadCornerValue(x, corner_offset_);
      if (CornerFace(x)->id >= face_id_limit) {
        value = index;  // a face of the record itself: nothing to undo
        continue;
      }
      const uint32_t old = value;
      if (!any_old) {
        first = old;
        any_old = true;
      } else if (old != first) {
        same = false;
      }
      if (old != index) changed = true;
      if (open && old != run_old) {
        run_corners_.PushBack(run_start);
        run_values_.PushBack(index);
        open = false;
      }
      if (!open) {
        run_start = x;
        run_old = old;
        open = true;
      }
    } while (at != end);
    if (open) {
      run_corners_.PushBack(run_start);
      run_values_.PushBack(index);
    }
  }
  if (!changed) return;
  const int32_t runs = run_corners_.Count();
  if (same && runs == 1) {
    swaps.PushBack(run_values_[0]);
    swaps.PushBack(run_corners_[0]);
    return;
  }
  swaps.PushBack(UMFSwapSegmentHead(runs - 1));
  for (int32_t i = 0; i < runs; ++i) {
    swaps.PushBack(run_corners_[i]);
    swaps.PushBack(run_values_[i]);
  }
}

// Appends a corner at every vertex of the faces around the vertex of lead that is not
// yet marked (or, without a mark bit, not yet in the ring), and marks it.
void UMFCreaser::AddNeighbours(DuTriang::CornerRef lead, const DuTriang::Vertex* v, VertexMarkBit& mark) {
  const int32_t limit = WalkLimit();
  DuTriang::CornerRef x = lead;
  for (int32_t steps = 0; x && steps < limit; ++steps) {
    DuTriang::Face* g = CornerFace(x);
    const int32_t at_centre = NextCorner(CornerIndex(x));
    for (int32_t k = 0; k < 3; ++k) {
      if (k == at_centre) continue;
      DuTriang::Vertex* u = g->vtx[k];
      if (!u || u == v || u == g->vtx[at_centre]) continue;
      if (mark.Ok()) {
        if (mark.IsSet(u)) continue;
        mark.Set(u);
      } else {
        bool seen = false;
        for (DuTriang::CornerRef y : ring_) seen = seen || CornerVertex(y) == u;
        if (seen) continue;
      }
      ring_.PushBack(MakeCorner(g, k));
    }
    x = LeadSuccessor(x);
    if (x == lead) break;
  }
}

bool UMFCreaser::UpdateAroundVertex(Array<UMFRecordWord>& swaps, DuTriang::CornerRef lead, int32_t face_id_limit) {
  const int32_t p = swaps.Count();
  swaps.PushBack(0);
  if (!lead || !mesh_ || !set_ || corner_offset_ <= 0) return false;
  try {
    MatchFaceCount();
    const int32_t limit = WalkLimit();
    DuTriang::CornerRef x = lead;
    for (int32_t steps = 0; x && steps < limit; ++steps) {
      Recompute(CornerFace(x));
      x = LeadSuccessor(x);
      if (x == lead) break;
    }

    VertexMarkBit mark(mesh_, 1);
    ring_.Clear();
    DuTriang::Vertex* v = LeadVertex(lead);
    LocalVertexMark unmark{mark, v, ring_};
    if (v && mark.Ok()) mark.Set(v);
    CreaseVertex(swaps, MakeCorner(CornerFace(lead), NextCorner(CornerIndex(lead))), face_id_limit);
    AddNeighbours(lead, v, mark);
    // The record rewrote links in the fans of v's neighbours. Whether a link is one-way
    // is read from the fans at both ends of its edge, so the vertices one edge further
    // out may have gained or lost a crease at such a link, although none of their own
    // links or faces changed.
    if (TestsOneWayLinks()) {
      const int32_t first_ring = ring_.Count();
      for (int32_t i = 0; i < first_ring; ++i) AddNeighbours(LeadCorner(ring_[i]), v, mark);
    }
    for (int32_t i = 0; i < ring_.Count(); ++i) CreaseVertex(swaps, ring_[i], face_id_limit);

    swaps[p] = UMFRecordWord(swaps.Count() - p - 1);
    ApplySwapList(swaps.Data(), swaps.Count(), p, corner_offset_, face_id_limit, limit);
  } catch (...) {
    swaps.SetSize(p);
    throw;
  }
  return swaps[p] != 0;
}

bool UMFAngleCreaser::Splits(DuTriang::CornerRef previous, DuTriang::CornerRef x, bool) {
  // The face of previous links to x's face across their shared edge; the edge is open
  // (a fan closed by a one-way link) when x's face does not link back.
  if (LinkSlot(x) != LinkSlotOf(previous)) return true;
  const FVector m = NormalOf(Record(CornerFace(x)));
  return m.Dot(NormalOf(Record(CornerFace(previous)))) < cos_crease_;
}

bool UMFSmoothGroupCreaser::Splits(DuTriang::CornerRef previous, DuTriang::CornerRef x, bool) {
  // Without a mask word there are no groups to tell faces apart.
  if (group_offset_ <= 0) return false;
  return (FaceWord(CornerFace(x), group_offset_) & FaceWord(CornerFace(previous), group_offset_)) == 0;
}

}  // namespace kor
