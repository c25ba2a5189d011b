// The test support's recording renderer (tests/support/recording_renderer.h) and its
// primitive assembler: what the drawing-pass, utility and trackball tests rely on.
#include "tests/support/recording_renderer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/texture/image.h"

namespace kor::test {
namespace {

// Checks the recording renderer on its own, with no drawing pass involved. Assembler tests number
// their vertices by x coordinate, so a recorded primitive tells which inputs it was made from and
// in what order. They feed groups through Begin, Add and End, then read the resolved primitives
// and the errors. The renderer tests reach the same kind of lists through array, matrix and
// texture calls.
RecordedVertex At(float x) {
  RecordedVertex v;
  v.position = FVector(x, 0, 0);
  return v;
}

std::vector<std::vector<float>> TriangleXs(const PrimitiveAssembler& assembler) {
  std::vector<std::vector<float>> out;
  for (const RecordedTriangle& t : assembler.Triangles()) out.push_back({t.v[0].position.x, t.v[1].position.x, t.v[2].position.x});
  return out;
}

TEST(PrimitiveAssemblerTest, TriStripKeepsWindingOfEveryTriangle) {
  PrimitiveAssembler assembler;
  assembler.Begin(PrimitiveKind::TriStrip, RecordedState());
  for (int i = 0; i < 5; ++i) assembler.Add(At(float(i)));
  assembler.End(PrimitiveKind::TriStrip);
  // Five vertices give three triangles. The middle one consists of vertices 1, 2, 3 but is
  // expected as 2, 1, 3: a strip flips its winding at every second triangle, and swapping the
  // first two corners undoes that.
  EXPECT_EQ(TriangleXs(assembler), (std::vector<std::vector<float>>{{0, 1, 2}, {2, 1, 3}, {2, 3, 4}}));
  EXPECT_TRUE(assembler.Errors().empty());
}

TEST(PrimitiveAssemblerTest, ResolvesEachKind) {
  struct Case {
    PrimitiveKind kind;
    int vertices;
    size_t triangles, lines, points;
    bool error;
  };
  // Leftover vertices are dropped and reported: 4 as Triangles give one triangle and an error, 5
  // as Lines two lines and an error. Strips share vertices, so 10 make 10 - 2 = 8 triangles or 10
  // - 1 = 9 lines, and a strip too short for its first primitive is no error.
  const Case cases[] = {
      {PrimitiveKind::Triangles, 6, 2, 0, 0, false}, {PrimitiveKind::Triangles, 4, 1, 0, 0, true},
      {PrimitiveKind::TriStrip, 2, 0, 0, 0, false},  {PrimitiveKind::TriStrip, 10, 8, 0, 0, false},
      {PrimitiveKind::Lines, 6, 0, 3, 0, false},     {PrimitiveKind::Lines, 5, 0, 2, 0, true},
      {PrimitiveKind::LineStrip, 10, 0, 9, 0, false}, {PrimitiveKind::LineStrip, 1, 0, 0, 0, false},
      {PrimitiveKind::Points, 3, 0, 0, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PrimitiveKindName(c.kind)) + " of " + std::to_string(c.vertices));
    PrimitiveAssembler assembler;
    assembler.Begin(c.kind, RecordedState());
    for (int i = 0; i < c.vertices; ++i) assembler.Add(At(float(i)));
    assembler.End(c.kind);
    EXPECT_EQ(assembler.Triangles().size(), c.triangles);
    EXPECT_EQ(assembler.Lines().size(), c.lines);
    EXPECT_EQ(assembler.Points().size(), c.points);
    EXPECT_EQ(!assembler.Errors().empty(), c.error);
    EXPECT_EQ(assembler.VertexCounts(c.kind), std::vector<int>{c.vertices});
  }
}

TEST(PrimitiveAssemblerTest, NotesMisuseWithoutLosingLaterGroups) {
  PrimitiveAssembler assembler;
  assembler.Add(At(0));                           // outside
  assembler.End(PrimitiveKind::Lines);            // without Begin
  assembler.Begin(PrimitiveKind::Lines, RecordedState());
  assembler.Add(At(1));
  assembler.Add(At(2));
  assembler.Begin(PrimitiveKind::Points, RecordedState());  // nested: closes the lines
  assembler.Add(At(3));
  assembler.End(PrimitiveKind::Lines);            // closes the points, wrong kind
  assembler.Begin(PrimitiveKind::Triangles, RecordedState());
  // The draw is refused and At(9) leaves no point, but the open Triangles group survives: the End
  // that follows matches it and adds no sixth error.
  assembler.Draw(PrimitiveKind::Points, RecordedState(), {At(9)});  // array draw inside
  assembler.End(PrimitiveKind::Triangles);
  EXPECT_EQ(assembler.Errors().size(), 5u);
  EXPECT_EQ(assembler.Lines().size(), 1u);
  ASSERT_EQ(assembler.Points().size(), 1u);
  EXPECT_EQ(assembler.Points()[0].v.position.x, 3);
  EXPECT_FALSE(assembler.InsideBegin());
  // Errors() is a lasting list, while TakeNewErrors() hands over what has come since it was last
  // called, so the second call is empty.
  EXPECT_EQ(assembler.TakeNewErrors().size(), 5u);
  EXPECT_TRUE(assembler.TakeNewErrors().empty());
}

// A quad of four array vertices with every attribute bound.
struct QuadArrays {
  float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
  float normals[12] = {0, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, -1};
  // Four bytes per vertex. Vertex 3 has values between the extremes, so scaling can be checked: 51
  // / 255 = 0.2.
  uint8_t colors[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 51, 102, 153, 0};
  float uvs[8] = {0, 0, 1, 0, 1, 1, 0, 1};
};

// An attribute with a bound array is read at the element's index; one without takes the current
// value. Positions and colours are bound first, so the normal and texture coordinate set by call
// must reach the corners. Binding the other two arrays then overrides those values.
TEST(RecordingRendererTest, ArrayElementTakesBoundArraysElseCurrentValues) {
  RecordingRenderer r;
  QuadArrays q;
  r.SetVertexArray(q.positions, 4);
  r.SetColorArray(q.colors, 4);
  const float n[3] = {0, 1, 0};
  r.Normal3fv(n);
  r.TexCoord2f(0.25f, 0.5f);
  r.BeginTriangles();
  r.ArrayElement(0);
  r.ArrayElement(2);
  r.ArrayElement(3);
  r.EndTriangles();
  ASSERT_EQ(r.Triangles().size(), 1u);
  const RecordedTriangle& t = r.Triangles()[0];
  EXPECT_EQ(t.v[1].position, FVector(1, 1, 0));
  EXPECT_EQ(t.v[1].array_index, 2);
  EXPECT_FLOAT_EQ(t.v[1].color[2], 1.0f);
  EXPECT_FLOAT_EQ(t.v[2].color[0], 0.2f);
  EXPECT_FLOAT_EQ(t.v[2].color[3], 0.0f);
  EXPECT_EQ(t.v[2].normal, FVector(0, 1, 0));
  EXPECT_FLOAT_EQ(t.v[2].tex_coord.y, 0.5f);

  r.SetNormalArray(q.normals, 4);
  r.SetTexCoordArray(q.uvs, 4);
  r.BeginPoints();
  r.ArrayElement(3);
  r.EndPoints();
  ASSERT_EQ(r.Points().size(), 1u);
  EXPECT_EQ(r.Points()[0].v.normal, FVector(0, 0, -1));
  EXPECT_FLOAT_EQ(r.Points()[0].v.tex_coord.y, 1.0f);
  EXPECT_EQ(r.normal(), FVector(0, 1, 0));  // the current normal is not changed
  EXPECT_TRUE(r.Errors().empty());
}

// The count given when binding sets the limit, not the real length of the array. The arrays hold
// four entries, so binding 3 makes index 3 a fault although the memory is there. A count of 0
// leaves that array unbound.
TEST(RecordingRendererTest, IndexOutsideAnyBoundCountIsAFaultNotARead) {
  QuadArrays q;
  struct Case {
    const char* what;
    int vertex_count, color_count, normal_list_count;
    void (*draw)(RecordingRenderer&);
  };
  // The strip from 2 with 3 vertices needs 2, 3 and 4, and 4 is out of range. The overflow case
  // starts at 3 with the greatest 32-bit int as count, so a check that adds the two in an int
  // can't hold the sum. Likewise 0xffffffff turns into -1 if narrowed to a signed 32-bit index.
  const Case cases[] = {
      {"element past the vertex array", 3, 0, 0, [](RecordingRenderer& r) { r.BeginPoints(); r.ArrayElement(3); r.EndPoints(); }},
      {"negative element", 4, 0, 0, [](RecordingRenderer& r) { r.BeginPoints(); r.ArrayElement(-1); r.EndPoints(); }},
      {"element past a shorter colour array", 4, 2, 0, [](RecordingRenderer& r) { r.BeginPoints(); r.ArrayElement(2); r.EndPoints(); }},
      {"indexed triangle past the array", 4, 0, 0, [](RecordingRenderer& r) { const uint32_t i[3] = {0, 1, 4}; r.DrawIndexedTriangles(i, 3); }},
      {"huge index", 4, 0, 0, [](RecordingRenderer& r) { const uint32_t i[3] = {0, 1, 0xffffffffu}; r.DrawIndexedTriStrip(i, 3); }},
      {"array strip past the end", 4, 0, 0, [](RecordingRenderer& r) { r.DrawArrayLineStrip(2, 3); }},
      {"array points with a range that overflows", 4, 0, 0, [](RecordingRenderer& r) { r.DrawArrayPoints(3, 0x7fffffff); }},
      {"normal list entry past the list", 4, 0, 2, [](RecordingRenderer& r) { r.NormalFromList(2); }},
      {"no vertex array", 0, 0, 0, [](RecordingRenderer& r) { r.DrawArrayPoints(0, 1); }},
      {"texture not loaded", 4, 0, 0, [](RecordingRenderer& r) { r.SelectTexture(7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingRenderer r;
    // With reporting on, the expected error would itself fail this test, as
    // FaultsFailTheTestByDefault shows.
    r.SetReportErrors(false);
    if (c.vertex_count) r.SetVertexArray(q.positions, c.vertex_count);
    if (c.color_count) r.SetColorArray(q.colors, c.color_count);
    if (c.normal_list_count) r.SetNormalList(q.normals, c.normal_list_count);
    c.draw(r);
    EXPECT_EQ(r.Errors().size(), 1u);
    EXPECT_TRUE(r.Triangles().empty());
    EXPECT_TRUE(r.Lines().empty());
    EXPECT_TRUE(r.Points().empty());
  }
}

// The renderer lives and dies inside the function, so its failure falls within
// EXPECT_NONFATAL_FAILURE, which wants exactly one. The element is also outside Begin, but the
// missing array is the message expected.
void ElementWithoutArray() {
  RecordingRenderer r;
  r.ArrayElement(0);
}

void VertexOutsideBegin() {
  RecordingRenderer r;
  const float p[3] = {0, 0, 0};
  r.Vertex3fv(p);
}

TEST(RecordingRendererTest, FaultsFailTheTestByDefault) {
  EXPECT_NONFATAL_FAILURE(ElementWithoutArray(), "without a vertex array");
  EXPECT_NONFATAL_FAILURE(VertexOutsideBegin(), "vertex outside Begin/End");
}

// Each call multiplies on the right of the current matrix, so the last call acts first on a
// vertex. Here (1, 0, 0) turns to (0, ±1, 0), doubles to (0, ±2, 0) and moves to (10, ±2, 0). The
// sign is taken from Quat instead of being written down.
TEST(RecordingRendererTest, MatrixOperationsFollowOpenGLOrder) {
  RecordingRenderer r;
  r.SetMatrixMode(VirtRenderer::kModelViewMatrix);
  r.Translate(10, 0, 0);
  r.Scale(2);
  r.RotateAxis(2, 90);
  const float p[3] = {1, 0, 0};
  r.BeginPoints();
  r.Vertex3fv(p);
  r.EndPoints();
  ASSERT_EQ(r.Points().size(), 1u);
  // Rotated first, then scaled, then moved.
  const FVector turned = Quat(FVector(0, 0, 1), 3.14159265f / 2).Rotate(FVector(1, 0, 0));
  const FVector eye = r.Points()[0].v.eye;
  EXPECT_NEAR(eye.x, 10 + 2 * turned.x, 1e-5);
  EXPECT_NEAR(eye.y, 2 * turned.y, 1e-5);
  // Worked out without Quat, so the test still notices if Quat and the renderer go wrong alike.
  EXPECT_NEAR(std::fabs(eye.y), 2, 1e-5);

  // The quaternion form turns the same way as the axis form.
  RecordingRenderer q;
  q.Rotate(Quat(FVector(0, 0, 1), 3.14159265f / 2));
  float a[12], b[12];
  q.GetModelView(a);
  RecordingRenderer axis;
  axis.RotateAxis(2, 90);
  axis.GetModelView(b);
  for (int i = 0; i < 12; ++i) EXPECT_NEAR(a[i], b[i], 1e-6) << i;

  // Texture and projection modes leave the model-view alone.
  r.SetMatrixMode(VirtRenderer::kTextureMatrix);
  r.LoadIdentity();
  r.Scale(0.5f, 0.25f, 1);
  EXPECT_FLOAT_EQ(r.texture_matrix()(1, 1), 0.25f);
  EXPECT_NEAR(r.model_view()(0, 3), 10, 1e-6);
  r.SetMatrixMode(VirtRenderer::kProjectionMatrix);
  r.LoadIdentity();
  // Column 0 is the image of the x axis, (0, ±2, 0) from the calls at the top. A LoadIdentity that
  // hit the model-view would make this entry 0.
  EXPECT_NEAR(std::fabs(r.model_view()(1, 0)), 2, 1e-5);
}

// Clip x is 2 * 50 / 200 - 1 = -0.5, a quarter of the way across, so window x is 10 + 0.25 * 200 =
// 60. In the same way y is 20 + 0.25 * 100 = 45.
TEST(RecordingRendererTest, WindowPositionMapsClipSpaceThroughViewport) {
  RecordingRenderer r;
  r.SetViewport(10, 20, 200, 100);
  FMatrix44 ortho;
  ortho.SetOrtho(0, 200, 0, 100, -1, 1);
  r.SetProjection(ortho.m);
  const float p[3] = {50, 25, 0};
  r.BeginPoints();
  r.Vertex3fv(p);
  r.EndPoints();
  FPoint w = r.WindowPosition(r.Points()[0].v);
  EXPECT_NEAR(w.x, 60, 1e-4);
  EXPECT_NEAR(w.y, 45, 1e-4);
}

TEST(RecordingRendererTest, TexturesLoadSelectAndRelease) {
  RecordingRenderer r;
  Image image(4, 2, 0, 3);
  EXPECT_FALSE(r.IsTextureLoaded(3));
  EXPECT_TRUE(r.LoadTexture(&image, 3, true));
  EXPECT_EQ(r.selected_texture(), 3);
  EXPECT_TRUE(r.IsTextureLoaded(3));
  EXPECT_EQ(r.loaded_textures().at(3).width, 4);
  EXPECT_TRUE(r.loaded_textures().at(3).mipmaps);
  r.ReleaseTexture(3);
  // Releasing twice is counted but is no fault, so a test that cares has to check release_count.
  r.ReleaseTexture(3);
  EXPECT_FALSE(r.IsTextureLoaded(3));
  EXPECT_EQ(r.selected_texture(), -1);
  EXPECT_EQ(r.release_count(3), 2);

  r.SetLoadTextureResult(false);
  EXPECT_FALSE(r.LoadTexture(&image, 4, false));
  EXPECT_FALSE(r.IsTextureLoaded(4));
  EXPECT_EQ(r.load_count(4), 1);
  EXPECT_TRUE(r.Errors().empty());
}

// A capability that was not set answers -1, which keeps it apart from an explicit 0. Setting an
// option also sets the capability of that number, reduced to 0 or 1: the value 5 reads back as 1.
TEST(RecordingRendererTest, AnswersAreConfigurable) {
  RecordingRenderer r(kD3dRendererKind);
  EXPECT_EQ(r.GetType(), kD3dRendererKind);
  EXPECT_EQ(r.GetCapability(1), -1);
  r.SetCapability(1, 1);
  r.SetCapability(2, 0);
  EXPECT_EQ(r.GetCapability(1), 1);
  EXPECT_EQ(r.GetCapability(2), 0);
  EXPECT_EQ(r.GetCapability(int(kAntialiasOption)), -1);
  r.SetOption(kAntialiasOption, 5);
  EXPECT_EQ(r.GetCapability(int(kAntialiasOption)), 1);
  r.SetOption(kAntialiasOption, 0);
  EXPECT_EQ(r.GetCapability(int(kAntialiasOption)), 0);
  EXPECT_EQ(r.GetFeatureFlags(), 1u);
  r.SetFeatureFlags(0);
  EXPECT_EQ(r.GetFeatureFlags(), 0u);
  EXPECT_FALSE(r.EnableLineAntialiasing());
  r.SetLineAntialiasingSupported(true);
  EXPECT_TRUE(r.EnableLineAntialiasing());
  RecordingRenderer other;
  EXPECT_FALSE(r.SharesTexturesWith(&other));
  r.AddTextureSharingPeer(&other);
  EXPECT_TRUE(r.SharesTexturesWith(&other));

  r.FailInit(ErrorX("d3d", "no device", false));
  RendererContext context;
  context.double_buffer = 1;
  EXPECT_THROW(r.Init(&context), ErrorX);
  // Init records the context before it throws, so a test can see what was asked for even when
  // start-up failed.
  EXPECT_EQ(r.init_context().double_buffer, 1u);
}

// StateCalls leaves out the query GetFillMode, while CountCalls still finds it. RestartTriStrip is
// logged first, then the End and Begin that its base body makes.
TEST(RecordingRendererTest, LogKeepsOrderArgumentsAndQueriesApart) {
  RecordingRenderer r;
  r.SetFillMode(2);
  r.GetFillMode();
  r.SetColorPacked(0x00ff00);
  r.BeginTriStrip();
  r.RestartTriStrip();  // base body: End, then Begin
  r.EndTriStrip();
  EXPECT_EQ(r.StateCalls(), (std::vector<std::string>{"SetFillMode", "SetColorPacked", "BeginTriStrip", "RestartTriStrip",
                                                      "EndTriStrip", "BeginTriStrip", "EndTriStrip"}));
  EXPECT_EQ(r.CallsNamed("SetColorPacked"), std::vector<std::string>{"SetColorPacked(0xff00)"});
  EXPECT_EQ(r.CountCalls("GetFillMode"), 1);
  EXPECT_FLOAT_EQ(r.color()[1], 1.0f);
  EXPECT_EQ(r.Primitives().size(), 2u);
  EXPECT_TRUE(r.Errors().empty());
}

}  // namespace
}  // namespace kor::test
