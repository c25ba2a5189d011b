// PLACEHOLDER until the viewer engine stands: the module's load and engine hooks keep
// the module handle and start nothing. The real hooks store the handle with the window
// layer, set up the control's module object, register the renderers at engine start and
// stop the periodic worker, release the OpenGL libraries and unregister the window
// classes at engine stop. Replace this file; the hosts call only plugin_module.h.
#include <atomic>

#include "plugin/plugin_module.h"

namespace kor {

namespace {
std::atomic<void*> g_module{nullptr};
}  // namespace

void OnPluginModuleLoad(void* module) noexcept { g_module.store(module); }

void OnPluginModuleUnload() noexcept {}

void* PluginModuleHandle() noexcept { return g_module.load(); }

void StartPluginEngine() {}

void StopPluginEngine() noexcept {}

}  // namespace kor
