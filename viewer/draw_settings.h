// What steers one drawing pass besides the renderer and the mesh: the per-draw settings
// record and the render-flag word, with the adjustment of the word to the renderer's
// state and to what the mesh carries.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/math/fvector.h"
#include "core/mesh/du_triang.h"
#include "core/shading/material_record.h"

namespace kor {

class DuTrans;
class DuTransDrawInternal;
class VirtRenderer;
struct DrawSettings;

// The bits of the render-flag word. Bits not named here are neither read nor set.
struct RenderFlags {
  enum : uint32_t {
    FeatureEdges = 0x1,         // feature edges over each untextured group; polygon offset on
    NoMaterials = 0x4,          // neither the mesh's material nor its crease-texture materials
    FlatShade = 0x8,            // one normal per face, computed from its corners
    AllEdges = 0x10,            // every drawn edge once in edgeColor, unlit and untextured
    NoTextures = 0x20,          // no texture of any source
    NoVertexColorWords = 0x40,  // not the colour words inside the vertex records
    NoFaceColors = 0x80,        // not the colour words inside the face records
    NoVertexNormals = 0x100,    // neither vertex normals nor crease normals
    NoColorArray = 0x200,       // not the mesh's per-vertex colour array
    ExplicitColors = 0x400,     // the colour array goes corner by corner, not as an array
    ShowNormals = 0x800,        // each vertex normal as a line of 0.01 times its length
    IgnoreXForm = 0x1000,       // the mesh's transform is not applied
    BoundaryEdges = 0x2000,     // boundary and silhouette edges in boundaryEdgeColor
    SoftCull = 0x4000,          // set by the adjustment only; for the post-draw hook
    WireFrame = 0x8000,         // faces as their edges, each shared edge once
    Unlit = 0x20000,            // set by the adjustment only; implies TextureDecal
    TextureDecal = 0x80000,     // textures replace the colour
    ShadeTextures = 0x100000,   // textures modulate the lit colour
    NoFaceCorners = 0x400000,   // not the mesh's per-face corner positions
    RendererCulls = 0x800000,   // the renderer culls back faces; else the pass finds them
    NoAttributes = 0x1000000,   // plain geometry: no colours, textures or materials
    NoDefaultMaterial = 0x2000000,  // the default material is not applied nor restored
    HiddenLine = 0x4000000,     // faces filled in hiddenLineFillColor first, then wire frame
  };
};

// Draws groups of faces in place of the pass, which hands itself over in Begin so that
// the hook can emit faces through it. Called on the drawing thread during one pass; the
// faces belong to the mesh, which the hook must not change.
class FaceDrawHook {
 public:
  virtual ~FaceDrawHook() = default;
  // The faces of the mesh's linked face list from face on (null: none).
  virtual void DrawFaceList(DuTriang::Face* face) = 0;
  virtual void DrawFaceArray(DuTriang::Face** faces, int32_t count) = 0;
  // Once, when the pass starts.
  virtual void Begin(DuTransDrawInternal* pass) = 0;
};

// Called once near the end of a pass with the adjusted flag word.
class PostDrawHook {
 public:
  virtual ~PostDrawHook() = default;
  virtual void AfterDraw(VirtRenderer* renderer, DuTrans* mesh, DrawSettings* settings, uint32_t flags) = 0;
};

// One mesh's draw request, filled by the caller on its stack and read by the passes it
// is handed to; the passes only add to faceCount. It owns positionOverride; the hooks
// are borrowed. One thread (the drawing thread).
struct DrawSettings {
  using AfterFaces = void (*)(DuTrans* mesh);

  // The defaults of every field; after_faces may be null (the plug-in passes null).
  explicit DrawSettings(AfterFaces after_faces = nullptr) noexcept;

  // When not empty, bound as the vertex array in place of the mesh's positions.
  Array<FVector> positionOverride;
  PostDrawHook* postDrawHook = nullptr;
  // When set, the pass hands each group of faces to it instead of emitting them.
  FaceDrawHook* faceDrawHook = nullptr;
  // Called with the mesh after the faces and the edge overlays are drawn.
  AfterFaces afterFaces = nullptr;
  // Each pass adds the faces it drew.
  int32_t faceCount = 0;
  // Applied at the start and again at the end of every pass.
  MaterialRecord defaultMaterial;
  uint32_t normalBaseColor = 0x0000ff;  // red, at the foot of each normal line
  uint32_t normalTipColor = 0xff00ff;   // magenta, at its tip
  // A face whose flags word shares a bit with the mask is not drawn.
  uint32_t faceMask = 0x300;
  float boundaryEdgeColor[3] = {0, 1, 0};
  float edgeColor[3] = {1, 0, 0};
  // Black unless the caller that sets HiddenLine chooses otherwise, so that a forgotten
  // fill colour never reads indeterminate values.
  float hiddenLineFillColor[3] = {0, 0, 0};
};

// The caller's word adjusted, rule by rule in a fixed order, to the renderer's fill mode,
// lighting, capabilities and kind and to what the mesh carries (normals, crease normals,
// colour arrays and words, corner positions, its DrawAsWire and NoNormals flags).
// Queries the renderer and reads the mesh, changing neither; does not read settings
// (which may be null). Renderer and mesh must not be null. Drawing thread, with the
// mesh's lock held while the mesh can change.
uint32_t AdjustRenderFlags(VirtRenderer* renderer, DuTrans* mesh, const DrawSettings* settings, uint32_t flags);

}  // namespace kor
