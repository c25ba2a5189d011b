// The software renderer's operations: start-up and its failures, modes, textures, the
// clip rectangle, matrices, options, the batch and what reaches the memory window.
#include "tests/rasterizer/renderer/lt_renderer_fixture.h"

#include "core/base/error.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/base/clt_os_backend.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "tests/support/rasterizer_thread.h"
#include "viewer/renderer_registry.h"

namespace kor::test {
namespace {

using Operations = LTRendererTest;

// Unlit state is read from two sides, the renderer's own query and the context's lighting_model,
// because the two must agree before any lighting call is made.
TEST_F(Operations, StartsUnlitInTheRendererAndTheContextAlike) {
  EXPECT_FALSE(renderer_->IsLightingEnabled());
  EXPECT_EQ(renderer_->Context().lighting_model, CLT_Context3d::kCopyColors);
  renderer_->EnableLighting();
  EXPECT_TRUE(renderer_->IsLightingEnabled());
  renderer_->DisableLighting();
  EXPECT_FALSE(renderer_->IsLightingEnabled());
  EXPECT_EQ(renderer_->GetType(), kSoftwareRendererKind);
  EXPECT_STREQ(renderer_->GetName(), "Lantrel Renderer 1.0");
  EXPECT_EQ(renderer_->Context().GetColorSurface()->width, kWidth);
  EXPECT_EQ(renderer_->Context().GetColorSurface()->height, kHeight);
  EXPECT_TRUE(renderer_->IsDepthTestEnabled());
}

// The fixture's renderer is destroyed first, so the suspended one starts without it on this
// thread. A resize is the second occasion on which buffers could appear, and it too must leave the
// offscreen null.
TEST_F(Operations, ASuspendedRecordAllocatesNoBuffers) {
  renderer_.reset();
  RendererContext context;
  context.suspended = 1;
  renderer_.reset(static_cast<LTRenderer*>(LTRenderer::Create(&context)));
  EXPECT_EQ(renderer_->Context().GetOffscreen(), nullptr);
  renderer_->OnResize();
  EXPECT_EQ(renderer_->Context().GetOffscreen(), nullptr);
}

// The fixture's renderer has to go first: while it lives the thread stays attached, and the checks
// for null globals could not hold.
TEST_F(Operations, StartUpFailuresThrowNamedErrors) {
  renderer_.reset();
  RendererContext context;
  CLT_DefaultMemoryBackend().FailNextSection();
  try {
    // The delete matters only if Create unexpectedly succeeds; it then frees the renderer before
    // FAIL leaves the test.
    delete LTRenderer::Create(&context);
    FAIL() << "no throw";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.What(), "AllocInternalOffscreen");
  }
  // The factory gives its thread attachment back whatever fails.
  EXPECT_EQ(CLT_GetGlobals(), nullptr);
  // The check above has shown the thread detached, so this second start has to allocate its
  // globals again and meets the armed failure there. The error name tells the two failing steps
  // apart.
  CLT_FailNextGlobalsAllocationForTesting();
  try {
    delete LTRenderer::Create(&context);
    FAIL() << "no throw";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.What(), "CLT_Attach");
  }
  EXPECT_EQ(CLT_GetGlobals(), nullptr);
}

// The registry is given the factory function under a kind and calls it on Create. The fixture's
// renderer is still alive here, so this also makes a second renderer on the same thread.
TEST_F(Operations, RegistersAndStartsThroughTheRegistry) {
  RendererRegistry registry;
  registry.Register(kSoftwareRendererKind, &LTRenderer::Create);
  RendererContext context;
  std::unique_ptr<VirtRenderer> made(registry.Create(kSoftwareRendererKind, &context));
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->GetType(), kSoftwareRendererKind);
}

// The render mode is derived from fill mode, texturing, modulation and shading together. Fill mode
// 2 wins over texturing and gives wire frame; back at fill mode 1 the texture shows, and
// modulation turns it into a lit texture.
TEST_F(Operations, FillModesAndShadingFollowTheRenderModeRule) {
  std::unique_ptr<Image> checker = MakeChecker();
  CLT_Context3d& context = renderer_->Context();
  renderer_->LoadTexture(checker.get(), 0, false);
  renderer_->SetFillMode(2);
  renderer_->EnableTexturing();
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kWireFrame);
  renderer_->SetFillMode(1);
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kTexture);
  renderer_->SetTextureModulate(true);
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kLitTexture);

  renderer_->SetFillMode(3);
  renderer_->DisableTexturing();
  renderer_->SetTextureModulate(false);
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kPoints);
  EXPECT_EQ(renderer_->GetFillMode(), 3);
  // Choosing a shading also returns the fill mode to 1, so the points set above are gone after
  // this call.
  renderer_->SetFlatShading();
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kFlat);
  EXPECT_EQ(renderer_->GetFillMode(), 1);

  renderer_->SetFillMode(2);
  EXPECT_EQ(renderer_->GetFillMode(), 2);
  renderer_->SetSmoothShading();
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kGouraud);
  // With texturing on, smooth shading again leaves wire frame, but the result is kTexture, where
  // the same call without texturing gave kGouraud.
  renderer_->SetFillMode(2);
  renderer_->EnableTexturing();
  renderer_->SetSmoothShading();
  EXPECT_EQ(context.GetRenderMode(), CLT_Context3d::kTexture);
}

// Ids index a table that grows on demand: loading id 5 makes it the selected texture and leaves 0
// to 4 unloaded. Queries outside the table answer false.
TEST_F(Operations, TexturesGrowTheTableByIdAndRejectNegativeIds) {
  std::unique_ptr<Image> checker = MakeChecker();
  EXPECT_FALSE(renderer_->LoadTexture(checker.get(), -1, false));
  EXPECT_EQ(renderer_->SelectedTexture(), -1);
  EXPECT_TRUE(renderer_->LoadTexture(checker.get(), 5, false));
  EXPECT_EQ(renderer_->SelectedTexture(), 5);
  for (int id = 0; id < 5; ++id) EXPECT_FALSE(renderer_->IsTextureLoaded(id)) << id;
  EXPECT_TRUE(renderer_->IsTextureLoaded(5));
  EXPECT_FALSE(renderer_->IsTextureLoaded(6));
  EXPECT_FALSE(renderer_->IsTextureLoaded(-3));
  // Selecting an id with no texture does not keep the previous selection: it drops to -1 and the
  // context's texture becomes null.
  renderer_->SelectTexture(3);
  EXPECT_EQ(renderer_->SelectedTexture(), -1);
  EXPECT_EQ(renderer_->Context().texture, nullptr);
  renderer_->SelectTexture(5);
  renderer_->ReleaseTexture(5);
  EXPECT_EQ(renderer_->SelectedTexture(), -1);
  EXPECT_FALSE(renderer_->IsTextureLoaded(5));
  // Releasing an id twice, a negative id or one past the table must do nothing.
  renderer_->ReleaseTexture(5);
  renderer_->ReleaseTexture(-1);
  renderer_->ReleaseTexture(99);
  EXPECT_FALSE(renderer_->IsTextureLoaded(5));
}

// The first colour byte lands in bits 16 to 23 of the texel, so 11 22 33 reads as 0x00112233. The
// second byte of a two-byte pixel and the fourth of a four-byte pixel are dropped, leaving the top
// byte zero.
TEST_F(Operations, TexturesBecomeXRGBWithGreyImagesSpreadOverAllChannels) {
  struct Case {
    int bytes;
    uint8_t pixel[4];
    uint32_t expected;
  };
  const Case cases[] = {
      {1, {0x40}, 0x00404040u},
      {2, {0x7F, 0xFF}, 0x007F7F7Fu},
      {3, {0x11, 0x22, 0x33}, 0x00112233u},
      {4, {0x11, 0x22, 0x33, 0x44}, 0x00112233u},
  };
  for (const Case& c : cases) {
    Image image(3, 2, 0, c.bytes);
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 3; ++x) std::memcpy(image.PixelAddress(x, y), c.pixel, size_t(c.bytes));
    }
    ASSERT_TRUE(renderer_->LoadTexture(&image, 2, false));
    const CLT_Surface* surface = renderer_->Context().texture;
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->bits_per_pixel, 32);
    uint32_t texel;
    // This reads the third texel of the second row, the far end of the 3 by 2 image. Since the
    // image is one colour throughout, the result does not depend on row order.
    std::memcpy(&texel, surface->Row(1) + 4 * 2, 4);
    EXPECT_EQ(texel, c.expected) << c.bytes << " bytes per pixel";
  }
}

// The context's viewport holds left, top, right and bottom counted from the top. With 300 rows, y
// = 20 and height 40 give top 300 - 20 - 40 = 240 and bottom 300 - 20 = 280; right is 10 + 50 =
// 60. GetClipRect still returns the caller's own numbers.
TEST_F(Operations, ClipRectanglesCountRowsFromTheBottom) {
  MakeRenderer(320, 300);
  renderer_->SetClipRect(10, 20, 50, 40);
  int32_t viewport[4];
  renderer_->Context().GetViewport(viewport);
  EXPECT_EQ(viewport[0], 10);
  EXPECT_EQ(viewport[1], 240);
  EXPECT_EQ(viewport[2], 60);
  EXPECT_EQ(viewport[3], 280);
  EXPECT_TRUE(renderer_->HasClipRect());
  int x, y, w, h;
  renderer_->GetClipRect(&x, &y, &w, &h);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 20);
  EXPECT_EQ(w, 50);
  EXPECT_EQ(h, 40);
  renderer_->ClearClipRect();
  EXPECT_FALSE(renderer_->HasClipRect());
}

// Drawing sends the matrices, and a real change marks them as unsent. Scaling by one and
// translating by zero are recognised as no change and must not cause another send.
TEST_F(Operations, MatrixOperationsThatChangeNothingKeepTheMatricesSent) {
  renderer_->BeginTriangles();
  renderer_->Vertex3fv(std::array<float, 3>{0, 0, 0}.data());
  renderer_->EndTriangles();
  ASSERT_TRUE(renderer_->MatricesSent());
  renderer_->Scale(1.0f, 1.0f, 1.0f);
  renderer_->Scale(1.0f);
  renderer_->Translate(0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(renderer_->MatricesSent());
  renderer_->Translate(1.0f, 0.0f, 0.0f);
  EXPECT_FALSE(renderer_->MatricesSent());
}

TEST_F(Operations, MatrixModesPickWhatTheOperationsChange) {
  const float projection[16] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 0, 0, -1, 0};
  renderer_->SetProjection(projection);
  // In mode 3 the operations split: Scale changes the projection, while Translate and LoadIdentity
  // leave it byte for byte as it was.
  renderer_->SetMatrixMode(3);
  renderer_->Translate(1, 2, 3);
  renderer_->LoadIdentity();  // the model-view, not the projection
  float m16[16], m12[12];
  renderer_->GetProjection(m16);
  EXPECT_EQ(std::memcmp(m16, projection, sizeof(m16)), 0);
  renderer_->GetModelView(m12);
  EXPECT_EQ(m12[3], 0.0f);
  renderer_->Scale(2.0f, 1.0f, 1.0f);  // projection elements 0, 4, 8, 12
  renderer_->GetProjection(m16);
  EXPECT_EQ(m16[0], 4.0f);
  EXPECT_EQ(m16[5], 3.0f);
  // Mode 2 works on the texture coordinate scale. The one-argument Scale sets both components, and
  // LoadIdentity here resets them to 1.
  renderer_->SetMatrixMode(2);
  renderer_->Scale(0.5f);
  float tex_scale[2];
  renderer_->GetTexCoordScale(tex_scale);
  EXPECT_EQ(tex_scale[0], 0.5f);
  EXPECT_EQ(tex_scale[1], 0.5f);
  renderer_->LoadIdentity();
  renderer_->GetTexCoordScale(tex_scale);
  EXPECT_EQ(tex_scale[0], 1.0f);
  // The model-view is still the identity from the LoadIdentity above, which the expected numbers
  // rely on. Each operation acts in the frame left by the earlier ones: (1, 2, 3) plus a step of
  // (0, -1, 0) gives (1, 1, 3). Applied in the opposite order, the result would be (3, -1, 3).
  renderer_->SetMatrixMode(1);
  renderer_->Translate(1, 2, 3);
  renderer_->RotateAxis(2, 90.0f);
  // The quaternion of the core turns x towards -y for a positive angle about z, so the
  // step along the new x axis goes down.
  renderer_->Translate(1, 0, 0);
  renderer_->GetModelView(m12);
  EXPECT_NEAR(m12[3], 1.0f, 1e-5);
  EXPECT_NEAR(m12[7], 1.0f, 1e-5);
  EXPECT_NEAR(m12[11], 3.0f, 1e-5);
}

TEST_F(Operations, CapabilitiesOptionsAndCulling) {
  EXPECT_EQ(renderer_->GetCapability(2), 1);
  EXPECT_EQ(renderer_->GetCapability(1), -1);
  // An option's number also works as a capability number, and the answer is the option's current
  // value: 1 at first, 0 once it is switched off.
  EXPECT_EQ(renderer_->GetCapability(int(kAntialiasOption)), 1);
  renderer_->SetOption(kAntialiasOption, 0);
  EXPECT_EQ(renderer_->GetCapability(int(kAntialiasOption)), 0);
  EXPECT_EQ(renderer_->GetFeatureFlags(), 1u);
  renderer_->SetCullMode(0);
  EXPECT_EQ(renderer_->GetCullMode(), 0);
  renderer_->SetCullMode(1);
  EXPECT_EQ(renderer_->GetCullMode(), 1);
  renderer_->SetCullMode(2);
  EXPECT_EQ(renderer_->GetCullMode(), 2);
  // A cull mode out of range is ignored and the last accepted one stays.
  renderer_->SetCullMode(7);
  EXPECT_EQ(renderer_->GetCullMode(), 2);
  renderer_->DisableDepthTest();
  EXPECT_FALSE(renderer_->IsDepthTestEnabled());
  renderer_->EnableDepthTest();
  EXPECT_TRUE(renderer_->IsDepthTestEnabled());
  EXPECT_TRUE(renderer_->IsDitherEnabled());  // the memory back end gives the thread a DrawDib handle
  renderer_->DisableDither();
  EXPECT_FALSE(renderer_->IsDitherEnabled());
}

// Clears paint with the current colour. Clear(2) touches depth alone, so the pixel stays red
// although green is set, and the depth bias moves instead of the buffer being painted. Clear(3)
// includes the colour and turns the pixel green.
TEST_F(Operations, DepthClearsAdvanceTheEpochOnly) {
  CLT_Context3d& context = renderer_->Context();
  const uint32_t bias = context.depth_bias;
  renderer_->SetColor3f(1, 0, 0);
  renderer_->ClearAll();
  const uint32_t red = CLT_SurfacePixelRGB(*context.GetColorSurface(), 5, 5);
  renderer_->SetColor3f(0, 1, 0);
  renderer_->Clear(2);
  EXPECT_EQ(CLT_SurfacePixelRGB(*context.GetColorSurface(), 5, 5), red);
  EXPECT_NE(context.depth_bias, bias);
  renderer_->Clear(3);
  EXPECT_EQ(CLT_SurfacePixelRGB(*context.GetColorSurface(), 5, 5), 0x0000FF00u);
}

// A batch holds 2550 vertices, a multiple of both 2 and 3, so a flush splits no line and no
// triangle. Vertex 2551 is then alone in the batch, or follows the one vertex a line strip carries
// over or the two a triangle strip carries over.
TEST_F(Operations, BatchesKeepWhatTheirPrimitiveContinuesWith) {
  struct Case {
    void (VirtRenderer::*begin)();
    int vertices;
    int kept;
  };
  const Case cases[] = {
      {&VirtRenderer::BeginTriangles, 2551, 1},  // 850 triangles flushed, none kept
      {&VirtRenderer::BeginLineStrip, 2551, 2},  // the last vertex starts the next part
      {&VirtRenderer::BeginLines, 2551, 1},
      {&VirtRenderer::BeginPoints, 2551, 1},
      {&VirtRenderer::BeginTriStrip, 2551, 3},  // the last edge carries over
  };
  const float p[3] = {0, 0, 0};
  for (const Case& c : cases) {
    (renderer_.get()->*c.begin)();
    for (int k = 0; k < c.vertices; ++k) renderer_->Vertex3fv(p);
    EXPECT_EQ(renderer_->BatchCount(), c.kept) << c.kept;
    // EndTriangles closes whichever primitive is open, so one call serves all the cases; it
    // empties the batch and forgets the primitive.
    renderer_->EndTriangles();
    EXPECT_EQ(renderer_->BatchCount(), 0);
    EXPECT_EQ(renderer_->GetPrimitive(), LTRenderer::kNoPrimitive);
  }
}

// 3000 vertices exceed one batch of 2550, so the strip is flushed once on the way. A lost joint
// there would leave a gap that the shorter strips do not have.
TEST_F(Operations, ALineStripOfThreeThousandVerticesDrawsAsOne) {
  SetSphereCamera(renderer_.get(), kWidth, kHeight);
  const float identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  // These matrices replace the camera's, so the spiral's coordinates are used as they are; its
  // radius stays below 0.9, inside the visible range of -1 to 1.
  const float model_view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  renderer_->SetProjection(identity16);
  renderer_->SetModelView(model_view);
  std::vector<float> spiral;
  for (int k = 0; k < 3000; ++k) {
    const float t = float(k) / 3000.0f;
    spiral.insert(spiral.end(), {0.9f * t * std::cos(40 * t), 0.9f * t * std::sin(40 * t), 0.0f});
  }
  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->SetColor3f(1, 1, 1);
  renderer_->BeginLineStrip();
  for (size_t k = 0; k < 3000; ++k) renderer_->Vertex3fv(&spiral[3 * k]);
  renderer_->EndLineStrip();
  RgbPicture whole = Frame();
  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->SetColor3f(1, 1, 1);
  for (size_t from = 0; from + 1 < 3000; from += 1000) {
    renderer_->BeginLineStrip();
    // Pieces share their end vertices: 0 to 1000, 1000 to 2000, 2000 to 2999. With at most 1001
    // vertices, none of them reaches the batch size.
    for (size_t k = from; k <= std::min<size_t>(from + 1000, 2999); ++k) renderer_->Vertex3fv(&spiral[3 * k]);
    renderer_->EndLineStrip();
  }
  RgbPicture pieces = Frame();
  Save(whole, "lt_line_strip");
  EXPECT_LE(CountDifferentPixels(whole, pieces, 8), 4);
}

// Present changes the context's own viewport, not just the area it copies. The left edge goes down
// from 5 to 4 and the bottom up from kHeight - 2 to kHeight, while top 10 and right 100 stay.
TEST_F(Operations, PresentWidensTheViewportToWholeGroupsOfFour) {
  renderer_->SetColor3f(0.0f, 0.0f, 1.0f);
  renderer_->ClearAll();
  CLT_Context3d& context = renderer_->Context();
  context.SetViewport(5, 10, 100, kHeight - 2);
  renderer_->Present();
  int32_t viewport[4];
  context.GetViewport(viewport);
  EXPECT_EQ(viewport[0], 4);
  EXPECT_EQ(viewport[1], 10);
  EXPECT_EQ(viewport[2], 100);
  EXPECT_EQ(viewport[3], kHeight);
  EXPECT_EQ(host_.CopyCount(), 1);
  // The first pixel of the widened area has arrived in the window; its neighbour to the left and a
  // pixel one row above the area must stay untouched.
  EXPECT_EQ(host_.PictureAt(4, 10), 0x0000FFu);
  EXPECT_EQ(host_.PictureAt(3, 10), 0u);
  EXPECT_EQ(host_.PictureAt(50, 9), 0u);
}

// Image row 0 is the bottom one while surface row 0 is the top one, so the surface's top left
// shows 0xA0 and its bottom right 0x60.
TEST_F(Operations, TheBackgroundIsStretchedOnceAndRebuiltOnlyForANewSize) {
  Image grey(2, 2, 0, 1);
  grey.PixelAddress(0, 0)[0] = 0x20;  // bottom left
  grey.PixelAddress(1, 0)[0] = 0x60;
  grey.PixelAddress(0, 1)[0] = 0xA0;  // top left
  grey.PixelAddress(1, 1)[0] = 0xE0;
  renderer_->SetBackgroundImage(&grey);
  EXPECT_TRUE(renderer_->HasBackgroundImage());
  renderer_->ClearAll();
  EXPECT_TRUE(renderer_->HasBackgroundCache());
  EXPECT_EQ(host_.OpenBackgrounds(), 1);
  const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, 0, 0), 0xA0A0A0u);  // top row, left
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, kWidth - 1, kHeight - 1), 0x606060u);
  renderer_->SetViewport(10, 10, kWidth, kHeight);  // a new origin only
  EXPECT_TRUE(renderer_->HasBackgroundCache());
  // A new width drops the stretched copy at once, and the next ClearAll builds another. One open
  // background afterwards shows that the old one was released.
  renderer_->SetViewport(0, 0, kWidth / 2, kHeight);
  EXPECT_FALSE(renderer_->HasBackgroundCache());
  renderer_->ClearAll();
  EXPECT_EQ(host_.OpenBackgrounds(), 1);
  renderer_->SetBackgroundImage(nullptr);
  EXPECT_EQ(host_.OpenBackgrounds(), 0);
}

// The points lie at a quarter, half and three quarters of the width. Drawing the range (1, 2) must
// light the last two and leave the first black, with and without a colour array.
TEST_F(Operations, ArrayPointsDrawTheirRangeOnly) {
  const float identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float model_view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  renderer_->SetProjection(identity16);
  renderer_->SetModelView(model_view);
  const float points[] = {-0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f};
  const uint8_t colours[] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
  for (bool client_arrays : {false, true}) {
    renderer_->SetColor3f(0, 0, 0);
    renderer_->ClearAll();
    renderer_->SetVertexArray(points, 3);
    if (client_arrays) renderer_->SetColorArray(colours, 3);
    // White is set only after ClearAll, which paints with the current colour. The colour array is
    // white too, so both passes expect the same pixels.
    renderer_->SetColor3f(1, 1, 1);
    renderer_->DrawArrayPoints(1, 2);
    const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
    const int row = kHeight / 2;
    EXPECT_EQ(CLT_SurfacePixelRGB(surface, kWidth / 4, row), 0u) << client_arrays;
    EXPECT_NE(CLT_SurfacePixelRGB(surface, kWidth / 2, row), 0u) << client_arrays;
    EXPECT_NE(CLT_SurfacePixelRGB(surface, 3 * kWidth / 4, row), 0u) << client_arrays;
    EXPECT_EQ(renderer_->GetArrayState(), client_arrays ? LTRenderer::kClientArrays : LTRenderer::kImmediate);
    // Without this the arrays of one pass would still be set when the next begins.
    renderer_->DisableArrays();
  }
}

}  // namespace
}  // namespace kor::test
