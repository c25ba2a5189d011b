#include "renderers/opengl/gl_functions.h"

#include "core/base/error.h"

namespace kor {

namespace {

// Plain globals: Load and Unload run on the UI thread only (renderer creation and
// engine stop). The loader that opened the handles closes them.
void* g_gl_library = nullptr;
void* g_glu_library = nullptr;
GLLibraryLoader* g_handles_loader = nullptr;
GLLibraryLoader* g_loader = nullptr;

const char* const kEntryNames[] = {
#define KOR_GL_ENTRY_NAME(ret, name, params) #name,
    KOR_GL11_ENTRIES(KOR_GL_ENTRY_NAME) KOR_WGL_ENTRIES(KOR_GL_ENTRY_NAME)
        KOR_GL_OPTIONAL_ENTRIES(KOR_GL_ENTRY_NAME) KOR_GLU_ENTRIES(KOR_GL_ENTRY_NAME)
#undef KOR_GL_ENTRY_NAME
};

template <typename F>
void Store(F& member, void* address) noexcept {
  member = reinterpret_cast<F>(address);
}

// The address of a required entry, or the error every missing one gives.
void* Require(GLLibraryLoader* loader, void* library, const char* name, const char* what) {
  void* address = loader->Find(library, name);
  if (!address) throw ErrorX(kGLRendererWhere, what, false);
  return address;
}

#if !defined(_WIN32)
// Natively there is no system OpenGL library for the renderer: tests provide one.
class NoLibraryLoader final : public GLLibraryLoader {
 public:
  void* Open(const char*) override { return nullptr; }
  void* Find(void*, const char*) override { return nullptr; }
  void Close(void*) override {}
};
#endif

}  // namespace

#if !defined(_WIN32)
GLLibraryLoader* SystemGLLibraryLoader() noexcept {
  static NoLibraryLoader loader;
  return &loader;
}
#endif

void SetGLLibraryLoader(GLLibraryLoader* loader) noexcept { g_loader = loader; }

GLLibraryLoader* GetGLLibraryLoader() noexcept { return g_loader ? g_loader : SystemGLLibraryLoader(); }

void GLFunctions::Load() {
  if (!g_gl_library) {
    GLLibraryLoader* loader = GetGLLibraryLoader();
    void* gl = loader->Open("opengl32.dll");
    if (!gl) throw ErrorX(kGLRendererWhere, kGLErrorNoOpenGL, false);
    g_gl_library = gl;
    g_handles_loader = loader;
    g_glu_library = loader->Open("glu32.dll");
    if (!g_glu_library) throw ErrorX(kGLRendererWhere, kGLErrorNoGLU, false);
  }
  // A GLU library that failed to load once is not tried again until Unload; its entry
  // then fails below.
  GLLibraryLoader* loader = g_handles_loader;
  void* gl = g_gl_library;
#define KOR_GL_LOAD_REQUIRED(ret, name, params) Store(name, Require(loader, gl, #name, kGLErrorNeedsGL11));
  KOR_GL11_ENTRIES(KOR_GL_LOAD_REQUIRED)
  KOR_WGL_ENTRIES(KOR_GL_LOAD_REQUIRED)
#undef KOR_GL_LOAD_REQUIRED
#define KOR_GL_LOAD_OPTIONAL(ret, name, params) Store(name, loader->Find(gl, #name));
  KOR_GL_OPTIONAL_ENTRIES(KOR_GL_LOAD_OPTIONAL)
#undef KOR_GL_LOAD_OPTIONAL
  void* glu = g_glu_library;
#define KOR_GLU_LOAD(ret, name, params) \
  Store(name, glu ? Require(loader, glu, #name, kGLErrorNeedsGLU) : nullptr); \
  if (!name) throw ErrorX(kGLRendererWhere, kGLErrorNeedsGLU, false);
  KOR_GLU_ENTRIES(KOR_GLU_LOAD)
#undef KOR_GLU_LOAD
}

void GLFunctions::Unload() noexcept {
  GLLibraryLoader* loader = g_handles_loader;
  if (g_gl_library) {
    loader->Close(g_gl_library);
    g_gl_library = nullptr;
  }
  if (g_glu_library) {
    loader->Close(g_glu_library);
    g_glu_library = nullptr;
  }
  g_handles_loader = nullptr;
}

void* GLFunctions::OpenGLLibrary() noexcept { return g_gl_library; }

void* GLFunctions::GLULibrary() noexcept { return g_glu_library; }

int GLFunctions::EntryCount() noexcept { return int(sizeof(kEntryNames) / sizeof(kEntryNames[0])); }

const char* GLFunctions::EntryName(int index) noexcept {
  if (index < 0 || index >= EntryCount()) return nullptr;
  return kEntryNames[index];
}

}  // namespace kor
