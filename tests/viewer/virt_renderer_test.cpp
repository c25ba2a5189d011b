// The renderer interface's own bodies and the current renderer.
#include "viewer/virt_renderer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/recording_renderer.h"

namespace kor {
namespace {

using test::RecordingRenderer;

TEST(CurrentRendererTest, SetCallsMakeCurrentAndDeletingClearsIt) {
  EXPECT_EQ(GetCurrentRenderer(), nullptr);
  bool destroyed = false;
  auto* renderer = new RecordingRenderer();
  renderer->SetDestroyedFlag(&destroyed);
  SetCurrentRenderer(renderer);
  EXPECT_EQ(GetCurrentRenderer(), renderer);
  EXPECT_EQ(renderer->Calls(), std::vector<std::string>{"MakeCurrent"});
  // Deleting through the base pointer checks that the derived destructor runs too. The flag lives
  // outside the renderer, so it can still be read once the object is gone.
  delete static_cast<VirtRenderer*>(renderer);
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(GetCurrentRenderer(), nullptr);
}

TEST(CurrentRendererTest, DeletingAnotherRendererKeepsTheCurrentOne) {
  RecordingRenderer current;
  {
    // This renderer dies at the end of the block while the other one is current, so a destructor
    // that cleared the current renderer without comparing it to itself would fail here.
    RecordingRenderer other;
    SetCurrentRenderer(&current);
  }
  EXPECT_EQ(GetCurrentRenderer(), &current);
  SetCurrentRenderer(nullptr);
  EXPECT_EQ(GetCurrentRenderer(), nullptr);
}

TEST(VirtRendererTest, BaseBodiesKeepTheirOrderAndAnswers) {
  RecordingRenderer r;
  float projection[16], model_view[12];
  // The qualified name bypasses the recorder's override and runs the base body, which asks for the
  // model view first although projection is the first argument.
  r.VirtRenderer::GetMatrices(projection, model_view);
  EXPECT_EQ(r.Calls(), (std::vector<std::string>{"GetModelView", "GetProjection"}));
  EXPECT_EQ(projection[0], 1.0f);
  EXPECT_EQ(model_view[5], 1.0f);
  EXPECT_EQ(r.VirtRenderer::GetCapability(2), -1);
  EXPECT_EQ(r.VirtRenderer::GetCapability(int(kAntialiasOption)), -1);
}

}  // namespace
}  // namespace kor
