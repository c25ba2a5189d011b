// The Direct3D renderer's vertex pipeline against a recording port: strips and triangles
// into reversed triangle lists, batches with carry-over, the direct and cached paths,
// transform, lighting and colours, the matrix operations, and no allocation per frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

#include "core/math/fvector.h"
#include "tests/renderers/d3d/dx_renderer_fixture.h"

// The sanitizers' runtimes call these hooks on every allocation of the process.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*));
// Defined only in builds with the address or thread sanitizer, which supply the allocation hooks.
// In other builds the allocation test at the end skips itself.
#define KOR_COUNT_ALLOCATIONS 1
#endif

namespace kor::test {
namespace {

using Xs = std::vector<float>;

// Positions (x, 0, 0) for x = 1 .. n; colours for the cached path.
struct Arrays {
  // Starting at 0 instead of 1 makes a vertex's x equal to its index, which lets a test with a
  // large array read the index straight from the drawn position.
  explicit Arrays(int n, float first_x = 1) {
    for (int i = 0; i < n; ++i) {
      positions.insert(positions.end(), {first_x + float(i), 0, 0});
      colors.insert(colors.end(), {10, 20, 30, 255});
    }
  }
  std::vector<float> positions;
  std::vector<uint8_t> colors;
};

// From the third vertex on, each strip vertex completes a triangle, so six vertices give four
// triangles and 12 entries. Odd strip triangles are already wound the other way round, so
// reversing the winding means exchanging the first two vertices of the even triangles and leaving
// the odd ones in order.
TEST_F(DXRendererTest, StripIsStoredAsReversedTriangleList) {
  Start();
  renderer_->BeginTriStrip();
  Immediate({1, 2, 3, 4, 5, 6});  // A .. F
  renderer_->EndTriStrip();
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_EQ(port_->Draws()[0].type, D3dPrimitive::TriangleList);
  EXPECT_FALSE(port_->Draws()[0].indexed);
  // (B, A, C), (B, C, D), (D, C, E), (D, E, F)
  EXPECT_EQ(DrawnX(0), (Xs{2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6}));
}

TEST_F(DXRendererTest, CachedStripStoresTheSameOrderAsIndices) {
  Start();
  Arrays arrays(6);
  renderer_->SetVertexArray(arrays.positions.data(), 6);
  renderer_->SetColorArray(arrays.colors.data(), 6);  // colours, lighting off: cached
  const uint32_t indices[6] = {0, 1, 2, 3, 4, 5};
  renderer_->DrawIndexedTriStrip(indices, 6);
  ASSERT_EQ(port_->Draws().size(), 1u);
  const auto& draw = port_->Draws()[0];
  EXPECT_TRUE(draw.indexed);
  // The six vertices are passed once and shared by the 12 indices, where the direct path stores 12
  // vertices.
  EXPECT_EQ(draw.vertex_count, 6);
  EXPECT_EQ(draw.indices, (std::vector<uint16_t>{1, 0, 2, 1, 2, 3, 3, 2, 4, 3, 4, 5}));
  EXPECT_EQ(DrawnX(0), (Xs{2, 1, 3, 2, 3, 4, 4, 3, 5, 4, 5, 6}));
}

// Here the last two vertices are exchanged and the first stays in place, whereas a strip exchanges
// the first two of its even triangles. Both reverse the winding, but the stored order differs.
TEST_F(DXRendererTest, TrianglesAreReversed) {
  Start();
  renderer_->BeginTriangles();
  Immediate({1, 2, 3, 4, 5, 6});
  renderer_->EndTriangles();
  EXPECT_EQ(DrawnX(0), (Xs{1, 3, 2, 4, 6, 5}));
}

TEST_F(DXRendererTest, FiveHundredTrianglesFillOneBatchWithNothingCarried) {
  Start();
  renderer_->BeginTriangles();
  // A batch holds 1500 entries, exactly 500 triangles. The vertex that fills it triggers the draw,
  // so EndTriangles finds an empty batch and must not send an empty draw.
  for (int i = 0; i < 1500; ++i) Immediate({float(i)});
  ASSERT_EQ(port_->Draws().size(), 1u) << "the 1500th vertex draws the batch";
  EXPECT_EQ(port_->Draws()[0].vertices.size(), 1500u);
  renderer_->EndTriangles();
  EXPECT_EQ(port_->Draws().size(), 1u);
}

// Every triangle of a strip of n vertices, winding reversed.
std::vector<Xs> StripTriangles(int n) {
  std::vector<Xs> triangles;
  // A strip of n vertices has n - 2 triangles, and none when n is below 3. For t = 0 this gives
  // (1, 0, 2) and for t = 1 it gives (1, 2, 3), matching the order that the renderer stores.
  for (int t = 0; t + 2 < n; ++t) {
    if (t % 2 == 0) triangles.push_back({float(t + 1), float(t), float(t + 2)});
    else triangles.push_back({float(t), float(t + 1), float(t + 2)});
  }
  return triangles;
}

TEST_F(DXRendererTest, LongStripContinuesFromItsLastTriangle) {
  Start();
  // The strip has 1198 triangles. The first batch takes 500, the second takes one copied triangle
  // and 499 new ones, and the third takes one copy and the remaining 199, which makes three draws.
  const int n = 1200;
  renderer_->BeginTriStrip();
  for (int i = 0; i < n; ++i) Immediate({float(i)});
  renderer_->EndTriStrip();
  ASSERT_EQ(port_->Draws().size(), 3u);
  std::vector<Xs> drawn;
  for (size_t k = 0; k < port_->Draws().size(); ++k) {
    Xs xs = DrawnX(k);
    ASSERT_EQ(xs.size() % 3, 0u);
    if (k > 0) {
      // The batch starts with the copy of the previous batch's last triangle.
      Xs previous = DrawnX(k - 1);
      EXPECT_EQ(Xs(xs.begin(), xs.begin() + 3), Xs(previous.end() - 3, previous.end()));
    }
    // The copied triangle at the start of a later batch is skipped, so the collected list can be
    // compared with the strip's triangles, each appearing once.
    for (size_t t = k > 0 ? 3 : 0; t < xs.size(); t += 3) drawn.push_back({xs[t], xs[t + 1], xs[t + 2]});
  }
  EXPECT_EQ(port_->Draws()[0].vertices.size(), 1500u);
  EXPECT_EQ(drawn, StripTriangles(n));
}

TEST_F(DXRendererTest, RestartFlushesOnlyWhenTheNextTriangleCannotFit) {
  Start();
  renderer_->BeginTriStrip();
  for (int i = 0; i < 500; ++i) Immediate({float(i)});  // 498 triangles: 1494 entries
  // At 1494 entries the restart keeps the batch and the new strip goes on filling it; at 1497 the
  // restart below draws it.
  renderer_->RestartTriStrip();
  EXPECT_EQ(port_->Draws().size(), 0u);
  Immediate({0, 1, 2});  // 1497
  renderer_->RestartTriStrip();
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_EQ(port_->Draws()[0].vertices.size(), 1497u);
  // The new strip's first triangle must be built from its own three vertices. A copy of the
  // previous batch's last triangle here would join two strips that have nothing in common.
  Immediate({7, 8, 9});
  renderer_->EndTriStrip();
  ASSERT_EQ(port_->Draws().size(), 2u);
  EXPECT_EQ(DrawnX(1), (Xs{8, 7, 9})) << "nothing carried over a restart";
}

TEST_F(DXRendererTest, LineStripOf1600VerticesContinuesFromVertex1499) {
  Start();
  renderer_->BeginLineStrip();
  // A line strip needs only its last vertex to continue. The second batch therefore holds vertex
  // 1499 again and then 1500 to 1599, 101 in all; without the repeat, the segment from 1499 to
  // 1500 would be missing.
  for (int i = 0; i < 1600; ++i) Immediate({float(i)});
  renderer_->EndLineStrip();
  ASSERT_EQ(port_->Draws().size(), 2u);
  EXPECT_EQ(port_->Draws()[0].type, D3dPrimitive::LineStrip);
  Xs first = DrawnX(0);
  Xs second = DrawnX(1);
  ASSERT_EQ(first.size(), 1500u);
  ASSERT_EQ(second.size(), 101u);
  EXPECT_EQ(first.back(), 1499);
  EXPECT_EQ(second.front(), 1499);
  EXPECT_EQ(second.back(), 1599);
}

TEST_F(DXRendererTest, LinesAndPointsSplitWithoutCarry) {
  Start();
  renderer_->BeginLines();
  // The batch size 1500 is even, so a line's two ends do not fall into different batches and the
  // second one can start with vertex 1500.
  for (int i = 0; i < 1600; ++i) Immediate({float(i)});
  renderer_->EndLines();
  ASSERT_EQ(port_->Draws().size(), 2u);
  EXPECT_EQ(port_->Draws()[0].type, D3dPrimitive::LineList);
  EXPECT_EQ(DrawnX(1).front(), 1500);
  EXPECT_EQ(DrawnX(1).size(), 100u);
  port_->ClearDraws();
  renderer_->BeginPoints();
  for (int i = 0; i < 1501; ++i) Immediate({float(i)});
  renderer_->EndPoints();
  ASSERT_EQ(port_->Draws().size(), 2u);
  EXPECT_EQ(port_->Draws()[1].type, D3dPrimitive::PointList);
  EXPECT_EQ(DrawnX(1), Xs{1500});
}

// Unfinished pieces before a restart or an end never reach the device, and never leave
// the batch off its grid of whole triangles, however many of them come.
TEST_F(DXRendererTest, ShortStripThenRestartIsDropped) {
  Start();
  renderer_->BeginTriStrip();
  Immediate({1, 2});  // A, B: no triangle
  renderer_->RestartTriStrip();
  Immediate({3, 4, 5, 6});
  renderer_->EndTriStrip();
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_EQ(DrawnX(0), (Xs{4, 3, 5, 4, 5, 6}));

  port_->ClearDraws();
  renderer_->BeginTriStrip();
  // Every third round sends four vertices, which make two triangles; the others send one vertex
  // and make none. That is 1000 x 6 = 6000 entries, several batches' worth, so restarts also meet
  // full batches while leftovers keep arriving.
  for (int round = 0; round < 3000; ++round) {
    Immediate({float(round % 7)});
    if (round % 3 == 0) Immediate({1, 2, 3});
    renderer_->RestartTriStrip();
  }
  renderer_->EndTriStrip();
  for (const auto& draw : port_->Draws()) {
    EXPECT_EQ(draw.vertices.size() % 3, 0u);
    EXPECT_LE(draw.vertices.size(), size_t(DXRenderer::kBatchSize));
  }
}

TEST_F(DXRendererTest, UnfinishedPiecesAtTheEndAreDropped) {
  Start();
  struct Case {
    void (DXRenderer::*begin)();
    void (DXRenderer::*end)();
    int vertices;
    size_t drawn;
  };
  // The last column counts vertices that reach the device. Four or five vertices sent as triangles
  // give 3, three sent as lines give 2, and where nothing is complete no draw is made at all.
  const Case cases[] = {
      {&DXRenderer::BeginTriStrip, &DXRenderer::EndTriStrip, 1, 0},
      {&DXRenderer::BeginTriStrip, &DXRenderer::EndTriStrip, 2, 0},
      {&DXRenderer::BeginTriangles, &DXRenderer::EndTriangles, 4, 3},
      {&DXRenderer::BeginTriangles, &DXRenderer::EndTriangles, 5, 3},
      {&DXRenderer::BeginLines, &DXRenderer::EndLines, 3, 2},
      {&DXRenderer::BeginLineStrip, &DXRenderer::EndLineStrip, 1, 0},
  };
  for (const Case& c : cases) {
    port_->ClearDraws();
    (renderer_.get()->*c.begin)();
    for (int i = 0; i < c.vertices; ++i) Immediate({float(i)});
    (renderer_.get()->*c.end)();
    size_t drawn = port_->Draws().empty() ? 0 : port_->Draws()[0].vertices.size();
    EXPECT_EQ(drawn, c.drawn) << c.vertices << " vertices";
  }
}

TEST_F(DXRendererTest, BeginWithoutEndFinishesTheOpenPrimitive) {
  Start();
  renderer_->BeginTriStrip();
  Immediate({1, 2, 3, 4, 5});
  // Starting the new primitive first finishes the open strip as its own End call would. The two
  // are sent as separate draws, although both are stored as triangle lists.
  renderer_->BeginTriangles();
  Immediate({7, 8, 9});
  renderer_->EndTriangles();
  ASSERT_EQ(port_->Draws().size(), 2u);
  EXPECT_EQ(DrawnX(0), (Xs{2, 1, 3, 2, 3, 4, 4, 3, 5}));
  EXPECT_EQ(DrawnX(1), (Xs{7, 9, 8}));
}

TEST_F(DXRendererTest, VerticesOutsideAPrimitiveAndBadIndicesAreIgnored) {
  Start();
  Immediate({1, 2, 3});
  Arrays arrays(3);
  renderer_->SetVertexArray(arrays.positions.data(), 3);
  renderer_->ArrayElement(0);
  renderer_->BeginTriangles();
  renderer_->ArrayElement(0);
  // An index equal to the array's size is the first one outside it. Rejected indices add no
  // vertex, so the three valid elements still form one triangle, and no gap or placeholder
  // appears.
  renderer_->ArrayElement(3);   // beyond the array
  renderer_->ArrayElement(-1);
  renderer_->ArrayElement(1);
  renderer_->ArrayElement(2);
  renderer_->EndTriangles();
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_EQ(DrawnX(0), (Xs{1, 3, 2}));
  // The middle index has its top bit set, so it would be negative as a signed 32-bit value. It
  // must be rejected in either reading, not used to address memory before the array.
  const uint32_t indices[3] = {0, 0x80000000u, 2};
  renderer_->DrawIndexedTriangles(indices, 3);
  EXPECT_EQ(port_->Draws().size(), 1u) << "two vertices make no triangle";
}

// One row of the vertex path table: which arrays and settings are active, and whether the draw is
// expected to go through the cache. An indexed draw is the sign of the cached path.
struct PathCase {
  const char* name;
  bool colors;
  bool normals;
  bool lighting;
  int array_option;
  bool cached;
};

TEST_F(DXRendererTest, VertexPathFollowsTheArraysAndTheOption) {
  Start();
  // In these rows a colour array is enough for the cache while lighting is off, but with lighting
  // on a normal array is needed as well. The array option selects the cache even for positions
  // alone.
  const PathCase cases[] = {
      {"positions only", false, false, false, 0, false},
      {"colours, lighting off", true, false, false, 0, true},
      {"colours, lighting on, no normals", true, false, true, 0, false},
      {"colours and normals, lighting on", true, true, true, 0, true},
      {"array option", false, false, true, 1, true},
  };
  Arrays arrays(3);
  std::vector<float> normals(9, 0.0f);
  const uint32_t indices[3] = {0, 1, 2};
  for (const PathCase& c : cases) {
    port_->ClearDraws();
    // Without this, the colour and normal arrays set for one row would still be active in the next
    // and change its path.
    renderer_->DisableArrays();
    renderer_->SetOption(DXRenderer::kArrayOption, c.array_option);
    if (c.lighting) renderer_->EnableLighting();
    else renderer_->DisableLighting();
    renderer_->SetVertexArray(arrays.positions.data(), 3);
    if (c.colors) renderer_->SetColorArray(arrays.colors.data(), 3);
    if (c.normals) renderer_->SetNormalArray(normals.data(), 3);
    renderer_->DrawIndexedTriangles(indices, 3);
    ASSERT_EQ(port_->Draws().size(), 1u) << c.name;
    EXPECT_EQ(port_->Draws()[0].indexed, c.cached) << c.name;
    EXPECT_EQ(DrawnX(0), (Xs{1, 3, 2})) << c.name;
  }
}

// ArrayElement once kept only the low 16 bits of the index; large arrays
// must draw the vertex asked for.
TEST_F(DXRendererTest, SeventyThousandVertexArrayDrawsFullIndices) {
  Start();
  Arrays arrays(70000, 0);
  renderer_->SetOption(DXRenderer::kArrayOption, 1);
  renderer_->SetVertexArray(arrays.positions.data(), 70000);
  renderer_->SetColorArray(arrays.colors.data(), 70000);
  // The low 16 bits of 65536 are 0, so a shortened index would draw vertex 0 twice. All these
  // numbers are exact in a float, so x can stand for the index.
  const uint32_t indices[3] = {0, 65536, 69999};
  renderer_->DrawIndexedTriangles(indices, 3);
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_FALSE(port_->Draws()[0].indexed) << "16-bit indices cannot address it";
  EXPECT_EQ(DrawnX(0), (Xs{0, 69999, 65536}));

  // Up to 65535 positions the cache serves it.
  port_->ClearDraws();
  renderer_->SetVertexArray(arrays.positions.data(), 65535);
  // With 65535 positions the largest index is 65534, which fits in 16 bits, so the same arrays and
  // option now give an indexed draw.
  const uint32_t small[3] = {0, 65534, 1};
  renderer_->DrawIndexedTriangles(small, 3);
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_TRUE(port_->Draws()[0].indexed);
  EXPECT_EQ(DrawnX(0), (Xs{0, 1, 65534}));
  EXPECT_EQ(port_->BadIndices(), 0);
}

TEST_F(DXRendererTest, CachedVertexIsTransformedOncePerGeneration) {
  Start();
  Arrays arrays(3);
  renderer_->SetOption(DXRenderer::kArrayOption, 1);
  renderer_->SetVertexArray(arrays.positions.data(), 3);
  const uint32_t indices[3] = {0, 1, 2};
  renderer_->DrawIndexedTriangles(indices, 3);
  // The second draw must still show x = 1, because the cached result is reused while the
  // generation is unchanged. Setting the array again, even with the same pointer, is how a caller
  // announces new contents.
  arrays.positions[0] = 5;  // changed behind the renderer's back
  renderer_->DrawIndexedTriangles(indices, 3);
  renderer_->SetVertexArray(arrays.positions.data(), 3);  // same pointer: new generation
  renderer_->DrawIndexedTriangles(indices, 3);
  ASSERT_EQ(port_->Draws().size(), 3u);
  EXPECT_EQ(DrawnX(0), (Xs{1, 3, 2}));
  EXPECT_EQ(DrawnX(1), (Xs{1, 3, 2}));
  EXPECT_EQ(DrawnX(2), (Xs{5, 3, 2}));
}

TEST_F(DXRendererTest, InvalidateLitVerticesStartsANewGeneration) {
  Start();
  Arrays arrays(3);
  renderer_->SetOption(DXRenderer::kArrayOption, 1);
  renderer_->SetVertexArray(arrays.positions.data(), 3);
  const uint32_t indices[3] = {0, 1, 2};
  renderer_->SetColor3f(0.8f, 0.8f, 0.8f);
  renderer_->DrawIndexedTriangles(indices, 3);
  // Changing the current colour does not start a new generation, so the second draw keeps the old
  // grey, 0.8 x 255 = 204 = 0xCC. A caller who wants the new colour on cached vertices has to call
  // InvalidateLitVertices.
  renderer_->SetColor3f(1, 0, 0);
  renderer_->DrawIndexedTriangles(indices, 3);
  renderer_->InvalidateLitVertices();
  renderer_->DrawIndexedTriangles(indices, 3);
  ASSERT_EQ(port_->Draws().size(), 3u);
  EXPECT_EQ(port_->Draws()[0].vertices[0].color, 0xFFCCCCCCu);
  EXPECT_EQ(port_->Draws()[1].vertices[0].color, 0xFFCCCCCCu) << "same generation";
  EXPECT_EQ(port_->Draws()[2].vertices[0].color, 0xFFFF0000u);
}

// An immediate vertex in a primitive fed from the cache used to land in the vertex batch
// while the index batch was drawn.
TEST_F(DXRendererTest, ImmediateVertexMovesACachedPrimitiveToTheDirectPath) {
  Start();
  Arrays arrays(3);
  renderer_->SetVertexArray(arrays.positions.data(), 3);
  renderer_->SetColorArray(arrays.colors.data(), 3);
  renderer_->BeginTriangles();
  renderer_->ArrayElement(0);
  renderer_->ArrayElement(1);
  // This vertex has no array index, so the cache cannot hold it. The two cached elements before it
  // have to move to the direct batch in their original order, and the rest of the primitive
  // follows there: (1, 2, 9) and (3, 1, 2), each stored with its last two exchanged.
  Immediate({9});
  renderer_->ArrayElement(2);
  renderer_->ArrayElement(0);
  renderer_->ArrayElement(1);
  renderer_->EndTriangles();
  ASSERT_EQ(port_->Draws().size(), 1u);
  EXPECT_FALSE(port_->Draws()[0].indexed);
  EXPECT_EQ(DrawnX(0), (Xs{1, 9, 2, 3, 2, 1}));
  // The next primitive is cached again.
  const uint32_t indices[3] = {0, 1, 2};
  renderer_->DrawIndexedTriangles(indices, 3);
  EXPECT_TRUE(port_->Draws()[1].indexed);
}

TEST_F(DXRendererTest, TransformMapsToTheViewportAndKeepsWAwayFromZero) {
  Start(false);
  renderer_->SetViewport(0, 0, 200, 100);
  const float projection[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2};
  renderer_->SetProjection(projection);
  const float model_view[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
  renderer_->SetModelView(model_view);
  renderer_->BeginPoints();
  const float p[3] = {0.5f, 0.25f, 0.5f};
  renderer_->Vertex3fv(p);
  renderer_->EndPoints();
  // clip (2, 1, 0.5, 2): ndc (1, 0.5, 0.25)
  const TLVertex& v = port_->Draws().at(0).vertices.at(0);
  // On screen, sx = (1 + 1) x 200 / 2 = 200. Screen y runs downwards, so sy = (1 - 0.5) x 100 / 2
  // = 25. Depth is (0.25 + 1) / 2 = 0.625, and rhw is 1 / 2.
  EXPECT_FLOAT_EQ(v.sx, 200.0f);
  EXPECT_FLOAT_EQ(v.sy, 25.0f);
  EXPECT_FLOAT_EQ(v.sz, 0.625f);
  EXPECT_FLOAT_EQ(v.rhw, 0.5f);

  // The last row is all zero, so w is 0 for any vertex. The renderer puts kFloatTiny in its place
  // before dividing, which keeps rhw and the screen position from becoming infinite or NaN.
  const float flat[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
  renderer_->SetProjection(flat);
  renderer_->BeginPoints();
  renderer_->Vertex3fv(p);
  renderer_->EndPoints();
  EXPECT_EQ(port_->Draws().at(1).vertices.at(0).rhw, 1.0f / kFloatTiny);
  EXPECT_TRUE(std::isfinite(port_->Draws().at(1).vertices.at(0).rhw));
}

// One lighting setup with the packed colour and specular expected for its vertex. The two are
// compared as exact bit patterns, so a change in rounding shows up as a failure.
struct LightCase {
  const char* name;
  float normal[3];
  bool two_sided;
  uint32_t specular_packed;
  int shininess;
  uint32_t color;
  uint32_t specular;
};

// Identity model-view: the light comes along +z. Colour = ambient 12/255 + d x 0.8.
TEST_F(DXRendererTest, LightingFollowsTheViewerLight) {
  // Facing the light, the colour is 12 + 0.8 x 255 = 216 = 0xD8. Tilted, the diffuse part shrinks
  // to 0.8 x 0.8 x 255 = 163.2, and the sum 175.2 is stored as 175 = 0xAF. The highlight 0.8 / 4.8
  // of 255 is 42.5, stored as 43 = 0x2B.
  const LightCase cases[] = {
      {"facing", {0, 0, 1}, false, 0, 10, 0xFFD8D8D8u, 0},
      {"facing, specular on", {0, 0, 1}, false, 0xFFFFFF, 10, 0xFFD8D8D8u, 0xFFFFFFFFu},
      {"even red byte keeps specular off", {0, 0, 1}, false, 0xFFFFFE, 10, 0xFFD8D8D8u, 0},
      {"tilted: Schlick 0.8 / 4.8", {0, 0.6f, 0.8f}, false, 0xFFFFFF, 10, 0xFFAFAFAFu, 0xFF2B2B2Bu},
      {"from behind", {0, 0, -1}, false, 0xFFFFFF, 10, 0xFF0C0C0Cu, 0},
      {"from behind, two-sided: no highlight", {0, 0, -1}, true, 0xFFFFFF, 10, 0xFFD8D8D8u, 0xFF000000u},
  };
  for (const LightCase& c : cases) {
    auto port = std::make_unique<D3dRecordingPort>();
    // Each case gets a new renderer, so no material or two-sided setting carries over from the row
    // before. The port pointer has to be replaced too, since the old port is destroyed together
    // with its renderer.
    port_ = port.get();
    renderer_ = std::make_unique<DXRenderer>(std::move(port));
    Start();
    renderer_->EnableLighting();
    if (c.two_sided) renderer_->EnableTwoSidedLighting();
    renderer_->SetMaterialSpecular(c.specular_packed);
    renderer_->SetMaterialShininess(c.shininess);
    renderer_->Normal3fv(c.normal);
    renderer_->BeginPoints();
    Immediate({0});
    renderer_->EndPoints();
    const TLVertex& v = port_->Draws().at(0).vertices.at(0);
    EXPECT_EQ(v.color, c.color) << c.name;
    EXPECT_EQ(v.specular, c.specular) << c.name;
  }
}

TEST_F(DXRendererTest, NormalizeAndLightDirectionFollowTheModelView) {
  Start();
  renderer_->EnableLighting();
  renderer_->EnableNormalize();
  // The normals in this test have lengths 5 and 3. The final colour 0xD8 is the one a unit normal
  // gives, so the length has been divided out before lighting.
  const float n[3] = {0, 0, 5};
  renderer_->Normal3fv(n);
  // Turned a quarter about x: the object's +y now faces the viewer and its +z is side-on.
  const float turned[12] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0};
  // The normal is set before the matrix and not sent again, so the result depends on the
  // model-view in force when the vertex is drawn. The matrix sends the object's z axis to -y, at
  // right angles to the light, and no diffuse part is left.
  renderer_->SetModelView(turned);
  renderer_->BeginPoints();
  Immediate({0});
  renderer_->EndPoints();
  EXPECT_EQ(port_->Draws().at(0).vertices.at(0).color, 0xFF0C0C0Cu) << "only the ambient";
  const float n_towards[3] = {0, 3, 0};
  renderer_->Normal3fv(n_towards);
  renderer_->BeginPoints();
  Immediate({0});
  renderer_->EndPoints();
  EXPECT_EQ(port_->Draws().at(1).vertices.at(0).color, 0xFFD8D8D8u);
}

TEST_F(DXRendererTest, UnlitColoursComeFromTheArrayOrTheCurrentColour) {
  Start();
  const float positions[6] = {1, 0, 0, 2, 0, 0};
  const uint8_t colors[4] = {10, 20, 30, 40};  // only one entry for two positions
  renderer_->SetVertexArray(positions, 2);
  // The count 1 means that element 1 has no colour of its own and must take the current colour,
  // not whatever bytes lie behind the array.
  renderer_->SetColorArray(colors, 1);
  renderer_->SetColor3f(0.5f, 1.5f, -1);
  renderer_->BeginPoints();
  renderer_->ArrayElement(0);
  renderer_->ArrayElement(1);
  renderer_->EndPoints();
  const auto& vertices = port_->Draws().at(0).vertices;
  // The array holds red, green, blue and alpha in that order, while the device word has alpha on
  // top and then red, so 10, 20, 30, 40 become 0x28 0A 14 1E. For the current colour, 0.5 x 255 =
  // 127.5 is cut to 0x7F, 1.5 is limited to 0xFF, and -1 to 0.
  EXPECT_EQ(vertices.at(0).color, 0x280A141Eu) << "bytes 0 and 2 exchanged, alpha kept";
  EXPECT_EQ(vertices.at(1).color, 0xFF7FFF00u) << "truncated and limited";
}

// Arrays shorter than the positions never get read past their end.
TEST_F(DXRendererTest, ShortAttributeArraysFallBackToTheCurrentValues) {
  Start();
  std::vector<float> positions = {1, 0, 0, 2, 0, 0, 3, 0, 0};
  std::vector<float> normals = {0, 0, -1};
  std::vector<float> uvs = {0.25f, 0.5f};
  renderer_->EnableLighting();
  renderer_->EnableTexturing();
  renderer_->SetTextureModulate(true);  // a decal texture would leave the vertices unlit
  renderer_->SetMatrixMode(DXRenderer::kTextureMatrix);
  // Sets the texture scale to 1, so that the coordinates below come through unchanged. The mode
  // then goes back to model-view, so later matrix calls would not act on the texture scale.
  renderer_->LoadIdentity();
  renderer_->SetMatrixMode(DXRenderer::kModelViewMatrix);
  renderer_->SetVertexArray(positions.data(), 3);
  renderer_->SetNormalArray(normals.data(), 1);
  renderer_->SetTexCoordArray(uvs.data(), 1);
  renderer_->TexCoord2f(0.75f, 1);
  renderer_->BeginPoints();
  // Element 0 still has its own normal and texture coordinate. Element 2 lies beyond both
  // one-entry arrays and takes the current values for each.
  renderer_->ArrayElement(0);
  renderer_->ArrayElement(2);
  renderer_->EndPoints();
  const auto& vertices = port_->Draws().at(0).vertices;
  EXPECT_EQ(vertices.at(0).color, 0xFF0C0C0Cu) << "its own normal faces away";
  EXPECT_EQ(vertices.at(1).color, 0xFFD8D8D8u) << "the current normal (0, 0, 1)";
  EXPECT_EQ(vertices.at(0).tu, 0.25f);
  EXPECT_EQ(vertices.at(1).tu, 0.75f);
  EXPECT_EQ(vertices.at(1).tv, 1.0f);
}

TEST_F(DXRendererTest, MatrixOperations) {
  Start();
  float m[12];
  renderer_->SetMatrixMode(DXRenderer::kModelViewMatrix);
  renderer_->Scale(1, 1, 2);
  renderer_->GetModelView(m);
  EXPECT_EQ(std::vector<float>(m, m + 12), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, 0}));
  // The new operation is applied on the object's side of the matrix, so the earlier z scale of 2
  // also stretches the translation: 3 becomes 6 in the last column.
  renderer_->Translate(1, 2, 3);
  renderer_->GetModelView(m);
  EXPECT_EQ(std::vector<float>(m, m + 12), (std::vector<float>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 2, 6}));
  // This quaternion differs from the identity by only 1e-12. The matrix must come out exactly
  // equal, so that such a rotation adds no rounding drift.
  renderer_->Rotate(Quat(0, 0, 1e-12f, 1));
  float unchanged[12];
  renderer_->GetModelView(unchanged);
  EXPECT_EQ(std::vector<float>(m, m + 12), std::vector<float>(unchanged, unchanged + 12));
  // The factor multiplies the three axis columns, 1 to 3 and 2 to 6, but not the translation
  // column.
  renderer_->Scale(3);
  renderer_->GetModelView(m);
  EXPECT_EQ(m[0], 3);
  EXPECT_EQ(m[10], 6);
  EXPECT_EQ(m[3], 1) << "the translation stays";
  renderer_->LoadIdentity();
  renderer_->GetModelView(m);
  EXPECT_EQ(std::vector<float>(m, m + 12), (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}));

  float p[16];
  // The mode decides which matrix Scale changes. LoadIdentity does not follow it in the same way:
  // in projection mode it leaves the projection as it was.
  renderer_->SetMatrixMode(DXRenderer::kProjectionMatrix);
  renderer_->Scale(2, 1, 1);
  renderer_->GetProjection(p);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(p[5], 1);
  renderer_->LoadIdentity();  // resets only the texture scale
  renderer_->GetProjection(p);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(renderer_->GetMatrixMode(), DXRenderer::kProjectionMatrix);
}

TEST_F(DXRendererTest, TextureMatrixScalesTextureCoordinates) {
  Start();
  renderer_->EnableTexturing();
  renderer_->SetMatrixMode(DXRenderer::kTextureMatrix);
  renderer_->LoadIdentity();
  // The first two factors scale the coordinates: 0.5 x 2 = 1 and 0.25 x 3 = 0.75. The third has no
  // coordinate to act on.
  renderer_->Scale(2, 3, 5);
  renderer_->TexCoord2f(0.5f, 0.25f);
  renderer_->BeginPoints();
  Immediate({0});
  renderer_->EndPoints();
  renderer_->SetMatrixMode(DXRenderer::kProjectionMatrix);
  // In projection mode LoadIdentity resets the texture scale, so the second point gets its
  // coordinate 0.5 back unscaled.
  renderer_->LoadIdentity();
  renderer_->BeginPoints();
  Immediate({0});
  renderer_->EndPoints();
  EXPECT_EQ(port_->Draws().at(0).vertices.at(0).tu, 1.0f);
  EXPECT_EQ(port_->Draws().at(0).vertices.at(0).tv, 0.75f);
  EXPECT_EQ(port_->Draws().at(1).vertices.at(0).tu, 0.5f);
}

TEST_F(DXRendererTest, CurrentAttributesAndMaterials) {
  Start();
  float rgba[4];
  // Red is the lowest byte, so 0x66 is red, 0x33 green and 0xFF blue. The top byte 0x80 is not
  // taken as alpha, which reads back as 0.
  renderer_->SetColorPacked(0x80FF3366u);
  renderer_->GetColor(rgba);
  EXPECT_FLOAT_EQ(rgba[0], 0x66 / 255.0f);
  EXPECT_FLOAT_EQ(rgba[1], 0x33 / 255.0f);
  EXPECT_FLOAT_EQ(rgba[2], 1.0f);
  EXPECT_EQ(rgba[3], 0.0f);
  const uint8_t bytes[4] = {255, 0, 51, 7};
  renderer_->SetColor4ubv(bytes);
  renderer_->GetColor(rgba);
  EXPECT_FLOAT_EQ(rgba[2], 0.2f);

  // Emission raises the base colour of a lit vertex that faces away.
  renderer_->EnableLighting();
  renderer_->SetMaterialAmbient(0x000000);
  // The packed material colour has red in its lowest byte and the device colour has it in bits 16
  // to 23, so 0x80 here appears as 0xFF800000. With the ambient at 0 and the normal facing away,
  // emission is the only contribution.
  renderer_->SetMaterialEmission(0x000080);
  const float away[3] = {0, 0, -1};
  renderer_->Normal3fv(away);
  renderer_->BeginPoints();
  Immediate({0});
  renderer_->EndPoints();
  EXPECT_EQ(port_->Draws().at(0).vertices.at(0).color, 0xFF800000u);

  const float list[6] = {0, 0, 1, 0, 0, -1};
  renderer_->SetNormalList(list, 2);
  renderer_->NormalFromList(0);
  // The rejected entry must leave the normal chosen just before, (0, 0, 1), in place. It faces the
  // light, so a diffuse part is added and the colour differs from the emission alone.
  renderer_->NormalFromList(5);  // outside: ignored
  renderer_->BeginPoints();
  Immediate({0});
  renderer_->EndPoints();
  EXPECT_NE(port_->Draws().at(1).vertices.at(0).color, 0xFF800000u);
}

#if defined(KOR_COUNT_ALLOCATIONS)
// The hooks see allocations from the whole process, on whatever thread they happen, so both
// variables are atomic. The flag limits counting to the frames themselves.
std::atomic<bool> g_counting{false};
std::atomic<int64_t> g_allocations{0};
void CountMalloc(const volatile void*, size_t) {
  // Runs inside the allocator, so it must not allocate anything itself, or it would call itself
  // again. Relaxed order is enough for a plain count.
  if (g_counting.load(std::memory_order_relaxed)) g_allocations.fetch_add(1, std::memory_order_relaxed);
}
// The install function takes a pair of hooks. Releases are not measured, so this one is empty.
void CountFree(const volatile void*) {}
#endif

// A frame of every kind of drawing the viewer does, over a cache and batches warmed up
// by the frames before it.
TEST_F(DXRendererTest, FramesAfterWarmUpAllocateNothing) {
#if !defined(KOR_COUNT_ALLOCATIONS)
  GTEST_SKIP() << "allocations are counted through the sanitizers' allocator hooks";
#else
  __sanitizer_install_malloc_and_free_hooks(CountMalloc, CountFree);
  Start();
  // The port's own log and draw copies live in strings and growing vectors, whose allocations
  // would be counted along with the renderer's.
  port_->SetQuiet(true);
  Arrays arrays(3000);
  std::vector<float> normals(3 * 3000, 0.5f);
  std::vector<uint32_t> indices;
  // Consecutive index triples over 3000 vertices give 2998 triangles, or 8994 indices. That is far
  // more than one batch, so each frame also flushes several times.
  for (uint32_t i = 0; i + 2 < 3000; ++i) indices.insert(indices.end(), {i, i + 1, i + 2});
  auto frame = [&] {
    renderer_->SetViewport(0, 0, 2, 2);
    renderer_->SetColor3f(0, 0, 0);
    renderer_->EnableDepthTest();
    renderer_->ClearAll();
    renderer_->EnableLighting();
    renderer_->SetVertexArray(arrays.positions.data(), 3000);
    renderer_->SetNormalArray(normals.data(), 3000);
    renderer_->SetColorArray(arrays.colors.data(), 3000);
    renderer_->DrawIndexedTriangles(indices.data(), int(indices.size()));
    renderer_->DrawIndexedTriStrip(indices.data(), 3000);
    // The first two draws use normals and colours with lighting on and so take the cached path.
    // After the arrays are dropped, the line strip's 2000 immediate vertices take the direct path
    // and overflow one batch.
    renderer_->DisableArrays();
    renderer_->BeginLineStrip();
    for (int i = 0; i < 2000; ++i) Immediate({float(i)});
    renderer_->EndLineStrip();
    renderer_->DisableLighting();
    renderer_->Present();
  };
  g_counting = true;
  frame();
  frame();
  // Checks the measurement itself: if the hooks counted nothing here, the zero expected below
  // would prove nothing.
  EXPECT_GT(g_allocations.load(), 0) << "the hooks count: the first frame grows the cache";
  g_allocations = 0;
  for (int i = 0; i < 10; ++i) frame();
  g_counting = false;
  EXPECT_EQ(g_allocations.load(), 0);
  // Guards against a hollow success, since frames that drew nothing would allocate nothing either.
  EXPECT_GT(port_->DrawCount(), 0);
#endif
}

}  // namespace
}  // namespace kor::test
