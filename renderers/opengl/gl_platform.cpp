/*
 * Holds the process-wide choice of window-system platform: one pointer that the setter replaces
 * and the getter reads, with the system's platform used while it is null, which outside Windows is
 * a static object whose calls all report failure.
 */
#include "renderers/opengl/gl_platform.h"

namespace kor {

namespace {

// Not locked: it is set and read on the UI thread only.
GLPlatform* g_platform = nullptr;

#if !defined(_WIN32)
// Natively there is no window system for the renderer: every call fails (tests
// provide a platform of their own).
class NoWindowSystem final : public GLPlatform {
 public:
  int DeviceBitsPerPixel(void*) override { return 0; }
  int ChoosePixelFormat(void*, const GLPixelFormat&) override { return 0; }
  bool SetPixelFormat(void*, int, const GLPixelFormat&) override { return false; }
  int DescribePixelFormat(void*, int, GLPixelFormat*) override { return 0; }
  bool SwapBuffers(void*) override { return false; }
  void SelectSystemFont(void*) override {}
  void* OpenDrawDib() override { return nullptr; }
  void CloseDrawDib(void*) override {}
  // Clearing *bits lets a caller that tests the pixels instead of the handle see the failure too.
  void* CreateBitmap(int, int, uint8_t** bits) override {
    *bits = nullptr;
    return nullptr;
  }
  void DeleteBitmap(void*) override {}
  bool StretchIntoBitmap(void*, void*, int, int, const GLBitmapHeader&, const uint32_t*,
                         const void*) override {
    return false;
  }
};
#endif

}  // namespace

#if !defined(_WIN32)
GLPlatform* SystemGLPlatform() noexcept {
  static NoWindowSystem platform;
  return &platform;
}
#endif

void SetGLPlatform(GLPlatform* platform) noexcept { g_platform = platform; }

GLPlatform* GetGLPlatform() noexcept { return g_platform ? g_platform : SystemGLPlatform(); }

}  // namespace kor
