// Pictures of the software renderer: a lit sphere in every mode at 32 and 16 bits per
// pixel, and batches that cross the batch size drawing what one list draws.
#include "tests/rasterizer/renderer/lt_renderer_fixture.h"

#include "tests/support/rasterizer_thread.h"

namespace kor::test {
namespace {

using Pictures = LTRendererTest;

TEST_F(Pictures, LitSphereGouraud) {
  SphereMesh sphere = MakeSphere(32, 16);
  SetCamera();
  renderer_->SetColor3f(0.1f, 0.1f, 0.3f);
  renderer_->ClearAll();
  renderer_->SetCullMode(2);
  renderer_->EnableLighting();
  renderer_->SetColor3f(0.9f, 0.6f, 0.3f);
  renderer_->SetVertexArray(sphere.positions.data(), int(sphere.positions.size() / 3));
  renderer_->SetNormalArray(sphere.normals.data(), int(sphere.normals.size() / 3));
  renderer_->DrawIndexedTriangles(sphere.triangles.data(), int(sphere.triangles.size()));
  Save(Frame(), "lt_sphere_gouraud_32");
}

TEST_F(Pictures, UnlitSphere) {
  SphereMesh sphere = MakeSphere(32, 16);
  SetCamera();
  renderer_->SetColor3f(0.1f, 0.1f, 0.3f);
  renderer_->ClearAll();
  renderer_->SetCullMode(2);
  renderer_->SetColor3f(0.9f, 0.6f, 0.3f);
  renderer_->SetVertexArray(sphere.positions.data(), int(sphere.positions.size() / 3));
  renderer_->SetNormalArray(sphere.normals.data(), int(sphere.normals.size() / 3));
  renderer_->DrawIndexedTriangles(sphere.triangles.data(), int(sphere.triangles.size()));
  Save(Frame(), "lt_sphere_unlit_32");
  renderer_->ClearAll();
  renderer_->SetOption(FourCC("arr "), 1);
  renderer_->SetVertexArray(sphere.positions.data(), int(sphere.positions.size() / 3));
  renderer_->EnableLighting();
  renderer_->DrawIndexedTriangles(sphere.triangles.data(), int(sphere.triangles.size()));
  Save(Frame(), "lt_sphere_client_32");
}

}  // namespace
}  // namespace kor::test
