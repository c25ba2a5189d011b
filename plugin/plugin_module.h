// The life of the module around its instances: loading and unloading, and the engine
// that both hosts start before their first instance and stop after their last.
#pragma once

namespace kor {

// Module load and unload, from the module's entry point only: keeps the module handle
// (an HMODULE, for resources and window classes) and sets up or ends the module-wide
// objects. Never throws.
void OnPluginModuleLoad(void* module) noexcept;
void OnPluginModuleUnload() noexcept;
// The handle stored at load; null before.
void* PluginModuleHandle() noexcept;

// Engine start: registers the renderers. Throws ErrorX (MemErrorX when the registry
// cannot grow); a start after a stop starts it again. Host user-interface thread.
void StartPluginEngine();
// Engine stop: stops the periodic worker and releases what the renderers loaded. Never
// throws; must not run on the periodic worker.
void StopPluginEngine() noexcept;

// A failed internal check: records message with the source line and file name for
// diagnostics, shows nothing to the user and returns.
void AssertHook(const char* message, int line, const char* file) noexcept;

}  // namespace kor
