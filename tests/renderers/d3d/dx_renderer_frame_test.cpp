// The Direct3D renderer's life and frame against a recording port: start-up with the
// hardware-then-software fallback, the device's caps, re-creation on resize and after a
// lost surface, scenes, clearing, presenting, the clip rectangle, the render states and
// the operations that do nothing; the checks before DirectDraw loads; the format choice.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/texture/image.h"
#include "renderers/d3d/d3d_err_x.h"
#include "renderers/d3d/d3d_startup_checks.h"
#include "renderers/d3d/d3d_texture_format.h"
#include "tests/renderers/d3d/dx_renderer_fixture.h"

namespace kor::test {
namespace {

using Log = std::vector<std::string>;

// Runs the call and turns an ErrorX into "where: message", so one string comparison covers both
// parts. An empty result means the call threw nothing; an exception of another type passes through
// and fails the test.
std::string ErrorText(const std::function<void()>& call) {
  try {
    call();
  } catch (const ErrorX& e) {
    return std::string(e.Where() ? e.Where() : "") + ": " + e.What();
  }
  return "";
}

// The checks run in a fixed order: colour depth, then whether the version is known, then the
// version itself. The 14-bit row has an unknown version as well, yet it must report the depth.
TEST(D3dStartupChecks, ScreenDepthAndSystemVersion) {
  struct Case {
    int32_t bits;
    bool known;
    uint32_t platform;
    uint32_t major;
    const char* error;
  };
  // The limit of 32768 colours is 2 to the 15th, so 15 bits pass and 14 do not. Major version 4 is
  // refused on platform 2 but accepted on platform 1.
  const Case cases[] = {
      {8, true, 2, 10, "Direct3D: #W1002 Screen must have at least 32768 colors to use Direct3D"},
      {14, false, 2, 10, "Direct3D: #W1002 Screen must have at least 32768 colors to use Direct3D"},
      {15, true, 2, 10, ""},
      {32, false, 2, 10, "Direct3D: #E1003 Cannot obtain version"},
      {16, true, 2, 4, "Direct3D: #W1004 DirectX v5.00 or later required"},
      {16, true, 2, 5, ""},
      {16, true, 1, 4, ""},  // the Windows 95 family
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ErrorText([&] { CheckD3dStartup(c.bits, c.known, c.platform, c.major); }), c.error)
        << c.bits << " bits, platform " << c.platform << " version " << c.major;
  }
}

D3dTextureFormat Format(uint32_t bits, uint32_t flags = D3dTextureFormat::Rgb) {
  D3dTextureFormat f;
  f.flags = flags;
  f.bit_count = bits;
  f.red_mask = bits;  // tells the formats apart
  return f;
}

TEST(TextureFormatChooser, NearestToTheTargetEarliestFirstExactStops) {
  struct Case {
    const char* name;
    uint32_t target;
    std::vector<D3dTextureFormat> offered;
    uint32_t chosen;
    size_t offers_taken;  // offers made before the chooser said stop
  };
  // In the first row 8 is skipped, 15 is kept at distance 1, and 16 matches exactly and stops the
  // search, so 32 is not offered: three offers. In the tie row 15 and 17 are both 1 away from 16,
  // and a later format must be strictly nearer to replace the earlier one.
  const Case cases[] = {
      {"video memory: 15 first, 16 stops", 16, {Format(8), Format(15), Format(16), Format(32)}, 16, 3},
      {"system memory: 32 first, 24 stops", 24, {Format(32), Format(24), Format(16)}, 24, 2},
      {"ties keep the first", 16, {Format(15), Format(17)}, 15, 2},
      {"only 32-bit formats still give one", 16, {Format(32), Format(32, D3dTextureFormat::Rgb | 1)}, 32, 2},
      {"8 bits and palettes never", 16, {Format(8), Format(16, 0x20)}, 0, 2},
      {"alpha-carrying formats count", 16, {Format(16, D3dTextureFormat::AlphaPixels)}, 16, 1},
  };
  for (const Case& c : cases) {
    TextureFormatChooser chooser(c.target);
    size_t offers = 0;
    for (const D3dTextureFormat& f : c.offered) {
      ++offers;
      // Offer returns true to ask for more formats and false once an exact match makes the rest
      // pointless.
      if (!chooser.Offer(true, f)) break;
    }
    EXPECT_EQ(chooser.Chosen().bit_count, c.chosen) << c.name;
    EXPECT_EQ(offers, c.offers_taken) << c.name;
  }
  TextureFormatChooser chooser(16);
  // The extra flag 0x200 must not survive into the chosen format, while the alpha flag and its
  // mask do.
  D3dTextureFormat alpha = Format(16, D3dTextureFormat::Rgb | D3dTextureFormat::AlphaPixels | 0x200);
  alpha.alpha_mask = 0x8000;
  EXPECT_TRUE(chooser.Offer(false, Format(16))) << "a description without a pixel format";
  EXPECT_EQ(chooser.Chosen().bit_count, 0u);
  EXPECT_FALSE(chooser.Offer(true, alpha));
  EXPECT_EQ(chooser.Chosen().flags, D3dTextureFormat::Rgb | D3dTextureFormat::AlphaPixels);
  EXPECT_EQ(chooser.Chosen().alpha_mask, 0x8000u);
}

TEST_F(DXRendererTest, StartUpMakesAHardwareDeviceAndOpensNoScene) {
  D3dDeviceCaps caps;
  caps.texture_caps = D3dDeviceCaps::TexturePerspective | D3dDeviceCaps::TexturePow2;
  caps.raster_caps = D3dDeviceCaps::RasterSubpixel;
  caps.misc_caps = D3dDeviceCaps::CullCcw | D3dDeviceCaps::CullNone;
  port_->SetCaps(false, caps);
  port_->SetSurfaceSize(300, 200);
  renderer_->Init(&context_);
  // The order matters here: the surfaces have to exist before a state or the viewport can be set
  // on the device. The viewport starts as the whole surface, 300 x 200, and no BeginScene appears,
  // since Init leaves that to the caller.
  EXPECT_EQ(port_->Log(), (Log{"Open", "CreateSurfaces(hw)", "SetRenderState(26,1)", "SetViewport(300,200)",
                               "SetRenderState(4,1)", "SetRenderState(31,1)", "SetRenderState(21,1)"}));
  EXPECT_FALSE(renderer_->IsSoftwareDevice());
  EXPECT_FALSE(renderer_->TexturesInSystemMemory());
  EXPECT_EQ(renderer_->TextureFormat().bit_count, 16u);
  EXPECT_EQ(renderer_->GetFeatureFlags(), VirtRenderer::kFeatureCullSwitch);
  int x, y, w, h;
  renderer_->GetViewport(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{0, 0, 300, 200}));
  EXPECT_FALSE(port_->InScene());
  EXPECT_EQ(renderer_->GetType(), FourCC("d3d "));
  EXPECT_STREQ(renderer_->GetName(), "DirectX 5 Renderer 1.0");
}

TEST_F(DXRendererTest, WithoutHardwareTheSoftwareDeviceTexturesFromSystemMemory) {
  port_->SetDeviceKinds(false, true);
  D3dTextureFormat f24 = Format(24), f32 = Format(32), f16 = Format(16);
  // The target for system memory is 24 bits. The formats 16 and 32 are each 8 away from it, so the
  // exact match must win although it is offered last.
  port_->SetTextureFormats({f16, f32, f24});
  renderer_->Init(&context_);
  EXPECT_EQ(port_->LogOf("CreateSurfaces"), (Log{"CreateSurfaces(hw)", "CreateSurfaces(sw)"}));
  EXPECT_TRUE(renderer_->IsSoftwareDevice());
  EXPECT_TRUE(renderer_->TexturesInSystemMemory());
  EXPECT_EQ(renderer_->TextureFormat().bit_count, 24u);
  EXPECT_EQ(renderer_->GetFeatureFlags(), 0u);
}

TEST_F(DXRendererTest, TextureMemoryFollowsTheDeviceCaps) {
  struct Case {
    bool hardware;
    uint32_t device_caps;
    bool system_memory;
  };
  // With neither capability bit set, the kind of device decides: video memory for hardware, system
  // memory for software. A single bit overrides that, and with both bits set system memory wins.
  const Case cases[] = {
      {true, 0, false},
      {false, 0, true},
      {true, D3dDeviceCaps::TextureSystemMemory, true},
      {false, D3dDeviceCaps::TextureVideoMemory, false},
      {true, D3dDeviceCaps::TextureSystemMemory | D3dDeviceCaps::TextureVideoMemory, true},
  };
  for (const Case& c : cases) {
    auto port = std::make_unique<D3dRecordingPort>();
    port->SetDeviceKinds(c.hardware, true);
    D3dDeviceCaps caps;
    caps.device_caps = c.device_caps;
    // The first argument of SetCaps names the software device, so the caps go to the device that
    // Init will end up using.
    port->SetCaps(!c.hardware, caps);
    DXRenderer renderer(std::move(port));
    renderer.Init(&context_);
    EXPECT_EQ(renderer.TexturesInSystemMemory(), c.system_memory) << c.hardware << " " << c.device_caps;
  }
}

TEST_F(DXRendererTest, StartUpFailures) {
  // With neither kind of device available both attempts fail, and the error then carries the plain
  // text without a message number.
  port_->SetDeviceKinds(false, false);
  EXPECT_EQ(ErrorText([&] { renderer_->Init(&context_); }), "Direct3D: Failed to create surfaces");

  auto port = std::make_unique<D3dRecordingPort>();
  port->SetOpenError("#E1005 Failed to load ddraw.dll");
  DXRenderer renderer(std::move(port));
  EXPECT_EQ(ErrorText([&] { renderer.Init(&context_); }), "Direct3D: #E1005 Failed to load ddraw.dll");

  auto port_caps = std::make_unique<D3dRecordingPort>();
  port_caps->SetCapsError(true);
  DXRenderer renderer_caps(std::move(port_caps));
  EXPECT_EQ(ErrorText([&] { renderer_caps.Init(&context_); }), "Direct3D: #E1000 Generic Error");
}

TEST(DXRendererFactory, BuildsWithoutDirectDrawFailAsWithoutTheLibrary) {
#if defined(_WIN32)
  GTEST_SKIP() << "the Windows builds have DirectDraw (tests/renderers/d3d/win32)";
#else
  RendererContext context;
  // Create is expected to throw before it returns anything, so the delete matters only if it
  // unexpectedly succeeds, when it keeps the test from leaking the renderer.
  EXPECT_EQ(ErrorText([&] { delete DXRenderer::Create(&context); }), "Direct3D: #E1005 Failed to load ddraw.dll");
#endif
}

TEST_F(DXRendererTest, ResizeRecreatesTheDeviceInsideTheScene) {
  // Init alone opens no scene, which is the state in which a resize has to be ignored.
  renderer_->Init(&context_);
  port_->ClearLog();
  renderer_->OnResize();
  EXPECT_EQ(port_->Log(), Log{}) << "before the first scene nothing happens";

  renderer_->BeginScene();
  Image image(8, 8, 0, 3);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 0, false));
  renderer_->EnableDepthTest();
  port_->SetSurfaceSize(0, 0);
  port_->ClearLog();
  renderer_->OnResize();
  // The scene is ended before its surfaces are released and opened again only on the finished new
  // device, so the caller can go on drawing as if nothing had happened. The depth test enabled
  // above is not sent again.
  EXPECT_EQ(port_->Log(), (Log{"EndScene", "ReleaseSurfaces", "CreateSurfaces(hw)", "SetRenderState(26,1)",
                               "SetViewport(1,1)", "BeginScene"}));
  EXPECT_FALSE(renderer_->IsTextureLoaded(0)) << "textures go with the device";
  EXPECT_EQ(port_->LiveTextures(), 0);
  EXPECT_FALSE(renderer_->IsDepthTestEnabled()) << "the new device's default";
  int x, y, w, h;
  renderer_->GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(w, 1) << "a 0 x 0 window gives 1 x 1 surfaces";
  EXPECT_EQ(h, 1);
}

TEST_F(DXRendererTest, FailedRecreationLeavesAQuietRendererUntilALaterResize) {
  Start();
  // With both device kinds gone, the resize releases the old device and finds no new one. OnResize
  // must not throw then, and the drawing calls below must do nothing.
  port_->SetDeviceKinds(false, false);
  renderer_->OnResize();
  EXPECT_FALSE(port_->HasDevice());
  Image image(4, 4, 0, 3);
  EXPECT_FALSE(renderer_->LoadTexture(&image, 0, false));
  renderer_->ClearAll();
  renderer_->BeginTriangles();
  Immediate({1, 2, 3});
  renderer_->EndTriangles();
  renderer_->Present();
  EXPECT_TRUE(port_->Draws().empty());

  // A later resize is enough to recover: it creates the device and opens the scene, so neither
  // Init nor BeginScene is called again.
  port_->SetDeviceKinds(true, true);
  renderer_->OnResize();
  EXPECT_TRUE(port_->HasDevice());
  EXPECT_TRUE(port_->InScene());
  EXPECT_TRUE(renderer_->LoadTexture(&image, 0, false));
}

TEST_F(DXRendererTest, LostSurfacesAreRestoredThroughTheResizePath) {
  Start();
  Image image(8, 8, 0, 3);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 2, false));
  // The argument makes just one Present report lost surfaces, so the Present at the end of this
  // test runs normally.
  port_->LoseSurfacesOnPresent(1);
  port_->ClearLog();
  renderer_->Present();
  // Present has already ended the scene when the loss shows, so there is one EndScene and not two.
  // The blit still uses the 2 x 2 viewport, while the new device starts with its full 640 x 480
  // surface.
  EXPECT_EQ(port_->Log(), (Log{"EndScene", "Present(0,0,2,2)", "RestorePrimary", "ReleaseSurfaces",
                               "CreateSurfaces(hw)", "SetRenderState(26,1)", "SetViewport(640,480)", "BeginScene"}));
  EXPECT_FALSE(renderer_->IsTextureLoaded(2));
  EXPECT_TRUE(port_->InScene());

  // A clear happens inside an open scene, so this loss is met in a different state from the one in
  // Present. It too must restore once, re-create once and leave a scene open.
  port_->LoseSurfacesOnClear(1);
  port_->ClearLog();
  renderer_->Clear(VirtRenderer::kClearColor);
  EXPECT_EQ(port_->LogOf("RestorePrimary").size(), 1u);
  EXPECT_EQ(port_->LogOf("CreateSurfaces").size(), 1u);
  EXPECT_TRUE(port_->InScene());
  port_->ClearLog();
  renderer_->Present();
  EXPECT_EQ(port_->Log(), (Log{"EndScene", "Present(0,0,640,480)", "BeginScene"}));
}

TEST_F(DXRendererTest, DestructionEndsTheSceneAndReleasesTextures) {
  Start();
  Image image(8, 8, 0, 3);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 0, false));
  ASSERT_TRUE(renderer_->LoadTexture(&image, 3, false));
  // The renderer owns the port, so port_ dangles after the reset below. The counter is fetched
  // first because it has to be readable after the port is gone.
  auto live = port_->LiveTextureCounter();
  EXPECT_EQ(*live, 2);
  // Being the current renderer, it must also clear that global pointer on destruction, or later
  // code would reach a dead object.
  SetCurrentRenderer(renderer_.get());
  renderer_.reset();
  EXPECT_EQ(*live, 0);
  EXPECT_EQ(GetCurrentRenderer(), nullptr);
}

TEST_F(DXRendererTest, PresentBlitsTheViewportOrTheClipRectangle) {
  Start(false);
  renderer_->SetViewport(0, 0, 400, 300);
  port_->ClearLog();
  renderer_->Present();
  EXPECT_EQ(port_->Log(), (Log{"EndScene", "Present(0,0,400,300)", "BeginScene"}));

  // The clip rectangle is given from the bottom of the viewport, but the device counts from the
  // top. With height 300, y becomes 300 - 20 - 50 = 230. GetClipRect returns the caller's own
  // numbers, not the flipped ones.
  renderer_->SetClipRect(10, 20, 100, 50);
  int x, y, w, h;
  renderer_->GetClipRect(&x, &y, &w, &h);
  EXPECT_EQ((std::vector<int>{x, y, w, h}), (std::vector<int>{10, 20, 100, 50}));
  EXPECT_TRUE(renderer_->HasClipRect());
  port_->ClearLog();
  renderer_->Present();
  renderer_->Clear(VirtRenderer::kClearColor);
  EXPECT_EQ(port_->Log(), (Log{"EndScene", "Present(10,230,100,50)", "BeginScene", "Clear(10,230,100,50;1)"}));

  renderer_->ClearClipRect();
  EXPECT_FALSE(renderer_->HasClipRect());
  // Even without a blit the scene is ended and reopened, so callers find it open after Present in
  // this case too.
  renderer_->SetViewport(0, 0, 400, 0);
  port_->ClearLog();
  renderer_->Present();
  EXPECT_EQ(port_->Log(), (Log{"EndScene", "BeginScene"})) << "a viewport of height 0 blits nothing";
}

TEST_F(DXRendererTest, ClearChoosesTheDeviceFlagsAndTheColour) {
  Start(false);
  renderer_->SetViewport(0, 0, 40, 30);
  const float grey[3] = {0.25f, 0.5f, 0.75f};
  renderer_->SetColor3fv(grey);
  port_->ClearLog();
  renderer_->Clear(VirtRenderer::kClearDepth);
  renderer_->Clear(VirtRenderer::kClearColor | VirtRenderer::kClearDepth);
  renderer_->ClearAll();
  renderer_->EnableDepthTest();
  renderer_->ClearAll();
  // In the device flags 1 is colour and 2 is depth. ClearAll includes depth only while the depth
  // test is on, so the same call gives 1 the first time and 3 after EnableDepthTest.
  EXPECT_EQ(port_->LogOf("Clear"),
            (Log{"Clear(0,0,40,30;2)", "Clear(0,0,40,30;3)", "Clear(0,0,40,30;1)", "Clear(0,0,40,30;3)"}));
  EXPECT_EQ(std::vector<float>(port_->LastClearColor(), port_->LastClearColor() + 3),
            std::vector<float>(grey, grey + 3));
}

TEST_F(DXRendererTest, BackgroundImageReplacesTheColourClear) {
  Start(false);
  renderer_->SetViewport(0, 0, 40, 30);
  Image background(16, 8, 0, 3);
  renderer_->SetBackgroundImage(&background);
  EXPECT_TRUE(renderer_->HasBackgroundImage());
  port_->ClearLog();
  renderer_->Clear(VirtRenderer::kClearColor);
  renderer_->Clear(VirtRenderer::kClearColor | VirtRenderer::kClearDepth);
  // The copy replaces only the colour part. When depth is requested too, a separate clear with
  // flag 2 follows the copy.
  EXPECT_EQ(port_->Log(), (Log{"BuildBackground(0,0,40,30)", "CopyBackground(0,0,40,30)",
                               "CopyBackground(0,0,40,30)", "Clear(0,0,40,30;2)"}))
      << "built once, copied by each colour clear, no depth unless asked";

  port_->ClearLog();
  renderer_->SetViewport(0, 0, 40, 30);  // unchanged: nothing at all
  renderer_->SetViewport(5, 5, 40, 30);  // new origin, same size: the cache stays
  renderer_->SetViewport(5, 5, 20, 30);  // new size: the cache goes
  // Only two of the three calls show up, because an unchanged viewport is filtered out. The logged
  // viewport holds just the size; the new origin appears in the rectangles of the next clear.
  EXPECT_EQ(port_->Log(), (Log{"SetViewport(40,30)", "SetViewport(20,30)", "DropBackground"}));

  // The size change dropped the cached background, so this clear builds it again for 20 x 30
  // before the copy fails.
  port_->SetCopyBackgroundFails(true);
  port_->ClearLog();
  renderer_->Clear(VirtRenderer::kClearColor);
  EXPECT_EQ(port_->Log(), (Log{"BuildBackground(5,5,20,30)", "CopyBackground(5,5,20,30)", "Clear(5,5,20,30;1)"}))
      << "a failed copy falls back to the colour";

  renderer_->SetBackgroundImage(nullptr);
  EXPECT_FALSE(renderer_->HasBackgroundImage());
  port_->ClearLog();
  renderer_->Clear(VirtRenderer::kClearColor);
  EXPECT_EQ(port_->Log(), (Log{"Clear(5,5,20,30;1)"})) << "no image: colour, and no cache is built";
}

TEST_F(DXRendererTest, BackgroundThatCannotBeBuiltClearsWithTheColour) {
  Start(false);
  port_->SetBackgroundFails(true);
  Image background(16, 8, 0, 3);
  renderer_->SetBackgroundImage(&background);
  port_->ClearLog();
  renderer_->Clear(VirtRenderer::kClearColor);
  renderer_->Clear(VirtRenderer::kClearColor);
  // No copy is attempted after a failed build, and the failure is not remembered: the second clear
  // repeats both steps.
  EXPECT_EQ(port_->Log(), (Log{"BuildBackground(0,0,640,480)", "Clear(0,0,640,480;1)", "BuildBackground(0,0,640,480)",
                               "Clear(0,0,640,480;1)"}))
      << "each colour clear tries again";
}

TEST_F(DXRendererTest, RenderStatesGoStraightToTheDevice) {
  Start();
  struct Case {
    int mode;
    uint32_t device;
    int read_back;
  };
  // The read-back column shows what an out-of-range mode turns into. Mode 7 acts as
  // counter-clockwise and reads back as 2, not as 7.
  const Case culls[] = {{0, D3dCull::None, 0}, {1, D3dCull::Clockwise, 1}, {2, D3dCull::CounterClockwise, 2},
                        {7, D3dCull::CounterClockwise, 2}};
  for (const Case& c : culls) {
    renderer_->SetCullMode(c.mode);
    EXPECT_EQ(port_->State(D3dRenderState::CullMode), c.device) << c.mode;
    EXPECT_EQ(renderer_->GetCullMode(), c.read_back) << c.mode;
  }
  // Fill modes start at 1, and the value 0 falls through to points and reads back as 3.
  const Case fills[] = {{1, D3dFill::Solid, 1}, {2, D3dFill::Wireframe, 2}, {3, D3dFill::Point, 3},
                        {0, D3dFill::Point, 3}};
  for (const Case& c : fills) {
    renderer_->SetFillMode(c.mode);
    EXPECT_EQ(port_->State(D3dRenderState::FillMode), c.device) << c.mode;
    EXPECT_EQ(renderer_->GetFillMode(), c.read_back) << c.mode;
  }
  port_->ClearLog();
  renderer_->EnableDepthTest();
  EXPECT_TRUE(renderer_->IsDepthTestEnabled());
  renderer_->DisableDepthTest();
  EXPECT_FALSE(renderer_->IsDepthTestEnabled());
  renderer_->DisableDither();
  EXPECT_FALSE(renderer_->IsDitherEnabled());
  renderer_->EnableDither();
  EXPECT_TRUE(renderer_->IsDitherEnabled());
  // The depth test switches two device states together, 7 and 14, while dithering has just state
  // 26. Leaving out one of the depth pair would show here as a missing entry.
  EXPECT_EQ(port_->Log(), (Log{"SetRenderState(7,1)", "SetRenderState(14,1)", "SetRenderState(7,0)",
                               "SetRenderState(14,0)", "SetRenderState(26,0)", "SetRenderState(26,1)"}));
}

// The operations this renderer leaves empty or answers with a constant reach no device.
TEST_F(DXRendererTest, OperationsWithoutADeviceEffect) {
  Start();
  port_->ClearLog();
  // The calls go through the base interface, so this also checks that each operation can be
  // reached by a caller who knows only VirtRenderer.
  VirtRenderer* r = renderer_.get();
  r->MakeCurrent();
  r->Finish();
  r->RotateAxis(1, 90);
  r->EnablePolygonOffset();
  r->DisablePolygonOffset();
  r->SetPolygonOffset(1, 1);
  r->ResetPolygonOffset();
  r->OnMove();
  r->SetFlatShading();
  r->SetSmoothShading();
  r->SetLightAmbient(0xFFFFFF);
  r->SetLightDiffuse(0xFFFFFF);
  r->SetOption(FourCC("3daa"), 1);
  const float at[3] = {0, 0, 0};
  r->DrawText(at, "text");
  r->DisableLineAntialiasing();
  EXPECT_FALSE(r->EnableLineAntialiasing());
  EXPECT_FALSE(r->IsLineAntialiasing());
  EXPECT_FALSE(r->IsFlatShading());
  EXPECT_FALSE(r->SharesTexturesWith(r));
  EXPECT_EQ(r->GetCapability(1), -1);
  EXPECT_EQ(r->GetCapability(2), -1);
  EXPECT_EQ(port_->Log(), Log{});
  float m[12];
  r->GetModelView(m);
  EXPECT_EQ(m[0], 1);
}

TEST_F(DXRendererTest, HostBlitsGoToTheBackBuffer) {
  Start();
  port_->ClearLog();
  // A plain integer's address serves as the device context. The rectangles reach the port as
  // given, without the vertical flip that the clip rectangle gets.
  int dc = 0;
  renderer_->BlitToDC(&dc, 1, 2, 3, 4);
  renderer_->BlitFromDC(&dc, 5, 6, 7, 8);
  EXPECT_EQ(port_->Log(), (Log{"BlitToDC(1,2,3,4)", "BlitFromDC(5,6,7,8)"}));
}

}  // namespace
}  // namespace kor::test
