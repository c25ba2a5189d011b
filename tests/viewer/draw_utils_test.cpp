// Drawing utilities: the screen rectangle of a box, the 2-D and 3-D set-ups and the box
// cage, against the recording renderer.
#include "viewer/draw_utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/math/matrix.h"
#include "tests/support/recording_renderer.h"

namespace kor {
namespace {

using test::PrimitiveKind;
using test::RecordedVertex;
using test::RecordingRenderer;

// A 90-degree perspective looking down -z: clip w is the distance in front of the eye,
// so x and y project to (x / -z, y / -z) in [-1, 1].
void SetPerspective(RecordingRenderer& r) {
  float p[16] = {1, 0, 0, 0,  0, 1, 0, 0,  0, 0, -1.2f, -2.2f,  0, 0, -1, 0};
  r.SetProjection(p);
}

void SetOrtho(RecordingRenderer& r, float w, float h) {
  FMatrix44 ortho;
  ortho.SetOrtho(0, w, 0, h, -1, 1);
  r.SetProjection(ortho.m);
}

Rect ScreenRect(RecordingRenderer& r, FVector a, FVector b) {
  Rect rect(-99, -99, -99, -99);
  EXPECT_EQ(BoxScreenRect(&rect, &r, a, b), &rect);
  return rect;
}

TEST(BoxScreenRectTest, PerspectiveCases) {
  struct Case {
    const char* what;
    FVector a, b;
    Rect expected;  // x0, y0, x1, y1
  };
  // Viewport 200 x 200: centre 100, half size 100; a corner at (x, y, z) in front lands
  // on 100 + 100 x / -z.
  const Case cases[] = {
      {"in front: the tight rectangle of the projected corners", {-1, -1, -5}, {1, 1, -4}, {75, 75, 125, 125}},
      {"corners in either order", {1, 1, -4}, {-1, -1, -5}, {75, 75, 125, 125}},
      {"surrounding the eye: the whole viewport", {-1, -1, -5}, {1, 1, 1}, {0, 0, 199, 199}},
      // Behind the eye (w = -1) at x = 2 and 3: x >= -w opens to the right edge only;
      // at y = -1 = w the rule for y opens both edges, at y = 1 the top.
      {"partly behind the eye: open towards its side", {2, -1, -5}, {3, 1, 1}, {140, 0, 199, 199}},
      // x = -1 = w behind the eye opens only the left edge (the x rule's strict test).
      {"behind at x equal to w", {-1, 0.5f, -5}, {-0.5f, 1, 1}, {0, 0, 199, 199}},
      {"level with the eye counts as behind", {0.5f, 0.5f, -5}, {1, 1, 0}, {110, 110, 199, 199}},
      {"all to the right of the view", {30, -1, -5}, {40, 1, -4}, {199, 75, 199, 125}},
      {"a corner a hair in front of the eye", {0.5f, 0.5f, -1e-30f}, {1, 1, -5}, {110, 110, 199, 199}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingRenderer r;
    r.SetViewport(0, 0, 200, 200);
    SetPerspective(r);
    EXPECT_EQ(ScreenRect(r, c.a, c.b), c.expected);
  }
}

TEST(BoxScreenRectTest, OrthographicBoxesAreClampedIntoAnOffsetViewport) {
  RecordingRenderer r;
  r.SetViewport(10, 20, 640, 480);
  SetOrtho(r, 640, 480);
  // Pixel = viewport origin + box coordinate.
  EXPECT_EQ(ScreenRect(r, {100, 50, 0}, {200, 150, 0}), Rect(110, 70, 210, 170));
  EXPECT_EQ(ScreenRect(r, {-50, -50, 0}, {700, 100, 0}), Rect(10, 20, 649, 120));
  EXPECT_EQ(ScreenRect(r, {700, 10, 0}, {800, 20, 0}), Rect(649, 30, 649, 40));
  EXPECT_EQ(ScreenRect(r, {10, -300, 0}, {20, -200, 0}), Rect(20, 20, 30, 20));
}

TEST(BoxScreenRectTest, UsesTheModelView) {
  RecordingRenderer r;
  r.SetViewport(0, 0, 200, 200);
  SetPerspective(r);
  r.Translate(0, 0, -5);
  EXPECT_EQ(ScreenRect(r, {-1, -1, 0}, {1, 1, 1}), Rect(75, 75, 125, 125));
}

TEST(BoxScreenRectTest, BrokenMatricesStillGiveARectangleInTheViewport) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (float bad : {nan, inf, -inf, 3e38f}) {
    SCOPED_TRACE(bad);
    RecordingRenderer r;
    r.SetViewport(0, 0, 100, 50);
    float p[16] = {bad, 0, 0, 0, 0, bad, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    r.SetProjection(p);
    Rect rect = ScreenRect(r, {-1, -1, 0}, {1, 1, 0});
    for (int32_t x : {rect.left, rect.right}) {
      EXPECT_GE(x, 0);
      EXPECT_LE(x, 99);
    }
    for (int32_t y : {rect.top, rect.bottom}) {
      EXPECT_GE(y, 0);
      EXPECT_LE(y, 49);
    }
  }
  RecordingRenderer empty;
  empty.SetViewport(5, 6, 0, 0);
  EXPECT_EQ(ScreenRect(empty, {-1, -1, 0}, {1, 1, 0}), Rect(5, 6, 5, 6));
}

TEST(SetupTest, Setup2DMapsViewportCornersAndKeepsModelView) {
  RecordingRenderer r;
  r.EnableLighting();
  r.EnableDepthTest();
  r.SetViewport(0, 0, 640, 480);
  r.Translate(1, 2, 3);
  r.ClearLog();
  Setup2D(&r);
  EXPECT_EQ(r.Calls(), (std::vector<std::string>{"DisableLighting", "DisableDepthTest", "GetViewport", "SetProjection"}));
  EXPECT_FALSE(r.lighting());
  EXPECT_FALSE(r.depth_test());
  EXPECT_EQ(r.model_view()(0, 3), 1);

  r.LoadIdentity();
  const float corners[2][3] = {{0, 0, 0}, {640, 480, 0}};
  r.BeginPoints();
  r.Vertex3fv(corners[0]);
  r.Vertex3fv(corners[1]);
  r.EndPoints();
  const RecordedVertex& lower_left = r.Points()[0].v;
  const RecordedVertex& upper_right = r.Points()[1].v;
  EXPECT_NEAR(lower_left.clip[0], -1, 1e-6);
  EXPECT_NEAR(lower_left.clip[1], -1, 1e-6);
  EXPECT_NEAR(upper_right.clip[0], 1, 1e-6);
  EXPECT_NEAR(upper_right.clip[1], 1, 1e-6);
  EXPECT_NEAR(r.WindowPosition(upper_right).x, 640, 1e-3);
  EXPECT_NEAR(r.WindowPosition(upper_right).y, 480, 1e-3);
}

TEST(SetupTest, Setup3DTurnsLightingThenDepthOn) {
  RecordingRenderer r;
  Setup3D(&r);
  EXPECT_EQ(r.Calls(), (std::vector<std::string>{"EnableLighting", "EnableDepthTest"}));
  EXPECT_TRUE(r.lighting());
  EXPECT_TRUE(r.depth_test());
}

using Edge = std::pair<std::vector<float>, std::vector<float>>;

std::vector<float> Key(const FVector& p) { return {p.x, p.y, p.z}; }

std::set<Edge> BoxEdges(const FVector& lo, const FVector& hi) {
  std::set<Edge> edges;
  for (int corner = 0; corner < 8; ++corner) {
    FVector p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
    for (int bit : {1, 2, 4}) {
      if (corner & bit) continue;
      int other = corner | bit;
      FVector q((other & 1) ? hi.x : lo.x, (other & 2) ? hi.y : lo.y, (other & 4) ? hi.z : lo.z);
      edges.insert({Key(p), Key(q)});
    }
  }
  return edges;
}

std::set<Edge> DrawnEdges(const RecordingRenderer& r) {
  std::set<Edge> edges;
  for (const test::RecordedLine& line : r.Lines()) {
    std::vector<float> a = Key(line.v[0].position), b = Key(line.v[1].position);
    if (b < a) std::swap(a, b);
    edges.insert({a, b});
  }
  return edges;
}

TEST(DrawBoxEdgesTest, SoftwareRendererGetsSixteenVerticesOnTheTwelveEdges) {
  // Extents exact in binary, so that the walk lands on the corners exactly.
  for (FVector hi : {FVector(2, 3, 4), FVector(2, 3, 1)}) {
    RecordingRenderer r(kSoftwareRendererKind);
    r.EnableLighting();
    r.SetFillMode(VirtRenderer::kFillLines);
    r.ClearLog();
    const FVector lo(1, 1, 1);
    DrawBoxEdges(&r, lo, hi);
    EXPECT_EQ(r.Assembler().VertexCounts(PrimitiveKind::LineStrip), std::vector<int>{10});
    EXPECT_EQ(r.Assembler().VertexCounts(PrimitiveKind::Lines), std::vector<int>{6});
    EXPECT_EQ(r.Lines().size(), 12u);
    if (hi.z != lo.z) {
      EXPECT_EQ(DrawnEdges(r), BoxEdges(lo, hi));
    }
    for (const test::RecordedLine& line : r.Lines()) {
      EXPECT_FALSE(line.state.lighting);
      EXPECT_EQ(line.state.fill_mode, 1);
    }
    EXPECT_TRUE(r.lighting());
    EXPECT_EQ(r.fill_mode(), 2);
    std::vector<std::string> calls = r.StateCalls();
    EXPECT_EQ(calls.front(), "SetFillMode");
    EXPECT_EQ(calls[1], "DisableLighting");
    EXPECT_EQ(calls[calls.size() - 2], "EnableLighting");
    EXPECT_EQ(calls.back(), "SetFillMode");
    EXPECT_TRUE(r.Errors().empty());
  }
}

// The strips of the tube form: twelve closed tubes of four quads, each round one edge.
TEST(DrawBoxEdgesTest, OtherRenderersGetTwelveTubesOfTenVertices) {
  const FVector lo(-1, -2, -3), hi(1, 2, 5);
  const float s = 0.002f * 8;
  for (uint32_t kind : {kOpenGLRendererKind, kD3dRendererKind}) {
    RecordingRenderer r(kind);
    DrawBoxEdges(&r, lo, hi);
    EXPECT_EQ(r.Assembler().VertexCounts(PrimitiveKind::TriStrip), std::vector<int>(12, 10));
    EXPECT_EQ(r.CountCalls("Vertex3fv"), 120);
    EXPECT_EQ(r.CountCalls("RestartTriStrip"), 11);
    // Unlit and filled already: nothing to switch or restore.
    EXPECT_EQ(r.CountCalls("DisableLighting"), 0);
    EXPECT_EQ(r.CountCalls("SetFillMode"), 0);

    std::set<Edge> centres;
    for (const test::RecordedPrimitive& strip : r.Primitives()) {
      ASSERT_EQ(strip.vertices.size(), 10u);
      // Pairs run along the edge; the centre of the ring is the edge itself.
      FVector start, end;
      for (int k = 0; k < 8; k += 2) {  // the fifth ring offset repeats the first
        start += strip.vertices[size_t(k)].position * 0.25f;
        end += strip.vertices[size_t(k) + 1].position * 0.25f;
      }
      EXPECT_EQ(strip.vertices[0].position, strip.vertices[8].position);
      FVector along = end - start;
      for (int k = 0; k < 10; k += 2) {
        FVector offset = strip.vertices[size_t(k)].position - start;
        // Across the edge, at distance s: a real tube round every edge.
        EXPECT_NEAR(offset.Dot(along), 0, 1e-4);
        EXPECT_NEAR(offset.Length(), s, 1e-4);
        EXPECT_EQ(strip.vertices[size_t(k) + 1].position - strip.vertices[size_t(k)].position, along);
      }
      auto round = [](FVector p) { return std::vector<float>{std::round(p.x), std::round(p.y), std::round(p.z)}; };
      std::vector<float> a = round(start), b = round(end);
      if (b < a) std::swap(a, b);
      centres.insert({a, b});
    }
    EXPECT_EQ(centres, BoxEdges(lo, hi));
    EXPECT_TRUE(r.Errors().empty());
  }
}

TEST(DrawBoxEdgesTest, ZeroSizeBoxDrawsTubesOfWidthZero) {
  RecordingRenderer r(kOpenGLRendererKind);
  const FVector p(3, 4, 5);
  DrawBoxEdges(&r, p, p);
  EXPECT_EQ(r.Assembler().VertexCounts(PrimitiveKind::TriStrip), std::vector<int>(12, 10));
  for (const test::RecordedPrimitive& strip : r.Primitives()) {
    for (const RecordedVertex& v : strip.vertices) EXPECT_EQ(v.position, p);
  }
}

TEST(DrawBoundingBoxTest, DrawsInTheColourAndRestoresTheCurrentOne) {
  RecordingRenderer r(kSoftwareRendererKind);
  const float current[4] = {0.25f, 0.5f, 0.75f, 0.5f};
  r.SetColor4fv(current);
  r.ClearLog();
  FBox box;
  box.min = FVector(0, 0, 0);
  box.max = FVector(1, 1, 1);
  const float white[3] = {1, 1, 1};
  DrawBoundingBox(&r, box, white);
  EXPECT_EQ(r.Calls().front(), "GetColor");
  EXPECT_EQ(r.StateCalls().front(), "SetColor3fv");
  EXPECT_EQ(r.CallsNamed("SetColor4fv"), std::vector<std::string>{"SetColor4fv(0.25, 0.5, 0.75, 0.5)"});
  ASSERT_EQ(r.Lines().size(), 12u);
  for (const test::RecordedLine& line : r.Lines()) EXPECT_EQ(line.v[0].color[1], 1.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(r.color()[i], current[i]);
}

}  // namespace
}  // namespace kor
