// Face and edge emission of the drawing pass: one corner with its attributes, a face as
// a triangle or as its edges, the flat normal, feature edges, face ranges and the edge
// overlays.
//
// Every edge rule rests on the corner references of the mesh. For corner c of face F
// the edge of c is the one opposite c, and (G, d) = F.nbr[c] is the neighbour's corner
// opposite the same edge:
//
//                  F.vtx[c]
//                   /  \   face F
//                  /    \  corners counter-clockwise
//   F.vtx[next(c)] ------ F.vtx[prev(c)]     the edge of c
//   = G.vtx[prev(d)]      = G.vtx[next(d)]
//                  \    /
//                   \  /   face G
//                  G.vtx[d]
//
// The edge is shared when G is drawn and its vertex at prev(d) is F's at next(c); a
// shared edge belongs to the face with the greater id, which alone draws it, so that
// wire frames and the edge overlays send each shared edge once.
#include <cmath>
#include <cstring>

#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/texture/multi_txt_set.h"
#include "viewer/draw_settings.h"
#include "viewer/render_trans.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

using F = RenderFlags;

uint32_t FaceWord(const DuTriang::Face* face, int32_t offset) noexcept {
  uint32_t word;
  std::memcpy(&word, DuTriang::FaceData(face, offset), sizeof word);
  return word;
}

uint32_t VertexWord(const DuTriang::Vertex* vertex, int32_t offset) noexcept {
  uint32_t word;
  std::memcpy(&word, DuTriang::VertexData(vertex, offset), sizeof word);
  return word;
}

// An index inside [0, count): negative indices wrap to huge unsigned values.
inline bool InRange(int32_t index, int32_t count) noexcept { return uint32_t(index) < uint32_t(count); }

// Calls visit(face) for every face of the range: the array when there is one, else the
// linked list from its first face.
template <typename Visit>
void ForEachFace(DuTriang::Face* const* faces, int32_t count, DuTriang::Face* first, Visit&& visit) {
  if (faces) {
    for (int32_t i = 0; i < count; ++i) visit(faces[i]);
  } else {
    for (DuTriang::Face* face = first; face; face = face->next) visit(face);
  }
}

}  // namespace

bool RenderTrans::IsShared(const DuTriang::Face* face, int32_t c) const noexcept {
  const DuTriang::CornerRef link = face->nbr[c];
  const DuTriang::Face* neighbour = CornerFace(link);
  return neighbour && IsDrawn(neighbour) &&
         neighbour->vtx[PrevCorner(CornerIndex(link))] == face->vtx[NextCorner(c)];
}

bool RenderTrans::BelongsToNeighbour(const DuTriang::Face* face, int32_t c) noexcept {
  return face->id <= CornerFace(face->nbr[c])->id;
}

bool RenderTrans::PositionsInRange(const DuTriang::Face* face) const noexcept {
  switch (position_source_) {
    case PositionSource::Array:
      return InRange(face->vtx[0]->id, array_limit_) && InRange(face->vtx[1]->id, array_limit_) &&
             InRange(face->vtx[2]->id, array_limit_);
    case PositionSource::Immediate:
      return InRange(face->vtx[0]->id, bound_position_count_) && InRange(face->vtx[1]->id, bound_position_count_) &&
             InRange(face->vtx[2]->id, bound_position_count_);
    case PositionSource::Corners:
      return InRange(face->id, face_corner_faces_);
  }
  return false;
}

void RenderTrans::EmitPosition(const DuTriang::Face* face, int32_t k) {
  switch (position_source_) {
    case PositionSource::Array:
      renderer_->ArrayElement(face->vtx[k]->id);
      return;
    case PositionSource::Immediate:
      renderer_->Vertex3fv(&bound_positions_[face->vtx[k]->id].x);
      return;
    case PositionSource::Corners:
      renderer_->Vertex3fv(&face_corners_[3 * face->id + k].x);
      return;
  }
}

bool RenderTrans::PlainPositionsInRange(const DuTriang::Face* face) const noexcept {
  if (use_corners_) return InRange(face->id, face_corner_faces_);
  return InRange(face->vtx[0]->id, bound_position_count_) && InRange(face->vtx[1]->id, bound_position_count_) &&
         InRange(face->vtx[2]->id, bound_position_count_);
}

void RenderTrans::EmitPlainPosition(const DuTriang::Face* face, int32_t k) {
  if (use_corners_) {
    renderer_->Vertex3fv(&face_corners_[3 * face->id + k].x);
  } else {
    renderer_->Vertex3fv(&bound_positions_[face->vtx[k]->id].x);
  }
}

bool RenderTrans::VertexIdInRange(int32_t id) const noexcept {
  return InRange(id, vertex_array_bound_ ? array_limit_ : bound_position_count_);
}

void RenderTrans::EmitVertexById(int32_t id) {
  if (vertex_array_bound_) {
    renderer_->ArrayElement(id);
  } else {
    renderer_->Vertex3fv(&bound_positions_[id].x);
  }
}

void RenderTrans::EmitCorner(DuTriang::Face* face, int32_t k) {
  const DuTriang::Vertex* vertex = face->vtx[k];
  const int32_t id = vertex->id;
  if (textured_) {
    if (crease_tex_coords_) {
      const int32_t index = crease_txt_set_->CornerTexIndex(face, k);
      if (InRange(index, tex_coord_list_bound_)) renderer_->TexCoordFromList(index);
    } else if (texture_groups_) {
      const FPoint uv = multi_txt_set_->CornerTexCoord(face, k);
      renderer_->TexCoord2fv(&uv.x);
    } else if (single_tex_coords_) {
      if (InRange(id, tex_coord_list_bound_)) renderer_->TexCoordFromList(id);
    }
  } else if (use_vertex_color_words_) {
    renderer_->SetColorPacked(VertexWord(vertex, vertex_color_offset_));
  } else if (use_color_array_) {
    if (InRange(id, color_count_)) renderer_->SetColor3ubv(reinterpret_cast<const uint8_t*>(colors_ + id));
  }
  if (send_normals_) {
    if (crease_normals_) {
      const uint32_t index = crease_norm_set_->CornerIndex(face, k);
      if (index < uint32_t(normal_list_bound_)) renderer_->NormalFromList(int32_t(index));
    } else if (vertex_normals_) {
      if (InRange(id, normal_list_bound_)) renderer_->NormalFromList(id);
    }
  }
  EmitPosition(face, k);
}

void RenderTrans::FlatNormal(const DuTriang::Face* face) {
  FVector p[3];
  for (int32_t k = 0; k < 3; ++k) {
    if (use_corners_) {
      p[k] = face_corners_[3 * face->id + k];  // the caller checked the face's corners
    } else {
      const int32_t id = face->vtx[k]->id;
      // A vertex without a position makes the face degenerate: a zero normal.
      p[k] = InRange(id, position_count_) ? positions_[id] : FVector();
    }
  }
  const FVector normal = (p[1] - p[0]).Cross(p[2] - p[0]);
  const FVector unit = normal * std::sqrt(1.0f / (normal.Dot(normal) + kFloatTiny));
  renderer_->Normal3fv(&unit.x);
}

void RenderTrans::EmitFace(DuTriang::Face* face) {
  if (!IsDrawn(face) || !PositionsInRange(face)) return;
  if (wire_) {
    for (int32_t c = 0; c < 3; ++c) {
      if (IsShared(face, c) && BelongsToNeighbour(face, c)) continue;
      EmitCorner(face, NextCorner(c));
      EmitCorner(face, PrevCorner(c));
    }
    return;
  }
  if (flat_) FlatNormal(face);
  if (use_face_colors_) renderer_->SetColorPacked(FaceWord(face, face_color_offset_));
  EmitCorner(face, 0);
  EmitCorner(face, 1);
  EmitCorner(face, 2);
}

void RenderTrans::DrawFace(DuTriang::Face* face) {
  ++face_counter_;
  EmitFace(face);
}

void RenderTrans::EmitFeatureEdges(DuTriang::Face* face) {
  if (!IsDrawn(face) || !PositionsInRange(face)) return;
  for (int32_t c = 0; c < 3; ++c) {
    const DuTriang::CornerRef link = face->nbr[c];
    const DuTriang::Face* neighbour = CornerFace(link);
    const int32_t d = CornerIndex(link);
    const bool shared = IsShared(face, c);
    bool candidate;
    if (!neighbour || !IsDrawn(neighbour)) {
      candidate = true;  // open, or next to a masked or back face
    } else if (feature_attribute_offset_ != 0 &&
               FaceWord(face, feature_attribute_offset_) != FaceWord(neighbour, feature_attribute_offset_)) {
      candidate = true;  // a colour or material border, seen from both sides
    } else if (!shared) {
      candidate = true;  // a seam: the neighbour's edge runs between other vertices
    } else if (!BelongsToNeighbour(face, c)) {
      const int32_t next = NextCorner(c), prev = PrevCorner(c);
      const int32_t neighbour_next = NextCorner(d), neighbour_prev = PrevCorner(d);
      candidate = (crease_normal_index_offset_ != 0 &&
                   (crease_norm_set_->CornerIndex(face, next) != crease_norm_set_->CornerIndex(neighbour, neighbour_prev) ||
                    crease_norm_set_->CornerIndex(face, prev) != crease_norm_set_->CornerIndex(neighbour, neighbour_next))) ||
                  (crease_tex_index_offset_ != 0 &&
                   (crease_txt_set_->CornerTexIndex(face, next) != crease_txt_set_->CornerTexIndex(neighbour, neighbour_prev) ||
                    crease_txt_set_->CornerTexIndex(face, prev) != crease_txt_set_->CornerTexIndex(neighbour, neighbour_next)));
    } else {
      candidate = false;
    }
    // With the boundary overlay on, the open edges are its business.
    if (!candidate || ((flags_ & F::BoundaryEdges) && !shared)) continue;
    EmitCorner(face, NextCorner(c));
    EmitCorner(face, PrevCorner(c));
  }
}

void RenderTrans::DrawFaceRange(const FaceRange& range) {
  if (hooked_) {
    // The hook draws with the renderer's own primitives; in wire frame it gets the
    // line fill mode for the call.
    if (wire_) renderer_->SetFillMode(VirtRenderer::kFillLines);
    if (range.faces) {
      settings_->faceDrawHook->DrawFaceArray(const_cast<DuTriang::Face**>(range.faces), range.count);
    } else {
      settings_->faceDrawHook->DrawFaceList(range.first);
    }
    if (wire_) renderer_->SetFillMode(VirtRenderer::kFillSolid);
    return;
  }
  if (wire_) {
    renderer_->BeginLines();
  } else {
    renderer_->BeginTriangles();
  }
  ForEachFace(range.faces, range.count, range.first, [this](DuTriang::Face* face) { EmitFace(face); });
  if (wire_) {
    renderer_->EndLines();
  } else {
    renderer_->EndTriangles();
  }
  if ((flags_ & F::FeatureEdges) && !textured_) {
    renderer_->BeginLines();
    ForEachFace(range.faces, range.count, range.first, [this](DuTriang::Face* face) { EmitFeatureEdges(face); });
    renderer_->EndLines();
  }
}

void RenderTrans::EmitEdgeLoop() {
  for (DuTriang::Face* face = triang_->FirstFace(); face; face = face->next) {
    if (!IsDrawn(face) || !PlainPositionsInRange(face)) continue;
    for (int32_t c = 0; c < 3; ++c) {
      if (IsShared(face, c) && (boundary_only_ || BelongsToNeighbour(face, c))) continue;
      EmitPlainPosition(face, NextCorner(c));
      EmitPlainPosition(face, PrevCorner(c));
    }
  }
}

}  // namespace kor
