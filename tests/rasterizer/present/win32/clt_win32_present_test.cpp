// The software renderer's window edge under Wine: BlitToDC read back through GDI and
// DrawDib equals the colour buffer, a window screenshot shows the sphere after Present,
// the background cache is stretched with DrawDib, and the 16-bit probe (on a 16-bit
// screen) finds the 5-6-5 layout.
#include <windows.h>

#include "tests/rasterizer/renderer/lt_renderer_fixture.h"

#include "rasterizer/buffers/clt_offscreen.h"
#include "tests/support/rasterizer_thread.h"
#include "tests/support/win32/win32_test_window.h"

namespace kor::test {
namespace {

// Runs the software renderer against a real window and compares what GDI returns with the colour
// buffer in memory. A forwarding host puts the test window in place of the one the renderer names,
// and the fixture installs it before creating the renderer. Pictures come back through a DIB
// section whose pixels can be read directly, either from a blit into its DC or from a copy of the
// window. The last test needs no renderer: it probes the screen's channel layout and checks the
// offscreen bitmap built from it.
constexpr int kWidth = 200;
constexpr int kHeight = 150;

// The system's host with one window: its client size and handle stand for the 3D
// window that the renderer would get from the plug-in.
class OneWindowHost final : public CLT_PresentHost {
 public:
  explicit OneWindowHost(HWND window) : window_(window), system_(CLT_SystemPresentHost()) {}
  // The window argument is ignored and window_ used instead, here and in Present; the other calls
  // carry no window and pass straight through.
  bool ClientSize(void*, int32_t* width, int32_t* height) override {
    return system_->ClientSize(window_, width, height);
  }
  bool Present(CLT_Context3d* context, void*, bool centred) override {
    return system_->Present(context, window_, centred);
  }
  bool BlitToDC(CLT_Context3d* context, void* dc) override { return system_->BlitToDC(context, dc); }
  void* CreateBackground(CLT_Context3d* context, const Image& image, int32_t width, int32_t height) override {
    return system_->CreateBackground(context, image, width, height);
  }
  void DrawBackground(CLT_Context3d* context, void* cache, int32_t x, int32_t y, int32_t width,
                      int32_t height) override {
    system_->DrawBackground(context, cache, x, y, width, height);
  }
  void DestroyBackground(void* cache) noexcept override { system_->DestroyBackground(cache); }

 private:
  HWND window_;
  // Borrowed from CLT_SystemPresentHost and not deleted here.
  CLT_PresentHost* system_;
};

// A 32-bit top-down DIB section selected into a memory DC, for reading back.
class ReadBack {
 public:
  ReadBack(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // A negative height makes the section top-down, so row 0 of bits_ is the top row, as At
    // expects.
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dc_ = CreateCompatibleDC(nullptr);
    bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
    previous_ = SelectObject(dc_, bitmap_);
    // The filler makes pixels that a blit misses stand out: they read as 0x5A5A5A, where zeroed
    // memory could pass for black.
    std::memset(bits_, 0x5A, size_t(width) * size_t(height) * 4);
  }
  // A bitmap must not be deleted while it is selected into a DC, so the previous one goes back
  // first.
  ~ReadBack() {
    SelectObject(dc_, previous_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  HDC DC() const { return dc_; }
  // GDI may batch its drawing, so GdiFlush has to finish it before the section's memory is read
  // directly. The mask drops the top byte, which carries no colour in a 32-bit BI_RGB bitmap.
  uint32_t At(int x, int y) const {
    GdiFlush();
    return bits_[size_t(y) * size_t(width_) + size_t(x)] & 0x00FFFFFFu;
  }
  // Pixels that differ from the colour surface by more than tolerance in some channel.
  int CountDifferences(const CLT_Surface& surface, int tolerance) const {
    int different = 0;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        const uint32_t a = At(x, y), b = CLT_SurfacePixelRGB(surface, x, y);
        for (int shift : {0, 8, 16}) {
          if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance) {
            ++different;
            // Leaves the channel loop, so a pixel wrong in several channels counts once.
            break;
          }
        }
      }
    }
    return different;
  }

 private:
  int width_, height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ previous_ = nullptr;
  // Memory of the section, owned by bitmap_ and gone once that is deleted.
  uint32_t* bits_ = nullptr;
};

// The window comes first, then the host that wraps it, then the renderer, whose presentation goes
// through the installed host. TearDown runs the other way: the renderer goes while its host is
// still installed, the earlier host is put back, and the window is destroyed last.
class Win32Presenting : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = MakeParentWindow(kWidth, kHeight);
    ASSERT_NE(window_, nullptr);
    PumpMessagesFor(0.2);
    host_ = std::make_unique<OneWindowHost>(window_);
    previous_ = CLT_SetPresentHost(host_.get());
    RendererContext context;
    renderer_.reset(static_cast<LTRenderer*>(LTRenderer::Create(&context)));
    renderer_->SetViewport(0, 0, kWidth, kHeight);
  }
  void TearDown() override {
    renderer_.reset();
    CLT_SetPresentHost(previous_);
    if (window_) DestroyWindow(window_);
  }

  void DrawTheSphere() {
    SphereMesh sphere = MakeSphere(32, 16);
    DrawSphere(renderer_.get(), SphereMode::kGouraud, sphere, nullptr, kWidth, kHeight);
  }

  HWND window_ = nullptr;
  std::unique_ptr<OneWindowHost> host_;
  CLT_PresentHost* previous_ = nullptr;
  std::unique_ptr<LTRenderer> renderer_;
};

TEST_F(Win32Presenting, TheColourBufferIsAGdiSectionOfTheClientSize) {
  const CLT_Offscreen* offscreen = renderer_->Context().GetOffscreen();
  ASSERT_NE(offscreen, nullptr);
  EXPECT_NE(offscreen->Section(), nullptr);
  EXPECT_EQ(offscreen->Width(), kWidth);
  EXPECT_EQ(offscreen->Height(), kHeight);
}

// Both blit paths must reproduce the buffer. Each pass uses a fresh ReadBack, so the second cannot
// succeed on pixels left by the first. At 32 bpp the match must be exact; at 16 bpp a five-bit
// channel moves in steps of 8, so a difference of up to 7 can come from widening alone.
TEST_F(Win32Presenting, BlitToDCReadBackEqualsTheMemoryImage) {
  DrawTheSphere();
  const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
  for (bool draw_dib : {false, true}) {
    if (draw_dib) {
      renderer_->EnableDither();
    } else {
      renderer_->DisableDither();
    }
    ReadBack back(kWidth, kHeight);
    ASSERT_TRUE(CLT_GetPresentHost()->BlitToDC(&renderer_->Context(), back.DC()));
    // 16-bit channels may be widened to eight bits another way than ours.
    const int tolerance = surface.bits_per_pixel == 16 ? 7 : 0;
    EXPECT_EQ(back.CountDifferences(surface, tolerance), 0) << (draw_dib ? "DrawDib" : "GDI");
  }
}

TEST_F(Win32Presenting, AWindowScreenshotShowsTheSphere) {
  DrawTheSphere();
  renderer_->Present();
  // Lets the window handle its pending messages before its pixels are copied.
  PumpMessagesFor(0.1);
  ReadBack shot(kWidth, kHeight);
  HDC window_dc = GetDC(window_);
  ASSERT_TRUE(BitBlt(shot.DC(), 0, 0, kWidth, kHeight, window_dc, 0, 0, SRCCOPY));
  ReleaseDC(window_, window_dc);
  const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
  RgbPicture picture;
  picture.width = kWidth;
  picture.height = kHeight;
  picture.rgb.resize(size_t(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      // RgbPicture holds the bottom row first while the screenshot is top-down, so y = 0 reads row
      // 149.
      const uint32_t p = shot.At(x, kHeight - 1 - y);
      uint8_t* out = picture.rgb.data() + (size_t(y) * kWidth + x) * 3;
      out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p);
    }
  }
  WritePng(std::string(KOR_TEST_OUTPUT_DIR) + "/lt_win32_screenshot.png", picture);
  // A 24-bit screen keeps every bit; the centre is the lit sphere, the corner the clear colour.
  EXPECT_LE(shot.CountDifferences(surface, 8), kWidth * kHeight / 100);
  const uint32_t centre = shot.At(kWidth / 2, kHeight / 2);
  // The sphere's base colour has red 0.9 and the clear colour only 0.1, so a red above 0x80 at the
  // centre means the lit sphere is there.
  EXPECT_GT((centre >> 16) & 0xFF, 0x80u);
  EXPECT_EQ(shot.At(1, 1) & 0xF0F0F0, CLT_SurfacePixelRGB(surface, 1, 1) & 0xF0F0F0);
}

TEST_F(Win32Presenting, TheBackgroundIsStretchedIntoTheColourBuffer) {
  Image image(2, 2, 0, 3);
  const uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  // k runs along a row first: k = 1 is column 1 of row 0, green at the bottom right, and k = 2 is
  // column 0 of row 1, blue at the top left.
  for (int k = 0; k < 4; ++k) std::memcpy(image.PixelAddress(k % 2, k / 2), colours[k], 3);
  renderer_->SetBackgroundImage(&image);
  renderer_->ClearAll();
  ASSERT_TRUE(renderer_->HasBackgroundCache());
  const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
  // Image rows run bottom-up: its first row is the bottom of the picture.
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, 5, kHeight - 5), 0xFF0000u);
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, kWidth - 5, kHeight - 5), 0x00FF00u);
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, 5, 5), 0x0000FFu);
  EXPECT_EQ(CLT_SurfacePixelRGB(surface, kWidth - 5, 5), 0xFFFFFFu);
  // Drawing the background must give back each DC reference it took on the offscreen.
  EXPECT_EQ(renderer_->Context().GetOffscreen()->DCReferences(), 0);
  renderer_->SetBackgroundImage(nullptr);

  // A single one-channel pixel must fill the buffer as grey, equal in red, green and blue. Kept in
  // five bits, 0x80 becomes 16 and widens to about 0x84, within the tolerance of 8.
  Image grey(1, 1, 0, 1);
  grey.Pixels()[0] = 0x80;
  renderer_->SetBackgroundImage(&grey);
  renderer_->ClearAll();
  // A 16-bit screen keeps five or six bits of a channel.
  const uint32_t pixel = CLT_SurfacePixelRGB(surface, 7, 7);
  for (int shift : {0, 8, 16}) EXPECT_NEAR(int((pixel >> shift) & 0xFF), 0x80, 8) << shift;
}

// Only a 16-bit screen can show this layout, so others skip before the backend is installed.
TEST(Win32Probe, ASixteenBitScreenGivesTheFiveSixFiveLayout) {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  if (bits != 16) GTEST_SKIP() << "the screen has " << bits << " bits per pixel";
  CLT_SetOSBackend(CLT_SystemOSBackend());
  int channel_bits[3] = {0, 0, 0};
  ASSERT_TRUE(CLT_SystemOSBackend()->ProbeChannelBits(channel_bits));
  EXPECT_EQ(channel_bits[0], 5);
  EXPECT_EQ(channel_bits[1], 6);
  EXPECT_EQ(channel_bits[2], 5);
  {
    // The inner scope destroys the offscreen and then detaches the thread before the backend is
    // reset below.
    AttachedThread thread;
    CLT_Offscreen offscreen(40, 30, 0, false, true);
    ASSERT_TRUE(offscreen.IsValid());
    EXPECT_EQ(offscreen.Format16(), 12);
    // A 16-bit BI_RGB bitmap means 5-5-5, so 5-6-5 has to be stated as bit fields. The colour
    // table then holds the channel masks: red in the top five bits, green in the middle six, blue
    // in the low five.
    EXPECT_EQ(offscreen.Header()->compression, CLT_BitmapInfoHeader::kBitFields);
    EXPECT_EQ(offscreen.ColorTable()[0], 0xF800u);
    EXPECT_EQ(offscreen.ColorTable()[1], 0x07E0u);
    EXPECT_EQ(offscreen.ColorTable()[2], 0x001Fu);
  }
  CLT_SetOSBackend(nullptr);
}

}  // namespace
}  // namespace kor::test
