// The drawing pass: choosing the sources, binding, culling, grouping, the overlays and
// the restore. Face and edge emission is in render_trans_emission.cpp.
#include "viewer/render_trans.h"

#include <algorithm>
#include <cstring>

#include "core/math/matrix.h"
#include "core/math/quat.h"
#include "core/object/du_trans.h"
#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_info.h"
#include "viewer/draw_settings.h"
#include "viewer/virt_renderer.h"
#include "viewer/virt_txt_cache.h"

namespace kor {

namespace {

using F = RenderFlags;

// Hole faces of history-block meshes carry no attributes; the texture grouping leaves
// them out whatever the face mask says.
constexpr uint32_t kHoleFaceFlag = 0x100;

// Back faces by the sign of n . (p0 - eye); shared positions leave a margin so that
// faces seen edge-on are kept.
constexpr float kSharedPositionsMargin = 1e-6f;

}  // namespace

// Only the parts whose bit is in mask reach the renderer; the others keep whatever value it
// already holds, which is why SwitchMaterial has to reset leftovers itself. Shininess is stored
// with a fraction and cut towards zero here, so 12.7 is sent as 12.
void ApplyMaterialParts(VirtRenderer* renderer, const MaterialRecord& material, uint32_t mask) {
  if (mask & MaterialRecord::kAmbient) renderer->SetMaterialAmbient(material.ambient);
  if (mask & MaterialRecord::kDiffuse) renderer->SetMaterialDiffuse(material.diffuse);
  if (mask & MaterialRecord::kSpecular) renderer->SetMaterialSpecular(material.specular);
  if (mask & MaterialRecord::kEmission) renderer->SetMaterialEmission(material.emission);
  if (mask & MaterialRecord::kShininess) renderer->SetMaterialShininess(int(material.shininess));
}

void ApplyMaterial(VirtRenderer* renderer, const MaterialRecord& material) {
  ApplyMaterialParts(renderer, material, material.mask);
}

// The whole pass happens inside the constructor: when it returns, the mesh is drawn and the
// renderer state put back, and the object only serves to be asked for its face counter.
RenderTrans::RenderTrans(VirtRenderer* renderer, DuTrans* mesh, DrawSettings* settings, uint32_t flags)
    : renderer_(renderer), mesh_(mesh), settings_(settings) {
  // An object whose positions have not arrived yet is skipped without a renderer call.
  if (mesh_->Positions().Empty()) return;
  Run(flags);
}

// The steps depend on their order. SaveState fills the saved_ fields that the set-up reads,
// SetUpTransform and ChooseSources supply the matrix and position source that MarkBackFaces needs,
// and the binding steps clear some of the choices ChooseSources made. Whatever throws before the
// try leaves without a Restore, because no state has been saved by then.
void RenderTrans::Run(uint32_t caller_flags) {
  triang_ = mesh_->Triang();
  positions_ = mesh_->Positions().Data();
  position_count_ = mesh_->Positions().Count();
  hooked_ = settings_->faceDrawHook != nullptr;
  if (hooked_) settings_->faceDrawHook->Begin(this);

  // From here on the pass obeys the adjusted flags_, not caller_flags; the post-draw hook receives
  // the adjusted value too.
  flags_ = AdjustRenderFlags(renderer_, mesh_, settings_, caller_flags);
  face_mask_ = settings_->faceMask;
  SaveState();
  try {
    // Lines drawn over the faces share their positions, so depth values would tie and the lines
    // flicker; the polygon offset shifts the filled faces in depth to prevent that.
    if (flags_ & (F::FeatureEdges | F::AllEdges | F::BoundaryEdges)) {
      renderer_->EnablePolygonOffset();
    } else {
      renderer_->DisablePolygonOffset();
    }
    SetUpCulling();
    // Wire drawing is on either by flag or because the caller already had the renderer in line
    // mode. ChooseSources reads this, so it must be settled first.
    wire_ = (flags_ & F::WireFrame) || saved_fill_mode_ == VirtRenderer::kFillLines;
    SetUpTransform();
    ChooseSources();
    BindArrays();
    BindTexturesAndMaterials();
    BindNormals();
    // The marks serve two purposes: culling in software when the renderer does not cull, and
    // telling front from back for feature and boundary edges. This needs model_view_ and
    // use_corners_ to be final.
    if (soft_cull_ || (flags_ & (F::FeatureEdges | F::BoundaryEdges))) MarkBackFaces();
    // This is the face count of the mesh's current level, not a tally of faces emitted: masked and
    // back faces are counted as well.
    face_counter_ = mesh_->CurFaces();

    const uint32_t kind = mesh_->Flags();
    // A point or line set is drawn as such even when the mesh also has a triangulation.
    if (kind & (DuTrans::PointSet | DuTrans::LineSet)) {
      DrawPointsAndLines();
    } else if (triang_) {
      // The fill goes first so that its depth values hide the lines behind the surface when
      // DrawFaces draws next. The overlay follows both.
      DrawHiddenLineFill();
      DrawFaces();
      DrawEdgeOverlay();
    }
    if (settings_->afterFaces) settings_->afterFaces(mesh_);
    DrawNormalLines();
  } catch (...) {
    // A failed pass still hands the caller's state back, but the post-draw hook is not run for it.
    Restore(false);
    throw;
  }
  Restore(true);
}

void RenderTrans::SaveState() {
  renderer_->GetColor(saved_color_);
  saved_fill_mode_ = renderer_->GetFillMode();
  saved_lighting_ = renderer_->IsLightingEnabled();
  saved_cull_mode_ = renderer_->GetCullMode();
  saved_two_sided_ = renderer_->IsTwoSidedLighting();
  saved_normalize_ = renderer_->IsNormalizeEnabled();
  // Either the caller's renderer state or the mesh's own flag makes the pass two-sided.
  // saved_two_sided_ stays separate so that Restore returns to the caller's setting and not to the
  // mesh's.
  two_sided_ = saved_two_sided_ || (mesh_->Flags() & DuTrans::TwoSided);
  lighting_ = saved_lighting_;
}

// One-sided meshes are culled either by the renderer (RendererCulls set) or by soft_cull_, which
// relies on the marks of MarkBackFaces; never by both. Two-sided meshes get neither, since their
// back faces must stay visible.
void RenderTrans::SetUpCulling() {
  const bool renderer_culls = (flags_ & F::RendererCulls) != 0;
  soft_cull_ = !renderer_culls && !two_sided_;
  if (!renderer_culls || two_sided_) {
    renderer_->SetCullMode(VirtRenderer::kCullNone);
    if (two_sided_) renderer_->EnableTwoSidedLighting();
  } else {
    renderer_->SetCullMode(VirtRenderer::kCullBack);
  }
}

void RenderTrans::SetUpTransform() {
  XForm xform;
  mesh_->GetXForm(xform);
  renderer_->GetModelView(saved_model_view_);
  std::memcpy(model_view_, saved_model_view_, sizeof model_view_);
  // With nothing to apply, model_view_ still holds a copy of the caller's matrix, so MarkBackFaces
  // can use it in both cases, and Restore leaves the renderer's matrix alone.
  if ((flags_ & F::IgnoreXForm) || xform.IsIdentity()) return;
  // view x (scale, rotation, translation): the translation goes through the view's
  // whole matrix once, the scaled rotation joins its linear part.
  FMatrix34 working;
  std::memcpy(working.m, saved_model_view_, sizeof working.m);
  // Apply must read the old fourth column before the next lines overwrite it. With an unrotated
  // view that translates by (0, 0, -5) and an object translation of (1, 2, 0), the new column is
  // (1, 2, -5).
  const FVector origin = working.Apply(xform.translation);
  working(0, 3) = origin.x;
  working(1, 3) = origin.y;
  working(2, 3) = origin.z;
  working.Rotate(xform.rotation, xform.scale);
  std::memcpy(model_view_, working.m, sizeof model_view_);
  renderer_->SetModelView(model_view_);
  model_view_changed_ = true;
}

// Turns flags and mesh contents into one switch per source. A switch that is still set after the
// Bind methods means the data must be sent vertex by vertex; those methods clear it when a bound
// array carries the data instead. wire_ and lighting_ must be set before this runs.
void RenderTrans::ChooseSources() {
  const uint32_t f = flags_;
  const bool plain = !(f & F::NoAttributes);
  multi_txt_set_ = mesh_->GetMultiTxtSet();
  crease_norm_set_ = mesh_->GetCreaseNormSet();
  crease_txt_set_ = mesh_->GetCreaseTxtSet();
  face_color_offset_ = mesh_->FaceColorOffset();
  vertex_color_offset_ = mesh_->VertexColorOffset();
  colors_ = mesh_->Colors().Data();
  color_count_ = mesh_->Colors().Count();
  const Array<FVector>& corners = mesh_->CornerPositions();
  face_corners_ = corners.Empty() ? nullptr : corners.Data();
  // Three consecutive positions belong to each face, indexed by face id. A trailing incomplete
  // triple is left out by the division: 7 corners give 2 faces.
  face_corner_faces_ = corners.Count() / 3;

  use_corners_ = !(f & F::NoFaceCorners) && face_corners_ != nullptr;
  flat_ = !wire_ && (f & F::FlatShade);
  use_vertex_color_words_ = plain && !(f & F::NoVertexColorWords) && vertex_color_offset_ != 0;
  use_face_colors_ = !wire_ && plain && !(f & F::NoFaceColors) && face_color_offset_ != 0;
  use_color_array_ = plain && !(f & F::NoColorArray) && color_count_ > 0;
  use_mesh_material_ = plain && !(f & F::NoMaterials) && mesh_->Material() != nullptr;
  TxtInfo* texture = mesh_->Texture();
  single_tex_coords_ = plain && !(f & F::NoTextures) && texture && texture->GetImage() && !mesh_->TxtCoords().Empty();
  crease_tex_coords_ = crease_txt_set_ && (!(f & F::NoAttributes) || !(f & F::NoTextures));
  texture_groups_ = plain && !(f & F::NoTextures) && multi_txt_set_ != nullptr;
  material_groups_ = plain && !(f & F::NoMaterials) && crease_txt_set_ != nullptr;

  // Normals are brought up to date before the lists are read: computing them may
  // reallocate the arrays.
  if (lighting_ && !flat_) mesh_->UpdateNormals(false);
  const bool normals_wanted = lighting_ && !(f & F::NoVertexNormals);
  // Normals count as available when the list has entries, or when there is no crease set and the
  // mesh does not claim valid ones. The second case can still leave an empty list, which the check
  // further down catches.
  vertex_normals_ = normals_wanted && (!mesh_->Normals().Empty() ||
                                       (!crease_norm_set_ && !(mesh_->Flags() & DuTrans::NormalsValid)));
  crease_normals_ = normals_wanted && crease_norm_set_ != nullptr;

  if (crease_norm_set_) {
    normal_list_ = crease_norm_set_->Normals().Data();
    normal_count_ = crease_norm_set_->Normals().Count();
    crease_normal_index_offset_ = crease_norm_set_->CornerOffset();
  } else {
    normal_list_ = mesh_->Normals().Data();
    normal_count_ = mesh_->Normals().Count();
  }
  if (crease_txt_set_) {
    tex_coord_list_ = crease_txt_set_->TxtCoords().Data();
    tex_coord_count_ = crease_txt_set_->TxtCoords().Count();
    crease_tex_index_offset_ = crease_txt_set_->CornerOffset();
  } else {
    tex_coord_list_ = mesh_->TxtCoords().Data();
    tex_coord_count_ = mesh_->TxtCoords().Count();
  }
  // Face colours take precedence over the crease set's materials as the attribute that feature
  // edges are told by.
  if (face_color_offset_ != 0) {
    feature_attribute_offset_ = face_color_offset_;
  } else if (crease_tex_coords_) {
    feature_attribute_offset_ = crease_txt_set_->MaterialOffset();
  }
  // Vertex normals with nothing to bind would enable a normal array without data.
  if (vertex_normals_ && normal_count_ == 0) vertex_normals_ = false;

  // Shaded textures need some normal to be lit by. Without vertex or crease normals the pass falls
  // back to flat shading, and flat shading in turn switches both per-vertex sources off so that
  // BindNormals binds nothing.
  if (!flat_ && (f & F::ShadeTextures) && !vertex_normals_ && !crease_normals_) flat_ = true;
  if (flat_) vertex_normals_ = crease_normals_ = false;
}

// Picks where positions come from, in this order: per-face corners, immediate calls when a face
// hook is installed, else a bound vertex array. The array case is the only one where other
// attributes can travel along.
void RenderTrans::BindArrays() {
  // A progressive mesh whose ids follow the refinement order binds only the vertices of
  // its current level.
  const uint32_t kinds = DuTrans::PointSet | DuTrans::LineSet | DuTrans::IndexedLines;
  if (triang_ && (triang_->Flags() & DuTriang::OrderedVertexIds) && !(mesh_->Flags() & kinds)) {
    vertex_count_ = std::max(0, mesh_->CurVertices());
  } else {
    vertex_count_ = position_count_;
  }
  const Array<FVector>& override_positions = settings_->positionOverride;
  if (!override_positions.Empty()) {
    bound_positions_ = override_positions.Data();
    // The override may be shorter than the mesh, so the bound count is the smaller of the two and
    // no read goes past its end.
    bound_position_count_ = std::min(override_positions.Count(), vertex_count_);
  } else {
    bound_positions_ = positions_;
    bound_position_count_ = std::min(position_count_, vertex_count_);
  }

  if (use_corners_) {
    position_source_ = PositionSource::Corners;
  } else if (hooked_) {
    position_source_ = PositionSource::Immediate;
  } else {
    renderer_->SetVertexArray(&bound_positions_->x, bound_position_count_);
    vertex_array_bound_ = true;
    // array_limit_ is the length of the shortest bound array, lowered by each later binding,
    // because an array draw reads all of them at every index. With 100 vertices and 80 colours it
    // ends at 80.
    array_limit_ = bound_position_count_;
    position_source_ = PositionSource::Array;
    if (use_color_array_ && !(flags_ & F::ExplicitColors)) {
      const int32_t count = std::min(vertex_count_, color_count_);
      renderer_->SetColorArray(reinterpret_cast<const uint8_t*>(colors_), count);
      array_limit_ = std::min(array_limit_, count);
      use_color_array_ = false;  // colours now travel with ArrayElement
    }
  }
}

void RenderTrans::BindTexturesAndMaterials() {
  if (single_tex_coords_) {
    SelectAndSetUpTexture(mesh_->Texture());
    // A texture that could not be selected or uploaded makes the coordinates pointless, so the
    // faces go out untextured this time.
    if (!textured_) {
      single_tex_coords_ = false;
    } else if (!hooked_) {
      const int32_t count = std::min(vertex_count_, tex_coord_count_);
      if (!use_corners_) {
        renderer_->SetTexCoordArray(&tex_coord_list_->x, count);
        array_limit_ = std::min(array_limit_, count);
        single_tex_coords_ = false;  // coordinates now travel with ArrayElement
      } else {
        // Corner positions leave no vertex array to step along, so the coordinates are registered
        // as a list instead. single_tex_coords_ stays set because they still have to be sent per
        // corner.
        renderer_->SetTexCoordList(&tex_coord_list_->x, count);
        tex_coord_list_bound_ = count;
      }
    }
  } else if (crease_tex_coords_) {
    // Done before any face is drawn, since DrawMaterialGroups walks the face list of each
    // material.
    crease_txt_set_->GroupFacesByMaterial(false);
    if (!hooked_) {
      renderer_->SetTexCoordList(tex_coord_list_ ? &tex_coord_list_->x : nullptr, tex_coord_count_);
      tex_coord_list_bound_ = tex_coord_count_;
    }
  }

  // The default material goes in first and becomes current_material_, so that the switch to the
  // mesh's material below, and later ones per group, know which parts to reset.
  if (!(flags_ & (F::NoAttributes | F::NoDefaultMaterial))) {
    ApplyMaterial(renderer_, settings_->defaultMaterial);
    current_material_ = &settings_->defaultMaterial;
  }
  if (use_mesh_material_) SwitchMaterial(mesh_->Material());
}

void RenderTrans::BindNormals() {
  if (vertex_normals_) {
    // The normals are brought to unit length here, once, so the renderer's own per-vertex
    // normalising is turned off; Restore brings the caller's setting back.
    mesh_->NormalizeNormals();
    renderer_->DisableNormalize();
    if (!hooked_) {
      if (!use_corners_) {
        renderer_->SetNormalArray(&normal_list_->x, normal_count_);
        array_limit_ = std::min(array_limit_, normal_count_);
        vertex_normals_ = false;  // normals now travel with ArrayElement
      } else {
        renderer_->SetNormalList(&normal_list_->x, normal_count_);
        normal_list_bound_ = normal_count_;
      }
    }
  } else if (crease_normals_) {
    renderer_->DisableNormalize();
    if (!hooked_) {
      renderer_->SetNormalList(normal_list_ ? &normal_list_->x : nullptr, normal_count_);
      normal_list_bound_ = normal_count_;
    }
  }
  // Computed after the switches above were cleared: normals in a bound array give false here,
  // while listed normals or a face hook give true. BindTexture recomputes it for each group.
  send_normals_ = vertex_normals_ || crease_normals_;
}

// Works in object space: the eye is the translation column of the inverted model view. For a view
// translation of (0, 0, -5) the eye is (0, 0, 5). The triangle (0,0,0), (1,0,0), (0,1,0) has
// normal (0, 0, 1), and its product with p0 - eye is -5, so it faces the eye. Listing the corners
// the other way round gives +5, a back face.
void RenderTrans::MarkBackFaces() {
  if (triang_) {
    FMatrix34 working, inverse;
    std::memcpy(working.m, model_view_, sizeof working.m);
    InvertMatrix34(working, inverse, false);
    const FVector eye(inverse(0, 3), inverse(1, 3), inverse(2, 3));
    for (DuTriang::Face* face = triang_->FirstFace(); face; face = face->next) {
      // Faces the mask already hides keep whatever mark they had, which does not matter because
      // they are not drawn in this pass.
      if (face->flags & face_mask_) continue;
      const FVector* p[3];
      bool known = true;
      if (use_corners_) {
        // The unsigned comparison rejects negative ids as well: -1 becomes 4294967295 and fails
        // the test.
        known = uint32_t(face->id) < uint32_t(face_corner_faces_);
        if (known) {
          for (int32_t k = 0; k < 3; ++k) p[k] = face_corners_ + 3 * face->id + k;
        }
      } else {
        for (int32_t k = 0; k < 3 && known; ++k) {
          const int32_t id = face->vtx[k]->id;
          known = uint32_t(id) < uint32_t(position_count_);
          if (known) p[k] = positions_ + id;
        }
      }
      // A face without positions is not drawn anyway; it keeps no stale mark.
      bool back = false;
      if (known) {
        const FVector normal = (*p[1] - *p[0]).Cross(*p[2] - *p[0]);
        const float facing = normal.Dot(*p[0] - eye);
        back = use_corners_ ? facing > 0.0f : facing > kSharedPositionsMargin;
      }
      if (back) {
        face->flags |= kBackFaceMark;
      } else {
        face->flags &= ~kBackFaceMark;
      }
    }
  }
  // The mark joins the mask only after the loop. Added earlier, it would make the loop skip faces
  // marked by a previous pass, and they would stay hidden even after turning towards the eye.
  face_mask_ |= kBackFaceMark;
}

// The line flag wins when a mesh carries both. Points and plain strips are drawn from the bound
// array alone, so with corner positions or a face hook nothing is drawn for them.
void RenderTrans::DrawPointsAndLines() {
  const uint32_t kind = mesh_->Flags();
  if (!(kind & DuTrans::LineSet)) {
    // The array draws read every bound array, so they stop at the shortest.
    if (vertex_array_bound_) renderer_->DrawArrayPoints(0, array_limit_);
    return;
  }
  if (!(kind & DuTrans::IndexedLines)) {
    if (vertex_array_bound_) renderer_->DrawArrayLineStrip(0, array_limit_);
    return;
  }
  const bool explicit_colors = !(flags_ & F::NoColorArray) && (flags_ & F::ExplicitColors);
  // One strip is open at every moment of the loop, and a break closes it and opens the next.
  // Indices 0, 1, -1, 2, 3 give the strips 0-1 and 2-3.
  renderer_->BeginLineStrip();
  for (int32_t id : mesh_->PolylineIndices()) {
    // An index that names no vertex breaks the strip as -1 does, so that no line joins
    // the vertices on either side of it.
    if (id == -1 || !VertexIdInRange(id)) {
      renderer_->EndLineStrip();
      renderer_->BeginLineStrip();
      continue;
    }
    // A vertex beyond the end of the colour list is still drawn, in the colour set last.
    if (explicit_colors && id < color_count_) {
      renderer_->SetColor3ubv(reinterpret_cast<const uint8_t*>(colors_ + id));
    }
    EmitVertexById(id);
  }
  renderer_->EndLineStrip();
}

// Draws the surface in one flat colour so that its depth hides the lines behind it, then sets
// wire_ for the faces drawn afterwards. Colour, lighting and texturing are put back because
// DrawFaces runs with them.
void RenderTrans::DrawHiddenLineFill() {
  if (!(flags_ & F::HiddenLine)) return;
  float color[4];
  renderer_->GetColor(color);
  const bool lit = renderer_->IsLightingEnabled();
  renderer_->DisableLighting();
  // The fill is one flat colour: a texture bound for the faces must not reach it.
  const bool textured = renderer_->IsTexturingEnabled();
  if (textured) renderer_->DisableTexturing();
  renderer_->SetColor3fv(settings_->hiddenLineFillColor);
  renderer_->BeginTriangles();
  for (DuTriang::Face* face = triang_->FirstFace(); face; face = face->next) {
    if ((face->flags & face_mask_) || !PlainPositionsInRange(face)) continue;
    for (int32_t k = 0; k < 3; ++k) EmitPlainPosition(face, k);
  }
  renderer_->EndTriangles();
  wire_ = true;
  if (textured) renderer_->EnableTexturing();
  if (lit) renderer_->EnableLighting();
  renderer_->SetColor4fv(color);
}

void RenderTrans::DrawFaces() {
  // Material groups win when both groupings are possible, as each of their entries can bring its
  // own texture along with the material.
  if (material_groups_) {
    DrawMaterialGroups();
  } else if (texture_groups_) {
    DrawTextureGroups();
  } else {
    FaceRange all;
    // A range is given either as the head of the linked face list, as here, or as a pointer and
    // count into a group's array.
    all.first = triang_->FirstFace();
    DrawFaceRange(all);
  }
}

void RenderTrans::DrawMaterialGroups() {
  const int32_t current_faces = triang_->FaceCount();
  const bool materials = !(flags_ & (F::NoAttributes | F::NoMaterials));
  for (CreaseTxtSet::Material& entry : crease_txt_set_->Materials()) {
    if (materials && entry.HasMaterial()) SwitchMaterial(&entry.Record());
    // Passing null is deliberate: it turns texturing off, so a group without a texture does not
    // inherit the one before it.
    BindTexture(!(flags_ & F::NoTextures) && entry.HasTexture() ? entry.Texture() : nullptr);
    // The faces of the current level come first, oldest (lowest id) first.
    Array<DuTriang::Face*>& faces = entry.Faces();
    // The binary search needs all faces with ids below the current count to precede the rest. For
    // ids 2, 5, 9, 14 and a current count of 10 it stops at the fourth entry, so three faces are
    // drawn.
    DuTriang::Face** end = std::partition_point(
        faces.begin(), faces.end(), [current_faces](const DuTriang::Face* face) { return face->id < current_faces; });
    FaceRange range;
    range.faces = faces.begin();
    range.count = int32_t(end - faces.begin());
    if (range.count > 0) DrawFaceRange(range);
  }
  renderer_->DisableTexturing();
}

// The grouped array holds the groups back to back, and start walks along it. Counts of 3, 2 and 4
// give entries 0-2 untextured, 3-4 with texture 0 and 5-8 with texture 1.
void RenderTrans::DrawTextureGroups() {
  const Array<DuTriang::Face*>& grouped = multi_txt_set_->GroupFaces(kHoleFaceFlag);
  const Array<int32_t>& counts = multi_txt_set_->GetGroupCounts();
  int32_t start = 0;
  for (int32_t group = 0; group < counts.Count(); ++group) {
    // Group 0 holds the untextured faces, group g the faces of texture g - 1.
    BindTexture(group == 0 ? nullptr : multi_txt_set_->Texture(group - 1));
    // Limits a group to the faces really left in the array, should the counts add up to more.
    const int32_t count = std::min(counts[group], grouped.Count() - start);
    if (count > 0) {
      FaceRange range;
      range.faces = grouped.Data() + start;
      range.count = count;
      DrawFaceRange(range);
      start += count;
    }
  }
  renderer_->DisableTexturing();
}

void RenderTrans::DrawEdgeOverlay() {
  if (!(flags_ & (F::AllEdges | F::BoundaryEdges))) return;
  float color[4];
  renderer_->GetColor(color);
  const bool lit = renderer_->IsLightingEnabled();
  renderer_->DisableLighting();
  const bool textured = renderer_->IsTexturingEnabled();
  renderer_->DisableTexturing();
  renderer_->InvalidateLitVertices();
  // AllEdges wins when both flags are set. The field is reset after the loop, so it holds true
  // only while the overlay is being emitted.
  boundary_only_ = !(flags_ & F::AllEdges);
  renderer_->SetColor3fv(boundary_only_ ? settings_->boundaryEdgeColor : settings_->edgeColor);
  renderer_->BeginLines();
  EmitEdgeLoop();
  renderer_->EndLines();
  boundary_only_ = false;
  if (textured) renderer_->EnableTexturing();
  if (lit) renderer_->EnableLighting();
  renderer_->SetColor4fv(color);
}

// Draws the mesh's own vertex normals, not those of a crease set. Lighting is turned off without
// being turned on again here, which works because Restore follows directly.
void RenderTrans::DrawNormalLines() {
  const Array<FVector>& normals = mesh_->Normals();
  if (!(flags_ & F::ShowNormals) || normals.Empty() || !(mesh_->Flags() & DuTrans::NormalsValid)) return;
  renderer_->DisableLighting();
  renderer_->BeginLines();
  const int32_t count = std::min(position_count_, normals.Count());
  for (int32_t i = 0; i < count; ++i) {
    const FVector tip = positions_[i] + normals[i] * 0.01f;
    renderer_->SetColorPacked(settings_->normalBaseColor);
    renderer_->Vertex3fv(&positions_[i].x);
    renderer_->SetColorPacked(settings_->normalTipColor);
    renderer_->Vertex3fv(&tip.x);
  }
  renderer_->EndLines();
}

// Runs in two stages around the post-draw hook. The hook finds the caller's lighting, fill and
// cull modes back, but the object's transform still applied, so it can draw in the object's
// coordinates; matrix, normalising and colour follow in rest.
void RenderTrans::Restore(bool run_post_draw_hook) {
  renderer_->DisableTexturing();
  if (saved_lighting_) {
    renderer_->EnableLighting();
  } else {
    renderer_->DisableLighting();
  }
  renderer_->SetFillMode(saved_fill_mode_);
  if (saved_two_sided_) {
    renderer_->EnableTwoSidedLighting();
  } else {
    renderer_->DisableTwoSidedLighting();
  }
  renderer_->SetCullMode(saved_cull_mode_);
  if (!(flags_ & (F::NoAttributes | F::NoDefaultMaterial))) SwitchMaterial(&settings_->defaultMaterial);
  renderer_->DisableArrays();

  auto rest = [this] {
    if (model_view_changed_) renderer_->SetModelView(saved_model_view_);
    if (saved_normalize_) {
      renderer_->EnableNormalize();
    } else {
      renderer_->DisableNormalize();
    }
    renderer_->SetColor4fv(saved_color_);
  };
  if (run_post_draw_hook && settings_->postDrawHook) {
    try {
      settings_->postDrawHook->AfterDraw(renderer_, mesh_, settings_, flags_);
    } catch (...) {
      // A throwing hook must not leave the object's matrix behind for whatever is drawn next.
      rest();
      throw;
    }
  }
  rest();
}

void RenderTrans::SwitchMaterial(const MaterialRecord* material) {
  // Parts that the previous material set and this one leaves alone go back to the
  // default material's values, so no colour leaks from one material to the next.
  if (current_material_) {
    // The parts to reset are those in the old mask and not in the new one: old 0x6 and new 0x2
    // leave 0x4. With no current material nothing is reset.
    ApplyMaterialParts(renderer_, settings_->defaultMaterial, uint32_t(current_material_->mask) & ~uint32_t(material->mask));
  }
  ApplyMaterial(renderer_, *material);
  // Only the pointer is kept, and the next switch, including the one in Restore, reads its mask.
  // The record must therefore stay in place until the pass ends.
  current_material_ = material;
}

void RenderTrans::BindTexture(TxtInfo* texture) {
  SelectAndSetUpTexture(texture);
  UpdateSendNormals();
}

// Depends on the texture just bound, so it is called again for each group: a decal group turns
// normals off and a following untextured or modulated group turns them back on.
void RenderTrans::UpdateSendNormals() noexcept {
  // A decal texture replaces the lit colour, so normals would be sent for nothing.
  send_normals_ = (textured_ && !modulate_) ? false : (vertex_normals_ || crease_normals_);
}

// Leaves textured_ telling whether a texture is really in use. When it is false, modulate_ keeps
// its earlier value, so test textured_ first, as UpdateSendNormals does.
void RenderTrans::SelectAndSetUpTexture(TxtInfo* texture) {
  if (!texture) {
    renderer_->DisableTexturing();
    textured_ = false;
    return;
  }
  if (renderer_->IsTextureLoaded(texture->Id())) {
    renderer_->SelectTexture(texture->Id());
    textured_ = true;
  } else if (UploadTexture(renderer_, texture)) {
    textured_ = true;  // the upload leaves it selected
  } else {
    // No image yet (or the device refused it): untextured now, tried again next frame.
    renderer_->DisableTexturing();
    textured_ = false;
    return;
  }
  renderer_->EnableTexturing();
  renderer_->SetTextureFilter(texture->linear_min != 0, texture->linear_mag != 0);
  renderer_->SetTextureWrap(texture->repeat_s != 0, texture->repeat_t != 0);
  modulate_ = texture->modulate == 1;
  // The flags override the texture's own setting, and ShadeTextures comes last so that it wins
  // over TextureDecal.
  if (flags_ & F::TextureDecal) modulate_ = false;
  if (flags_ & F::ShadeTextures) modulate_ = true;
  renderer_->SetTextureModulate(modulate_);
  // The picture fills only part of an image rounded up to powers of two.
  const int mode = renderer_->GetMatrixMode();
  renderer_->SetMatrixMode(VirtRenderer::kTextureMatrix);
  // The identity is loaded even for a scale of 1, since the matrix may still hold the previous
  // texture's scale. A 300 x 200 picture in a 512 x 256 image needs scales of about 0.586 and
  // 0.781, which put coordinate 1 at the picture's edge.
  renderer_->LoadIdentity();
  if (!(texture->u_scale == 1.0f && texture->v_scale == 1.0f)) renderer_->Scale(texture->u_scale, texture->v_scale, 1.0f);
  renderer_->SetMatrixMode(mode);
}

void RenderDuTrans(VirtRenderer* renderer, DuTrans* mesh, DrawSettings* settings, uint32_t flags) {
  RenderTrans pass(renderer, mesh, settings, flags);
  // Adds to the count, so one settings object sums over all the meshes drawn with it. If the pass
  // throws, nothing is added.
  settings->faceCount += pass.FaceCounter();
}

}  // namespace kor
