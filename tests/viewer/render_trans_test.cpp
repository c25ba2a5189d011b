// The drawing pass against the recording renderer: the renderer's state after a pass,
// materials and their resets, the texture sequence, arrays against lists, the vertices
// of the current level, culling and back-face marks, the transform, normals, face
// counts, the point and line sets, hidden lines, the overlays' colours, hooks, failures
// and the indices of malformed meshes.
#include "viewer/render_trans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/math/matrix.h"
#include "core/object/du_trans.h"
#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/texture/image.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_cache.h"
#include "core/texture/txt_info.h"
#include "tests/support/draw_pass_test.h"
#include "tests/support/draw_test_objects.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/recording_renderer.h"
#include "tests/support/scene_read.h"
#include "viewer/draw_settings.h"

namespace kor {
namespace {

using F = RenderFlags;
using test::DrawObject;
using test::DrawObjectOptions;
using test::RecordingRenderer;
using test::TriMesh;

// The names of the calls between the nth call named begin and the next call named end.
std::vector<std::string> NamesBetween(const RecordingRenderer& r, const std::string& begin, const std::string& end,
                                      int nth = 0) {
  std::vector<std::string> names;
  bool inside = false;
  int seen = 0;
  for (const RecordingRenderer::Call& call : r.Log()) {
    if (!inside) {
      // The counter advances on calls named begin that are met outside a group, so nth 1 passes
      // over the first group and collects the second. If the nth begin is missing the result is
      // empty, and if end is missing it runs to the end of the log.
      if (call.name == begin && seen++ == nth) inside = true;
      continue;
    }
    if (call.name == end) break;
    names.push_back(call.name);
  }
  return names;
}

// Builds the call sequence expected of a whole group from the cost of one face or corner: two
// names repeated 3 times give six. The tests compare it with the result of NamesBetween, so one
// extra, missing or swapped call fails the comparison.
std::vector<std::string> Repeat(const std::vector<std::string>& pattern, int times) {
  std::vector<std::string> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), pattern.begin(), pattern.end());
  return out;
}

// The "Name(args)" of the calls whose names are in names, in order.
std::vector<std::string> CallsAmong(const RecordingRenderer& r, const std::set<std::string>& names) {
  std::vector<std::string> out;
  for (const RecordingRenderer::Call& call : r.Log()) {
    // This spelling has to match the one in the expected strings exactly; a call without arguments
    // comes out as "EndLines()". The order is that of the log, whatever order the set of names
    // has.
    if (names.count(call.name)) out.push_back(call.name + "(" + call.args + ")");
  }
  return out;
}

// The faces whose normal points away from the eye by more than margin.
std::set<int32_t> BackFacesSeenFrom(const TriMesh& mesh, const FVector& eye, float margin) {
  std::set<int32_t> back;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    FVector p[3];
    for (int k = 0; k < 3; ++k) {
      const auto& q = mesh.positions[size_t(mesh.faces[i][size_t(k)])];
      p[k].Set(q[0], q[1], q[2]);
    }
    // The cross product is not normalised, so its length is twice the face's area and margin is
    // measured in that scale. With the eye at (0, 0, 5), a face at (0, 0, -1) whose normal points
    // to -z gives p[0] - eye = (0, 0, -6) and a positive product: a back face. A small positive
    // margin keeps nearly edge-on faces out of the set.
    if ((p[1] - p[0]).Cross(p[2] - p[0]).Dot(p[0] - eye) > margin) back.insert(int32_t(i));
  }
  return back;
}

// The face each drawn triangle came from, by its array vertices (any rotation).
std::multiset<int32_t> DrawnFaces(const RecordingRenderer& r, const TriMesh& mesh) {
  // Sorting the three indices makes the key independent of the corner a triangle starts with, but
  // also of its winding. Two faces with the same three vertices would share one key and the later
  // would win, so the mesh passed here must not have such pairs.
  std::map<std::array<int32_t, 3>, int32_t> by_vertices;
  for (size_t i = 0; i < mesh.faces.size(); ++i) {
    std::array<int32_t, 3> key = mesh.faces[i];
    std::sort(key.begin(), key.end());
    by_vertices[key] = int32_t(i);
  }
  std::multiset<int32_t> faces;
  for (const test::RecordedTriangle& t : r.Triangles()) {
    std::array<int32_t, 3> key = {t.v[0].array_index, t.v[1].array_index, t.v[2].array_index};
    std::sort(key.begin(), key.end());
    auto it = by_vertices.find(key);
    // A triangle that matches no face is recorded as -1 instead of being dropped, and the multiset
    // keeps repeats. A comparison with the expected faces therefore fails on a foreign triangle
    // and on a face drawn twice, as well as on a missing one.
    faces.insert(it == by_vertices.end() ? -1 : it->second);
  }
  return faces;
}

// Compares component by component, so a failure names the axis that is off. A tolerance of 0
// demands equal values.
void ExpectNear(const FVector& got, const FVector& want, float tolerance, const char* what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
  EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Gives each vertex its own colour word, so a test can tell from a drawn colour which vertex it
// came from. Vertex i adds i to each of the three low bytes: vertex 1 has 0x112131. From i = 208
// on, the low byte passes 0xff and carries into the next, so on larger spheres the bytes no longer
// run in step, though the words still differ.
TriMesh ColouredSphere(int32_t levels, bool uvs = false) {
  TriMesh mesh = test::IcoSphere(levels, 1.0f, uvs);
  for (int32_t i = 0; i < mesh.VertexCount(); ++i) mesh.colors.push_back(0x00102030u + uint32_t(i) * 0x010101u);
  return mesh;
}

// Adds nothing to its base, which supplies what the tests use without declaring it, such as the
// renderer and the draw settings. GoogleTest builds a new fixture object for each test, but blocks
// and loops inside one test share it, so they have to undo what they change.
class RenderTransTest : public test::DrawPassTest {};

TEST_F(RenderTransTest, AMeshWithoutPositionsMakesNoRendererCallAndReportsNoFaces) {
  DuTrans empty;
  EXPECT_EQ(Draw(empty, 0), 0);
  EXPECT_TRUE(renderer.Log().empty());

  // Faces but no positions yet (the coordinate plug has not run): the same.
  DrawObject object(test::Tetrahedron());
  // Dropping the positions while the faces stay linked separates this case from the empty object
  // above: here the pass has faces it could count and must still return 0.
  object.Object().Positions().Free();
  EXPECT_EQ(Draw(object.Object(), 0), 0);
  EXPECT_TRUE(renderer.Log().empty());
}

// Sets the renderer to values the pass does not use itself, draws a mesh whose texture, material,
// normals and transform touch many parts of the state, and then compares each part. A pass that
// merely reset the state to fixed defaults would fail on the colour, the cull mode or the matrix
// mode.
TEST_F(RenderTransTest, TheRendererIsLeftAsItWasButForTheDocumentedSurvivors) {
  const float color[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  renderer.SetColor4fv(color);
  renderer.SetCullMode(VirtRenderer::kCullFront);
  renderer.EnableNormalize();
  renderer.EnableDepthTest();
  // The material values are the counterpart of the settings above: the pass does not bring them
  // back. They differ from the default material, so the checks below can tell that 0x0c0c0c
  // replaced 0x111111.
  renderer.SetMaterialAmbient(0x111111);
  renderer.SetMaterialDiffuse(0x222222);
  renderer.SetMaterialShininess(3);
  renderer.SetMatrixMode(VirtRenderer::kProjectionMatrix);
  const float projection[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -1, -2, 0, 0, -1, 0};
  renderer.SetProjection(projection);
  renderer.SetColor4fv(color);

  DrawObject object(ColouredSphere(1, true));
  object.Object().UpdateNormals(true);
  RefPtr<TxtInfo> texture = Texture(3, 3, 5);  // 4 x 8 stored: scales 0.75 and 0.625
  object.Object().SetTexture(texture.Get());
  MaterialRecord* material = new MaterialRecord();
  material->emission = 0x050505;
  // The mask says which fields of the record count. With only emission set, the other parts stay
  // those of the default material during the pass.
  material->mask = MaterialRecord::kEmission;
  object.Object().SetMaterial(material, true);
  XForm xform;
  xform.scale = 2;
  xform.rotation = Quat(FVector(0, 1, 0), 0.5f);
  xform.translation = FVector(0.5f, 0, 0);
  object.Object().SetXForm(xform);

  // A copy, taken before any drawing; the pass changes the renderer's matrix for the mesh's
  // transform, and the copy is what it has to come back to.
  const FMatrix44 model_view = renderer.model_view();
  // The second round adds the edge overlay, which switches lighting, texturing and colour again
  // after the faces. It also starts from what the first round left behind, so it shows that the
  // survivors do not disturb a later pass.
  for (uint32_t flags : {0u, uint32_t(F::AllEdges)}) {
    SCOPED_TRACE(flags);
    renderer.ClearLog();
    Draw(object.Object(), flags);
    EXPECT_TRUE(renderer.Errors().empty());
    // Restored.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(renderer.color()[i], color[i]);
    EXPECT_EQ(renderer.fill_mode(), VirtRenderer::kFillSolid);
    EXPECT_EQ(renderer.cull_mode(), VirtRenderer::kCullFront);
    EXPECT_TRUE(renderer.lighting());
    EXPECT_FALSE(renderer.two_sided_lighting());
    EXPECT_TRUE(renderer.normalize());
    EXPECT_TRUE(renderer.depth_test());
    EXPECT_EQ(renderer.matrix_mode(), VirtRenderer::kProjectionMatrix);
    // The model-view is compared as the twelve values SetModelView takes, three rows of four; the
    // projection has sixteen.
    for (int i = 0; i < 12; ++i) EXPECT_EQ(renderer.model_view().m[i], model_view.m[i]) << i;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(renderer.projection().m[i], projection[i]) << i;
    // The survivors: the default material, texturing and arrays off, the last
    // texture's scale, polygon offset as the word asked.
    EXPECT_EQ(renderer.material_ambient(), 0x0c0c0cu);
    EXPECT_EQ(renderer.material_diffuse(), 0xccccccu);
    EXPECT_EQ(renderer.material_specular(), 0u);
    EXPECT_EQ(renderer.material_emission(), 0u);
    EXPECT_EQ(renderer.material_shininess(), 25);
    EXPECT_FALSE(renderer.texturing());
    EXPECT_EQ(renderer.vertex_array().data, nullptr);
    EXPECT_EQ(renderer.normal_array().data, nullptr);
    EXPECT_EQ(renderer.color_array().data, nullptr);
    EXPECT_EQ(renderer.tex_coord_array().data, nullptr);
    const FMatrix44& t = renderer.texture_matrix();
    EXPECT_FLOAT_EQ(t(0, 0), 0.75f);
    EXPECT_FLOAT_EQ(t(1, 1), 0.625f);
    EXPECT_FLOAT_EQ(t(2, 2), 1.0f);
    // Polygon offset is the one survivor that differs between the rounds: off after the plain pass
    // and still on after the one with the edge overlay.
    EXPECT_EQ(renderer.polygon_offset(), flags == F::AllEdges);
  }
}

TEST_F(RenderTransTest, TheMeshTransformFollowsTheViewAndIsUndoneAfterwards) {
  DrawObject object(test::Tetrahedron());
  XForm xform;
  xform.scale = 2;
  xform.rotation = Quat(FVector(0, 0, 1), 1.5707964f);
  xform.translation = FVector(1, 2, 3);
  object.Object().SetXForm(xform);
  Draw(object.Object(), F::RendererCulls);
  const auto set = renderer.CallsNamed("SetModelView");
  // Two calls make up the whole use of the model-view: one that joins the mesh's transform to the
  // view and one that puts the view back. The assertion also protects the index below.
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(set[1], "SetModelView(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5)");
  // Each vertex went to view(2 rotate(p) + (1, 2, 3)): vertex 1 (1, 0, 0) turns to
  // (0, -1, 0), so its eye position is (1, 0, -2).
  ASSERT_FALSE(renderer.Triangles().empty());
  for (const test::RecordedTriangle& t : renderer.Triangles()) {
    for (const test::RecordedVertex& v : t.v) {
      // The recorder keeps both the position as sent and the position after the model-view, so the
      // transform can be applied here independently. For vertex 1, doubling (0, -1, 0) and adding
      // (1, 2, 3) gives (1, 0, 3), and the view's -5 in z makes it (1, 0, -2).
      const FVector want = xform.Apply(v.position) + FVector(0, 0, -5);
      ExpectNear(v.eye, want, 1e-5f, "eye position");
      if (v.array_index == 1) ExpectNear(v.eye, FVector(1, 0, -2), 1e-5f, "vertex 1");
    }
  }

  // The identity, or a transform that the word ignores, leaves the model-view alone.
  for (bool identity : {true, false}) {
    // Clearing the log drops the recorded triangles as well as the calls, so the triangle read
    // below belongs to this round's pass.
    renderer.ClearLog();
    object.Object().SetXForm(identity ? XForm() : xform);
    Draw(object.Object(), F::RendererCulls | (identity ? 0u : uint32_t(F::IgnoreXForm)));
    EXPECT_EQ(renderer.CountCalls("SetModelView"), 0) << identity;
    ASSERT_FALSE(renderer.Triangles().empty());
    const test::RecordedVertex& v = renderer.Triangles()[0].v[0];
    // No rotation or scale is involved here, only the view's shift by -5, so the tolerance is 0
    // and a trace of the mesh's transform would show.
    ExpectNear(v.eye, v.position + FVector(0, 0, -5), 0, "untransformed");
  }
}

// Follows the material calls through a change from a material with two parts to one with a single
// part. Without the reset in between, the second face would be drawn with the ambient colour of
// the first material.
TEST_F(RenderTransTest, MaterialsSwitchBackThePartsTheNextOneLeavesAlone) {
  DrawObjectOptions options;
  options.creaseTextures = true;
  DrawObject object(test::UnitQuad(), options);
  CreaseTxtSet* set = object.CreaseTextures();
  // Both entries have to exist before they are indexed or given to a face below.
  set->Materials().PushBack(CreaseTxtSet::Material());
  set->Materials().PushBack(CreaseTxtSet::Material());
  MaterialRecord first;
  first.ambient = 0x010101;
  first.diffuse = 0x020202;
  first.mask = MaterialRecord::kAmbient | MaterialRecord::kDiffuse;
  MaterialRecord second;
  second.diffuse = 0x030303;
  // The second record leaves ambient out of its mask, which is what forces the switch to return
  // ambient to the default between the two faces.
  second.mask = MaterialRecord::kDiffuse;
  set->Materials()[0].SetMaterial(first);
  set->Materials()[1].SetMaterial(second);
  set->SetFaceMaterial(object.Face(0), 0);
  set->SetFaceMaterial(object.Face(1), 1);

  EXPECT_EQ(Draw(object.Object(), F::RendererCulls), 2);
  // Seventeen calls in exact order: five for the default, five for the first material, two for the
  // second and five for the default again. Within each switch the resets come before the new
  // values. The first switch resets the three parts that the default set and the first mask lacks,
  // even though they already hold the default.
  const std::vector<std::string> want = {
      // The default material at the start.
      "SetMaterialAmbient(0xc0c0c)", "SetMaterialDiffuse(0xcccccc)", "SetMaterialSpecular(0x0)",
      "SetMaterialEmission(0x0)", "SetMaterialShininess(25)",
      // The first material: what the default set and it does not goes back to the default.
      "SetMaterialSpecular(0x0)", "SetMaterialEmission(0x0)", "SetMaterialShininess(25)",
      "SetMaterialAmbient(0x10101)", "SetMaterialDiffuse(0x20202)",
      // The second sets only diffuse: ambient returns to the default's before it.
      "SetMaterialAmbient(0xc0c0c)", "SetMaterialDiffuse(0x30303)",
      // The default again at the end.
      "SetMaterialAmbient(0xc0c0c)", "SetMaterialDiffuse(0xcccccc)", "SetMaterialSpecular(0x0)",
      "SetMaterialEmission(0x0)", "SetMaterialShininess(25)"};
  const std::set<std::string> material_calls = {"SetMaterialAmbient", "SetMaterialDiffuse", "SetMaterialSpecular",
                                                "SetMaterialEmission", "SetMaterialShininess"};
  EXPECT_EQ(CallsAmong(renderer, material_calls), want);
  // Each face was drawn with its material's diffuse colour.
  ASSERT_EQ(renderer.Triangles().size(), 2u);
  // The recorded colour is the diffuse byte over 255, which ties each material to its face as well
  // as to the log: 0x020202 gives 2/255 for face 0 and 0x030303 gives 3/255 for face 1.
  EXPECT_FLOAT_EQ(renderer.Triangles()[0].v[0].color[0], 2.0f / 255.0f);
  EXPECT_FLOAT_EQ(renderer.Triangles()[1].v[0].color[0], 3.0f / 255.0f);

  // NoDefaultMaterial: neither applied nor restored; NoAttributes: no material at all.
  renderer.ClearLog();
  Draw(object.Object(), F::RendererCulls | F::NoDefaultMaterial);
  // With the default not applied there is nothing to reset before the first material, and no call
  // follows the last face. The ambient the second material leaves alone still goes back to the
  // default's 0x0c0c0c, not to what the renderer held before the pass.
  EXPECT_EQ(CallsAmong(renderer, material_calls),
            (std::vector<std::string>{"SetMaterialAmbient(0x10101)", "SetMaterialDiffuse(0x20202)",
                                      "SetMaterialAmbient(0xc0c0c)", "SetMaterialDiffuse(0x30303)"}));
  renderer.ClearLog();
  Draw(object.Object(), F::RendererCulls | F::NoAttributes);
  EXPECT_TRUE(CallsAmong(renderer, material_calls).empty());
}

TEST_F(RenderTransTest, TheMeshMaterialFollowsTheDefault) {
  DrawObject object(test::Tetrahedron());
  MaterialRecord* material = new MaterialRecord();
  material->specular = 0x404040;
  material->shininess = -3;  // sign-extended
  material->mask = MaterialRecord::kSpecular | MaterialRecord::kShininess;
  object.Object().SetMaterial(material, true);
  Draw(object.Object(), F::RendererCulls);
  // The list is in log order, so entries 0 and 1 are the default's specular and shininess, and
  // entries 2 and 3 are the mesh's own. The check is for at least four because the default is
  // applied again at the end.
  const auto calls = CallsAmong(renderer, {"SetMaterialSpecular", "SetMaterialShininess"});
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[2], "SetMaterialSpecular(0x404040)");
  EXPECT_EQ(calls[3], "SetMaterialShininess(-3)");
  // The mesh's material while its faces are drawn, the default one afterwards.
  EXPECT_EQ(renderer.material_specular(), 0u);
  EXPECT_EQ(renderer.material_shininess(), 25);
}

// Checks the whole order of texture calls for a first use and for a reuse. The texture matrix is
// loaded between two matrix mode calls, and the second one must give back the mode that was
// current before the pass.
TEST_F(RenderTransTest, TheTextureSequenceSelectsOrUploadsAndSetsUpTheTexture) {
  DrawObject object(test::IcoSphere(0, 1.0f, true));
  const std::set<std::string> sequence = {"IsTextureLoaded", "SelectTexture", "LoadTexture", "EnableTexturing",
                                          "DisableTexturing", "SetTextureFilter", "SetTextureWrap",
                                          "SetTextureModulate", "SetMatrixMode", "LoadIdentity", "Scale"};
  // The mode the pass must return to is set by hand: SetMatrixMode(3) in the expected calls is
  // this projection mode coming back after the texture matrix, mode 2, was loaded.
  renderer.SetMatrixMode(VirtRenderer::kProjectionMatrix);
  renderer.ClearLog();

  // First use: uploaded under its id with its mipmap flag, left selected.
  RefPtr<TxtInfo> texture = Texture(4, 8, 3);  // 8 x 4 stored: v scale 0.75
  // Each field is moved to a value that shows up in one argument below: linear_min as the first
  // argument of the filter, repeat_t as the second of the wrap, and mipmaps as the last of the
  // upload.
  texture->linear_min = 1;
  texture->repeat_t = 0;
  texture->mipmaps = 1;
  object.Object().SetTexture(texture.Get());
  Draw(object.Object(), F::RendererCulls);
  // The image has 3 rows in a stored height of 4, so v is scaled by 3/4 = 0.75, while the width of
  // 8 fills its storage and u keeps a scale of 1. The scale follows LoadIdentity, so it does not
  // build on the one of an earlier texture.
  EXPECT_EQ(CallsAmong(renderer, sequence),
            (std::vector<std::string>{"IsTextureLoaded(4)", "LoadTexture(image, 4, true)", "EnableTexturing()",
                                      "SetTextureFilter(true, false)", "SetTextureWrap(true, false)",
                                      "SetTextureModulate(false)", "SetMatrixMode(2)", "LoadIdentity()",
                                      "Scale(1, 0.75, 1)", "SetMatrixMode(3)", "DisableTexturing()"}));
  EXPECT_EQ(renderer.load_count(4), 1);
  ASSERT_FALSE(renderer.Triangles().empty());
  for (const auto& t : renderer.Triangles()) {
    EXPECT_TRUE(t.state.texturing);
    EXPECT_EQ(t.state.texture, 4);
  }

  // Loaded already: selected, not uploaded again. Scales of 1 load the identity only.
  renderer.ClearLog();
  RefPtr<TxtInfo> square = Texture(5, 4, 4);
  square->modulate = 1;
  object.Object().SetTexture(square.Get());
  Draw(object.Object(), F::RendererCulls);
  // The pass before this line did the upload of texture 5; only the one after it is compared. The
  // load count is not reset with the log, which is why it is still 1 at the end: one upload over
  // both passes.
  renderer.ClearLog();
  Draw(object.Object(), F::RendererCulls);
  // The 4 x 4 image fills its storage, so both scales are 1 and the Scale call is left out.
  EXPECT_EQ(CallsAmong(renderer, sequence),
            (std::vector<std::string>{"IsTextureLoaded(5)", "SelectTexture(5)", "EnableTexturing()",
                                      "SetTextureFilter(false, false)", "SetTextureWrap(true, true)",
                                      "SetTextureModulate(true)", "SetMatrixMode(2)", "LoadIdentity()",
                                      "SetMatrixMode(3)", "DisableTexturing()"}));
  EXPECT_EQ(renderer.load_count(5), 1);
}

TEST_F(RenderTransTest, TheTextureFunctionFollowsTheRecordUnlessTheWordDecides) {
  DrawObject object(test::IcoSphere(0, 1.0f, true));
  RefPtr<TxtInfo> texture = Texture(1, 4, 4);
  object.Object().SetTexture(texture.Get());
  // One row of the decision: what the texture's record asks for, what the drawing word asks for,
  // whether the renderer is lit, and the function that must result.
  struct Case {
    int32_t record_modulate;
    uint32_t flags;
    bool lit;
    bool modulate;
  };
  // The rows give the order of precedence. Without lighting the result is decal, whatever the rest
  // says; with it, TextureDecal or ShadeTextures overrules the record; with neither flag, the
  // record decides.
  const Case cases[] = {
      {0, 0, true, false},
      {1, 0, true, true},
      {0, F::TextureDecal, true, false},
      {1, F::TextureDecal, true, false},
      {0, F::ShadeTextures, true, true},
      {1, F::ShadeTextures, true, true},
      // Unlit means decal, whatever the word asked.
      {1, F::ShadeTextures, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.record_modulate << " " << c.flags << " " << c.lit);
    // The record is changed in place and not set on the object again, so the pass has to read the
    // field each time it draws.
    texture->modulate = c.record_modulate;
    if (c.lit) renderer.EnableLighting(); else renderer.DisableLighting();
    renderer.ClearLog();
    Draw(object.Object(), F::RendererCulls | c.flags);
    // The whole list is compared, so the function must be set exactly once in a pass, not
    // corrected by a second call.
    EXPECT_EQ(renderer.CallsNamed("SetTextureModulate"),
              std::vector<std::string>{std::string("SetTextureModulate(") + (c.modulate ? "true" : "false") + ")"});
  }
}

// Two ways for a texture to fail, in one mesh: the renderer refuses the upload of the first, and
// the second has nothing to upload. In both cases the faces still count and are drawn, with
// texturing never switched on.
TEST_F(RenderTransTest, ATextureThatCannotBeBoundLeavesTheFacesInTheirColours) {
  // A multi-texture set whose second texture has no image yet, and a renderer that
  // refuses the first one's upload.
  DrawObjectOptions options;
  options.multiTexture = true;
  DrawObject object(ColouredSphere(0), options);
  MultiTxtSet* set = object.MultiTexture();
  RefPtr<TxtInfo> refused = Texture(1, 4, 4);
  RefPtr<TxtInfo> no_image = cache.GetOrCreate(2);
  set->AddTexture(refused.Get());
  set->AddTexture(no_image.Get());
  // The faces alternate between the two textures, ten each, so both failures are met by faces that
  // need drawing.
  for (int32_t f = 0; f < object.FaceCount(); ++f) set->SetFaceTexture(object.Face(f), f % 2);
  renderer.SetLoadTextureResult(false);
  EXPECT_EQ(Draw(object.Object(), F::RendererCulls), 20);
  EXPECT_EQ(renderer.Triangles().size(), 20u);
  EXPECT_EQ(renderer.CountCalls("EnableTexturing"), 0);
  EXPECT_EQ(renderer.load_count(2), 0);  // nothing to upload: the record has no image
  for (const auto& t : renderer.Triangles()) {
    EXPECT_FALSE(t.state.texturing);
    // The low byte of a colour word is red, the first component of the recorded colour. The array
    // index of the drawn vertex finds the word it must have come from.
    const uint32_t want = object.Object().Colors()[t.v[0].array_index];
    EXPECT_FLOAT_EQ(t.v[0].color[0], float(want & 0xff) / 255.0f);
  }
}

// Draws one primitive per texture group and checks the order of the groups, the texture state of
// each and the table its coordinates come from.
TEST_F(RenderTransTest, TextureGroupsDrawUntexturedFacesFirstThenEachTexture) {
  DrawObjectOptions options;
  options.multiTexture = true;
  DrawObject object(test::IcoSphere(0, 1.0f, false), options);
  MultiTxtSet* set = object.MultiTexture();
  RefPtr<TxtInfo> a = Texture(6, 4, 4), b = Texture(7, 4, 4);
  set->AddTexture(a.Get());
  // The empty entry still takes index 1, so the texture added after it has index 2. Faces refer to
  // textures by these positions.
  set->AddTexture(nullptr);  // an empty entry: its faces are untextured
  set->AddTexture(b.Get());
  // The two tables differ only in y, 0 for a vertex's own coordinates and 1 for the other ones, so
  // the y of a drawn corner tells which table was read.
  for (int32_t i = 0; i < 12; ++i) {
    set->OwnCoords().PushBack(FPoint(float(i), 0));
    set->OtherCoords().PushBack(FPoint(float(i), 1));
  }
  // Faces 0-4 untextured, 5-9 texture 0, 10-14 the empty entry, 15-19 texture 2.
  for (int32_t f = 0; f < 20; ++f) set->SetFaceTexture(object.Face(f), f < 5 ? -1 : f / 5 - 1);
  // Every vertex counts texture 0 as its own. A face with texture 0 therefore reads the own
  // coordinates, and a face with texture 2 finds that its vertices belong to another texture and
  // reads the other table.
  for (int32_t v = 0; v < 12; ++v) set->SetVertexTexture(object.Vertex(v), 0);

  EXPECT_EQ(Draw(object.Object(), F::RendererCulls), 20);
  const auto& primitives = renderer.Primitives();
  ASSERT_EQ(primitives.size(), 4u);
  // The faces without a texture come first, then indices 0, 1 and 2. The group of the empty entry
  // keeps its place as a primitive of its own and is not merged with the first one.
  const int want_texture[4] = {-1, 6, -1, 7};
  for (size_t g = 0; g < 4; ++g) {
    EXPECT_EQ(primitives[g].vertices.size(), 15u) << g;
    EXPECT_EQ(primitives[g].state.texturing, want_texture[g] >= 0) << g;
    if (want_texture[g] >= 0) {
      EXPECT_EQ(primitives[g].state.texture, want_texture[g]) << g;
    }
  }
  // Texture 0's faces take the vertices' own coordinates, texture 2's the other ones.
  for (const auto& v : primitives[1].vertices) EXPECT_EQ(v.tex_coord.y, 0.0f);
  for (const auto& v : primitives[3].vertices) EXPECT_EQ(v.tex_coord.y, 1.0f);
  // Two textured groups of five faces send one coordinate per corner: 2 * 5 * 3 = 30. The
  // untextured groups send none.
  EXPECT_EQ(renderer.CountCalls("TexCoord2fv"), 30);
  EXPECT_FALSE(renderer.texturing());
}

// What the pass binds and what each corner costs, by what the mesh carries.
TEST_F(RenderTransTest, PerVertexDataTravelsAsArraysAndPerCornerDataAsLists) {
  const std::set<std::string> binds = {"SetVertexArray", "SetColorArray", "SetTexCoordArray", "SetNormalArray",
                                       "SetTexCoordList", "SetNormalList"};
  struct Case {
    const char* name;
    std::vector<std::string> binds;
    std::vector<std::string> per_face;
  };
  // An icosphere of level 1 has 80 faces and 42 vertices; these numbers fix both the length of the
  // call sequences and the counts in the bind calls.
  const int faces = 80;
  const int vertices = 42;
  // Draws the object once and compares three things: the face count, the binds in order, and the
  // full sequence of calls inside the triangle group. The last comparison reads only the first
  // group, so the objects passed here must be drawn in a single one.
  auto check = [&](const Case& c, DuTrans& object, uint32_t flags) {
    SCOPED_TRACE(c.name);
    renderer.ClearLog();
    EXPECT_EQ(Draw(object, F::RendererCulls | flags), faces);
    EXPECT_EQ(CallsAmong(renderer, binds), c.binds);
    EXPECT_EQ(NamesBetween(renderer, "BeginTriangles", "EndTriangles"), Repeat(c.per_face, faces));
    EXPECT_TRUE(renderer.Errors().empty());
  };
  const std::string n = std::to_string(vertices);
  RefPtr<TxtInfo> texture = Texture(2, 4, 4);

  {
    DrawObject sphere(ColouredSphere(1, true));
    sphere.Object().UpdateNormals(true);
    sphere.Object().SetTexture(texture.Get());
    check({"everything per vertex: one ArrayElement per corner",
           {"SetVertexArray(" + n + ")", "SetColorArray(" + n + ")", "SetTexCoordArray(" + n + ")",
            "SetNormalArray(" + n + ")"},
           {"ArrayElement", "ArrayElement", "ArrayElement"}},
          sphere.Object(), 0);
    // The attributes the renderer resolved are the mesh's.
    for (const auto& t : renderer.Triangles()) {
      // The recorder resolves the bound arrays through the index it was sent, so exact equality
      // shows that each array was bound to the right data and not merely with the right count.
      for (const auto& v : t.v) {
        const int32_t i = v.array_index;
        EXPECT_EQ(v.color[1], float((sphere.Object().Colors()[i] >> 8) & 0xff) / 255.0f);
        EXPECT_EQ(v.tex_coord.x, sphere.Object().TxtCoords()[i].x);
        EXPECT_EQ(v.normal, sphere.Object().Normals()[i]);
      }
    }
    check({"flat: one computed normal per face", {"SetVertexArray(" + n + ")", "SetColorArray(" + n + ")",
           "SetTexCoordArray(" + n + ")"}, {"Normal3fv", "ArrayElement", "ArrayElement", "ArrayElement"}},
          sphere.Object(), F::FlatShade);
    // A renderer that wants its colours one by one gets no colour array; each corner then carries
    // its colour call ahead of its array index. The normals still travel as an array.
    renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, 1);
    check({"colours one by one", {"SetVertexArray(" + n + ")", "SetNormalArray(" + n + ")"},
           {"SetColor3ubv", "ArrayElement", "SetColor3ubv", "ArrayElement", "SetColor3ubv", "ArrayElement"}},
          sphere.Object(), F::NoTextures);
    // Put back to -1 so that the cases after this one are not drawn with the capability forced to
    // 1.
    renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, -1);
  }
  {
    DrawObjectOptions options;
    options.creaseNormals = true;
    DrawObject sphere(test::IcoSphere(1), options);
    // The size of the table is read from the set instead of being written out, because it depends
    // on how many distinct normals the creases produce.
    const std::string table = std::to_string(sphere.CreaseNormals()->Normals().Count());
    check({"crease normals: an index per corner", {"SetVertexArray(" + n + ")", "SetNormalList(" + table + ")"},
           {"NormalFromList", "ArrayElement", "NormalFromList", "ArrayElement", "NormalFromList", "ArrayElement"}},
          sphere.Object(), 0);
  }
  {
    DrawObject sphere(test::IcoSphere(1, 1.0f, true));
    sphere.Object().UpdateNormals(true);
    sphere.Object().SetTexture(texture.Get());
    // Builds three positions for each face in face order, 240 in all, copied from the shared
    // vertices. The shape stays the same; only the way the positions have to be sent changes.
    for (int32_t f = 0; f < faces; ++f) {
      for (int32_t k = 0; k < 3; ++k) {
        sphere.Object().CornerPositions().PushBack(sphere.Object().Positions()[sphere.Face(f)->vtx[k]->id]);
      }
    }
    // ArrayElement would take the position from a bound vertex array, and here there is none. Each
    // corner therefore names its coordinate and its normal by index from lists and sends its own
    // position last, since the position is what completes a vertex.
    check({"corner positions: positions by value, the rest from lists",
           {"SetTexCoordList(" + n + ")", "SetNormalList(" + n + ")"},
           {"TexCoordFromList", "NormalFromList", "Vertex3fv", "TexCoordFromList", "NormalFromList", "Vertex3fv",
            "TexCoordFromList", "NormalFromList", "Vertex3fv"}},
          sphere.Object(), 0);
  }
  {
    DrawObjectOptions options;
    options.faceColors = options.vertexColorWords = true;
    DrawObject sphere(test::IcoSphere(1), options);
    // The face's colour word goes out once, before the corners, and each vertex's word follows
    // ahead of its index: 1 + 3 * 2 = 7 calls per face. The order lets the vertex's word override
    // the face's.
    check({"colour words of the faces and the vertices", {"SetVertexArray(" + n + ")"},
           {"SetColorPacked", "SetColorPacked", "ArrayElement", "SetColorPacked", "ArrayElement", "SetColorPacked",
            "ArrayElement"}},
          sphere.Object(), 0);
  }
}

// Guards the cost of the drawing loops. A call added per face or per corner shows up as a multiple
// of the face count, while a change in the setup of the pass cancels out in the difference.
TEST_F(RenderTransTest, CallsPerFaceAreFixedPerModeBeyondAConstantPerPass) {
  // Two sizes of one mesh: the difference in calls is the per-face cost alone.
  struct Case {
    const char* name;
    uint32_t flags;
    int per_face;  // renderer calls per face of a closed mesh
  };
  // In a closed mesh each edge belongs to two faces, so a face accounts for 3 / 2 edges, and at
  // two ends each that makes the 3 calls of the wire frame.
  const Case cases[] = {
      {"smooth with arrays: three ArrayElement", F::RendererCulls, 3},
      {"flat: a normal and three ArrayElement", F::RendererCulls | F::FlatShade, 4},
      {"wire frame: one and a half edges of two ArrayElement", F::RendererCulls | F::WireFrame, 3},
  };
  DrawObject small(ColouredSphere(2));
  DrawObject large(ColouredSphere(3));
  small.Object().UpdateNormals(true);
  large.Object().UpdateNormals(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer.ClearLog();
    Draw(small.Object(), c.flags);
    const int small_calls = int(renderer.Log().size());
    // This holds in the three modes alike. For the wire frame, 320 faces have 480 edges, and 480 *
    // 2 = 960 = 3 * 320.
    EXPECT_EQ(renderer.CountCalls("ArrayElement"), 3 * 320);
    renderer.ClearLog();
    Draw(large.Object(), c.flags);
    // The meshes differ by 960 faces, so the logs must differ by 2880 calls for the smooth and
    // wire frame cases and by 3840 for the flat one.
    EXPECT_EQ(int(renderer.Log().size()) - small_calls, c.per_face * (1280 - 320));
    EXPECT_EQ(renderer.CountCalls("ArrayElement"), 3 * 1280);
  }
}

TEST_F(RenderTransTest, AProgressiveMeshBindsOnlyTheVerticesOfItsCurrentLevel) {
  // The arrays cover 50 vertices; the mesh uses the first 42. With ordered ids only
  // those are bound, without them every position is.
  for (bool ordered : {true, false}) {
    SCOPED_TRACE(ordered);
    DrawObjectOptions options;
    options.orderedIds = ordered;
    TriMesh mesh = ColouredSphere(1, true);
    DrawObject sphere(mesh, options);
    // The eight extra entries are appended to each of the three arrays, so their lengths agree at
    // 50 and a count of 42 can come only from the current level, not from a shorter array.
    for (int32_t i = 0; i < 8; ++i) {
      sphere.Object().Positions().PushBack(FVector(9, 9, 9));
      sphere.Object().Colors().PushBack(0);
      sphere.Object().TxtCoords().PushBack(FPoint());
    }
    RefPtr<TxtInfo> texture = Texture(1, 4, 4);
    sphere.Object().SetTexture(texture.Get());
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls);
    const std::string n = ordered ? "42" : "50";
    EXPECT_EQ(renderer.CallsNamed("SetVertexArray"), std::vector<std::string>{"SetVertexArray(" + n + ")"});
    EXPECT_EQ(renderer.CallsNamed("SetColorArray"), std::vector<std::string>{"SetColorArray(" + n + ")"});
    EXPECT_EQ(renderer.CallsNamed("SetTexCoordArray"), std::vector<std::string>{"SetTexCoordArray(" + n + ")"});
    // The same 80 faces are drawn either way; the extra vertices change what is bound, not what is
    // seen.
    EXPECT_EQ(renderer.Triangles().size(), 80u);
  }
}

// Runs the same rule on a mesh whose level really changes. The object is moved from coarse to
// full, and the bound counts must follow the vertices in use at each step.
TEST_F(RenderTransTest, AStreamedProgressiveMeshIsDrawnAtEachLevelWithThatLevelsVertices) {
  // A coloured torus read back by the scene reader: its UMF history orders the ids, so
  // a coarse level binds fewer vertices than the object has positions.
  const TriMesh torus = test::TorusMesh(24, 12, 1.0f, 0.35f, true);
  test::SceneRead<> scene(test::EncodeProgressiveScene(torus, 60));
  ASSERT_TRUE(scene.file.Errors().empty());
  ASSERT_EQ(scene.finished.Count(), 1);
  DuTrans& object = *scene.finished[0];
  // The assertion guards the meaning of the test: without ordered ids the pass binds every
  // position at each level, as the test above shows, and the counts below could not match a coarse
  // level.
  ASSERT_NE(object.Triang()->Flags() & DuTriang::OrderedVertexIds, 0u);
  for (int32_t target : {60, 200, torus.FaceCount()}) {
    SCOPED_TRACE(target);
    // The request names a number of faces, but the expectations use CurFaces and CurVertices, so
    // they hold even when a step of the history cannot land exactly on the target.
    object.SetFaceCount(target);
    const int32_t vertices = object.CurVertices();
    // A coarse level must use fewer vertices than are stored, or the bound count would prove
    // nothing; at full detail the two numbers meet.
    if (target < torus.FaceCount()) {
      EXPECT_LT(vertices, object.Positions().Count());
    } else {
      EXPECT_EQ(vertices, object.Positions().Count());
    }
    renderer.ClearLog();
    EXPECT_EQ(Draw(object, F::RendererCulls), object.CurFaces());
    const std::string n = std::to_string(vertices);
    EXPECT_EQ(renderer.CallsNamed("SetVertexArray"), std::vector<std::string>{"SetVertexArray(" + n + ")"});
    EXPECT_EQ(renderer.CallsNamed("SetColorArray"), std::vector<std::string>{"SetColorArray(" + n + ")"});
    EXPECT_EQ(int32_t(renderer.Triangles().size()), object.CurFaces());
  }
}

TEST_F(RenderTransTest, NormalsComputedOnTheFirstPassAreUsedFromTheNext) {
  DrawObject sphere(test::IcoSphere(1));
  // The first pass only shows the late computation if the mesh starts without normals.
  ASSERT_TRUE(sphere.Object().Normals().Empty());
  Draw(sphere.Object(), F::RendererCulls);
  // The word was adjusted before the normals existed: none were sent.
  EXPECT_EQ(renderer.CountCalls("SetNormalArray"), 0);
  // The first pass has filled in one normal per vertex and marked them valid and of unit length,
  // although it sent none. The second pass finds them when it adjusts its word and can bind them.
  EXPECT_EQ(sphere.Object().Normals().Count(), 42);
  EXPECT_TRUE(sphere.Object().HasFlags(DuTrans::NormalsValid | DuTrans::NormalsUnit));
  renderer.ClearLog();
  Draw(sphere.Object(), F::RendererCulls);
  EXPECT_EQ(renderer.CallsNamed("SetNormalArray"), std::vector<std::string>{"SetNormalArray(42)"});
  // Normals go unnormalised by the renderer: they are unit already.
  EXPECT_FALSE(renderer.normalize());
  EXPECT_EQ(renderer.CountCalls("DisableNormalize"), 2);
  // A unit sphere's smooth normals are its positions.
  for (const auto& t : renderer.Triangles()) {
    // The tolerance is wider than in the other tests because the normals are computed from the
    // flat faces of the mesh, not from the sphere it approximates.
    for (const auto& v : t.v) ExpectNear(v.normal, v.position, 1e-3f, "normal");
  }
}

// Asks for shading and forbids vertex normals in the same word. Shading needs some normal, so the
// pass falls back to one computed normal per face, which makes 20 Normal3fv calls for 20 faces.
TEST_F(RenderTransTest, ShadedTexturesOnAMeshWithoutNormalsAreDrawnFlat) {
  DrawObject sphere(test::IcoSphere(0, 1.0f, true));
  RefPtr<TxtInfo> texture = Texture(1, 4, 4);
  sphere.Object().SetTexture(texture.Get());
  sphere.Object().SetNoNormals(false);
  Draw(sphere.Object(), F::RendererCulls | F::ShadeTextures | F::NoVertexNormals);
  EXPECT_EQ(renderer.CountCalls("Normal3fv"), 20);
  // Each face's normal is its unit face normal.
  for (const auto& t : renderer.Triangles()) {
    // Computed from the recorded corners in the order they were drawn, so a triangle sent with
    // reversed winding would give the opposite normal and fail.
    const FVector n = (t.v[1].position - t.v[0].position).Cross(t.v[2].position - t.v[0].position).Normalized();
    for (const auto& v : t.v) ExpectNear(v.normal, n, 1e-6f, "flat normal");
  }
}

TEST_F(RenderTransTest, WithoutRendererCullingThePassMarksExactlyTheFacesTurnedAway) {
  const TriMesh mesh = test::IcoSphere(2);
  DrawObject sphere(mesh);
  // A stale mark on a front face and a masked face keep nothing and lose nothing of
  // what the pass computes, except that the masked face is not tested.
  sphere.Face(0)->flags |= RenderTrans::kBackFaceMark;
  // One of the bits of the default face mask, 0x300, so this face is hidden from drawing.
  sphere.Face(1)->flags |= 0x200;
  const std::set<int32_t> back = BackFacesSeenFrom(mesh, kEye, 1e-6f);
  // A sanity check on the reference set. Seen from a distance of 5, a unit sphere shows (1 - 1/5)
  // / 2 = 40 per cent of its surface, so roughly 192 of the 320 faces are turned away. Limits of
  // 100 and 220 catch a reversed sign, which would give about 128 only if the range were read
  // alone, and an empty set.
  ASSERT_GT(back.size(), 100u);
  ASSERT_LT(back.size(), 220u);
  EXPECT_EQ(Draw(sphere.Object(), 0), 320);  // every face counts, drawn or not
  std::multiset<int32_t> want;
  for (int32_t f = 0; f < 320; ++f) {
    const bool marked = (sphere.Face(f)->flags & RenderTrans::kBackFaceMark) != 0;
    // Face 1 is not tested by the pass, so its mark says nothing. Leaving it out of the wanted
    // faces also checks that it is not drawn.
    if (f == 1) continue;
    EXPECT_EQ(marked, back.count(f) != 0) << f;
    if (!marked) want.insert(f);
  }
  EXPECT_EQ(DrawnFaces(renderer, mesh), want);
  // The pass has already dropped the faces turned away, so the renderer's own culling is off while
  // the rest are drawn.
  for (const auto& t : renderer.Triangles()) EXPECT_EQ(t.state.cull_mode, VirtRenderer::kCullNone);
  EXPECT_EQ(renderer.CallsNamed("SetCullMode").front(), "SetCullMode(0)");
}

TEST_F(RenderTransTest, TheBackFaceTestLooksFromTheEyeInObjectCoordinates) {
  // Turned a quarter round y and moved: the eye, five units in front of the camera,
  // lies at xform^-1(0, 0, 5) in the mesh's own coordinates.
  const TriMesh mesh = test::IcoSphere(1);
  DrawObject sphere(mesh);
  XForm xform;
  xform.scale = 0.5f;
  xform.rotation = Quat(FVector(0, 1, 0), 1.5707964f);
  xform.translation = FVector(0, 0, 1);
  sphere.Object().SetXForm(xform);
  // The inverse of the transform, undone in reverse order: (0, 0, 5) - (0, 0, 1) = (0, 0, 4),
  // turned back to (4, 0, 0), and divided by the scale of 0.5 to (8, 0, 0). A test against the
  // untransformed eye would mark a different side of the sphere.
  const FVector eye = xform.rotation.Conjugate().Rotate(kEye - xform.translation) * (1.0f / xform.scale);
  ExpectNear(eye, FVector(8, 0, 0), 1e-5f, "eye");
  Draw(sphere.Object(), 0);
  const std::set<int32_t> back = BackFacesSeenFrom(mesh, eye, 1e-6f);
  for (int32_t f = 0; f < 80; ++f) {
    EXPECT_EQ((sphere.Face(f)->flags & RenderTrans::kBackFaceMark) != 0, back.count(f) != 0) << f;
  }
}

// Separates three things that are easily confused: whether the renderer culls, whether the pass
// marks the faces turned away, and whether both sides are lit. The restoration of the cull mode
// and of two-sided lighting is checked in each case as well.
TEST_F(RenderTransTest, CullingByTheRendererOrByThePassAndTwoSidedMeshes) {
  struct Case {
    const char* name;
    bool two_sided_mesh;
    bool two_sided_renderer;
    uint32_t flags;
    // The cull mode while the faces are drawn: 0 is no culling and 2 is culling of back faces.
    int cull_while_drawing;
    bool two_sided_while_drawing;
    bool marks;
  };
  // Two-sidedness, of the mesh or of the renderer, turns culling off. Marks are computed when the
  // pass has to cull by itself, and also for the edge overlays, which need to know which faces are
  // turned away even if the renderer does the culling.
  const Case cases[] = {
      {"one-sided, the pass culls", false, false, 0, 0, false, true},
      {"two-sided mesh: never culled by the pass", true, false, 0, 0, true, false},
      {"two-sided renderer: the same", false, true, 0, 0, true, false},
      {"the renderer culls back faces", false, false, F::RendererCulls, 2, false, false},
      {"the renderer culls, a two-sided mesh: culling off", true, false, F::RendererCulls, 0, true, false},
      {"feature edges need the marks even when the renderer culls", false, false, F::RendererCulls | F::FeatureEdges,
       2, false, true},
      {"and so do boundary edges", false, false, F::RendererCulls | F::BoundaryEdges, 2, false, true},
  };
  const TriMesh mesh = test::IcoSphere(1);
  const std::set<int32_t> back = BackFacesSeenFrom(mesh, kEye, 1e-6f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new object for each case, since marks stay on the faces after a pass; a reused one would
    // bring the marks of the first case into those that expect none.
    DrawObject sphere(mesh);
    if (c.two_sided_mesh) sphere.Object().SetFlags(DuTrans::TwoSided);
    // The renderer is shared by the cases, so the state is set in both directions and not only
    // switched on.
    if (c.two_sided_renderer) renderer.EnableTwoSidedLighting(); else renderer.DisableTwoSidedLighting();
    // A mode that no case expects during drawing, so the check after the pass can tell a restored
    // mode from one that was left over.
    renderer.SetCullMode(VirtRenderer::kCullFront);
    renderer.ClearLog();
    EXPECT_EQ(Draw(sphere.Object(), c.flags), 80);
    int marked = 0;
    for (int32_t f = 0; f < 80; ++f) marked += (sphere.Face(f)->flags & RenderTrans::kBackFaceMark) != 0;
    EXPECT_EQ(marked, c.marks ? int(back.size()) : 0);
    // Marked faces are skipped even where the renderer culls too: a face the pass knows to be
    // turned away is not sent at all.
    const size_t drawn = c.marks ? 80 - back.size() : 80;
    // The first primitive holds the faces; the edges of the overlay cases come after them.
    EXPECT_EQ(renderer.Primitives()[0].vertices.size(), 3 * drawn);
    EXPECT_EQ(renderer.Primitives()[0].state.cull_mode, c.cull_while_drawing);
    EXPECT_EQ(renderer.Primitives()[0].state.two_sided_lighting, c.two_sided_while_drawing);
    EXPECT_EQ(renderer.cull_mode(), VirtRenderer::kCullFront);
    EXPECT_EQ(renderer.two_sided_lighting(), c.two_sided_renderer);
  }
}

TEST_F(RenderTransTest, TheFaceCountIsTheCurrentFaceCountWhateverIsHidden) {
  DrawObject sphere(test::IcoSphere(1));
  // 0x100 is the other bit of the default face mask. With all 80 faces hidden, the count returned
  // must still be 80, for the filled and the wire frame pass alike.
  for (int32_t f = 0; f < 80; ++f) sphere.Face(f)->flags |= 0x100;  // every face masked
  EXPECT_EQ(Draw(sphere.Object(), 0), 80);
  EXPECT_TRUE(renderer.Triangles().empty());
  EXPECT_EQ(Draw(sphere.Object(), F::WireFrame), 80);
  EXPECT_TRUE(renderer.Lines().empty());
  // RenderDuTrans adds up.
  EXPECT_EQ(settings.faceCount, 160);
}

TEST_F(RenderTransTest, MaterialGroupsDrawOnlyTheFacesOfTheCurrentLevel) {
  DrawObjectOptions options;
  options.creaseTextures = true;
  DrawObject sphere(test::IcoSphere(0), options);
  CreaseTxtSet* set = sphere.CreaseTextures();
  for (int i = 0; i < 3; ++i) set->Materials().PushBack(CreaseTxtSet::Material());
  // Faces 0-9 are material 0, 10-15 material 1, 16-19 material 2; the last four faces
  // leave the mesh as a coarser level would have them, so material 2 has none on it.
  for (int32_t f = 0; f < 20; ++f) set->SetFaceMaterial(sphere.Face(f), f < 10 ? 0 : f < 16 ? 1 : 2);
  // Collects the faces of each material in a list before any of them leaves the mesh, so the lists
  // go on naming faces that the current level no longer has.
  set->GroupFacesByMaterial(true);
  for (int i = 0; i < 4; ++i) sphere.Mesh().UnlinkFirstFace();
  ASSERT_EQ(sphere.Mesh().FaceCount(), 16);
  ASSERT_EQ(set->Materials()[1].Faces().Count(), 6);
  // Two of the unlinked faces are appended to the list of material 1, which then holds 8 entries
  // of which 6 are still in the mesh. The pass has to draw the 6.
  for (int i = 0; i < 2; ++i) set->Materials()[1].Faces().PushBack(sphere.Face(16 + i));

  EXPECT_EQ(Draw(sphere.Object(), F::RendererCulls), 16);
  // Material 2 has no face left at this level, so it must not open a primitive of its own. The two
  // others give 10 * 3 = 30 and 6 * 3 = 18 vertices.
  ASSERT_EQ(renderer.Primitives().size(), 2u);
  EXPECT_EQ(renderer.Primitives()[0].vertices.size(), 30u);
  EXPECT_EQ(renderer.Primitives()[1].vertices.size(), 18u);
  std::multiset<int32_t> want;
  for (int32_t f = 0; f < 16; ++f) want.insert(f);
  EXPECT_EQ(DrawnFaces(renderer, test::IcoSphere(0)), want);
}

TEST_F(RenderTransTest, CreaseTextureCoordinatesFollowEachCornersIndex) {
  DrawObjectOptions options;
  options.creaseTextures = true;
  TriMesh quad = test::UnitQuad();
  quad.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  DrawObject object(quad, options);
  CreaseTxtSet* set = object.CreaseTextures();
  set->TxtCoords().PushBack(FPoint(0.5f, 0.25f));  // coordinate 4, a seam corner
  // Corner 0 of face 1 gets a coordinate of its own while the vertex stays shared with the rest of
  // the quad. This is why the coordinates go through a list with an index per corner and not
  // through an array indexed by vertex.
  set->SetCornerTexIndex(object.Face(1), 0, 4);
  set->Materials().PushBack(CreaseTxtSet::Material());
  RefPtr<TxtInfo> texture = Texture(9, 4, 4);
  set->Materials()[0].SetTexture(texture.Get());
  for (int32_t f = 0; f < 2; ++f) set->SetFaceMaterial(object.Face(f), 0);

  Draw(object.Object(), F::RendererCulls);
  // Four coordinates from the quad and the added one: the list is bound with all five, or index 4
  // would lie outside it.
  EXPECT_EQ(renderer.CallsNamed("SetTexCoordList"), std::vector<std::string>{"SetTexCoordList(5)"});
  // Two faces of three corners make six pairs. The coordinate comes first because ArrayElement
  // completes the vertex.
  EXPECT_EQ(NamesBetween(renderer, "BeginTriangles", "EndTriangles"),
            Repeat({"TexCoordFromList", "ArrayElement"}, 6));
  ASSERT_EQ(renderer.Triangles().size(), 2u);
  EXPECT_EQ(renderer.Triangles()[0].v[2].tex_coord, FPoint(1, 1));
  EXPECT_EQ(renderer.Triangles()[1].v[0].tex_coord, FPoint(0.5f, 0.25f));
  EXPECT_TRUE(renderer.Triangles()[1].state.texturing);
  // No texture: the coordinates are not sent at all.
  renderer.ClearLog();
  Draw(object.Object(), F::RendererCulls | F::NoTextures);
  EXPECT_EQ(renderer.CountCalls("TexCoordFromList"), 0);
}

TEST_F(RenderTransTest, PointAndLineSetsDrawTheirPositions) {
  DuTrans points;
  for (int i = 0; i < 5; ++i) points.Positions().PushBack(FVector(float(i), 0, 0));
  points.SetFlags(DuTrans::PointSet);
  // The positions are drawn, but the result counts faces, and a point set has none.
  EXPECT_EQ(Draw(points, 0), 0);
  EXPECT_EQ(renderer.CallsNamed("DrawArrayPoints"), std::vector<std::string>{"DrawArrayPoints(0, 5)"});
  EXPECT_EQ(renderer.Points().size(), 5u);

  renderer.ClearLog();
  // The same object is turned from a point set into a line set, so the old flag is cleared before
  // the new one is set.
  points.ClearFlags(DuTrans::PointSet);
  points.SetFlags(DuTrans::LineSet);
  Draw(points, 0);
  EXPECT_EQ(renderer.CallsNamed("DrawArrayLineStrip"), std::vector<std::string>{"DrawArrayLineStrip(0, 5)"});
  // A strip through five points has four segments.
  EXPECT_EQ(renderer.Lines().size(), 4u);

  // Polylines with -1 between strips, colours one by one when asked.
  renderer.ClearLog();
  points.SetFlags(DuTrans::IndexedLines);
  for (int i = 0; i < 5; ++i) points.Colors().PushBack(0x0000ffu * uint32_t(i));
  for (int32_t id : {0, 1, 2, -1, 3, 4}) points.PolylineIndices().PushBack(id);
  renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, 1);
  Draw(points, 0);
  // The first strip is 0, 1, 2 and the second 3, 4; the -1 ends one group and opens the next
  // without sending anything itself.
  EXPECT_EQ(NamesBetween(renderer, "BeginLineStrip", "EndLineStrip", 0),
            Repeat({"SetColor3ubv", "ArrayElement"}, 3));
  EXPECT_EQ(NamesBetween(renderer, "BeginLineStrip", "EndLineStrip", 1), Repeat({"SetColor3ubv", "ArrayElement"}, 2));
  // Two segments from the first strip and one from the second. A joined 2 to 3 would make it four.
  EXPECT_EQ(renderer.Lines().size(), 3u);
  EXPECT_TRUE(renderer.Errors().empty());
}

TEST_F(RenderTransTest, HiddenLineFillsTheFacesInOneColourThenDrawsTheirEdges) {
  DrawObject sphere(ColouredSphere(0, true));
  RefPtr<TxtInfo> texture = Texture(1, 4, 4);
  sphere.Object().SetTexture(texture.Get());
  // The channels get different values, so a swapped or repeated component would show in the fill.
  settings.hiddenLineFillColor[0] = 0.5f;
  settings.hiddenLineFillColor[1] = 0.25f;
  settings.hiddenLineFillColor[2] = 0.125f;
  EXPECT_EQ(Draw(sphere.Object(), F::RendererCulls | F::HiddenLine), 20);
  ASSERT_EQ(renderer.Triangles().size(), 20u);
  for (const auto& t : renderer.Triangles()) {
    EXPECT_FALSE(t.state.lighting);
    EXPECT_FALSE(t.state.texturing);  // the fill is one colour, not the texture
    for (const auto& v : t.v) {
      EXPECT_EQ(v.color[0], 0.5f);  // not the vertex colours of the bound array
      EXPECT_EQ(v.color[2], 0.125f);
    }
  }
  // Then the wire frame over it, lit and textured as the faces would be: 30 edges.
  EXPECT_EQ(renderer.Lines().size(), 30u);
  EXPECT_TRUE(renderer.Lines()[0].state.lighting);
  EXPECT_TRUE(renderer.Lines()[0].state.texturing);
}

TEST_F(RenderTransTest, EdgeOverlaysAreDrawnInTheirOwnColourUnlitAndUntextured) {
  // A mesh whose colours are bound as an array: the overlay's lines still take the
  // settings' colour.
  DrawObject sphere(ColouredSphere(1, true));
  RefPtr<TxtInfo> texture = Texture(1, 4, 4);
  sphere.Object().SetTexture(texture.Get());
  EXPECT_EQ(Draw(sphere.Object(), F::RendererCulls | F::AllEdges), 80);
  // 80 faces with three edges each, shared by two: 120 lines, so no edge is drawn from both of its
  // faces.
  ASSERT_EQ(renderer.Lines().size(), 120u);
  for (const auto& line : renderer.Lines()) {
    EXPECT_FALSE(line.state.lighting);
    EXPECT_FALSE(line.state.texturing);
    for (const auto& v : line.v) {
      EXPECT_EQ(v.color[0], 1.0f);
      EXPECT_EQ(v.color[1], 0.0f);
      EXPECT_EQ(v.color[2], 0.0f);
    }
  }
  // Lighting and texturing come back after the overlay's lines, before the restore.
  const auto around = CallsAmong(renderer, {"InvalidateLitVertices", "BeginLines", "EndLines", "EnableLighting",
                                            "EnableTexturing", "SetColor3fv"});
  const auto overlay = std::find(around.begin(), around.end(), "InvalidateLitVertices()");
  // Also covers the case that the call was not found: the distance to the end is then 0, and the
  // test stops before it reads a range that does not exist.
  ASSERT_GE(around.end() - overlay, 6);
  // The overlay's colour is set before its lines begin, and both states return after EndLines,
  // texturing first and then lighting.
  EXPECT_EQ(std::vector<std::string>(overlay, overlay + 6),
            (std::vector<std::string>{"InvalidateLitVertices()", "SetColor3fv(1, 0, 0)", "BeginLines()", "EndLines()",
                                      "EnableTexturing()", "EnableLighting()"}));
}

TEST_F(RenderTransTest, NormalLinesRunFromEachVertexAHundredthOfItsNormal) {
  DrawObject sphere(test::IcoSphere(0));
  sphere.Object().UpdateNormals(true);
  Draw(sphere.Object(), F::RendererCulls | F::ShowNormals);
  const auto& lines = renderer.Lines();
  // One line per vertex of the icosahedron, not one per corner, which would be 60.
  ASSERT_EQ(lines.size(), 12u);
  for (size_t i = 0; i < 12; ++i) {
    const FVector p = sphere.Object().Positions()[int32_t(i)];
    const FVector n = sphere.Object().Normals()[int32_t(i)];
    ExpectNear(lines[i].v[0].position, p, 0, "foot");
    // Compared exactly, so the expression here has to be the one the pass evaluates: position plus
    // normal times 0.01. Rewriting either side in another order can change the last bit.
    ExpectNear(lines[i].v[1].position, p + n * 0.01f, 0, "tip");
    EXPECT_EQ(lines[i].v[0].color[0], 1.0f);  // red foot
    EXPECT_EQ(lines[i].v[0].color[2], 0.0f);
    EXPECT_EQ(lines[i].v[1].color[2], 1.0f);  // magenta tip
    EXPECT_FALSE(lines[i].state.lighting);
  }
  EXPECT_TRUE(renderer.lighting());
}

TEST_F(RenderTransTest, AfterFacesAndThePostDrawHookSeeTheMeshAndTheAdjustedWord) {
  // Static because the callback is a lambda without captures, which can reach these but could not
  // use ordinary locals of the test.
  static DuTrans* seen = nullptr;
  static int calls = 0;
  DrawSettings with_callback([](DuTrans* mesh) {
    seen = mesh;
    ++calls;
  });
  // Only stores its arguments, so the test can compare them after the pass has returned.
  struct Hook : PostDrawHook {
    void AfterDraw(VirtRenderer* r, DuTrans* m, DrawSettings* s, uint32_t f) override {
      renderer = r;
      mesh = m;
      settings = s;
      flags = f;
    }
    VirtRenderer* renderer = nullptr;
    DuTrans* mesh = nullptr;
    DrawSettings* settings = nullptr;
    uint32_t flags = 0;
  } hook;
  with_callback.postDrawHook = &hook;
  DrawObject sphere(test::IcoSphere(0));
  // Called directly and not through the fixture's Draw, because the callback lives in settings
  // made for this test.
  RenderDuTrans(&renderer, &sphere.Object(), &with_callback, F::FlatShade);
  EXPECT_EQ(seen, &sphere.Object());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(hook.renderer, &renderer);
  EXPECT_EQ(hook.mesh, &sphere.Object());
  EXPECT_EQ(hook.settings, &with_callback);
  // The hook receives the word the pass worked with, not the one the caller gave. Recomputing the
  // adjustment for the same renderer and mesh gives the expected value.
  EXPECT_EQ(hook.flags, AdjustRenderFlags(&renderer, &sphere.Object(), nullptr, F::FlatShade));
  // SoftCull was not asked for by name in the call above, so finding it here shows that the
  // adjustment had an effect.
  EXPECT_NE(hook.flags & F::SoftCull, 0u);
}

TEST_F(RenderTransTest, AFailingHookLeavesTheRendererRestored) {
  struct Throwing : FaceDrawHook {
    // Leaves the pass in the middle of drawing, after it has changed the renderer's state for this
    // mesh. What the checks below find restored must have been put back while the exception was
    // passing through.
    void DrawFaceList(DuTriang::Face*) override { throw ErrorX("hook", "failed", false); }
    void DrawFaceArray(DuTriang::Face**, int32_t) override {}
    void Begin(DuTransDrawInternal*) override {}
  } hook;
  settings.faceDrawHook = &hook;
  DrawObject sphere(test::IcoSphere(0));
  XForm xform;
  xform.translation = FVector(1, 0, 0);
  sphere.Object().SetXForm(xform);
  renderer.SetCullMode(VirtRenderer::kCullFront);
  // WireFrame and the transform make sure there is something to restore: the fill mode and the
  // model-view, besides the cull mode set above.
  EXPECT_THROW(Draw(sphere.Object(), F::WireFrame), ErrorX);
  EXPECT_EQ(renderer.fill_mode(), VirtRenderer::kFillSolid);
  EXPECT_EQ(renderer.cull_mode(), VirtRenderer::kCullFront);
  EXPECT_TRUE(renderer.lighting());
  // The expected matrix is the identity with -5 in element 11, the z translation in the last place
  // of the third row: the view without the mesh's shift of 1 in x.
  for (int i = 0; i < 12; ++i) EXPECT_EQ(renderer.model_view().m[i], FMatrix44().m[i] + (i == 11 ? -5.0f : 0.0f));
  EXPECT_EQ(renderer.CallsNamed("SetModelView").back(), "SetModelView(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -5)");
}

// Malformed meshes: every index the pass takes from the mesh stays inside what it
// bound; the recording renderer fails the test on any index outside a bound count.
TEST_F(RenderTransTest, IndicesBeyondTheBoundDataAreSkippedNeverSent) {
  const TriMesh mesh = ColouredSphere(1, true);
  const std::multiset<int32_t> all = [] {
    std::multiset<int32_t> faces;
    for (int32_t f = 0; f < 80; ++f) faces.insert(f);
    return faces;
  }();
  // The faces whose three vertices lie below limit.
  auto faces_below = [&](int32_t limit) {
    std::multiset<int32_t> faces;
    for (int32_t f = 0; f < 80; ++f) {
      const auto& t = mesh.faces[size_t(f)];
      if (t[0] < limit && t[1] < limit && t[2] < limit) faces.insert(f);
    }
    return faces;
  };
  RefPtr<TxtInfo> texture = Texture(1, 4, 4);

  {
    SCOPED_TRACE("texture coordinates shorter than the vertices");
    DrawObject sphere(mesh);
    sphere.Object().SetTexture(texture.Get());
    // Cuts the coordinates to 20 while positions and colours keep 42. Each array is bound with its
    // own length, and the shortest one limits the faces that can be drawn.
    sphere.Object().TxtCoords().SetSize(20);
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls);
    EXPECT_EQ(renderer.CallsNamed("SetTexCoordArray"), std::vector<std::string>{"SetTexCoordArray(20)"});
    EXPECT_EQ(DrawnFaces(renderer, mesh), faces_below(20));
  }
  {
    SCOPED_TRACE("colours shorter than the vertices");
    DrawObject sphere(mesh);
    sphere.Object().Colors().SetSize(30);
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls);
    EXPECT_EQ(renderer.CallsNamed("SetColorArray"), std::vector<std::string>{"SetColorArray(30)"});
    EXPECT_EQ(DrawnFaces(renderer, mesh), faces_below(30));
    // Sent one by one, a missing colour is just not sent: every face is drawn.
    renderer.ClearLog();
    // Without a colour array the index sent no longer reads colours, so short colours stop
    // limiting the faces.
    renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, 1);
    Draw(sphere.Object(), F::RendererCulls);
    renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, -1);
    EXPECT_EQ(DrawnFaces(renderer, mesh), all);
    int in_range = 0;
    for (const auto& f : mesh.faces) {
      // Counts corners and not vertices: a vertex below 30 sends its colour again for each face
      // that uses it.
      for (int32_t v : f) in_range += v < 30;
    }
    EXPECT_EQ(renderer.CountCalls("SetColor3ubv"), in_range);
  }
  {
    SCOPED_TRACE("a position override shorter than the vertices");
    DrawObject sphere(mesh);
    // Twice as far from the centre as the mesh's own positions, so a drawn vertex at distance 2
    // can only have come from the override.
    for (int32_t i = 0; i < 25; ++i) settings.positionOverride.PushBack(sphere.Object().Positions()[i] * 2.0f);
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls | F::AllEdges | F::HiddenLine);
    EXPECT_EQ(renderer.CallsNamed("SetVertexArray"), std::vector<std::string>{"SetVertexArray(25)"});
    // The hidden-line fill and the wire frame over it, from the override's positions.
    const auto& fill = renderer.Triangles();
    EXPECT_EQ(fill.size(), faces_below(25).size());
    for (const auto& t : fill) EXPECT_NEAR(t.v[0].position.Length(), 2.0f, 1e-5f);
    // The settings serve the blocks that follow too, so the override is emptied again.
    settings.positionOverride.Free();
  }
  {
    SCOPED_TRACE("a hole vertex (id -1) with the hole faces unmasked");
    DrawObject sphere(mesh);
    sphere.Vertex(5)->id = -1;
    // With the default mask such faces could be hidden before their indices are looked at. A mask
    // of 0 lets them through, so the check on the id itself has to stop them.
    settings.faceMask = 0;
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls | F::AllEdges | F::FlatShade);
    settings.faceMask = 0x300;
    int with_hole = 0;
    for (const auto& f : mesh.faces) with_hole += (f[0] == 5 || f[1] == 5 || f[2] == 5);
    // A face that touches vertex 5 has an index of -1 and is left out whole; the others are drawn
    // as usual.
    EXPECT_EQ(int(renderer.Triangles().size()), 80 - with_hole);
  }
  {
    SCOPED_TRACE("crease-normal indices outside the table");
    DrawObjectOptions options;
    options.creaseNormals = true;
    DrawObject sphere(test::IcoSphere(1), options);
    CreaseNormSet* set = sphere.CreaseNormals();
    // The two ends of the range: the first index past the table, and the largest unsigned value,
    // which would pass for -1 if it were compared as signed.
    set->SetCornerIndex(sphere.Face(3), 1, uint32_t(set->Normals().Count()));
    set->SetCornerIndex(sphere.Face(4), 0, 0xFFFFFFFFu);
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls);
    EXPECT_EQ(renderer.Triangles().size(), 80u);
    // A missing normal costs one call and not the face: of 80 * 3 = 240 corners, two send their
    // position without a normal.
    EXPECT_EQ(renderer.CountCalls("NormalFromList"), 240 - 2);
  }
  {
    SCOPED_TRACE("crease-texture indices outside the coordinates");
    DrawObjectOptions options;
    options.creaseTextures = true;
    DrawObject sphere(mesh, options);
    CreaseTxtSet* set = sphere.CreaseTextures();
    set->Materials().PushBack(CreaseTxtSet::Material());
    set->Materials()[0].SetTexture(texture.Get());
    for (int32_t f = 0; f < 80; ++f) set->SetFaceMaterial(sphere.Face(f), 0);
    set->SetCornerTexIndex(sphere.Face(7), 2, 1000);
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls);
    EXPECT_EQ(renderer.Triangles().size(), 80u);
    // The same rule for coordinates: index 1000 lies outside the list, so that corner goes out
    // without a coordinate and its face is still drawn.
    EXPECT_EQ(renderer.CountCalls("TexCoordFromList"), 240 - 1);
  }
  {
    SCOPED_TRACE("corner positions for fewer faces than the mesh has");
    DrawObject sphere(mesh);
    for (int32_t f = 0; f < 10; ++f) {
      for (int32_t k = 0; k < 3; ++k) {
        sphere.Object().CornerPositions().PushBack(sphere.Object().Positions()[sphere.Face(f)->vtx[k]->id]);
      }
    }
    // Makes 31 entries, which is ten faces and one position over. The number of usable faces has
    // to be rounded down, or the eleventh would read two positions past the end.
    sphere.Object().CornerPositions().PushBack(FVector());  // a partial face record
    renderer.ClearLog();
    Draw(sphere.Object(), F::AllEdges | F::HiddenLine | F::FlatShade);
    EXPECT_EQ(renderer.CountCalls("ArrayElement"), 0);
    // An upper limit and not an exact number, because the renderer does not cull here and some of
    // the ten faces may be turned away and skipped by the pass.
    EXPECT_LE(renderer.Triangles().size(), 10u);
  }
  {
    SCOPED_TRACE("a hook: the pass binds no array, so the fill and the overlay send positions");
    // Draws nothing itself, so the triangles and lines recorded below come from the pass's own
    // fill and overlay.
    struct Idle : FaceDrawHook {
      void DrawFaceList(DuTriang::Face*) override {}
      void DrawFaceArray(DuTriang::Face**, int32_t) override {}
      void Begin(DuTransDrawInternal*) override {}
    } hook;
    DrawObject sphere(mesh);
    settings.faceDrawHook = &hook;
    renderer.ClearLog();
    Draw(sphere.Object(), F::RendererCulls | F::HiddenLine | F::BoundaryEdges);
    settings.faceDrawHook = nullptr;
    EXPECT_EQ(renderer.CountCalls("ArrayElement"), 0);
    EXPECT_EQ(renderer.CountCalls("SetVertexArray"), 0);
    // The boundary edges ask for marks although the renderer culls, so the fill leaves out the
    // faces turned away.
    EXPECT_EQ(renderer.Triangles().size(), 80u - BackFacesSeenFrom(mesh, kEye, 1e-6f).size());
    EXPECT_FALSE(renderer.Lines().empty());  // the silhouette
  }
  {
    SCOPED_TRACE("polyline indices that name no vertex break the strip");
    DuTrans lines;
    for (int i = 0; i < 4; ++i) lines.Positions().PushBack(FVector(float(i), 0, 0));
    for (int i = 0; i < 2; ++i) lines.Colors().PushBack(0xffu);
    lines.SetFlags(DuTrans::LineSet | DuTrans::IndexedLines);
    // With four positions, 99 and -7 are both out of range, one on each side. The valid ids form
    // the strips 0, 1 and 2, 3 and a last one with vertex 1 alone, which has no segment.
    for (int32_t id : {0, 1, 99, 2, 3, -7, 1}) lines.PolylineIndices().PushBack(id);
    renderer.ClearLog();
    renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, 1);
    Draw(lines, 0);
    renderer.SetCapability(VirtRenderer::kCapabilityColorsOneByOne, -1);
    EXPECT_EQ(renderer.CountCalls("ArrayElement"), 5);
    EXPECT_EQ(renderer.CountCalls("SetColor3ubv"), 3);  // ids 0, 1 and 1 have colours
    EXPECT_EQ(renderer.Lines().size(), 2u);              // 0-1 and 2-3; nothing joins 1 and 2
  }
  {
    SCOPED_TRACE("point sets stop at the shortest bound array");
    DuTrans points;
    for (int i = 0; i < 6; ++i) points.Positions().PushBack(FVector(float(i), 0, 0));
    // Four colours for six positions: drawing points 4 and 5 would read colours that are not
    // there, so the count sent is the smaller of the two.
    for (int i = 0; i < 4; ++i) points.Colors().PushBack(0xffu);
    points.SetFlags(DuTrans::PointSet);
    renderer.ClearLog();
    Draw(points, 0);
    EXPECT_EQ(renderer.CallsNamed("DrawArrayPoints"), std::vector<std::string>{"DrawArrayPoints(0, 4)"});
  }
  EXPECT_TRUE(renderer.Errors().empty());
}

}  // namespace
}  // namespace kor
