// The renderers the engine knows, registered at every engine start.
#pragma once

namespace kor {

// Registers the renderer factories with the process's RendererRegistry in their fallback
// order: the software renderer 'lttr', then Direct3D 'd3d ' and OpenGL 'opgl'. A second
// call leaves the same entries in the same order. Kinds whose start-up cannot work on
// the machine stay registered; a window skips them. Throws MemErrorX when the registry
// cannot grow. Host user-interface thread.
void RegisterRenderers();

}  // namespace kor
