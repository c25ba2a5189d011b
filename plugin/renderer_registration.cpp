#include "plugin/renderer_registration.h"

#include "renderers/d3d/dx_renderer.h"
#include "renderers/opengl/gl_renderer.h"
#include "viewer/renderer_registry.h"
#include "viewer/virt_renderer.h"
// The software renderer joins the table once its sources are in the tree.
#if __has_include("rasterizer/renderer/lt_renderer.h") && !defined(KOR_WITHOUT_SOFTWARE_RENDERER)
#include "rasterizer/renderer/lt_renderer.h"
#define KOR_HAS_SOFTWARE_RENDERER 1
#endif

namespace kor {

void RegisterRenderers() {
  RendererRegistry& registry = RendererRegistry::Global();
#ifdef KOR_HAS_SOFTWARE_RENDERER
  registry.Register(kSoftwareRendererKind, &LTRenderer::Create);
#endif
  registry.Register(kD3dRendererKind, &DXRenderer::Create);
  registry.Register(kOpenGLRendererKind, &GLRenderer::Create);
}

}  // namespace kor
