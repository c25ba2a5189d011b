/*
 * Hands the caller a DirectDraw-backed renderer only once Init has succeeded.
 */
#include "renderers/d3d/dx_renderer.h"
#include "renderers/d3d/win32/direct_draw_port.h"

namespace kor {

VirtRenderer* DXRenderer::Create(const RendererContext* context) {
  auto* renderer = new DXRenderer(CreateDirectDrawPort());
  try {
    renderer->Init(context);
  } catch (...) {
    // No caller holds the pointer yet, so it would leak.
    delete renderer;
    throw;
  }
  return renderer;
}

}  // namespace kor
