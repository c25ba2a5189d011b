// The OpenGL renderer on Windows (under Wine, Mesa's llvmpipe behind opengl32): started
// through the registry by the 3D window on its own device context, drawing, text in the
// system font and presentation; and, in a run without opengl32, the start-up error and
// the window's fallback to the next kind.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/texture/image.h"
#include "renderers/opengl/gl_renderer.h"
#include "tests/support/gl_pixel_target.h"
#include "tests/support/recording_renderer.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"

namespace kor {
namespace {

const char kChildVariable[] = "KOR_GL_WITHOUT_OPENGL";

TEST(GLRendererWine, StartsThroughTheRegistryOnTheWindowsOwnDeviceContext) {
  std::string why;
  auto target = test::GLPixelTarget::Create(48, 32, &why);
  ASSERT_NE(target, nullptr) << why;
  GLRenderer* renderer = target->Renderer();
  EXPECT_EQ(renderer->GetType(), kOpenGLRendererKind);
  EXPECT_STREQ(renderer->GetName(), "OpenGL Renderer 1.0");
  EXPECT_NE(renderer->DeviceContext(), nullptr);
  EXPECT_EQ(renderer->wglGetCurrentContext(), renderer->RenderingContext());
  EXPECT_EQ(renderer->wglGetCurrentDC(), renderer->DeviceContext());
  EXPECT_NE(GLFunctions::OpenGLLibrary(), nullptr);
  const int keeps = renderer->GetCapability(2);
  EXPECT_TRUE(keeps == 0 || keeps == 1);
  EXPECT_EQ(renderer->GetCapability(1), 0) << "llvmpipe is not the quirky driver";

  // Text in the system font, drawn into the back buffer.
  renderer->SetColor3f(0, 0, 0);
  renderer->Clear(1);
  const float identity16[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  const float identity12[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  renderer->SetProjection(identity16);
  renderer->SetModelView(identity12);
  renderer->SetColor3f(1, 1, 1);
  const float position[3] = {-0.9f, -0.5f, 0};
  renderer->DrawText(position, "Hi");
  EXPECT_NE(renderer->TextListBase(), -1);
  test::RgbPicture picture = target->Read();
  test::WritePng(std::string(KOR_TEST_OUTPUT_DIR) + "/opengl_wine_text.png", picture);
  int lit = 0;
  for (size_t i = 0; i < picture.rgb.size(); i += 3) lit += picture.rgb[i] > 128 ? 1 : 0;
  EXPECT_GT(lit, 4) << "the glyphs of \"Hi\"";

  // Wine's opengl32 has no swap hint: a clip rectangle only swaps.
  EXPECT_EQ(renderer->glAddSwapHintRectWIN, nullptr);
  renderer->SetClipRect(2, 2, 10, 10);
  renderer->Present();
  renderer->ClearClipRect();
  renderer->Present();
}

TEST(GLRendererWine, TwoRenderersShareTheLibrariesAndKeepTheirOwnContexts) {
  std::string why;
  auto first = test::GLPixelTarget::Create(16, 16, &why);
  ASSERT_NE(first, nullptr) << why;
  void* library = GLFunctions::OpenGLLibrary();
  GLRenderer* renderer = first->Renderer();
  auto image = std::make_unique<Image>(4, 4, 0, 3);
  std::memset(image->Pixels(), 0x80, image->ByteSize());
  ASSERT_TRUE(renderer->LoadTexture(image.get(), 2, true));
  EXPECT_TRUE(renderer->IsTextureLoaded(2));
  GLFunctions second;
  second.Load();
  EXPECT_EQ(GLFunctions::OpenGLLibrary(), library);
  EXPECT_EQ(second.glViewport, renderer->glViewport);
}

// Wine reads its DLL overrides from the Unix environment a program starts with, so this
// runs as a test entry of its own (tests/CMakeLists.txt) with WINEDLLOVERRIDES
// refusing opengl32, and is skipped in the ordinary run.
TEST(GLRendererWine, WithoutOpenGLStartUpFailsWithE2004AndTheWindowFallsBack) {
  const char* child = std::getenv(kChildVariable);
  if (!child || std::strcmp(child, "1") != 0) GTEST_SKIP() << "runs with opengl32 disabled only";
  RendererRegistry& registry = RendererRegistry::Global();
  registry.Register(kOpenGLRendererKind, &GLRenderer::Create);
  registry.Register(kSoftwareRendererKind,
                    [](const RendererContext*) -> VirtRenderer* { return new test::RecordingRenderer(); });

  RendererContext context;
  try {
    delete GLRenderer::Create(&context);
    ADD_FAILURE() << "the OpenGL renderer started without opengl32";
  } catch (const ErrorX& error) {
    EXPECT_STREQ(error.Where(), "OpenGL Renderer");
    EXPECT_STREQ(error.What(), "#E2004 OpenGL DLL not found.");
  }
  EXPECT_EQ(GLFunctions::OpenGLLibrary(), nullptr);

  WNDCLASSA parent_class = {};
  parent_class.lpfnWndProc = DefWindowProcA;
  parent_class.hInstance = GetModuleHandleA(nullptr);
  parent_class.lpszClassName = "KorGLFallbackParent";
  RegisterClassA(&parent_class);
  HWND parent = CreateWindowExA(0, parent_class.lpszClassName, "fallback", WS_POPUP | WS_VISIBLE, 0, 0, 32, 32,
                                nullptr, nullptr, parent_class.hInstance, nullptr);
  ASSERT_NE(parent, nullptr);
  ErrorX error("");
  QWindow* window = QWindow::Create(parent, kOpenGLRendererKind, QWindow::kDoubleBuffer, &error);
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(error.What(), "#E2004 OpenGL DLL not found.");
  VirtRenderer* renderer = QWindow::GetRenderer(window);
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->GetType(), kSoftwareRendererKind) << "the window fell back to the next kind";
  QWindow::Destroy(window);
  DestroyWindow(parent);
  registry.Clear();
}

}  // namespace
}  // namespace kor
