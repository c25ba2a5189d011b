#include "plugin/renderer_registration.h"

#include <gtest/gtest.h>

#include "viewer/renderer_registry.h"
#include "viewer/virt_renderer.h"

namespace {

// The registration order is the order in which a window falls back; a second engine
// start leaves the same table.
TEST(RendererRegistration, SoftwareFirstThenDirect3DThenOpenGLAlsoAfterASecondStart) {
  kor::RendererRegistry& registry = kor::RendererRegistry::Global();
  registry.Clear();
  for (int start = 0; start < 2; ++start) {
    kor::RegisterRenderers();
    kor::Array<uint32_t> kinds = registry.Kinds();
    ASSERT_EQ(kinds.Count(), 3) << "start " << start;
    EXPECT_EQ(kinds[0], kor::kSoftwareRendererKind);
    EXPECT_EQ(kinds[1], kor::kD3dRendererKind);
    EXPECT_EQ(kinds[2], kor::kOpenGLRendererKind);
  }
  registry.Clear();
}

}  // namespace
