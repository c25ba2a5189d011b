// The DirectDraw and Direct3D 5 side of the Direct3D renderer.
#pragma once

#include <memory>

#include "renderers/d3d/d3d_port.h"

namespace kor {

// A port over DDRAW.DLL, which Open loads by name (the module never links it). window
// is the HWND to draw for; null takes the handle of the creation record's QWindow at
// Open. The caller owns the port; every call on the window thread.
std::unique_ptr<D3dPort> CreateDirectDrawPort(void* window = nullptr);

}  // namespace kor
