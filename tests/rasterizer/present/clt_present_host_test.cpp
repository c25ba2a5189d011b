// Presentation through the memory window: where Present puts the viewport, what a blit
// does under a render lock, the DrawDib switch and the surface pixel helpers.
#include <gtest/gtest.h>

#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/buffers/clt_pixel_format.h"
#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/present/clt_present_host.h"
#include "tests/support/rasterizer_thread.h"

namespace {

using kor::test::AttachedThread;

// Checks how a context's colour buffer gets into a window that exists only in memory. The fixture
// attaches the thread, then gives a context a 200 x 100 buffer at 32 bpp cleared to red, so a red
// pixel in the host's picture shows that a copy reached it. Its tests read back the destination
// rectangle, the picture or the copy count. The tests without the fixture cover the DrawDib switch
// and 16-bit pixel conversion.
class Presenting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(thread_.Attached());
    context_ = std::make_unique<CLT_Context3d>();
    ASSERT_TRUE(context_->AllocInternalOffscreen(200, 100, 32, nullptr, false));
    context_->SetClearColor(1.0f, 0.0f, 0.0f);
    context_->ClearColor(nullptr);
  }
  void TearDown() override { context_.reset(); }

  // Declared first and so destroyed last: the thread stays attached while the context is released.
  AttachedThread thread_;
  std::unique_ptr<CLT_Context3d> context_;
  CLT_MemoryPresentHost host_;
};

// Centring gives (300 - 200) / 2 = 50 and (300 - 100) / 2 = 100, so the last red pixel is (249,
// 199). Uncentred, each viewport edge moves by the blit offset: 10 + 7 = 17, 20 + 3 = 23, 30 + 7 =
// 37, 40 + 3 = 43.
TEST_F(Presenting, CentredPresentPutsTheSurfaceInTheMiddleOfTheClientArea) {
  host_.SetClientSize(300, 300);
  ASSERT_TRUE(host_.Present(context_.get(), nullptr, true));
  EXPECT_EQ(host_.LastDestination()[0], 50);
  EXPECT_EQ(host_.LastDestination()[1], 100);
  EXPECT_EQ(host_.PictureAt(50, 100), 0xFF0000u);
  EXPECT_EQ(host_.PictureAt(249, 199), 0xFF0000u);
  EXPECT_EQ(host_.PictureAt(49, 100), 0u);
  EXPECT_EQ(host_.PictureAt(250, 199), 0u);

  context_->blit_offset[0] = 7;
  context_->blit_offset[1] = 3;
  context_->SetViewport(10, 20, 30, 40);
  ASSERT_TRUE(host_.Present(context_.get(), nullptr, false));
  EXPECT_EQ(host_.LastDestination()[0], 17);
  EXPECT_EQ(host_.LastDestination()[1], 23);
  EXPECT_EQ(host_.LastDestination()[2], 37);
  EXPECT_EQ(host_.LastDestination()[3], 43);
}

// Left equals right, so the viewport has no width; that counts as success, and only the copy count
// shows that nothing happened.
TEST_F(Presenting, EmptyViewportsCopyNothingAndSucceed) {
  host_.SetClientSize(300, 300);
  context_->SetViewport(10, 10, 10, 50);
  EXPECT_TRUE(host_.Present(context_.get(), nullptr, false));
  EXPECT_TRUE(host_.BlitToDC(context_.get(), nullptr));
  EXPECT_EQ(host_.CopyCount(), 0);
}

// The refusal lasts only as long as the lock: the same call succeeds after EndRender.
TEST_F(Presenting, BlitToDCUnderARenderLockDrawsNothing) {
  host_.SetClientSize(200, 100);
  ASSERT_TRUE(context_->BeginRender());
  EXPECT_FALSE(host_.BlitToDC(context_.get(), nullptr));
  EXPECT_EQ(host_.CopyCount(), 0);
  context_->EndRender();
  EXPECT_TRUE(host_.BlitToDC(context_.get(), nullptr));
  EXPECT_EQ(host_.PictureAt(0, 0), 0xFF0000u);
}

TEST_F(Presenting, WithoutAColourBufferNothingIsShown) {
  host_.SetClientSize(200, 100);
  context_->ReleaseColorBuffer();
  EXPECT_FALSE(host_.Present(context_.get(), nullptr, false));
  EXPECT_FALSE(host_.BlitToDC(context_.get(), nullptr));
  EXPECT_FALSE(CLT_SetDrawDibBlit(context_.get(), true));
  EXPECT_FALSE(CLT_IsDrawDibBlit(context_.get()));
}

// Setting the switch succeeds because there is a colour buffer, but without a handle the blit
// method stays GDI.
TEST(PresentingThreads, DrawDibNeedsTheThreadsHandle) {
  AttachedThread thread(0);  // no DrawDib handle
  auto context = std::make_unique<CLT_Context3d>();
  ASSERT_TRUE(context->AllocInternalOffscreen(16, 16, 32, nullptr, false));
  EXPECT_TRUE(CLT_SetDrawDibBlit(context.get(), true));
  EXPECT_FALSE(CLT_IsDrawDibBlit(context.get()));
  EXPECT_EQ(context->GetOffscreen()->GetBlitMethod(), CLT_Offscreen::kBlitGDI);
}

// In 5-5-5, 0x20 is kept as 4 and comes back as 4 << 3 | 4 >> 2 = 0x21.
TEST(SurfacePixels, SixteenBitPixelsWidenToEightBitsPerChannel) {
  struct Case {
    int32_t format;
    uint32_t rgb;
    uint32_t back;
  };
  const Case cases[] = {
      {CLT_Surface::kFormat565, 0xFF8000u, 0xFF8400u},
      {CLT_Surface::kFormat555, 0x0000FFu, 0x0000FFu},
      {CLT_Surface::kFormat555, 0x102030u, 0x102131u},
  };
  for (const Case& c : cases) {
    uint16_t pixel = 0;
    CLT_Surface surface;
    // The surface refers to the local pixel, so the packed value stored below is what the reads
    // see.
    surface.Set(&pixel, 2, 1, 1, 16, 16, 2, true, c.format);
    pixel = uint16_t(CLT_SurfacePackRGB(surface, c.rgb));
    EXPECT_EQ(CLT_SurfacePixelRGB(surface, 0, 0), c.back) << std::hex << c.rgb;
    // Column 1 is outside the one-pixel surface and must read as 0.
    EXPECT_EQ(CLT_SurfacePixelRGB(surface, 1, 0), 0u);
  }
}

}  // namespace
