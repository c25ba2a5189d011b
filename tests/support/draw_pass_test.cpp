/*
 * Prepares the lit renderer for each test and runs draw passes against the shared settings and
 * cache.
 */
#include "tests/support/draw_pass_test.h"

#include "viewer/render_trans.h"

namespace kor::test {

DrawPassTest::DrawPassTest() : renderer(kOpenGLRendererKind) {
  renderer.EnableLighting();
  renderer.SetModelView(kView);
  // Drops the setup calls, leaving the log to the test.
  renderer.ClearLog();
}

int32_t DrawPassTest::Draw(DuTrans& object, uint32_t flags) {
  const int32_t before = settings.faceCount;
  RenderDuTrans(&renderer, &object, &settings, flags);
  EXPECT_TRUE(renderer.Errors().empty());
  // The difference leaves out what settings.faceCount held before this pass.
  return settings.faceCount - before;
}

RefPtr<TxtInfo> DrawPassTest::Texture(int32_t id, int32_t width, int32_t height) {
  RefPtr<TxtInfo> record = cache.GetOrCreate(id);
  record->CreateImage(width, height, 3);
  return record;
}

}  // namespace kor::test
