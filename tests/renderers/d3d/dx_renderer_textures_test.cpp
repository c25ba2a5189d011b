// The Direct3D renderer's textures against a recording port: the table by id, sizes
// rounded to the device's limits with the matching scales, the screen limit, selection
// and the texture handle, release, and the texture render states.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/texture/image.h"
#include "tests/renderers/d3d/dx_renderer_fixture.h"

namespace kor::test {
namespace {

using Log = std::vector<std::string>;

// Each test sets the limits, formats or failures of a recording port, drives the renderer that
// owns the port, and reads back the textures created, those still alive, or the logged render
// state calls. The renderer takes the port over by unique_ptr, so port_ is only a borrowed pointer
// and is valid as long as that renderer lives. Device properties are set before Start() or Init();
// a few tests change the port afterwards to see what an upload does then.
D3dDeviceCaps TextureCaps(uint32_t texture_caps) {
  D3dDeviceCaps caps;
  caps.texture_caps = texture_caps;
  return caps;
}

TEST_F(DXRendererTest, TextureSizesFollowTheDeviceLimits) {
  struct Case {
    const char* name;
    uint32_t caps;
    int32_t width, height;
    float u_scale, v_scale;
  };
  // All cases load the same 100 x 60 image. Rounding goes up, and each scale is the image size
  // over the texture size: 100/128 = 0.78125 and 60/64 = 0.9375. With square textures the larger
  // side counts for both, giving 60/128 = 0.46875, or 60/100 = 0.6 without powers of two.
  const Case cases[] = {
      {"any size", 0, 100, 60, 1, 1},
      {"powers of two", D3dDeviceCaps::TexturePow2, 128, 64, 0.78125f, 0.9375f},
      {"square powers of two", D3dDeviceCaps::TexturePow2 | D3dDeviceCaps::TextureSquareOnly, 128, 128, 0.78125f,
       0.46875f},
      {"square", D3dDeviceCaps::TextureSquareOnly, 100, 100, 1, 0.6f},
  };
  Image image(100, 60, 0, 3);
  for (const Case& c : cases) {
    auto port = std::make_unique<D3dRecordingPort>();
    // The pointer has to be taken before the port is moved into the renderer. A new port for each
    // case also starts with an empty list of textures, which the size check of 1 and the at(0)
    // lookups rely on.
    port_ = port.get();
    port_->SetCaps(false, TextureCaps(c.caps));
    renderer_ = std::make_unique<DXRenderer>(std::move(port));
    Start();
    ASSERT_TRUE(renderer_->LoadTexture(&image, 0, false)) << c.name;
    ASSERT_EQ(port_->CreatedTextures().size(), 1u);
    EXPECT_EQ(port_->CreatedTextures()[0].width, c.width) << c.name;
    EXPECT_EQ(port_->CreatedTextures()[0].height, c.height) << c.name;
    float u = 0, v = 0;
    ASSERT_TRUE(renderer_->GetTextureScale(0, &u, &v));
    EXPECT_FLOAT_EQ(u, c.u_scale) << c.name;
    EXPECT_FLOAT_EQ(v, c.v_scale) << c.name;

    // The scale reaches the texture coordinates of the selected texture.
    renderer_->EnableTexturing();
    renderer_->SetMatrixMode(VirtRenderer::kTextureMatrix);
    // With an identity texture matrix only the size scale can change the coordinate (1, 1), so tu
    // and tv of the drawn vertex are the scales themselves.
    renderer_->LoadIdentity();
    renderer_->TexCoord2f(1, 1);
    renderer_->BeginPoints();
    Immediate({0});
    renderer_->EndPoints();
    EXPECT_FLOAT_EQ(port_->Draws().at(0).vertices.at(0).tu, c.u_scale) << c.name;
    EXPECT_FLOAT_EQ(port_->Draws().at(0).vertices.at(0).tv, c.v_scale) << c.name;
  }
}

TEST_F(DXRendererTest, UploadsGoToTheMemoryAndFormatOfTheDevice) {
  port_->SetDeviceKinds(false, true);
  D3dTextureFormat f24;
  f24.flags = D3dTextureFormat::Rgb;
  f24.bit_count = 24;
  port_->SetTextureFormats({f24});
  Start();
  // The image has 4 bytes per pixel while the only format on offer has 24 bits, so the check below
  // shows that the format comes from the device and not from the image.
  Image image(8, 4, 0, 4);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 0, true));
  EXPECT_TRUE(port_->CreatedTextures().at(0).system_memory);
  EXPECT_EQ(port_->CreatedTextures().at(0).format.bit_count, 24u);
}

TEST_F(DXRendererTest, UploadsThatCannotWorkAreRefused) {
  Image grey(8, 8, 0, 1);
  Image rgb(8, 8, 0, 3);
  EXPECT_FALSE(renderer_->LoadTexture(&rgb, 0, false)) << "no device yet";
  Start();
  EXPECT_FALSE(renderer_->LoadTexture(&grey, 0, false));
  EXPECT_EQ(renderer_->TextureTableCount(), 0) << "a refused image leaves the table as it was";
  EXPECT_FALSE(renderer_->LoadTexture(nullptr, 0, false));
  EXPECT_FALSE(renderer_->LoadTexture(&rgb, -1, false));
  // The image and id are now acceptable, so this failure comes from the port itself; it must leave
  // neither a loaded id nor a live texture behind.
  port_->SetTextureCreationFails(true);
  EXPECT_FALSE(renderer_->LoadTexture(&rgb, 1, false));
  EXPECT_FALSE(renderer_->IsTextureLoaded(1));
  EXPECT_EQ(port_->LiveTextures(), 0);

  auto port = std::make_unique<D3dRecordingPort>();
  port->SetTextureFormats({});
  DXRenderer no_format(std::move(port));
  no_format.Init(&context_);
  EXPECT_FALSE(no_format.LoadTexture(&rgb, 0, false)) << "the device offered no usable format";
}

TEST_F(DXRendererTest, ScreenLimitAppliesToHardwareDevicesWithoutWideSurfaces) {
  port_->SetTexturesLimitedToScreen(true);
  port_->SetScreenSize(64, 32);
  Start();
  Image fits(64, 32, 0, 3);
  // One pixel wider than the screen but well within its height, so exceeding one dimension is
  // enough to be refused.
  Image wide(65, 8, 0, 3);
  EXPECT_TRUE(renderer_->LoadTexture(&fits, 0, false));
  EXPECT_FALSE(renderer_->LoadTexture(&wide, 1, false));
  // The same image was accepted a moment ago, so the screen size must be asked for at each upload,
  // not remembered from the start.
  port_->SetScreenSize(0, 0, false);
  EXPECT_FALSE(renderer_->LoadTexture(&fits, 2, false)) << "a screen that does not tell its size";

  auto port = std::make_unique<D3dRecordingPort>();
  port->SetTexturesLimitedToScreen(true);
  port->SetScreenSize(64, 32);
  port->SetDeviceKinds(false, true);
  DXRenderer software(std::move(port));
  software.Init(&context_);
  EXPECT_TRUE(software.LoadTexture(&wide, 0, false)) << "the software device has no such limit";
}

TEST_F(DXRendererTest, TableGrowsToTheIdAndReloadReplaces) {
  Start();
  Image image(4, 4, 0, 3);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 7, false));
  // Id 7 needs the entries 0 to 7, hence 8; the skipped ids exist but hold no texture.
  EXPECT_EQ(renderer_->TextureTableCount(), 8);
  for (int id = 0; id < 7; ++id) EXPECT_FALSE(renderer_->IsTextureLoaded(id)) << id;
  EXPECT_TRUE(renderer_->IsTextureLoaded(7));
  EXPECT_FALSE(renderer_->IsTextureLoaded(8));
  EXPECT_FALSE(renderer_->IsTextureLoaded(-3));
  EXPECT_EQ(renderer_->SelectedTexture(), 7);
  ASSERT_TRUE(renderer_->LoadTexture(&image, 7, false));
  EXPECT_EQ(port_->LiveTextures(), 1) << "the first texture of the id was released";
  EXPECT_EQ(renderer_->TextureTableCount(), 8);
}

TEST_F(DXRendererTest, ReleaseForgetsTheTextureAndTheSelection) {
  Start();
  Image image(4, 4, 0, 3);
  renderer_->LoadTexture(&image, 0, false);
  renderer_->LoadTexture(&image, 1, false);
  // Ids 5 and -1 lie outside the table of two entries, and releasing them must change nothing.
  renderer_->ReleaseTexture(5);
  renderer_->ReleaseTexture(-1);
  EXPECT_EQ(port_->LiveTextures(), 2);
  // The last upload selected id 1, so releasing id 0 must leave the selection alone.
  renderer_->ReleaseTexture(0);
  EXPECT_EQ(renderer_->SelectedTexture(), 1) << "not the selected one";
  renderer_->ReleaseTexture(1);
  EXPECT_EQ(renderer_->SelectedTexture(), -1);
  EXPECT_EQ(port_->LiveTextures(), 0);
  // A second release of the same id has no result to check; it only has to return normally.
  renderer_->ReleaseTexture(1);
}

// The handle reached the device on every upload, texturing on or off; it must only while
// texturing is on, with the selection kept for EnableTexturing.
TEST_F(DXRendererTest, TextureHandleReachesTheDeviceOnlyWhileTexturing) {
  Start();
  Image image(4, 4, 0, 3);
  port_->ClearLog();
  ASSERT_TRUE(renderer_->LoadTexture(&image, 3, false));
  // State 1 is the texture handle. The comma in the search text keeps states such as 17 and 18
  // from matching.
  EXPECT_EQ(port_->LogOf("SetRenderState(1,"), Log{});
  uint32_t handle = port_->CreatedTextures().at(0).handle;
  renderer_->EnableTexturing();
  EXPECT_EQ(port_->State(D3dRenderState::TextureHandle), handle);

  ASSERT_TRUE(renderer_->LoadTexture(&image, 4, false));
  uint32_t second = port_->CreatedTextures().at(1).handle;
  EXPECT_EQ(port_->State(D3dRenderState::TextureHandle), second) << "loaded while texturing: set at once";

  renderer_->SelectTexture(3);
  EXPECT_EQ(port_->State(D3dRenderState::TextureHandle), handle);
  renderer_->SelectTexture(99);
  EXPECT_EQ(port_->State(D3dRenderState::TextureHandle), 0u) << "an id outside the table has no handle";
  // Id 3 is selected again first, so that the release hits the texture whose handle is currently
  // set.
  renderer_->SelectTexture(3);
  renderer_->ReleaseTexture(3);
  EXPECT_EQ(port_->State(D3dRenderState::TextureHandle), 0u) << "no handle of a released texture stays set";

  renderer_->DisableTexturing();
  EXPECT_FALSE(renderer_->IsTexturingEnabled());
  // Cleared after DisableTexturing, whose own call would otherwise be in the log that must stay
  // empty while id 4 is selected.
  port_->ClearLog();
  renderer_->SelectTexture(4);
  EXPECT_EQ(port_->Log(), Log{});
  EXPECT_EQ(renderer_->SelectedTexture(), 4);
  renderer_->EnableTexturing();
  EXPECT_EQ(port_->Log(), (Log{"SetRenderState(1," + std::to_string(second) + ")"}));
}

TEST_F(DXRendererTest, TextureStates) {
  Start();
  port_->ClearLog();
  renderer_->SetTextureFilter(true, false);
  renderer_->SetTextureFilter(false, true);
  renderer_->SetTextureWrap(true, false);
  renderer_->SetTextureModulate(true);
  renderer_->SetTextureModulate(false);
  renderer_->DisableTexturing();
  // The comparison is exact, so an extra, missing or reordered call fails. The first filter
  // argument drives state 18 and the second state 17, with 2 for true and 1 for false. Wrapping
  // drives 44 and 45, with 1 for true and 3 for false.
  EXPECT_EQ(port_->Log(), (Log{"SetRenderState(18,2)", "SetRenderState(17,1)", "SetRenderState(18,1)",
                               "SetRenderState(17,2)", "SetRenderState(44,1)", "SetRenderState(45,3)",
                               "SetRenderState(21,2)", "SetRenderState(21,1)", "SetRenderState(1,0)"}));
}

}  // namespace
}  // namespace kor::test
