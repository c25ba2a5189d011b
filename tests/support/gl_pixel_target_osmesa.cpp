// The native pixel target: Mesa's off-screen library stands in for opengl32. Its GL
// entry points are the real ones; the WGL calls that the renderer makes map onto
// off-screen contexts drawing into a buffer of the target, the font lists are boxes
// drawn with glBitmap, and gluBuild2DMipmaps is a small box filter over glTexImage2D.
#if !defined(_WIN32)

#include <dlfcn.h>
#include <GL/osmesa.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "tests/support/gl_pixel_target.h"
#include "tests/support/recording_gl.h"
#include "viewer/q_window.h"

namespace kor::test {

namespace {

struct OSMesaLibrary {
  void* handle = nullptr;
  decltype(&::OSMesaCreateContextExt) create_context = nullptr;
  decltype(&::OSMesaMakeCurrent) make_current = nullptr;
  decltype(&::OSMesaDestroyContext) destroy_context = nullptr;
  decltype(&::OSMesaGetProcAddress) get_proc_address = nullptr;
};

// Opened once for the process and never closed: the library keeps state of its own
// (its code generator) that does not survive being unloaded and loaded again.
const OSMesaLibrary* Library(std::string* why) {
  static OSMesaLibrary library;
  static bool tried = false;
  if (!tried) {
    tried = true;
    for (const char* name : {"libOSMesa.so.8", "libOSMesa.so"}) {
      library.handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library.handle) break;
    }
    if (library.handle) {
      library.create_context =
          reinterpret_cast<decltype(library.create_context)>(dlsym(library.handle, "OSMesaCreateContextExt"));
      library.make_current = reinterpret_cast<decltype(library.make_current)>(dlsym(library.handle, "OSMesaMakeCurrent"));
      library.destroy_context =
          reinterpret_cast<decltype(library.destroy_context)>(dlsym(library.handle, "OSMesaDestroyContext"));
      library.get_proc_address =
          reinterpret_cast<decltype(library.get_proc_address)>(dlsym(library.handle, "OSMesaGetProcAddress"));
    }
  }
  if (!library.handle || !library.create_context || !library.make_current || !library.destroy_context ||
      !library.get_proc_address) {
    if (why) *why = "Mesa's off-screen library (libOSMesa.so.8, package libosmesa6) cannot be loaded";
    return nullptr;
  }
  return &library;
}

template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(Library(nullptr)->get_proc_address(name));
}

class OSMesaTarget;
OSMesaTarget* g_target = nullptr;

class OSMesaTarget final : public GLPixelTarget, public GLLibraryLoader, public GLPlatform, public WindowSystem {
 public:
  OSMesaTarget(int width, int height)
      : GLPixelTarget(width, height), buffer_(size_t(width) * size_t(height) * 4, 0) {
    g_target = this;
  }
  ~OSMesaTarget() override {
    renderer_.reset();
    GLFunctions::Unload();
    SetGLLibraryLoader(nullptr);
    SetGLPlatform(nullptr);
    WindowSystem::SetCurrent(nullptr);
    g_target = nullptr;
  }

  bool Start(std::string* why) {
    SetGLLibraryLoader(this);
    SetGLPlatform(this);
    WindowSystem::SetCurrent(this);
    RendererContext context;
    context.device_context = &fake_dc_;
    context.double_buffer = 1;
    try {
      renderer_.reset(static_cast<GLRenderer*>(GLRenderer::Create(&context)));
    } catch (const ErrorX& error) {
      if (why) *why = std::string(error.Where() ? error.Where() : "Unknown") + ": " + error.What();
      return false;
    }
    renderer_->SetViewport(0, 0, Width(), Height());
    return true;
  }

  GLRenderer* Renderer() override { return renderer_.get(); }

  // The WGL calls of the renderer.
  static WglContext KOR_GL_APIENTRY CreateContext(WglDC) {
    return Library(nullptr)->create_context(OSMESA_RGBA, 24, 0, 0, nullptr);
  }
  static WglBool KOR_GL_APIENTRY MakeCurrent(WglDC, WglContext context) {
    if (!context) return 1;
    OSMesaTarget& target = *g_target;
    return Library(nullptr)->make_current(static_cast<OSMesaContext>(context), target.buffer_.data(),
                                          GL_UNSIGNED_BYTE, target.Width(), target.Height())
               ? 1
               : 0;
  }
  static WglBool KOR_GL_APIENTRY DeleteContext(WglContext context) {
    Library(nullptr)->destroy_context(static_cast<OSMesaContext>(context));
    return 1;
  }
  // Each character a 6 x 8 box, advancing 7 pixels.
  static WglBool KOR_GL_APIENTRY UseFontBitmaps(WglDC, WglDword first, WglDword count, WglDword base) {
    static const GLubyte box[8] = {0xFC, 0x84, 0x84, 0x84, 0x84, 0x84, 0x84, 0xFC};
    auto new_list = Real<void (*)(GLuint, GLenum)>("glNewList");
    auto end_list = Real<void (*)()>("glEndList");
    auto bitmap = Real<void (*)(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>("glBitmap");
    auto pixel_store = Real<void (*)(GLenum, GLint)>("glPixelStorei");
    pixel_store(gl::kUnpackAlignment, 1);
    for (WglDword c = first; c < first + count; ++c) {
      new_list(GLuint(base + c), GL_COMPILE);
      bitmap(6, 8, 0, 0, 7, 0, box);
      end_list();
    }
    pixel_store(gl::kUnpackAlignment, 4);
    return 1;
  }
  static WglBool KOR_GL_APIENTRY Unused() { return 0; }
  // Every level from the given one down to 1 x 1, each a 2 x 2 box filter of the one
  // before, rows at the default unpack alignment of 4.
  static int KOR_GL_APIENTRY BuildMipmaps(GLenum target, GLint components, GLint width, GLint height, GLenum format,
                                          GLenum type, const void* data) {
    auto tex_image = Real<void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D");
    const size_t bytes = size_t(components);
    auto stride_of = [bytes](int w) { return (size_t(w) * bytes + 3) & ~size_t(3); };
    std::vector<uint8_t> level(static_cast<const uint8_t*>(data),
                               static_cast<const uint8_t*>(data) + stride_of(width) * size_t(height));
    for (int index = 0;; ++index) {
      tex_image(target, index, components, width, height, 0, format, type, level.data());
      if (width == 1 && height == 1) return 0;
      int next_width = width > 1 ? width / 2 : 1;
      int next_height = height > 1 ? height / 2 : 1;
      std::vector<uint8_t> next(stride_of(next_width) * size_t(next_height), 0);
      for (int y = 0; y < next_height; ++y) {
        for (int x = 0; x < next_width; ++x) {
          for (size_t c = 0; c < bytes; ++c) {
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy) {
              for (int dx = 0; dx < 2; ++dx) {
                int sx = width > 1 ? 2 * x + dx : 0;
                int sy = height > 1 ? 2 * y + dy : 0;
                sum += level[size_t(sy) * stride_of(width) + size_t(sx) * bytes + c];
              }
            }
            next[size_t(y) * stride_of(next_width) + size_t(x) * bytes + c] = uint8_t((sum + 2) / 4);
          }
        }
      }
      level.swap(next);
      width = next_width;
      height = next_height;
    }
  }

  // GLLibraryLoader: "opengl32.dll" is the off-screen library, "glu32.dll" this file.
  void* Open(const char* name) override {
    if (std::strcmp(name, "opengl32.dll") == 0) return Library(nullptr)->handle;
    if (std::strcmp(name, "glu32.dll") == 0) return &glu_;
    return nullptr;
  }
  void* Find(void* library, const char* name) override {
    if (library == &glu_) {
      return std::strcmp(name, "gluBuild2DMipmaps") == 0 ? reinterpret_cast<void*>(&BuildMipmaps) : nullptr;
    }
    if (std::strcmp(name, "wglCreateContext") == 0) return reinterpret_cast<void*>(&CreateContext);
    if (std::strcmp(name, "wglMakeCurrent") == 0) return reinterpret_cast<void*>(&MakeCurrent);
    if (std::strcmp(name, "wglDeleteContext") == 0) return reinterpret_cast<void*>(&DeleteContext);
    if (std::strcmp(name, "wglUseFontBitmapsA") == 0) return reinterpret_cast<void*>(&UseFontBitmaps);
    if (std::strncmp(name, "wgl", 3) == 0) return reinterpret_cast<void*>(&Unused);
    if (std::strcmp(name, "glAddSwapHintRectWIN") == 0) return nullptr;
    void* address = reinterpret_cast<void*>(Library(nullptr)->get_proc_address(name));
    return address ? address : dlsym(library, name);
  }
  void Close(void*) override {}

  // GLPlatform: one double-buffered format of 32-bit colour; the buffer is read before
  // any swap, so a swap does nothing.
  int DeviceBitsPerPixel(void*) override { return 32; }
  int ChoosePixelFormat(void*, const GLPixelFormat&) override { return 1; }
  bool SetPixelFormat(void*, int, const GLPixelFormat&) override { return true; }
  int DescribePixelFormat(void*, int, GLPixelFormat* format) override {
    format->flags = GLPixelFormat::kDrawToWindow | GLPixelFormat::kSupportOpenGL | GLPixelFormat::kDoubleBuffer;
    return 1;
  }
  bool SwapBuffers(void*) override { return true; }
  void SelectSystemFont(void*) override {}
  void* OpenDrawDib() override { return &draw_dib_; }
  void CloseDrawDib(void*) override {}
  void* CreateBitmap(int width, int height, uint8_t** bits) override {
    size_t stride = (size_t(width) * 3 + 3) & ~size_t(3);
    *bits = static_cast<uint8_t*>(std::calloc(stride * size_t(height), 1));
    return *bits;
  }
  void DeleteBitmap(void* bitmap) override { std::free(bitmap); }
  bool StretchIntoBitmap(void*, void* bitmap, int width, int height, const GLBitmapHeader& header,
                         const uint32_t* palette, const void* pixels) override {
    StretchDIBNearest(header, palette, pixels, width, height, static_cast<uint8_t*>(bitmap));
    return true;
  }

  // WindowSystem: a 32-bit screen.
  uint32_t InputState() override { return 0; }
  uint32_t MessageTimeMs() override { return 0; }
  IPoint CursorScreenPos() override { return IPoint{0, 0}; }
  int32_t ScreenDepth() override { return 32; }
  void ShowCursor(bool) override {}

 private:
  std::vector<uint8_t> buffer_;
  std::unique_ptr<GLRenderer> renderer_;
  int fake_dc_ = 0;
  int glu_ = 0;
  int draw_dib_ = 0;
};

}  // namespace

std::unique_ptr<GLPixelTarget> GLPixelTarget::Create(int width, int height, std::string* why) {
#if defined(__SANITIZE_THREAD__)
  // Mesa's rasterizer threads share fences that the thread checker cannot follow into
  // the uninstrumented library; one thread draws the same pictures. Read when the
  // library makes its first context, so it is set before that.
  setenv("LP_NUM_THREADS", "0", 0);
#endif
  if (!Library(why)) return nullptr;
  auto target = std::make_unique<OSMesaTarget>(width, height);
  if (!target->Start(why)) return nullptr;
  return target;
}

}  // namespace kor::test

// Mesa's off-screen library keeps each context's framebuffer records for the life of
// the process; they are its own, not the renderer's.
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

#endif
