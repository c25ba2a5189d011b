// The Windows pixel target: an OpenGL renderer made through the process's renderer
// registry as the 3D window makes it, on a QWindow child of a visible pop-up window of
// the target's size, with the system's opengl32 (Mesa's llvmpipe under Wine). Pictures
// come from the back buffer before any Present: what OpenGL draws into a child window
// does not reach screen captures under Wine.
#include <windows.h>

#include "tests/support/gl_pixel_target.h"
#include "viewer/q_window.h"
#include "viewer/renderer_registry.h"

namespace kor::test {

namespace {

const char kParentClass[] = "KorGLPixelTargetParent";

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

class Win32Target final : public GLPixelTarget {
 public:
  Win32Target(int width, int height) : GLPixelTarget(width, height) {}
  ~Win32Target() override {
    if (window_) QWindow::Destroy(window_);
    GLFunctions::Unload();
    if (parent_) DestroyWindow(parent_);
    PumpMessages();
    RendererRegistry::Global().Unregister(kOpenGLRendererKind);
  }

  bool Start(std::string* why) {
    SetGLLibraryLoader(nullptr);
    SetGLPlatform(nullptr);
    WindowSystem::SetCurrent(nullptr);
    WNDCLASSA parent_class = {};
    parent_class.lpfnWndProc = DefWindowProcA;
    parent_class.hInstance = GetModuleHandleA(nullptr);
    parent_class.lpszClassName = kParentClass;
    RegisterClassA(&parent_class);
    parent_ = CreateWindowExA(0, kParentClass, "OpenGL pixels", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                              Width(), Height(), nullptr, nullptr, parent_class.hInstance, nullptr);
    if (!parent_) {
      *why = "the parent window cannot be made";
      return false;
    }
    RendererRegistry::Global().Register(kOpenGLRendererKind, &GLRenderer::Create);
    ErrorX error("");
    window_ = QWindow::Create(parent_, kOpenGLRendererKind, QWindow::kDoubleBuffer, &error);
    PumpMessages();
    VirtRenderer* renderer = QWindow::GetRenderer(window_);
    if (!renderer || renderer->GetType() != kOpenGLRendererKind) {
      *why = std::string("no OpenGL renderer on the window: ") + (error.Where() ? error.Where() : "") + " " +
             (error.What() ? error.What() : "");
      return false;
    }
    renderer_ = static_cast<GLRenderer*>(renderer);
    renderer_->MakeCurrent();
    renderer_->SetViewport(0, 0, Width(), Height());
    return true;
  }

  GLRenderer* Renderer() override { return renderer_; }
  QWindow* Window() { return window_; }

 private:
  HWND parent_ = nullptr;
  QWindow* window_ = nullptr;
  GLRenderer* renderer_ = nullptr;
};

}  // namespace

std::unique_ptr<GLPixelTarget> GLPixelTarget::Create(int width, int height, std::string* why) {
  auto target = std::make_unique<Win32Target>(width, height);
  if (!target->Start(why)) return nullptr;
  return target;
}

}  // namespace kor::test
