// Face and edge emission of the drawing pass: wire frames that send each edge once, by
// the face with the greater id; feature edges (open edges, seams, colour borders,
// crease normals and crease texture coordinates); the boundary and all-edges overlays;
// DrawFace and the face-drawing hook.
#include "viewer/render_trans.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/object/du_trans.h"
#include "core/shading/crease_norm_set.h"
#include "core/shading/crease_txt_set.h"
#include "core/texture/multi_txt_set.h"
#include "core/texture/txt_info.h"
#include "tests/support/draw_pass_test.h"
#include "tests/support/draw_test_objects.h"
#include "tests/support/recording_renderer.h"
#include "viewer/draw_settings.h"

namespace kor {
namespace {

using F = RenderFlags;
using test::DrawObject;
using test::DrawObjectOptions;
using test::RecordingRenderer;
using test::TriMesh;

using Edge = std::pair<int32_t, int32_t>;  // directed: from, to

// Runs small meshes through the drawing pass into a recording renderer and compares the lines that
// arrive with edges worked out from the mesh itself. The helpers turn recorded lines back into
// pairs of vertex ids. Kept directed, a pair tells which face sent it; made undirected and put in
// a multiset, it tells whether an edge is missing or sent twice. Expected sets that depend on
// culling are computed after the draw, because the pass marks back faces on the object. The
// renderer is the fixture's, so tests clear its log between draws.
Edge Undirected(const Edge& e) { return {std::min(e.first, e.second), std::max(e.first, e.second)}; }

// The vertex ids of a line: the array index, or the vertex at that position for lines
// sent by value.
Edge LineEdge(const test::RecordedLine& line, const TriMesh& mesh) {
  int32_t id[2];
  for (int k = 0; k < 2; ++k) {
    id[k] = line.v[k].array_index;
    if (id[k] >= 0) continue;
    // A negative index marks a vertex sent by value. The position must match exactly, and of
    // several vertices at one place the last id wins. With no match the id stays negative, which
    // no mesh edge has.
    for (int32_t i = 0; i < mesh.VertexCount(); ++i) {
      const auto& p = mesh.positions[size_t(i)];
      if (line.v[k].position == FVector(p[0], p[1], p[2])) id[k] = i;
    }
  }
  return {id[0], id[1]};
}

// The lines of the nth primitive of kind Lines, as directed edges.
std::vector<Edge> LinesOf(const RecordingRenderer& r, const TriMesh& mesh, int nth) {
  std::vector<Edge> edges;
  int seen = -1;
  int32_t primitive = -1;
  for (size_t i = 0; i < r.Primitives().size(); ++i) {
    if (r.Primitives()[i].kind == test::PrimitiveKind::Lines && ++seen == nth) primitive = int32_t(i);
  }
  for (const auto& line : r.Lines()) {
    if (line.primitive == primitive) edges.push_back(LineEdge(line, mesh));
  }
  return edges;
}

std::vector<Edge> AllLines(const RecordingRenderer& r, const TriMesh& mesh) {
  std::vector<Edge> edges;
  for (const auto& line : r.Lines()) edges.push_back(LineEdge(line, mesh));
  return edges;
}

// The face that has the directed edge from -> to, or -1.
int32_t FaceWithDirectedEdge(const TriMesh& mesh, const Edge& e) {
  // Neighbouring faces run along their shared edge in opposite directions, so on a consistently
  // wound mesh a directed edge names one face. In the unit quad, face 0 {0, 1, 2} has 2 -> 0 and
  // face 1 {0, 2, 3} has 0 -> 2.
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      if (mesh.faces[f][size_t(k)] == e.first && mesh.faces[f][size_t((k + 1) % 3)] == e.second) return int32_t(f);
    }
  }
  return -1;
}

// For every undirected edge the faces on it that satisfy drawn.
template <typename Drawn>
std::map<Edge, int> DrawnFacesPerEdge(const TriMesh& mesh, Drawn drawn) {
  std::map<Edge, int> count;
  for (size_t f = 0; f < mesh.faces.size(); ++f) {
    for (int k = 0; k < 3; ++k) {
      const Edge e = Undirected({mesh.faces[f][size_t(k)], mesh.faces[f][size_t((k + 1) % 3)]});
      // Adding 0 still creates the entry, so edges with no drawn face stay in the map. Callers
      // must test the count, not whether the key is there.
      count[e] += drawn(int32_t(f)) ? 1 : 0;
    }
  }
  return count;
}

// A multiset and not a set: an edge sent twice has to stay twice, or the comparisons would miss
// it.
std::multiset<Edge> UndirectedSet(const std::vector<Edge>& edges) {
  std::multiset<Edge> out;
  for (const Edge& e : edges) out.insert(Undirected(e));
  return out;
}

class RenderTransEmissionTest : public test::DrawPassTest {};

TEST_F(RenderTransEmissionTest, AClosedWireFrameSendsEachEdgeOnceFromTheFaceWithTheGreaterId) {
  const TriMesh mesh = test::IcoSphere(2);
  const auto edges = test::UndirectedEdges(mesh);
  // The wire-frame bit and the renderer's line fill mode draw alike.
  for (bool by_fill_mode : {false, true}) {
    SCOPED_TRACE(by_fill_mode);
    DrawObject sphere(mesh);
    renderer.SetFillMode(by_fill_mode ? VirtRenderer::kFillLines : VirtRenderer::kFillSolid);
    renderer.ClearLog();
    // Two subdivisions of 20 faces give 20 * 4 * 4 = 320. RendererCulls leaves culling to the
    // renderer, so the pass counts and sends the back half of the sphere too.
    EXPECT_EQ(Draw(sphere.Object(), F::RendererCulls | (by_fill_mode ? 0u : uint32_t(F::WireFrame))), 320);
    EXPECT_TRUE(renderer.Triangles().empty());
    const std::vector<Edge> lines = AllLines(renderer, mesh);
    ASSERT_EQ(lines.size(), edges.size());
    const std::multiset<Edge> sent = UndirectedSet(lines);
    EXPECT_EQ(sent, std::multiset<Edge>(edges.begin(), edges.end()));
    for (const Edge& line : lines) {
      const int32_t sender = FaceWithDirectedEdge(mesh, line);
      const int32_t other = FaceWithDirectedEdge(mesh, {line.second, line.first});
      ASSERT_GE(sender, 0) << "a line against every face's winding";
      EXPECT_GT(sender, other);
    }
    EXPECT_EQ(renderer.fill_mode(), by_fill_mode ? VirtRenderer::kFillLines : VirtRenderer::kFillSolid);
  }
}

TEST_F(RenderTransEmissionTest, AWireFrameSendsOpenEdgesAndEdgesNextToHiddenFacesOnce) {
  const TriMesh sheet = test::WavySheet(5, 4);
  for (bool soft_cull : {false, true}) {
    SCOPED_TRACE(soft_cull);
    DrawObject object(sheet);
    for (int32_t f = 0; f < object.FaceCount(); f += 7) object.Face(f)->flags |= 0x200;
    Draw(object.Object(), F::WireFrame | (soft_cull ? 0u : uint32_t(F::RendererCulls)));
    auto drawn = [&](int32_t f) {
      // Must be evaluated after Draw: when the pass culls, it is Draw that puts kBackFaceMark on
      // the faces. The new object in each round keeps one round's marks out of the next.
      return (object.Face(f)->flags & (0x300u | RenderTrans::kBackFaceMark)) == 0;
    };
    std::multiset<Edge> want;
    for (const auto& entry : DrawnFacesPerEdge(sheet, drawn)) {
      // One drawn face is enough. Where the face with the greater id is not drawn, its neighbour
      // has to send the edge; going by the id alone would lose it.
      if (entry.second > 0) want.insert(entry.first);
    }
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(UndirectedSet(AllLines(renderer, sheet)), want);
    renderer.ClearLog();
  }
}

TEST_F(RenderTransEmissionTest, FeatureEdgesAreOpenEdgesAndBordersBetweenFaceColours) {
  struct Case {
    const char* name;
    uint32_t second_colour;
    uint32_t flags;
    std::multiset<Edge> feature_lines;
  };
  // The quad's outline; 0-2 is the diagonal its two faces share. A colour border is sent by both
  // faces and so is expected twice, unlike the creases and seams of the next test. With the
  // boundary overlay, the open edges move out of the feature lines into a second group of lines.
  const std::multiset<Edge> open = {{0, 1}, {1, 2}, {2, 3}, {0, 3}};
  std::multiset<Edge> open_and_diagonal_twice = open;
  open_and_diagonal_twice.insert({0, 2});
  open_and_diagonal_twice.insert({0, 2});
  const Case cases[] = {
      {"same colours: only the open edges", 0x10, 0, open},
      {"different colours: the border from both faces", 0x20, 0, open_and_diagonal_twice},
      {"with the boundary overlay, the open edges are its own", 0x20, F::BoundaryEdges, {{0, 2}, {0, 2}}},
  };
  const TriMesh quad = test::UnitQuad();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawObjectOptions options;
    options.faceColors = true;
    DrawObject object(quad, options);
    object.SetFaceColor(0, 0x10);
    object.SetFaceColor(1, c.second_colour);
    renderer.ClearLog();
    Draw(object.Object(), F::RendererCulls | F::FeatureEdges | c.flags);
    ASSERT_GE(renderer.Primitives().size(), 2u);
    EXPECT_EQ(renderer.Primitives()[0].kind, test::PrimitiveKind::Triangles);
    EXPECT_EQ(UndirectedSet(LinesOf(renderer, quad, 0)), c.feature_lines);
    if (c.flags & F::BoundaryEdges) {
      EXPECT_EQ(UndirectedSet(LinesOf(renderer, quad, 1)), open);
    }
    // Polygon offset keeps the lines over the faces.
    EXPECT_TRUE(renderer.Primitives()[0].state.polygon_offset);
  }
}

TEST_F(RenderTransEmissionTest, CreasesAndSeamsAreSentOnceByTheFaceWithTheGreaterId) {
  const TriMesh quad = test::UnitQuad();
  // The diagonal as face 1 {0, 2, 3} winds it; face 0 would send it as 2 -> 0.
  const Edge from_face_1 = {0, 2};
  // Drops the open edges but keeps the direction of the rest, since 0 -> 2 against 2 -> 0 is what
  // tells face 1 from face 0.
  auto feature_lines_without_open = [&] {
    std::vector<Edge> lines = LinesOf(renderer, quad, 0);
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const Edge& e) { return Undirected(e) != Edge{0, 2}; }),
                lines.end());
    return lines;
  };
  {
    SCOPED_TRACE("crease normals whose indices differ across the diagonal");
    DrawObjectOptions options;
    options.creaseNormals = true;
    DrawObject object(quad, options);
    CreaseNormSet* set = object.CreaseNormals();
    ASSERT_EQ(set->Normals().Count(), 1);
    set->Normals().PushBack(FVector(0, 0.6f, 0.8f));
    // The normal just pushed has index 1. Face 0 stays at index 0, so the two faces differ at both
    // ends of the diagonal.
    for (int32_t k = 0; k < 3; ++k) set->SetCornerIndex(object.Face(1), k, 1);
    Draw(object.Object(), F::RendererCulls | F::FeatureEdges);
    EXPECT_EQ(feature_lines_without_open(), std::vector<Edge>{from_face_1});
    // The four open edges and the crease.
    EXPECT_EQ(LinesOf(renderer, quad, 0).size(), 5u);
    renderer.ClearLog();
    // The same indices: no crease.
    for (int32_t k = 0; k < 3; ++k) set->SetCornerIndex(object.Face(1), k, 0);
    Draw(object.Object(), F::RendererCulls | F::FeatureEdges);
    EXPECT_TRUE(feature_lines_without_open().empty());
  }
  renderer.ClearLog();
  {
    SCOPED_TRACE("crease texture coordinates that differ across the diagonal, untextured");
    DrawObjectOptions options;
    options.creaseTextures = true;
    TriMesh textured = quad;
    textured.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    DrawObject object(textured, options);
    CreaseTxtSet* set = object.CreaseTextures();
    set->Materials().PushBack(CreaseTxtSet::Material());
    for (int32_t f = 0; f < 2; ++f) set->SetFaceMaterial(object.Face(f), 0);
    set->TxtCoords().PushBack(FPoint(0.5f, 0.5f));
    // Index 4 is the coordinate just pushed, after the mesh's four. The corner at vertex 2 keeps
    // its index, so a difference at one end of the edge is enough. Both faces have material 0,
    // which rules out a change of material as the cause.
    set->SetCornerTexIndex(object.Face(1), 0, 4);  // face 1's corner at vertex 0
    Draw(object.Object(), F::RendererCulls | F::FeatureEdges);
    EXPECT_EQ(feature_lines_without_open(), std::vector<Edge>{from_face_1});
  }
  renderer.ClearLog();
  {
    SCOPED_TRACE("a seam: face 1's corner at vertex 0 is another vertex at the same place");
    TriMesh seamed = quad;
    seamed.positions.push_back({0, 0, 0});
    DrawObject object(seamed);
    // Changed after the object is built, so the two faces still count as neighbours. Face 1 is now
    // {4, 2, 3} and runs along the diagonal as 4 -> 2, while face 0 still has 2 -> 0.
    object.Face(1)->vtx[0] = object.Vertex(4);
    Draw(object.Object(), F::RendererCulls | F::FeatureEdges);
    const std::vector<Edge> lines = LinesOf(renderer, seamed, 0);
    // Face 0 sees a shared edge that face 1 owns; face 1 sees its neighbour run
    // between other vertices: the seam once, from vertex 4.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Edge{4, 2}), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), Edge{2, 0}), 0);
  }
}

TEST_F(RenderTransEmissionTest, TexturedGroupsGetNoFeatureEdgesTheUntexturedGroupDoes) {
  DrawObjectOptions options;
  options.multiTexture = true;
  TriMesh quad = test::UnitQuad();
  DrawObject object(quad, options);
  MultiTxtSet* set = object.MultiTexture();
  RefPtr<TxtInfo> texture = cache.GetOrCreate(1);
  texture->CreateImage(4, 4, 3);
  set->AddTexture(texture.Get());
  for (int32_t i = 0; i < 4; ++i) {
    set->OwnCoords().PushBack(FPoint());
    set->OtherCoords().PushBack(FPoint());
  }
  // Index -1 puts face 0 in the untextured group; 0 gives face 1 the texture added above. The
  // untextured group is drawn first, as triangles and then feature lines. Face 1 follows as
  // triangles alone, so its open edges 2-3 and 0-3 do not appear at all.
  set->SetFaceTexture(object.Face(0), -1);
  set->SetFaceTexture(object.Face(1), 0);
  Draw(object.Object(), F::RendererCulls | F::FeatureEdges);
  const auto& primitives = renderer.Primitives();
  ASSERT_EQ(primitives.size(), 3u);
  EXPECT_EQ(primitives[0].kind, test::PrimitiveKind::Triangles);
  EXPECT_FALSE(primitives[0].state.texturing);
  EXPECT_EQ(primitives[1].kind, test::PrimitiveKind::Lines);
  // Face 0's open edges; the diagonal belongs to face 1, which draws none.
  EXPECT_EQ(UndirectedSet(LinesOf(renderer, quad, 0)), (std::multiset<Edge>{{0, 1}, {1, 2}}));
  EXPECT_EQ(primitives[2].kind, test::PrimitiveKind::Triangles);
  EXPECT_TRUE(primitives[2].state.texturing);
}

TEST_F(RenderTransEmissionTest, TheBoundaryOverlayDrawsOpenAndSilhouetteEdgesTheAllEdgesOverlayEveryEdge) {
  for (const TriMesh& mesh : {test::IcoSphere(2), test::WavySheet(6, 5)}) {
    for (uint32_t overlay : {uint32_t(F::BoundaryEdges), uint32_t(F::AllEdges)}) {
      SCOPED_TRACE(testing::Message() << mesh.FaceCount() << " faces, overlay " << overlay);
      DrawObject object(mesh);
      renderer.ClearLog();
      Draw(object.Object(), overlay);  // the pass culls, so the back faces are marked
      auto drawn = [&](int32_t f) { return (object.Face(f)->flags & RenderTrans::kBackFaceMark) == 0; };
      std::multiset<Edge> want;
      for (const auto& entry : DrawnFacesPerEdge(mesh, drawn)) {
        // The all-edges overlay wants at least one drawn face on the edge. The boundary overlay
        // wants exactly one: an open edge has no second face, and a silhouette edge lies between a
        // drawn face and a marked back face. The sphere is closed, so its boundary lines are all
        // silhouette.
        if (overlay == F::AllEdges ? entry.second > 0 : entry.second == 1) want.insert(entry.first);
      }
      ASSERT_FALSE(want.empty());
      // The faces themselves go out as filled triangles, so the recorded lines are the overlay's.
      const std::vector<Edge> lines = AllLines(renderer, mesh);
      EXPECT_EQ(UndirectedSet(lines), want);
      const float* colour = overlay == F::AllEdges ? settings.edgeColor : settings.boundaryEdgeColor;
      for (const auto& line : renderer.Lines()) {
        EXPECT_EQ(line.v[0].color[0], colour[0]);
        EXPECT_EQ(line.v[0].color[1], colour[1]);
        EXPECT_FALSE(line.state.lighting);
      }
    }
  }
}

TEST_F(RenderTransEmissionTest, DrawFaceCountsEveryFaceAndSendsOnlyTheDrawnOnes) {
  // Draws the faces it is given as a list and notes what the pass hands over. DrawFaceList calls
  // back into the pass, so Begin must have supplied it first. Arrays are copied and not drawn.
  struct Hook : FaceDrawHook {
    explicit Hook(RecordingRenderer* r) : renderer(r) {}
    void Begin(DuTransDrawInternal* p) override { pass = p; }
    void DrawFaceList(DuTriang::Face* first) override {
      fill_modes.push_back(renderer->fill_mode());
      const bool lines = renderer->fill_mode() == VirtRenderer::kFillLines;
      // DrawFace sends its vertices into the group that is open, so the hook has to open one that
      // suits the fill mode.
      if (lines) renderer->BeginLines(); else renderer->BeginTriangles();
      for (DuTriang::Face* f = first; f; f = f->next) pass->DrawFace(f);
      if (lines) renderer->EndLines(); else renderer->EndTriangles();
    }
    void DrawFaceArray(DuTriang::Face** faces, int32_t count) override {
      arrays.push_back(std::vector<DuTriang::Face*>(faces, faces + count));
    }
    RecordingRenderer* renderer;
    DuTransDrawInternal* pass = nullptr;
    std::vector<int> fill_modes;
    std::vector<std::vector<DuTriang::Face*>> arrays;
  } hook(&renderer);
  // The settings keep the address, so the hook has to outlive each Draw below.
  settings.faceDrawHook = &hook;

  const TriMesh mesh = test::IcoSphere(0);
  DrawObject sphere(mesh);
  sphere.Face(3)->flags |= 0x100;  // masked: counted, not sent
  // The hook's faces on top of the mesh's 20; the pass binds no array for a hook, so
  // its faces go out by value.
  EXPECT_EQ(Draw(sphere.Object(), F::RendererCulls), 40);
  EXPECT_NE(hook.pass, nullptr);
  EXPECT_EQ(renderer.Triangles().size(), 19u);
  EXPECT_EQ(renderer.CountCalls("ArrayElement"), 0);
  EXPECT_EQ(renderer.CountCalls("SetVertexArray"), 0);
  EXPECT_EQ(hook.fill_modes, std::vector<int>{VirtRenderer::kFillSolid});
  EXPECT_EQ(renderer.CountCalls("SetFillMode"), 1);  // the restore only

  // Wire frame: the line fill mode during the hook's call, 1 right after it, whatever
  // it was before, and the saved mode at the end.
  renderer.SetFillMode(VirtRenderer::kFillLines);
  renderer.ClearLog();
  EXPECT_EQ(Draw(sphere.Object(), F::RendererCulls), 40);
  EXPECT_EQ(hook.fill_modes.back(), VirtRenderer::kFillLines);
  EXPECT_EQ(renderer.CallsNamed("SetFillMode"),
            (std::vector<std::string>{"SetFillMode(2)", "SetFillMode(1)", "SetFillMode(2)"}));
  // The vertices came by value, so their ids are found by position. The mesh has 20 * 3 / 2 = 30
  // edges.
  const std::vector<Edge> lines = AllLines(renderer, mesh);
  // Face 3's three edges come from its neighbours: each edge once all the same.
  EXPECT_EQ(lines.size(), 30u);
  EXPECT_EQ(UndirectedSet(lines).size(), 30u);

  // Hooks without any drawing still see the renderer's fill mode switched.
  renderer.SetFillMode(VirtRenderer::kFillSolid);
  renderer.ClearLog();
  DrawObjectOptions options;
  options.creaseTextures = true;
  DrawObject grouped(mesh, options);
  CreaseTxtSet* set = grouped.CreaseTextures();
  set->Materials().PushBack(CreaseTxtSet::Material());
  set->Materials().PushBack(CreaseTxtSet::Material());
  // Even faces get material 0 and odd ones material 1: two groups of ten, which reach the hook as
  // arrays and not as a list.
  for (int32_t f = 0; f < 20; ++f) set->SetFaceMaterial(grouped.Face(f), f % 2);
  // The result is 20 and not 40 because the hook calls no DrawFace for arrays, so nothing is added
  // to the mesh's own count.
  EXPECT_EQ(Draw(grouped.Object(), F::RendererCulls | F::WireFrame), 20);
  ASSERT_EQ(hook.arrays.size(), 2u);
  EXPECT_EQ(hook.arrays[0].size(), 10u);
  EXPECT_EQ(hook.arrays[0][0], grouped.Face(0));
  EXPECT_EQ(hook.arrays[1][0], grouped.Face(1));
  // Each of the two groups switches to 2 (lines) for the hook and to 1 (solid) right after it. The
  // fifth call restores the mode saved at the start, which was solid and so is 1 as well.
  EXPECT_EQ(renderer.CallsNamed("SetFillMode"),
            (std::vector<std::string>{"SetFillMode(2)", "SetFillMode(1)", "SetFillMode(2)", "SetFillMode(1)",
                                      "SetFillMode(1)"}));
}

}  // namespace
}  // namespace kor
