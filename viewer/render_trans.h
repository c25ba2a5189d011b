// The drawing pass: one mesh object at its current level of detail sent through the
// renderer interface, with its materials, textures, colours, normals, culling, edge
// overlays and the renderer's state restored afterwards.
#pragma once

#include <cstdint>

#include "core/math/fvector.h"
#include "core/mesh/du_triang.h"
#include "core/shading/material_record.h"

namespace kor {

class CreaseNormSet;
class CreaseTxtSet;
class DuTrans;
class MultiTxtSet;
class TxtInfo;
class VirtRenderer;
struct DrawSettings;

// What a face-drawing hook (FaceDrawHook) draws faces through: the running pass.
class DuTransDrawInternal {
 public:
  // Counts the face towards the pass's faces and emits it as the pass would (nothing
  // when it is masked or culled).
  virtual void DrawFace(DuTriang::Face* face) = 0;

 protected:
  DuTransDrawInternal() = default;
  DuTransDrawInternal(const DuTransDrawInternal&) = delete;
  DuTransDrawInternal& operator=(const DuTransDrawInternal&) = delete;
  ~DuTransDrawInternal() = default;
};

// Calls the renderer's material operations for the parts set in material's mask, in
// the order ambient, diffuse, specular, emission, shininess.
void ApplyMaterial(VirtRenderer* renderer, const MaterialRecord& material);
// The same for the parts in mask, whatever material's own mask says.
void ApplyMaterialParts(VirtRenderer* renderer, const MaterialRecord& material, uint32_t mask);

// One pass over one mesh, run entirely by the constructor; built on the stack by
// RenderDuTrans once per mesh and frame. It chooses where positions, colours, normals,
// texture coordinates, textures and materials come from, binds per-vertex data as
// renderer arrays where one value per vertex suffices (a corner then costs one
// ArrayElement), marks back faces itself when the renderer does not cull, draws the
// faces grouped by material, by texture or as one list (triangles, or each edge once in
// wire frame), draws the requested overlays and restores the renderer's state.
//
// Everything it touches is borrowed. It writes the back-face mark (0x800) into face
// flags and may compute and normalise the mesh's normals, so it runs on the window
// thread with the mesh's lock held (then the scene's texture-cache lock) while a reader
// can still change the mesh. Indices taken from the mesh (vertex ids, crease and
// polyline indices, per-face corners) are checked against what is bound: a corner
// attribute outside its list is not sent, a face or edge with a position outside the
// bound positions is not drawn, so malformed streams draw less but never read outside
// an array. An exception from the mesh (MemErrorX) or a hook restores the renderer's
// state before it passes on.
class RenderTrans final : public DuTransDrawInternal {
 public:
  // Runs the whole pass. renderer, mesh and settings must not be null; the renderer
  // must be current with its view and projection set. A mesh without positions makes
  // no renderer call at all.
  RenderTrans(VirtRenderer* renderer, DuTrans* mesh, DrawSettings* settings, uint32_t flags);
  RenderTrans(const RenderTrans&) = delete;
  RenderTrans& operator=(const RenderTrans&) = delete;
  ~RenderTrans() = default;

  // Adds 1 to the face counter, also for a face that is not drawn, then emits it.
  void DrawFace(DuTriang::Face* face) override;

  // The faces reported to the caller: the mesh's current face count, plus one for
  // every DrawFace of a hook.
  int32_t FaceCounter() const noexcept { return face_counter_; }
  // The adjusted render-flag word the pass drew with (0 when it drew nothing).
  uint32_t Flags() const noexcept { return flags_; }

  // The back-face mark the pass writes into the faces' flags words.
  static constexpr uint32_t kBackFaceMark = 0x800;

 private:
  // A run of faces: an array of face pointers (wins when given) or a linked list from
  // its first face on.
  struct FaceRange {
    DuTriang::Face* const* faces = nullptr;
    int32_t count = 0;
    DuTriang::Face* first = nullptr;
  };
  // Where positions come from.
  enum class PositionSource : uint8_t {
    Array,      // the bound vertex array, by ArrayElement
    Immediate,  // the same positions sent with Vertex3fv (no vertex array bound)
    Corners,    // per-face corner positions, with Vertex3fv
  };

  void Run(uint32_t caller_flags);
  void SaveState();
  void SetUpCulling();
  void SetUpTransform();
  void ChooseSources();
  void BindArrays();
  void BindTexturesAndMaterials();
  void BindNormals();
  void MarkBackFaces();
  void DrawPointsAndLines();
  void DrawHiddenLineFill();
  void DrawFaces();
  void DrawMaterialGroups();
  void DrawTextureGroups();
  void DrawEdgeOverlay();
  void DrawNormalLines();
  void Restore(bool run_post_draw_hook);

  void SwitchMaterial(const MaterialRecord* material);
  void BindTexture(TxtInfo* texture);
  // The texture sequence: select or upload, then the texture's filter, wrap, function
  // and coordinate scale. Sets textured_ and modulate_.
  void SelectAndSetUpTexture(TxtInfo* texture);
  void UpdateSendNormals() noexcept;

  // Face and edge emission.
  bool IsDrawn(const DuTriang::Face* face) const noexcept { return (face->flags & face_mask_) == 0; }
  // The edge opposite corner c of face is shared with a drawn neighbour.
  bool IsShared(const DuTriang::Face* face, int32_t c) const noexcept;
  // The shared edge opposite corner c is drawn by the neighbour (whose id is greater).
  static bool BelongsToNeighbour(const DuTriang::Face* face, int32_t c) noexcept;
  // Every position of the face can be sent.
  bool PositionsInRange(const DuTriang::Face* face) const noexcept;
  void EmitPosition(const DuTriang::Face* face, int32_t k);
  // The overlays send positions only, by value, so that no bound colour or texture
  // coordinate array reaches their lines.
  bool PlainPositionsInRange(const DuTriang::Face* face) const noexcept;
  void EmitPlainPosition(const DuTriang::Face* face, int32_t k);
  // A polyline vertex: ArrayElement while the vertex array is bound, else its position.
  bool VertexIdInRange(int32_t id) const noexcept;
  void EmitVertexById(int32_t id);
  void EmitCorner(DuTriang::Face* face, int32_t k);
  void FlatNormal(const DuTriang::Face* face);
  void EmitFace(DuTriang::Face* face);
  void EmitFeatureEdges(DuTriang::Face* face);
  void DrawFaceRange(const FaceRange& range);
  void EmitEdgeLoop();

  VirtRenderer* renderer_;
  DuTrans* mesh_;
  DrawSettings* settings_;
  DuTriang* triang_ = nullptr;
  uint32_t flags_ = 0;
  uint32_t face_mask_ = 0;
  int32_t face_counter_ = 0;
  bool hooked_ = false;

  // Sources.
  const FVector* positions_ = nullptr;       // the mesh's positions
  int32_t position_count_ = 0;
  const FVector* face_corners_ = nullptr;    // three per face id; null when none
  int32_t face_corner_faces_ = 0;            // faces that have all three corners
  const FVector* bound_positions_ = nullptr; // the override or the mesh's positions
  int32_t bound_position_count_ = 0;         // of them, those of the current level
  int32_t vertex_count_ = 0;                 // n: the vertices of the current level
  PositionSource position_source_ = PositionSource::Immediate;
  int32_t array_limit_ = 0;                  // ids below it lie inside every bound array
  bool vertex_array_bound_ = false;
  const uint32_t* colors_ = nullptr;
  int32_t color_count_ = 0;
  bool flat_ = false;
  bool use_vertex_color_words_ = false;
  bool use_corners_ = false;
  bool use_face_colors_ = false;
  bool use_color_array_ = false;
  bool use_mesh_material_ = false;
  bool material_groups_ = false;
  bool vertex_normals_ = false;
  bool crease_normals_ = false;
  bool boundary_only_ = false;
  bool wire_ = false;
  bool send_normals_ = false;
  bool single_tex_coords_ = false;
  bool crease_tex_coords_ = false;
  bool texture_groups_ = false;
  bool textured_ = false;
  bool modulate_ = false;
  bool lighting_ = false;
  bool two_sided_ = false;
  bool soft_cull_ = false;
  MultiTxtSet* multi_txt_set_ = nullptr;
  CreaseNormSet* crease_norm_set_ = nullptr;
  CreaseTxtSet* crease_txt_set_ = nullptr;
  const MaterialRecord* current_material_ = nullptr;
  int32_t face_color_offset_ = 0;
  int32_t vertex_color_offset_ = 0;
  int32_t crease_normal_index_offset_ = 0;
  int32_t crease_tex_index_offset_ = 0;
  int32_t feature_attribute_offset_ = 0;
  const FVector* normal_list_ = nullptr;
  int32_t normal_count_ = 0;
  const FPoint* tex_coord_list_ = nullptr;
  int32_t tex_coord_count_ = 0;
  // What the renderer holds as lists (0 when the pass bound none).
  int32_t normal_list_bound_ = 0;
  int32_t tex_coord_list_bound_ = 0;

  // The working model-view (the renderer's, followed by the mesh's transform).
  float model_view_[12];
  bool model_view_changed_ = false;

  // The renderer's state at the start.
  float saved_model_view_[12];
  float saved_color_[4];
  int saved_fill_mode_ = 1;
  bool saved_lighting_ = false;
  int saved_cull_mode_ = 0;
  bool saved_two_sided_ = false;
  bool saved_normalize_ = false;
};

// Runs one RenderTrans over mesh and adds its face counter to settings->faceCount.
// flags is the caller's render-flag word (RenderFlags), adjusted by the pass. The
// renderer must be the current one with its view and projection set.
//
// Locks: the pass writes back-face marks into the mesh's faces and may compute its
// normals, and it reads and uploads texture records. A mesh that a reader thread may
// still change is drawn only while the caller holds that mesh's lock (the UMF plug's
// mesh lock or the "hist" object lock), and then the scene file's texture-cache lock,
// taken in that order and released in reverse; a finished mesh needs no lock on the
// window thread. The pass itself takes no lock. Window thread only.
void RenderDuTrans(VirtRenderer* renderer, DuTrans* mesh, DrawSettings* settings, uint32_t flags);

}  // namespace kor
