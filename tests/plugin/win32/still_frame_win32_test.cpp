// The antialiased still frame on a real 3D window, for every renderer kind that starts
// under this system: the periodic check finds the view at rest, the trackball's redraw
// draws the still frame, and a static edge gains intermediate values. Pictures are read
// back from the renderer itself (what Direct3D and OpenGL draw into a child window never
// reaches a capture); the software renderer's presented picture is also read back from
// the window, where GDI put it. The time from rest to the still frame is printed.
//
// The renderer headers come before <windows.h>, whose DrawText macro would otherwise
// rename one of the interface's operations in this file only.
#include "plugin/antialias_check_client.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/renderer/lt_renderer.h"
#include "renderers/d3d/dx_renderer.h"
#include "renderers/opengl/gl_renderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/ref_obj.h"
#include "tests/support/picture_files.h"
#include "tests/support/surface_picture.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"

#include <windows.h>

namespace kor {
namespace {

using test::RgbPicture;

constexpr int kWidth = 96;
constexpr int kHeight = 72;

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

HWND MakeParent() {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "KorStillFrameTestParent";
    RegisterClassA(&window_class);
    registered = true;
  }
  RECT area = {0, 0, kWidth, kHeight};
  AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
  HWND parent = CreateWindowExA(0, "KorStillFrameTestParent", "Still frame test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 20,
                                20, area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  PumpMessages();
  return parent;
}

// A 32-bit top-down DIB section with a memory device context, filled with a colour no
// scene draws, and its pixels as a picture (bottom row first).
class DibTarget {
 public:
  DibTarget(int width, int height) : width_(width), height_(height) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    dib_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    dc_ = CreateCompatibleDC(nullptr);
    if (dib_ && dc_) {
      old_ = SelectObject(dc_, dib_);
      std::memset(bits_, 0x5A, size_t(width) * size_t(height) * 4);
    }
  }
  ~DibTarget() {
    if (dc_) {
      if (old_) SelectObject(dc_, old_);
      DeleteDC(dc_);
    }
    if (dib_) DeleteObject(dib_);
  }
  HDC DC() const { return dc_; }
  RgbPicture Picture() const {
    GdiFlush();
    RgbPicture picture;
    if (!bits_) return picture;
    picture.width = width_;
    picture.height = height_;
    picture.rgb.resize(size_t(width_) * size_t(height_) * 3);
    const uint8_t* source = static_cast<const uint8_t*>(bits_);
    for (int y = 0; y < height_; ++y) {
      const uint8_t* row = source + size_t(height_ - 1 - y) * size_t(width_) * 4;
      for (int x = 0; x < width_; ++x) {
        uint8_t* out = picture.rgb.data() + (size_t(y) * size_t(width_) + size_t(x)) * 3;
        out[0] = row[4 * x + 2];
        out[1] = row[4 * x + 1];
        out[2] = row[4 * x];
      }
    }
    return picture;
  }

 private:
  int width_;
  int height_;
  HBITMAP dib_ = nullptr;
  HDC dc_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// The picture the renderer holds now, before it is presented.
RgbPicture ReadRenderer(VirtRenderer* renderer) {
  RgbPicture picture;
  if (auto* gl = dynamic_cast<GLRenderer*>(renderer)) {
    picture.width = kWidth;
    picture.height = kHeight;
    picture.rgb.resize(size_t(kWidth) * kHeight * 3);
    gl->glPixelStorei(gl::kPackAlignment, 1);
    gl->glReadPixels(0, 0, kWidth, kHeight, gl::kRGB, gl::kUnsignedByte, picture.rgb.data());
    gl->glPixelStorei(gl::kPackAlignment, 4);
  } else if (auto* d3d = dynamic_cast<DXRenderer*>(renderer)) {
    DibTarget target(kWidth, kHeight);
    d3d->BlitToDC(target.DC(), 0, 0, kWidth, kHeight);
    picture = target.Picture();
  } else if (auto* software = dynamic_cast<LTRenderer*>(renderer)) {
    picture = test::SurfacePicture(*software->Context().GetColorSurface());
  }
  return picture;
}

// What reached the screen in the window's client area.
RgbPicture CaptureWindow(HWND window) {
  DibTarget target(kWidth, kHeight);
  HDC window_dc = GetDC(window);
  BitBlt(target.DC(), 0, 0, kWidth, kHeight, window_dc, 0, 0, SRCCOPY);
  ReleaseDC(window, window_dc);
  return target.Picture();
}

struct Levels {
  int dark = 0, bright = 0, between = 0;
};
// Green below 8 is dark, at least the brightest less 8 is bright, the rest between.
Levels CountLevels(const RgbPicture& picture) {
  uint8_t brightest = 0;
  for (size_t i = 1; i < picture.rgb.size(); i += 3) brightest = std::max(brightest, picture.rgb[i]);
  Levels levels;
  for (size_t i = 1; i < picture.rgb.size(); i += 3) {
    const uint8_t g = picture.rgb[i];
    if (g < 8) {
      ++levels.dark;
    } else if (g + 8 >= brightest) {
      ++levels.bright;
    } else {
      ++levels.between;
    }
  }
  return levels;
}

void Save(const RgbPicture& picture, const std::string& name) {
  const std::string path = std::string(KOR_TEST_OUTPUT_DIR) + "/still_frame_wine_" + name +
                           (sizeof(void*) == 8 ? "_x86_64" : "_i686") + ".png";
  EXPECT_TRUE(test::WritePng(path, picture)) << path;
}

std::string KindName(uint32_t kind) {
  char text[5];
  FourCCToString(kind, text);
  std::string name(text);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

// The instance's part, reduced to what the still frame needs: a trackball whose redraw
// draws one white triangle on black, as a still frame when the check asks for it, and
// reads the picture back before the trackball presents it.
class StillFrameView : public AntialiasCheckOwner, public QTrackballCallbacks {
 public:
  bool Open(uint32_t kind) {
    parent_ = MakeParent();
    if (!parent_) return false;
    ErrorX error("");
    window_ = QWindow::Create(parent_, kind, QWindow::kDoubleBuffer, &error);
    PumpMessages();
    if (!window_ || !QWindow::GetRenderer(window_) || QWindow::GetRenderer(window_)->GetType() != kind) return false;
    trackball_ = QTrackballImpl::Create(window_);
    holder_ = trackball_;
    const float black[3] = {0, 0, 0};
    trackball_->SetBackgroundColor(black);
    trackball_->SetFlags(true, false);
    trackball_->SetCallbacks(this);
    client_ = std::make_unique<AntialiasCheckClient>(this);
    client_->Params() = AntialiasParams(16, Callback{&DrawScene, this});
    return true;
  }
  void Close() {
    client_.reset();
    if (trackball_) trackball_->SetCallbacks(nullptr);
    if (window_) QWindow::Destroy(window_);
    window_ = nullptr;
    if (parent_) DestroyWindow(parent_);
    parent_ = nullptr;
    PumpMessages();
  }

  // AntialiasCheckOwner
  QWindow* AntialiasWindow() override { return window_; }
  QTrackball* AntialiasTrackball() override { return trackball_; }
  bool IsIdleForAntialias() override { return at_rest; }

  // QTrackballCallbacks: the frame drawing.
  void Redraw() override {
    VirtRenderer* renderer = QWindow::GetRenderer(window_);
    SetCamera(renderer);
    const bool still = client_ && client_->RenderNow();
    if (still) {
      const bool drawn =
          RenderAntialiasedFrame(client_->Params(), renderer, kWidth, kHeight, trackball_->GetBackgroundColor());
      client_->SetDone(drawn);
      still_picture = ReadRenderer(renderer);
      still_frame_at = std::chrono::steady_clock::now();
    } else {
      DrawScene(nullptr, this, nullptr);
      client_->SetDone(false);
      plain_picture = ReadRenderer(renderer);
    }
  }

  static bool DrawScene(void* /*params*/, void* context, const Callback* /*record*/) {
    auto* self = static_cast<StillFrameView*>(context);
    VirtRenderer* r = QWindow::GetRenderer(self->window_);
    r->DisableLighting();
    r->DisableDepthTest();
    r->SetCullMode(VirtRenderer::kCullNone);
    r->SetColor3f(1, 1, 1);
    r->BeginTriangles();
    const float corners[3][3] = {{-0.6f, -0.8f, 0}, {0.8f, -0.8f, 0}, {-0.6f, 0.7f, 0}};
    for (const auto& corner : corners) r->Vertex3fv(corner);
    r->EndTriangles();
    return true;
  }

  static void SetCamera(VirtRenderer* renderer) {
    const float f = 1.0f / std::tan(40.0f * 3.14159265f / 360.0f);
    const float aspect = float(kWidth) / float(kHeight);
    const float projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, -1.105f, -1.053f, 0, 0, -1, 0};
    renderer->SetProjection(projection);
    const float model_view[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -2.5f};
    renderer->SetModelView(model_view);
  }

  HWND parent_ = nullptr;
  QWindow* window_ = nullptr;
  QTrackball* trackball_ = nullptr;
  IRefPtr holder_;
  std::unique_ptr<AntialiasCheckClient> client_;
  bool at_rest = false;
  RgbPicture plain_picture;
  RgbPicture still_picture;
  std::chrono::steady_clock::time_point still_frame_at;
};

class StillFrameWine : public ::testing::TestWithParam<uint32_t> {
 protected:
  void SetUp() override {
    RendererRegistry::Global().Register(kSoftwareRendererKind, &LTRenderer::Create);
    RendererRegistry::Global().Register(kD3dRendererKind, &DXRenderer::Create);
    RendererRegistry::Global().Register(kOpenGLRendererKind, &GLRenderer::Create);
  }
  void TearDown() override {
    view_.Close();
    RendererRegistry::Global().Clear();
  }

  StillFrameView view_;
};

TEST_P(StillFrameWine, AStaticEdgeGainsIntermediateValuesOnceAtRest) {
  const uint32_t kind = GetParam();
  const std::string name = KindName(kind);
  if (!view_.Open(kind)) GTEST_SKIP() << name << " does not start here";

  // Moving: an ordinary frame, and the check finds nothing to do.
  view_.client_->Start();
  view_.trackball_->RequestRedraw(true);
  PumpMessages();
  ASSERT_FALSE(view_.plain_picture.rgb.empty());
  Save(view_.plain_picture, name + "_plain");
  const Levels plain = CountLevels(view_.plain_picture);
  EXPECT_EQ(plain.between, 0) << name;
  ASSERT_GT(plain.bright, 200) << name;

  // At rest: the next check draws the still frame.
  view_.at_rest = true;
  const auto rest = std::chrono::steady_clock::now();
  const auto limit = rest + std::chrono::seconds(20);
  while (!view_.client_->IsDone() && std::chrono::steady_clock::now() < limit) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
    PumpMessages();
  }
  ASSERT_TRUE(view_.client_->IsDone()) << name << ": no still frame within 20 s of rest";
  const double seconds = std::chrono::duration<double>(view_.still_frame_at - rest).count();
  std::printf("%s: still frame %.3f s after coming to rest\n", name.c_str(), seconds);

  Save(view_.still_picture, name + "_antialiased");
  const Levels still = CountLevels(view_.still_picture);
  EXPECT_GT(still.between, 30) << name;
  EXPECT_GT(still.bright, plain.bright / 2) << name;
  EXPECT_GT(still.dark, plain.dark / 2) << name;

  // The software renderer's picture reaches the screen through GDI: the capture shows
  // the smoothed edge too.
  if (kind == kSoftwareRendererKind) {
    PumpMessages();
    const RgbPicture screen = CaptureWindow(static_cast<HWND>(QWindow::GetHandle(view_.window_)));
    Save(screen, name + "_screen");
    EXPECT_GT(CountLevels(screen).between, 30) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryKind, StillFrameWine,
                         ::testing::Values(kSoftwareRendererKind, kD3dRendererKind, kOpenGLRendererKind),
                         [](const ::testing::TestParamInfo<uint32_t>& info) { return KindName(info.param); });

}  // namespace
}  // namespace kor
