/*
 * Supplies the default material of a draw request and turns the caller's flag word into the one a
 * pass works with. The adjustment works on a copy, and later rules read bits that earlier ones set
 * or cleared, so moving a rule can change the result.
 */
#include "viewer/draw_settings.h"

#include "core/object/du_trans.h"
#include "viewer/virt_renderer.h"

namespace kor {

DrawSettings::DrawSettings(AfterFaces after_faces) noexcept : afterFaces(after_faces) {
  defaultMaterial.ambient = 0x0c0c0c;
  defaultMaterial.diffuse = 0xcccccc;
  defaultMaterial.specular = 0;
  defaultMaterial.emission = 0;
  defaultMaterial.mask = MaterialRecord::kAmbient | MaterialRecord::kDiffuse | MaterialRecord::kSpecular |
                         MaterialRecord::kEmission | MaterialRecord::kShininess;
  defaultMaterial.shininess = 25;
}

uint32_t AdjustRenderFlags(VirtRenderer* renderer, DuTrans* mesh, const DrawSettings*, uint32_t flags) {
  using F = RenderFlags;
  uint32_t f = flags;
  const bool no_normals = (mesh->Flags() & DuTrans::NoNormals) != 0;

  // The order of the rules matters: the wire-frame rule clears what the lighting rule
  // may have left, and the decal rule runs before the one that drops texture shading.
  if ((mesh->Flags() & DuTrans::DrawAsWire) || renderer->GetFillMode() == VirtRenderer::kFillLines) {
    f |= F::WireFrame;
    if (no_normals) f |= F::Unlit;
  } else if (no_normals) {
    f |= F::FlatShade;
  }
  if (f & F::AllEdges) f &= ~uint32_t(F::FeatureEdges);
  // Runs after the rule above, so a word with FeatureEdges, AllEdges and HiddenLine keeps only
  // HiddenLine of the three.
  if (f & F::HiddenLine) f &= ~uint32_t(F::AllEdges);
  if (!renderer->IsLightingEnabled()) {
    f &= ~uint32_t(F::FlatShade);
    // For example, flags 0 on a filled mesh with NoNormals gain FlatShade, lose it here, and reach
    // 0xa4100 after the decal rule: Unlit, TextureDecal, SoftCull and NoVertexNormals.
    f |= F::Unlit | F::NoVertexNormals;
  }
  if (!(f & F::RendererCulls)) f |= F::SoftCull;
  if (f & F::WireFrame) f &= ~uint32_t(F::FeatureEdges | F::FlatShade | F::AllEdges);
  if (f & F::FlatShade) f |= F::NoVertexNormals;
  if (!(f & F::NoVertexNormals) && mesh->Normals().Empty() && !mesh->GetCreaseNormSet()) f |= F::NoVertexNormals;
  if (f & F::Unlit) f |= F::TextureDecal;
  if (f & F::TextureDecal) f &= ~uint32_t(F::ShadeTextures);
  if (!(f & F::NoColorArray) && !mesh->Colors().Empty() &&
      renderer->GetCapability(VirtRenderer::kCapabilityColorsOneByOne) == 1) {
    f |= F::ExplicitColors;
  }
  // Direct3D gets SoftCull even when RendererCulls kept the earlier rule from setting it.
  if (renderer->GetType() == kD3dRendererKind) f |= F::SoftCull;
  if (mesh->VertexColorOffset() == 0) f |= F::NoVertexColorWords;
  if (mesh->FaceColorOffset() == 0) f |= F::NoFaceColors;
  if (mesh->Colors().Empty()) f |= F::NoColorArray;
  if (mesh->CornerPositions().Empty()) f |= F::NoFaceCorners;
  return f;
}

}  // namespace kor
