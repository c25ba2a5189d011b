// The DirectDraw back buffer under Wine: a locked surface becomes the context's colour
// surface in the screen's layout, a cleared frame reaches the window through the
// primary surface, and without DDRAW.DLL nothing opens.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>

#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/present/win32/clt_direct_draw.h"
#include "tests/support/rasterizer_thread.h"
#include "tests/support/win32/win32_test_window.h"

namespace {

// Drives a DirectDraw back buffer through its whole life against a real window: open, create a
// surface, lock, clear, unlock, present, read back, release. While locked, the surface's memory
// serves as the context's colour surface, so the ordinary clear draws straight into it. Colours
// are compared by the high four bits of each channel, which makes the checks hold on 16-bit and
// 32-bit screens. A second test makes the same calls on a buffer that was never opened.
constexpr int kWidth = 64;
constexpr int kHeight = 48;

class DirectDrawBuffer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(thread_.Attached());
    window_ = kor::test::MakeParentWindow(kWidth, kHeight);
    ASSERT_NE(window_, nullptr);
    kor::test::PumpMessagesFor(0.2);
    context_ = std::make_unique<CLT_Context3d>();
  }
  // The buffer goes first, while the context and the window it was used with still exist.
  void TearDown() override {
    buffer_.reset();
    context_.reset();
    if (window_) DestroyWindow(window_);
  }

  kor::test::AttachedThread thread_;
  HWND window_ = nullptr;
  std::unique_ptr<CLT_Context3d> context_;
  std::unique_ptr<CLT_DirectDrawBuffer> buffer_ = std::make_unique<CLT_DirectDrawBuffer>();
};

TEST_F(DirectDrawBuffer, ALockedSurfaceIsTheColourSurfaceAndReachesTheWindow) {
  // A machine without DirectDraw skips the test; from here on each failure is a real one.
  if (!buffer_->Open(window_, true)) GTEST_SKIP() << "no DirectDraw here";
  ASSERT_TRUE(buffer_->CreateSurface(context_.get(), kWidth, kHeight));
  ASSERT_TRUE(buffer_->HasSurface());
  ASSERT_TRUE(buffer_->Lock(context_.get()));
  const CLT_Surface& surface = context_->color_surface;
  EXPECT_EQ(surface.width, kWidth);
  EXPECT_EQ(surface.height, kHeight);
  EXPECT_TRUE(surface.bits_per_pixel == 16 || surface.bits_per_pixel == 32);
  if (surface.bits_per_pixel == 16) {
    EXPECT_TRUE(surface.format16 == CLT_Surface::kFormat555 || surface.format16 == CLT_Surface::kFormat565);
  }
  context_->SetClearColor(0.0f, 1.0f, 0.0f);
  context_->ClearColor(nullptr);
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, 3, 3) & 0xF0F0F0u, 0x00F000u);
  // DirectDraw refuses to blit from a locked surface or to hand out its DC, so the lock must end
  // before Present and GetDC.
  buffer_->Unlock();

  const RECT all = {0, 0, kWidth, kHeight};
  // The primary surface reaches the window some time after the blit: on a loaded
  // machine Wine may take seconds.
  COLORREF shown = 0;
  // Each poll presents again and samples the window's centre. A failed Present also returns true,
  // to stop waiting at once; shown is then not yet green, so the check after the loop fails.
  // COLORREF keeps red in the low byte, but green is in the middle either way.
  kor::test::PumpMessagesUntil(
      [&] {
        if (!buffer_->Present(context_.get(), window_, all, all)) return true;
        HDC window_dc = GetDC(window_);
        shown = GetPixel(window_dc, kWidth / 2, kHeight / 2);
        ReleaseDC(window_, window_dc);
        return (shown & 0xF0F0F0) == 0x00F000u;
      },
      15.0);
  ASSERT_TRUE(buffer_->HasSurface());
  EXPECT_EQ(shown & 0xF0F0F0, 0x00F000u) << std::hex << shown;

  // This reads the back buffer itself, independently of what the window shows.
  HDC dc = buffer_->GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(GetPixel(dc, 5, 5) & 0xF0F0F0, 0x00F000u);
  buffer_->ReleaseDC(dc);
  buffer_->ReleaseSurface();
  EXPECT_FALSE(buffer_->HasSurface());
}

// Open is never called here, so even CreateSurface has to fail.
TEST_F(DirectDrawBuffer, WithoutASurfaceNothingLocksOrPresents) {
  EXPECT_FALSE(buffer_->Lock(context_.get()));
  const RECT all = {0, 0, kWidth, kHeight};
  EXPECT_FALSE(buffer_->Present(context_.get(), window_, all, all));
  EXPECT_EQ(buffer_->GetDC(), nullptr);
  EXPECT_FALSE(buffer_->AttachClipper(window_));
  EXPECT_FALSE(buffer_->CreateSurface(context_.get(), kWidth, kHeight));
}

}  // namespace
