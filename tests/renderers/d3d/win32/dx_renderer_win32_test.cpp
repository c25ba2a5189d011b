// The Direct3D renderer on DirectDraw under Wine: start-up on a 3D window, pictures read
// back from the back buffer through BlitToDC (what Direct3D draws never shows in
// captures of the window), textures and the stretched background, resizes down to 0 x 0,
// and the fall-back when DDRAW.DLL cannot be loaded.
//
// The renderer headers come before <windows.h>, whose DrawText macro would otherwise
// rename one of the interface's operations in this file only.
#include "renderers/d3d/dx_renderer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/texture/image.h"
#include "tests/support/png_writer.h"
#include "tests/support/recording_renderer.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"

#include <windows.h>

namespace kor::test {
namespace {

const char kChildVariable[] = "KOR_D3D_TEST_CHILD";
// The child's exit status when its test ran and passed (0 would also mean "ran nothing").
constexpr int kChildPassed = 42;

struct Rgb {
  int r, g, b;
};

// Pixels top row first, as the back buffer holds them.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const uint8_t* p = rgb.data() + (size_t(y) * size_t(width) + size_t(x)) * 3;
    return {p[0], p[1], p[2]};
  }
};

::testing::AssertionResult Near(const Rgb& actual, const Rgb& expected, int tolerance = 2) {
  if (std::abs(actual.r - expected.r) <= tolerance && std::abs(actual.g - expected.g) <= tolerance &&
      std::abs(actual.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << actual.r << ", " << actual.g << ", " << actual.b << ") instead of ("
                                       << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

// The back buffer's w x h pixels at its origin, through the renderer's own blit into a
// DIB section that starts out in a colour no test draws.
Picture ReadBack(DXRenderer* renderer, int width, int height) {
  Picture picture;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC dc = CreateCompatibleDC(nullptr);
  if (!dib || !dc) return picture;
  HGDIOBJ old = SelectObject(dc, dib);
  std::memset(bits, 0x5A, size_t(width) * size_t(height) * 4);
  renderer->BlitToDC(dc, 0, 0, width, height);
  GdiFlush();
  picture.width = width;
  picture.height = height;
  picture.rgb.resize(size_t(width) * size_t(height) * 3);
  const uint8_t* source = static_cast<const uint8_t*>(bits);
  for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
    picture.rgb[3 * i] = source[4 * i + 2];
    picture.rgb[3 * i + 1] = source[4 * i + 1];
    picture.rgb[3 * i + 2] = source[4 * i];
  }
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(dib);
  return picture;
}

void Save(const Picture& picture, const std::string& name) {
  std::string path = std::string(KOR_TEST_OUTPUT_DIR) + "/d3d_" + name + (sizeof(void*) == 8 ? "_x86_64" : "_i686") + ".png";
  WritePng(path, picture.width, picture.height, picture.rgb.data(), picture.width * 3);
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

// A visible top-level window of the given client size.
HWND MakeParent(int width, int height) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA window_class{};
    window_class.lpfnWndProc = DefWindowProcA;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.lpszClassName = "KorD3dTestParent";
    RegisterClassA(&window_class);
    registered = true;
  }
  RECT area = {0, 0, width, height};
  AdjustWindowRect(&area, WS_OVERLAPPEDWINDOW, FALSE);
  HWND parent = CreateWindowExA(0, "KorD3dTestParent", "Direct3D test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10,
                                area.right - area.left, area.bottom - area.top, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  PumpMessages();
  return parent;
}

VirtRenderer* MakeFallback(const RendererContext* context) {
  auto* renderer = new RecordingRenderer(kSoftwareRendererKind);
  renderer->Init(context);
  return renderer;
}

class DXRendererWin32Test : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv(kChildVariable)) GTEST_SKIP() << "the child process runs only its own test";
    RendererRegistry::Global().Register(kD3dRendererKind, &DXRenderer::Create);
    parent_ = MakeParent(160, 120);
    ASSERT_NE(parent_, nullptr);
    ErrorX error("");
    window_ = QWindow::Create(parent_, kD3dRendererKind, 0, &error);
    ASSERT_NE(window_, nullptr);
    PumpMessages();
    renderer_ = dynamic_cast<DXRenderer*>(QWindow::GetRenderer(window_));
    ASSERT_NE(renderer_, nullptr) << (error.What() ? error.What() : "");
    QWindow::MakeCurrent(window_);
  }
  void TearDown() override {
    if (window_) QWindow::Destroy(window_);
    if (parent_) DestroyWindow(parent_);
    PumpMessages();
    RendererRegistry::Global().Clear();
  }

  // Identity matrices over the whole w x h viewport, colour clear only.
  void FrameSetUp(int width, int height) {
    renderer_->SetViewport(0, 0, width, height);
    const float identity44[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float identity34[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    renderer_->SetProjection(identity44);
    renderer_->SetModelView(identity34);
    renderer_->DisableDepthTest();
    renderer_->DisableLighting();
  }

  // A triangle in the middle of the viewport in the current colour, front face towards
  // the viewer and back faces culled, so a wrong winding would leave it out.
  void DrawTriangle() {
    renderer_->SetCullMode(VirtRenderer::kCullBack);
    renderer_->BeginTriangles();
    const float a[3] = {-0.5f, -0.5f, 0}, b[3] = {0.5f, -0.5f, 0}, c[3] = {0, 0.5f, 0};
    renderer_->Vertex3fv(a);
    renderer_->Vertex3fv(b);
    renderer_->Vertex3fv(c);
    renderer_->EndTriangles();
  }

  HWND parent_ = nullptr;
  QWindow* window_ = nullptr;
  DXRenderer* renderer_ = nullptr;
};

TEST_F(DXRendererWin32Test, HardwareDeviceStartsOnTheWindow) {
  EXPECT_FALSE(renderer_->IsSoftwareDevice());
  EXPECT_NE(renderer_->TextureFormat().bit_count, 0u);
  int x, y, w, h;
  renderer_->GetViewport(&x, &y, &w, &h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
  EXPECT_EQ(renderer_->GetType(), kD3dRendererKind);
}

TEST_F(DXRendererWin32Test, ClearedFrameReadsBackAsTheColour) {
  FrameSetUp(160, 120);
  renderer_->SetColor3f(0.25f, 0.5f, 0.75f);
  renderer_->ClearAll();
  Picture picture = ReadBack(renderer_, 160, 120);
  ASSERT_EQ(picture.width, 160);
  int wrong = 0;
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 160; ++x) wrong += Near(picture.At(x, y), {64, 128, 191}) ? 0 : 1;
  }
  EXPECT_EQ(wrong, 0) << "first pixel " << Near(picture.At(0, 0), {64, 128, 191}).message();
  renderer_->Present();

  // A clip rectangle clears only its part; rows count up from the bottom.
  renderer_->SetColor3f(1, 0, 0);
  renderer_->SetClipRect(10, 20, 30, 40);
  renderer_->Clear(VirtRenderer::kClearColor);
  renderer_->ClearClipRect();
  picture = ReadBack(renderer_, 160, 120);
  Save(picture, "clear_clip");
  EXPECT_TRUE(Near(picture.At(20, 120 - 30), {255, 0, 0}));
  EXPECT_TRUE(Near(picture.At(5, 120 - 30), {64, 128, 191}));
  EXPECT_TRUE(Near(picture.At(20, 120 - 70), {64, 128, 191}));
}

// Four quadrants in the image's memory order: the first rows are the picture's bottom.
Image* QuadrantImage(int side, int bytes_per_pixel) {
  auto* image = new Image(side, side, 0, bytes_per_pixel);
  for (int row = 0; row < side; ++row) {
    for (int x = 0; x < side; ++x) {
      uint8_t* p = image->Pixels() + size_t(row) * size_t(image->Stride()) + size_t(x) * size_t(bytes_per_pixel);
      bool right = x >= side / 2, upper = row >= side / 2;
      Rgb c = !upper ? (right ? Rgb{0, 255, 0} : Rgb{255, 0, 0}) : (right ? Rgb{255, 255, 0} : Rgb{0, 0, 255});
      p[0] = uint8_t(c.r);
      p[1] = uint8_t(c.g);
      p[2] = uint8_t(c.b);
      if (bytes_per_pixel == 4) p[3] = 255;
    }
  }
  return image;
}

// Quadrant colours at the centres of the four quarters of rectangle (x0, y0, w, h) of a
// picture (top row first): lower left red, lower right green, upper left blue, upper
// right yellow.
void ExpectQuadrants(const Picture& picture, int x0, int y0, int w, int h, const char* what) {
  EXPECT_TRUE(Near(picture.At(x0 + w / 4, y0 + 3 * h / 4), {255, 0, 0})) << what << " lower left";
  EXPECT_TRUE(Near(picture.At(x0 + 3 * w / 4, y0 + 3 * h / 4), {0, 255, 0})) << what << " lower right";
  EXPECT_TRUE(Near(picture.At(x0 + w / 4, y0 + h / 4), {0, 0, 255})) << what << " upper left";
  EXPECT_TRUE(Near(picture.At(x0 + 3 * w / 4, y0 + h / 4), {255, 255, 0})) << what << " upper right";
}

TEST_F(DXRendererWin32Test, TexturedQuadShowsTheImageUpright) {
  FrameSetUp(160, 120);
  std::unique_ptr<Image> image(QuadrantImage(64, 3));
  std::vector<uint8_t> before(image->Pixels(), image->Pixels() + image->ByteSize());
  ASSERT_TRUE(renderer_->LoadTexture(image.get(), 5, false));
  EXPECT_EQ(std::vector<uint8_t>(image->Pixels(), image->Pixels() + image->ByteSize()), before)
      << "the caller's image is only read";
  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->EnableTexturing();
  renderer_->SelectTexture(5);
  renderer_->SetTextureFilter(false, false);
  renderer_->SetMatrixMode(VirtRenderer::kTextureMatrix);
  renderer_->LoadIdentity();
  renderer_->SetMatrixMode(VirtRenderer::kModelViewMatrix);
  renderer_->SetCullMode(VirtRenderer::kCullBack);
  // The quad covers x 40..120 and y 30..90 of the picture.
  const float corners[4][4] = {{-0.5f, -0.5f, 0, 0}, {0.5f, -0.5f, 1, 0}, {0.5f, 0.5f, 1, 1}, {-0.5f, 0.5f, 0, 1}};
  const int order[6] = {0, 1, 2, 0, 2, 3};
  renderer_->BeginTriangles();
  for (int k : order) {
    renderer_->TexCoord2f(corners[k][2], corners[k][3]);
    renderer_->Vertex3fv(corners[k]);
  }
  renderer_->EndTriangles();
  renderer_->DisableTexturing();
  Picture picture = ReadBack(renderer_, 160, 120);
  Save(picture, "textured_quad");
  ExpectQuadrants(picture, 40, 30, 80, 60, "quad");
  EXPECT_TRUE(Near(picture.At(20, 60), {0, 0, 0})) << "outside the quad";
  renderer_->Present();
}

TEST_F(DXRendererWin32Test, BackgroundIsStretchedOverTheViewport) {
  for (int bytes_per_pixel : {3, 4}) {
    FrameSetUp(160, 120);
    std::unique_ptr<Image> image(QuadrantImage(2, bytes_per_pixel));
    renderer_->SetBackgroundImage(image.get());
    renderer_->Clear(VirtRenderer::kClearColor | VirtRenderer::kClearDepth);
    Picture picture = ReadBack(renderer_, 160, 120);
    Save(picture, "background_" + std::to_string(bytes_per_pixel));
    ExpectQuadrants(picture, 0, 0, 160, 120, bytes_per_pixel == 3 ? "3 bytes" : "4 bytes");
    renderer_->SetBackgroundImage(nullptr);
    renderer_->Present();
  }
}

// A lit sphere from arrays (the cached, indexed path) with the depth test on and no
// culling: only the z-buffer keeps the unlit far side behind the lit near side.
TEST_F(DXRendererWin32Test, LitSphereFromArraysIsShadedAndDepthSorted) {
  const int side = 40;
  std::vector<float> positions, normals;
  std::vector<uint8_t> colors;
  std::vector<uint32_t> indices;
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      float u = float(column) / (side - 1) * 6.2831853f, v = float(row) / (side - 1) * 3.1415926f;
      float x = std::cos(u) * std::sin(v), y = std::cos(v), z = std::sin(u) * std::sin(v);
      positions.insert(positions.end(), {0.8f * x, 0.8f * y, 0.8f * z});
      normals.insert(normals.end(), {x, y, z});
      colors.insert(colors.end(), {255, 200, 80, 255});
    }
  }
  for (uint32_t row = 0; row + 1 < side; ++row) {
    for (uint32_t column = 0; column + 1 < side; ++column) {
      uint32_t a = row * side + column, b = a + 1, c = a + side, d = c + 1;
      indices.insert(indices.end(), {a, b, d, a, d, c});
    }
  }
  FrameSetUp(160, 120);
  // Eye-space z towards the viewer becomes depth towards 0, as a real projection does;
  // x is squeezed so that the sphere stays round in the 4:3 viewport.
  const float projection[16] = {0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1};
  renderer_->SetProjection(projection);
  renderer_->SetCullMode(VirtRenderer::kCullNone);
  renderer_->EnableDepthTest();
  renderer_->SetColor3f(0, 0, 0);
  renderer_->ClearAll();
  renderer_->EnableLighting();
  renderer_->SetVertexArray(positions.data(), side * side);
  renderer_->SetNormalArray(normals.data(), side * side);
  renderer_->SetColorArray(colors.data(), side * side);
  renderer_->DrawIndexedTriangles(indices.data(), int(indices.size()));
  renderer_->DisableArrays();
  renderer_->DisableLighting();
  Picture picture = ReadBack(renderer_, 160, 120);
  Save(picture, "lit_sphere");
  Rgb centre = picture.At(80, 60);
  EXPECT_GT(centre.r, 240) << "the near side faces the light";
  EXPECT_GT(centre.g, 190);
  Rgb rim = picture.At(80 + 43, 60);
  EXPECT_LT(rim.r, centre.r - 40) << "the rim is turned away from the light";
  EXPECT_GT(rim.r, 20);
  EXPECT_TRUE(Near(picture.At(5, 5), {0, 0, 0})) << "outside the sphere";
  renderer_->Present();
}

TEST_F(DXRendererWin32Test, ResizesKeepACorrectPicture) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{200, 150}, Size{0, 0}, Size{320, 240}}) {
    QWindow::Move(window_, 0, 0, size.width, size.height);
    PumpMessages();
    QWindow::MakeCurrent(window_);
    int w = size.width < 1 ? 1 : size.width;
    int h = size.height < 1 ? 1 : size.height;
    int vx, vy, vw, vh;
    renderer_->GetViewport(&vx, &vy, &vw, &vh);
    EXPECT_EQ(vw, w) << size.width;
    EXPECT_EQ(vh, h) << size.height;
    FrameSetUp(w, h);
    renderer_->SetColor3f(0, 0, 1);
    renderer_->ClearAll();
    renderer_->SetColor3f(1, 1, 1);
    DrawTriangle();
    Picture picture = ReadBack(renderer_, w, h);
    if (size.width == 0) {
      EXPECT_TRUE(Near(picture.At(0, 0), {0, 0, 255}) || Near(picture.At(0, 0), {255, 255, 255}));
    } else {
      Save(picture, "resize_" + std::to_string(size.width));
      EXPECT_TRUE(Near(picture.At(w / 2, h / 2), {255, 255, 255})) << size.width << " centre";
      EXPECT_TRUE(Near(picture.At(2, 2), {0, 0, 255})) << size.width << " corner";
      EXPECT_TRUE(Near(picture.At(w - 3, h - 3), {0, 0, 255})) << size.width << " far corner";
    }
    renderer_->Present();
  }
}

// Runs in a child process for which DirectDraw is switched off (see below); also when
// the test program is started by hand with WINEDLLOVERRIDES=ddraw=d and the child
// variable set.
TEST(DXRendererWithoutDirectDraw, ChildFailsWithE1005AndTheWindowFallsBack) {
  if (!std::getenv(kChildVariable)) GTEST_SKIP() << "runs in the child process of FallsBackWithoutDdraw";
  RendererContext context;
  try {
    delete DXRenderer::Create(&context);
    ADD_FAILURE() << "the renderer started without DDRAW.DLL";
  } catch (const ErrorX& e) {
    EXPECT_STREQ(e.What(), "#E1005 Failed to load ddraw.dll");
    EXPECT_STREQ(e.Where(), "Direct3D");
  }
  RendererRegistry::Global().Register(kSoftwareRendererKind, &MakeFallback);
  RendererRegistry::Global().Register(kD3dRendererKind, &DXRenderer::Create);
  HWND parent = MakeParent(64, 48);
  ErrorX error("");
  QWindow* window = QWindow::Create(parent, kD3dRendererKind, 0, &error);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(QWindow::GetRenderer(window), nullptr);
  EXPECT_EQ(QWindow::GetRenderer(window)->GetType(), kSoftwareRendererKind);
  EXPECT_STREQ(error.What(), "#E1005 Failed to load ddraw.dll");
  QWindow::Destroy(window);
  DestroyWindow(parent);
  RendererRegistry::Global().Clear();
  if (!::testing::Test::HasFailure()) std::_Exit(kChildPassed);
}

// Wine reads WINEDLLOVERRIDES from the Unix environment a process starts with, which a
// Windows parent cannot change; the same switch per program is the registry's
// AppDefaults key. So the child is a copy of this program under a name of its own, with
// ddraw disabled for that name only.
TEST(DXRendererWithoutDirectDraw, FallsBackWithoutDdraw) {
  if (std::getenv(kChildVariable)) GTEST_SKIP();
  const char kChildName[] = "d3d_without_ddraw.exe";
  char path[MAX_PATH];
  ASSERT_NE(GetModuleFileNameA(nullptr, path, MAX_PATH), 0u);
  std::string child = std::string(KOR_TEST_OUTPUT_DIR) + "/" + kChildName;
  ASSERT_TRUE(CopyFileA(path, child.c_str(), FALSE));
  HKEY key = nullptr;
  std::string key_name = std::string("Software\\Wine\\AppDefaults\\") + kChildName + "\\DllOverrides";
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key_name.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const BYTE disabled[1] = {0};
  EXPECT_EQ(RegSetValueExA(key, "ddraw", 0, REG_SZ, disabled, sizeof(disabled)), ERROR_SUCCESS);
  RegCloseKey(key);

  std::string command =
      "\"" + child + "\" --gtest_filter=DXRendererWithoutDirectDraw.ChildFailsWithE1005AndTheWindowFallsBack";
  SetEnvironmentVariableA(kChildVariable, "1");
  STARTUPINFOA startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  BOOL started = CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  SetEnvironmentVariableA(kChildVariable, nullptr);
  ASSERT_TRUE(started);
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 120000), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(code, DWORD(kChildPassed)) << "the child's test failed or did not run";
}

}  // namespace
}  // namespace kor::test
