// Draw settings defaults and the adjustment of the render-flag word to the renderer's
// state and to what the mesh carries.
#include "viewer/draw_settings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "core/object/du_trans.h"
#include "core/shading/crease_norm_set.h"
#include "tests/support/recording_renderer.h"

namespace kor {
namespace {

using F = RenderFlags;
using test::RecordingRenderer;

// Pins what a caller gets without setting anything. The colour arrays are compared byte by byte,
// so they must hold exactly these floats.
TEST(DrawSettingsTest, DefaultsOfEveryField) {
  DrawSettings settings;
  EXPECT_TRUE(settings.positionOverride.Empty());
  EXPECT_EQ(settings.postDrawHook, nullptr);
  EXPECT_EQ(settings.faceDrawHook, nullptr);
  EXPECT_EQ(settings.afterFaces, nullptr);
  EXPECT_EQ(settings.faceCount, 0);
  EXPECT_EQ(settings.defaultMaterial.ambient, 0x0c0c0cu);
  EXPECT_EQ(settings.defaultMaterial.diffuse, 0xccccccu);
  EXPECT_EQ(settings.defaultMaterial.specular, 0u);
  EXPECT_EQ(settings.defaultMaterial.emission, 0u);
  EXPECT_EQ(settings.defaultMaterial.mask, 0x1f);
  EXPECT_EQ(settings.defaultMaterial.shininess, 25);
  EXPECT_EQ(settings.normalBaseColor, 255u);
  EXPECT_EQ(settings.normalTipColor, 0xff00ffu);
  EXPECT_EQ(settings.faceMask, 0x300u);
  const float green[3] = {0, 1, 0}, red[3] = {1, 0, 0}, black[3] = {0, 0, 0};
  EXPECT_EQ(std::memcmp(settings.boundaryEdgeColor, green, sizeof green), 0);
  EXPECT_EQ(std::memcmp(settings.edgeColor, red, sizeof red), 0);
  EXPECT_EQ(std::memcmp(settings.hiddenLineFillColor, black, sizeof black), 0);
}

// The callback is only compared by address and not called, so its body can stay empty.
TEST(DrawSettingsTest, KeepsTheAfterFacesCallback) {
  void (*after)(DuTrans*) = [](DuTrans*) {};
  DrawSettings settings(after);
  EXPECT_EQ(settings.afterFaces, after);
}

// What a mesh carries, as far as the adjustment looks.
struct MeshSpec {
  bool draw_as_wire = false;
  // This is a flag on the mesh, independent of the array that normals fills: a mesh can carry
  // normals and still be marked as having none, which is the case the unnormalled mesh below sets
  // up.
  bool no_normals = false;
  bool normals = true;
  // Off by default, so that a mesh without a normal array has no other source of normals unless a
  // case asks for one.
  bool crease_normals = false;
  bool colors = true;
  bool vertex_words = true;
  bool face_words = true;
  bool corners = true;
};

// Sets only what the spec asks for and otherwise leaves the new mesh's defaults, so a false field
// means that the setter was not called. One entry in an array is enough, since the cases turn on
// whether it is empty.
void Build(DuTrans& mesh, const MeshSpec& spec) {
  if (spec.draw_as_wire) mesh.SetFlags(DuTrans::DrawAsWire);
  if (spec.no_normals) mesh.SetFlags(DuTrans::NoNormals);
  if (spec.crease_normals) mesh.SetCreaseNormSet(new CreaseNormSet());
  if (spec.normals) mesh.Normals().PushBack(FVector(0, 0, 1));
  if (spec.colors) mesh.Colors().PushBack(0xff00ffu);
  if (spec.vertex_words) mesh.SetVertexColorOffset(8);
  if (spec.face_words) mesh.SetFaceColorOffset(12);
  if (spec.corners) mesh.CornerPositions().PushBack(FVector(1, 2, 3));
}

// By default a lit, filled OpenGL renderer. Fill mode 2 draws lines. With -1 the capability is not
// set at all, which is a different set-up from an explicit answer of 0.
struct RendererSpec {
  int fill_mode = 1;
  bool lighting = true;
  int colors_one_by_one = -1;  // the answer to GetCapability(1)
  uint32_t type = kOpenGLRendererKind;
};

// Clears the five sources that are on by default; the flags and the crease normals are off
// already. Each missing source accounts for one of the five bits in kBare.
MeshSpec Bare() {
  MeshSpec spec;
  spec.normals = spec.colors = spec.vertex_words = spec.face_words = spec.corners = false;
  return spec;
}
// What a mesh without normals, colours, colour words and corners always gets.
constexpr uint32_t kBare = F::NoVertexNormals | F::NoVertexColorWords | F::NoFaceColors | F::NoColorArray | F::NoFaceCorners;

RendererSpec Unlit() {
  RendererSpec spec;
  spec.lighting = false;
  return spec;
}

// Each case name starts with the number of the rule it exercises, and the order matters because
// later rules see the bits that earlier ones set or cleared. Flat shading on an unlit renderer,
// for example, first becomes Unlit, NoVertexNormals and TextureDecal; a wire frame request in the
// same word then stays beside them.
TEST(AdjustRenderFlagsTest, RulesInOrder) {
  MeshSpec full;
  RendererSpec lit;
  MeshSpec wire_mesh;
  wire_mesh.draw_as_wire = true;
  MeshSpec unnormalled;
  unnormalled.no_normals = true;
  MeshSpec no_normal_array;
  no_normal_array.normals = false;
  // Copied after the normal array was switched off, so the crease normals are the only difference
  // between the two meshes and must account for the missing NoVertexNormals bit.
  MeshSpec crease_only = no_normal_array;
  crease_only.crease_normals = true;
  MeshSpec no_colors;
  no_colors.colors = false;
  RendererSpec lines = lit;
  lines.fill_mode = 2;
  RendererSpec one_by_one = lit;
  one_by_one.colors_one_by_one = 1;
  RendererSpec one_by_one_no = lit;
  one_by_one_no.colors_one_by_one = 0;
  RendererSpec d3d = lit;
  d3d.type = kD3dRendererKind;
  // Passed in by nearly all the cases to keep rule 5 quiet: without this bit the result gains
  // SoftCull, which would blur what the other rules do.
  const uint32_t culls = F::RendererCulls;

  struct Case {
    const char* rule;
    uint32_t in;
    RendererSpec renderer;
    MeshSpec mesh;
    // The whole word is compared, so a bit set by mistake fails a case just as a lost one does.
    uint32_t out;
  };
  // Two cases show that unlit has two origins. Line fill mode on a mesh flagged as without normals
  // gives WireFrame, Unlit and TextureDecal but not NoVertexNormals; lighting switched off on a
  // full mesh does add NoVertexNormals. The default record case chains several rules: FlatShade
  // alone goes in, lighting off replaces it with Unlit and TextureDecal, the absent cull bit adds
  // SoftCull, and the bare mesh adds the five kBare bits.
  const Case cases[] = {
      {"1 mesh drawn as wire", culls, lit, wire_mesh, culls | F::WireFrame},
      {"1 line fill mode, mesh without normals: unlit wire", culls, lines, unnormalled,
       culls | F::WireFrame | F::Unlit | F::TextureDecal},
      {"1 mesh without normals, filled: flat", culls, lit, unnormalled, culls | F::FlatShade | F::NoVertexNormals},
      {"2 all edges win over feature edges", culls | F::AllEdges | F::FeatureEdges, lit, full, culls | F::AllEdges},
      {"3 hidden line wins over all edges", culls | F::HiddenLine | F::AllEdges | F::FeatureEdges, lit, full,
       culls | F::HiddenLine},
      {"4 lighting off", culls | F::FlatShade, Unlit(), full, culls | F::Unlit | F::NoVertexNormals | F::TextureDecal},
      {"4 default record, unlit renderer, plain mesh", F::FlatShade, Unlit(), Bare(),
       kBare | F::Unlit | F::TextureDecal | F::SoftCull},
      {"5 no renderer culling: soft cull", 0, lit, full, F::SoftCull},
      {"6 wire frame drops the face modes", culls | F::WireFrame | F::FeatureEdges | F::FlatShade | F::AllEdges, lit,
       full, culls | F::WireFrame},
      {"6 after 4: wire frame loses flat shading whatever the lighting", culls | F::WireFrame | F::FlatShade, Unlit(),
       full, culls | F::WireFrame | F::Unlit | F::NoVertexNormals | F::TextureDecal},
      {"7 flat shading takes no vertex normals", culls | F::FlatShade, lit, full,
       culls | F::FlatShade | F::NoVertexNormals},
      {"8 no normal array and no crease normals", culls, lit, no_normal_array, culls | F::NoVertexNormals},
      {"8 crease normals are a normal source", culls, lit, crease_only, culls},
      {"9, 10 texture shading with lighting off", culls | F::ShadeTextures, Unlit(), full,
       culls | F::Unlit | F::NoVertexNormals | F::TextureDecal},
      {"10 decal wins over texture shading", culls | F::TextureDecal | F::ShadeTextures, lit, full,
       culls | F::TextureDecal},
      {"10 texture shading alone stays", culls | F::ShadeTextures, lit, full, culls | F::ShadeTextures},
      {"11 renderer wants colours one by one", culls, one_by_one, full, culls | F::ExplicitColors},
      {"11 not when the array is switched off", culls | F::NoColorArray, one_by_one, full, culls | F::NoColorArray},
      {"11 not when the renderer answers 0", culls, one_by_one_no, full, culls},
      {"11, 15 not without colours", culls, one_by_one, no_colors, culls | F::NoColorArray},
      {"12 Direct3D always culls softly", culls, d3d, full, culls | F::SoftCull},
      {"13-16 bare mesh, whatever the caller passed", culls, lit, Bare(), culls | kBare},
      {"13-16 full mesh keeps its sources", culls, lit, full, culls},
      {"bits nobody reads pass unchanged", culls | 0x2u | 0x10000u | 0x80000000u, lit, full,
       culls | 0x2u | 0x10000u | 0x80000000u},
  };
  // Every case gets a new renderer and a new mesh, so no state carries over from one to the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    RecordingRenderer renderer(c.renderer.type);
    renderer.SetFillMode(c.renderer.fill_mode);
    // There is no call to switch lighting off: the unlit cases rely on the recording renderer
    // starting unlit.
    if (c.renderer.lighting) renderer.EnableLighting();
    if (c.renderer.colors_one_by_one != -1) renderer.SetCapability(1, c.renderer.colors_one_by_one);
    DuTrans mesh;
    Build(mesh, c.mesh);
    const uint32_t flags_before = mesh.Flags();
    // Drops the set-up calls above from the log, so that any state call found afterwards comes
    // from the adjustment itself.
    renderer.ClearLog();
    // The streamed message is evaluated only when the comparison fails, so a passing case calls
    // the function once.
    EXPECT_EQ(AdjustRenderFlags(&renderer, &mesh, nullptr, c.in), c.out)
        << std::hex << "got 0x" << AdjustRenderFlags(&renderer, &mesh, nullptr, c.in) << " want 0x" << c.out;
    // Queries only: the renderer and the mesh are as they were.
    EXPECT_TRUE(renderer.StateCalls().empty());
    // Compared with the word read after Build, since the wire and no-normals cases set mesh flags
    // of their own.
    EXPECT_EQ(mesh.Flags(), flags_before);
  }
}

}  // namespace
}  // namespace kor
