// The module's life around its instances: the handle kept at load, the engine that the
// hosts start before their first instance and stop after their last.
#include <windows.h>

#include <atomic>

#include "plugin/plugin_module.h"
#include "plugin/renderer_registration.h"
#include "renderers/opengl/gl_functions.h"
#include "viewer/dll_shield.h"
#include "viewer/periodic_server.h"
#include "viewer/q_window.h"
#include "viewer/win32/q_window_win32.h"

namespace kor {

namespace {
std::atomic<void*> g_module{nullptr};
}  // namespace

void OnPluginModuleLoad(void* module) noexcept {
  g_module.store(module);
  // The window class and the resources belong to this module, not to the browser.
  SetModuleInstance(module);
}

void OnPluginModuleUnload() noexcept {}

void* PluginModuleHandle() noexcept { return g_module.load(); }

void StartPluginEngine() { RegisterRenderers(); }

void StopPluginEngine() noexcept {
  try {
    PeriodicServer::Global().Shutdown();
  } catch (...) {
    // A worker that cannot be joined is left to the process's end.
  }
  GLFunctions::Unload();
  // A class left registered would outlive this image: a module loaded again at another
  // place would find it and call into freed code. Windows still open keep their class
  // (the call then fails and the class goes with the process).
  QWindowWin32::UnregisterWindowClass();
  DLLShield::UnregisterWindowClass();
}

}  // namespace kor
