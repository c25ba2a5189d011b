/*
 * Hands three renderer factories to the one process-wide registry; the order of the calls is the
 * fallback order, so moving a line changes which renderer comes first.
 */
#include "plugin/renderer_registration.h"

#include "rasterizer/renderer/lt_renderer.h"
#include "renderers/d3d/dx_renderer.h"
#include "renderers/opengl/gl_renderer.h"
#include "viewer/renderer_registry.h"
#include "viewer/virt_renderer.h"

namespace kor {

void RegisterRenderers() {
  RendererRegistry& registry = RendererRegistry::Global();
  registry.Register(kSoftwareRendererKind, &LTRenderer::Create);
  registry.Register(kD3dRendererKind, &DXRenderer::Create);
  registry.Register(kOpenGLRendererKind, &GLRenderer::Create);
}

}  // namespace kor
