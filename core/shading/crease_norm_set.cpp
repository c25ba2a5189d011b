#include "core/shading/crease_norm_set.h"

#include <cmath>
#include <cstring>

#include "core/shading/normal_table.h"
#include "core/math/rational_atan2.h"
#include "core/mesh/umf_history.h"
#include "core/mesh/virt_dyna_res.h"

namespace kor {

namespace {

constexpr float kDegreesToRadians = 3.1415927f * 0.0055555557f;

// The face normal and corner angles of one face, as ComputeNormals weighs them.
struct FaceShape {
  FVector normal;
  float angle[3];
  const DuTriang::Face* face;  // the face this entry was made for; null when empty
};

bool PositionOf(const Array<FVector>& positions, const DuTriang::Vertex* v, FVector& out) noexcept {
  if (!v || v->id < 0 || v->id >= positions.Count()) return false;
  out = positions[v->id];
  return true;
}

// A face without all three positions counts as a zero-area face: it adds nothing to the
// groups around its vertices.
void ComputeShape(const DuTriang::Face* f, const Array<FVector>& positions, FaceShape& s) noexcept {
  s.face = f;
  FVector p0, p1, p2;
  if (!PositionOf(positions, f->vtx[0], p0) || !PositionOf(positions, f->vtx[1], p1) ||
      !PositionOf(positions, f->vtx[2], p2)) {
    s.normal = FVector();
    s.angle[0] = s.angle[1] = s.angle[2] = 0.0f;
    return;
  }
  const FVector e1 = p1 - p0;
  const FVector e2 = p2 - p0;
  const FVector n = e1.Cross(e2);
  const float len = n.Length() + kFloatTiny;
  s.normal = n / len;
  const float d12 = e1.Dot(e2);
  s.angle[0] = RationalAtan2(len, d12);
  s.angle[2] = RationalAtan2(len, e2.Dot(e2) - d12);
  s.angle[1] = 3.1415927f - s.angle[0] - s.angle[2];
}

// Face data by face id, sized by the largest id on the face list (capped, so a mesh with
// a few huge ids cannot ask for a huge table). Faces outside the table, or sharing an id
// with another face, are computed again where they are needed.
class ShapeTable {
 public:
  ShapeTable(const DuTriang& mesh, const Array<FVector>& positions) : positions_(positions) {
    int64_t largest = -1;
    int32_t n = 0;
    for (const DuTriang::Face* f = mesh.FirstFace(); f && n < mesh.FaceCount(); f = f->next, ++n)
      if (f->id > largest) largest = f->id;
    const int64_t cap = 4 * int64_t(mesh.FaceCount()) + 64;
    const int64_t size = largest + 1 < cap ? largest + 1 : cap;
    shapes_.SetSize(int32_t(size));
    for (FaceShape& s : shapes_) s.face = nullptr;
    n = 0;
    for (const DuTriang::Face* f = mesh.FirstFace(); f && n < mesh.FaceCount(); f = f->next, ++n) {
      if (f->id < 0 || f->id >= shapes_.Count()) continue;
      FaceShape& s = shapes_[f->id];
      if (s.face) continue;  // an id used twice: the second face is computed on demand
      ComputeShape(f, positions_, s);
    }
  }

  const FaceShape& Get(const DuTriang::Face* f) noexcept {
    if (f->id >= 0 && f->id < shapes_.Count() && shapes_[f->id].face == f) return shapes_[f->id];
    ComputeShape(f, positions_, spare_);
    return spare_;
  }

 private:
  const Array<FVector>& positions_;
  Array<FaceShape> shapes_;
  FaceShape spare_;
};

}  // namespace

CreaseNormSet::~CreaseNormSet() { Unbind(); }

int32_t CreaseNormSet::BindMesh(DuTriang* mesh) {
  Unbind();
  if (!mesh) return 0;
  const int32_t corner = mesh->ReserveFaceData(12);
  int32_t group = 0;
  if (smooth_group_mode_) group = mesh->ReserveFaceData(4);
  mesh_ = mesh;
  corner_offset_ = corner;
  group_offset_ = group;
  return smooth_group_mode_ ? group : corner;
}

void CreaseNormSet::Unbind() {
  if (VirtHistory* h = mesh_ ? mesh_->History() : nullptr) {
    // A UMF history that keeps another set's swaps must keep them: only this set's go.
    const bool other = h->TypeTag() == VirtHistory::kUMFTag && static_cast<UMFHistory*>(h)->GetCreaseNormSet() != this;
    if (!other) h->StripOptionalParts(true, false);
  }
  normals_.Free();
  mesh_ = nullptr;
  corner_offset_ = 0;
  group_offset_ = 0;
}

uint32_t CreaseNormSet::CornerIndex(const DuTriang::Face* face, int32_t k) const noexcept {
  if (corner_offset_ <= 0 || k < 0 || k > 2) return kUnassigned;
  uint32_t v;
  std::memcpy(&v, static_cast<const char*>(DuTriang::FaceData(face, corner_offset_)) + 4 * k, sizeof v);
  return v;
}

void CreaseNormSet::SetCornerIndex(DuTriang::Face* face, int32_t k, uint32_t index) noexcept {
  if (corner_offset_ <= 0 || k < 0 || k > 2) return;
  std::memcpy(static_cast<char*>(DuTriang::FaceData(face, corner_offset_)) + 4 * k, &index, sizeof index);
}

FVector CreaseNormSet::CornerNormal(const DuTriang::Face* face, int32_t k) const noexcept {
  const uint32_t i = CornerIndex(face, k);
  return i < uint32_t(normals_.Count()) ? normals_[int32_t(i)] : FVector();
}

uint32_t CreaseNormSet::GroupMask(const DuTriang::Face* face) const noexcept {
  if (!smooth_group_mode_ || group_offset_ <= 0) return 0;
  uint32_t v;
  std::memcpy(&v, DuTriang::FaceData(face, group_offset_), sizeof v);
  return v;
}

void CreaseNormSet::SetGroupMask(DuTriang::Face* face, uint32_t mask) noexcept {
  if (!smooth_group_mode_ || group_offset_ <= 0) return;
  std::memcpy(DuTriang::FaceData(face, group_offset_), &mask, sizeof mask);
}

void CreaseNormSet::ComputeNormals(const Array<FVector>& positions) {
  normals_.Clear();
  if (!IsBound()) return;
  DuTriang& mesh = *mesh_;
  NormalTable table(this);
  table.SetTolerance(tolerance_ * kDegreesToRadians);
  ShapeTable shapes(mesh, positions);
  // Rounded from double precision, so that all builds agree (see NormalTable).
  const float cos_crease = float(std::cos(double(crease_angle_ * kDegreesToRadians)));
  const int32_t face_count = mesh.FaceCount();
  // A ring of a sound mesh has at most one corner per face.
  const int32_t walk_limit = face_count + 1;

  // Bit e of the three marks edge e (opposite corner e) as a crease; with no bits free
  // nothing is a crease and every vertex gets one group.
  const uint32_t mask = mesh.AllocFaceMark(3);
  const uint32_t edge0 = mask & (~mask + 1u);
  struct MarkGuard {
    DuTriang& mesh;
    uint32_t mask;
    ~MarkGuard() {
      if (!mask) return;
      try {
        mesh.FreeFaceMark(mask, true, true);
      } catch (...) {
        // Only collecting the history's faces can fail; the bits are free and the listed
        // faces clear by then, and only listed faces were marked.
      }
    }
  } guard{mesh, mask};

  auto crease = [&](DuTriang::CornerRef r) noexcept {
    // Crossing RingNext from (f, c) crosses edge next(c) of f.
    return mask != 0 && (CornerFace(r)->flags & (edge0 << NextCorner(kor::CornerIndex(r)))) != 0;
  };

  int32_t listed = 0;
  if (mask) {
    for (DuTriang::Face* f = mesh.FirstFace(); f && listed < face_count; f = f->next, ++listed) {
      for (int32_t c = 0; c < 3; ++c) {
        const DuTriang::CornerRef link = f->nbr[c];
        if (!link) {
          f->flags |= edge0 << c;
          continue;
        }
        DuTriang::Face* g = CornerFace(link);
        const int32_t d = kor::CornerIndex(link);
        if (d > 2) {
          f->flags |= edge0 << c;
          continue;
        }
        if (g->nbr[d] != MakeCorner(f, c)) {
          f->flags |= edge0 << c;
          g->flags |= edge0 << d;
          continue;
        }
        bool creased;
        if (smooth_group_mode_) {
          creased = (GroupMask(f) & GroupMask(g)) == 0;
        } else {
          const FVector nf = shapes.Get(f).normal;
          creased = nf.Dot(shapes.Get(g).normal) < cos_crease;
        }
        if (creased) {
          f->flags |= edge0 << c;
          g->flags |= edge0 << d;
        }
      }
    }
  }

  listed = 0;
  for (DuTriang::Face* f = mesh.FirstFace(); f && listed < face_count; f = f->next, ++listed)
    for (int32_t k = 0; k < 3; ++k) SetCornerIndex(f, k, kUnassigned);

  const bool ordered = (mesh.Flags() & DuTriang::OrderedVertexIds) != 0;
  Array<DuTriang::CornerRef> group;
  listed = 0;
  for (DuTriang::Face* f = mesh.FirstFace(); f && listed < face_count; f = f->next, ++listed) {
    for (int32_t k = 0; k < 3; ++k) {
      if (CornerIndex(f, k) != kUnassigned) continue;
      const DuTriang::CornerRef first = MakeCorner(f, k);

      // Where the walk starts and where it stops: at an open edge the walk runs from one
      // open edge to the other; on a closed ring it starts just after a crease.
      DuTriang::CornerRef start = first;
      bool closed = ordered;
      if (!ordered) {
        DuTriang::CornerRef x = first;
        for (int32_t steps = 0;; ++steps) {
          const DuTriang::CornerRef p = RingPrev(x);
          if (!p) { start = x; break; }
          if (p == first || steps >= walk_limit) { closed = true; break; }
          x = p;
        }
      }
      if (closed) {
        start = first;
        DuTriang::CornerRef x = first;
        for (int32_t steps = 0; steps < walk_limit; ++steps) {
          const DuTriang::CornerRef slot = CornerFace(x)->nbr[NextCorner(kor::CornerIndex(x))];
          const DuTriang::CornerRef n = RingNext(x);
          if (!n) break;
          const bool one_way = LinkSlot(slot) != MakeCorner(CornerFace(x), NextCorner(kor::CornerIndex(x)));
          if (crease(x) || one_way) { start = n; break; }
          if (n == first) break;
          x = n;
        }
      }
      const DuTriang::CornerRef stop = start;

      FVector sum;
      group.Clear();
      DuTriang::CornerRef x = start;
      for (int32_t steps = 0;; ++steps) {
        const FaceShape& s = shapes.Get(CornerFace(x));
        sum += s.normal * s.angle[kor::CornerIndex(x)];
        group.PushBack(x);
        const DuTriang::CornerRef n = RingNext(x);
        const bool last = !n || n == stop || steps >= walk_limit;
        if (last || crease(x)) {
          sum.Normalize();
          const uint32_t index = uint32_t(table.Add(sum));
          for (DuTriang::CornerRef y : group) SetCornerIndex(CornerFace(y), kor::CornerIndex(y), index);
          sum = FVector();
          group.Clear();
        }
        if (last) break;
        x = n;
      }
      // A ring that never came back past the first corner leaves it to itself rather
      // than unassigned, so that every corner names an entry of the table.
      if (CornerIndex(f, k) == kUnassigned) {
        const FaceShape& s = shapes.Get(f);
        SetCornerIndex(f, k, uint32_t(table.Add(s.normal.Normalized())));
      }
    }
  }
}

}  // namespace kor
