// The OpenGL renderer's entry-point table and the process-wide libraries it is filled
// from. Every OpenGL, WGL and GLU call of the renderer (and of code that holds an
// OpenGL renderer, such as the still frame reading its picture back) goes through a
// filled GLFunctions; nothing links opengl32 or glu32.
#pragma once

#include "renderers/opengl/gl_api.h"
#include "renderers/opengl/gl_entry_points.h"

namespace kor {

// Opens libraries and finds their exports by name: LoadLibraryA, GetProcAddress and
// FreeLibrary in the Windows builds; tests put a fake or Mesa's off-screen library
// behind it. A null handle or address means "not there". Called on the UI thread.
class GLLibraryLoader {
 public:
  virtual ~GLLibraryLoader() = default;
  virtual void* Open(const char* name) = 0;
  virtual void* Find(void* library, const char* name) = 0;
  virtual void Close(void* library) = 0;
};

// The loader that later Loads use; null restores the system's (in the Windows builds
// the Win32 one; natively one that finds no library, so the renderer cannot start).
// The libraries already loaded stay with the loader that opened them, which Unload
// uses, so it must outlive them. UI thread.
void SetGLLibraryLoader(GLLibraryLoader* loader) noexcept;
GLLibraryLoader* GetGLLibraryLoader() noexcept;
// The system's loader; defined by the platform layer.
GLLibraryLoader* SystemGLLibraryLoader() noexcept;

// One member per entry point, named after it, with the published prototype and
// calling convention, in load order. Every member is null until Load fills it; a Load
// that throws leaves the members before the failing entry set and that one and the
// later ones null. A filled table stays valid while the libraries are loaded, that is
// until Unload, which runs only once no OpenGL renderer is left (engine stop).
struct GLFunctions {
#define KOR_GL_TABLE_MEMBER(ret, name, params) ret(KOR_GL_APIENTRY* name) params = nullptr;
  KOR_GL11_ENTRIES(KOR_GL_TABLE_MEMBER)
  KOR_WGL_ENTRIES(KOR_GL_TABLE_MEMBER)
  KOR_GL_OPTIONAL_ENTRIES(KOR_GL_TABLE_MEMBER)
  KOR_GLU_ENTRIES(KOR_GL_TABLE_MEMBER)
#undef KOR_GL_TABLE_MEMBER

  // Loads "opengl32.dll" and "glu32.dll" when the OpenGL library is not loaded yet,
  // then resolves every entry of this table in order. Throws ErrorX with where-text
  // "OpenGL Renderer" (static texts): "#E2004 OpenGL DLL not found." (nothing stays
  // loaded), "#E2005 GLU DLL not found." (the OpenGL library stays loaded and GLU is
  // not tried again until Unload), "#E2001 OpenGL 1.1 is required." for the first
  // missing OpenGL 1.1 or WGL entry, "#E2003 GLU (OpenGL utilities) is required." for
  // a missing gluBuild2DMipmaps. A missing glAddSwapHintRectWIN stays null. UI thread.
  void Load();

  // Frees the OpenGL library, then the GLU library, each when loaded, through the
  // loader that opened them; a second call does nothing. Engine stop only: nothing
  // frees them at process exit, when the loader lock is held and the libraries may
  // already be gone. UI thread.
  static void Unload() noexcept;

  // The process-wide library handles (null when not loaded), for code that keeps a
  // reference of its own on the OpenGL library across an Unload.
  static void* OpenGLLibrary() noexcept;
  static void* GLULibrary() noexcept;

  // The number of entries and their names in load order (tests and diagnostics).
  static int EntryCount() noexcept;
  static const char* EntryName(int index) noexcept;
};

// The where-text and the what-texts of the loader's errors.
inline constexpr const char kGLRendererWhere[] = "OpenGL Renderer";
inline constexpr const char kGLErrorNoOpenGL[] = "#E2004 OpenGL DLL not found.";
inline constexpr const char kGLErrorNoGLU[] = "#E2005 GLU DLL not found.";
inline constexpr const char kGLErrorNeedsGL11[] = "#E2001 OpenGL 1.1 is required.";
inline constexpr const char kGLErrorNeedsGLU[] = "#E2003 GLU (OpenGL utilities) is required.";

}  // namespace kor
