// Test and benchmark renderer that keeps the state a renderer keeps and draws nothing:
// no log, no primitive assembly, no checks. Every call is counted, and every vertex
// reads what a real renderer would read (the bound arrays' entries, the lists'
// entries) into a checksum, so that a measured loop pays for its data and cannot be
// optimised away. The drawing pass's benchmark measures against it.
//
// Pointers handed in are borrowed as the interface says; indices are trusted (the
// recording renderer is the one that checks them). One thread.
#pragma once

#include <cstdint>
#include <set>

#include "core/math/matrix.h"
#include "viewer/virt_renderer.h"

namespace kor::test {

// Overrides go through Count(), while the plain accessors below do not, so reading the results
// leaves them undisturbed. State persists between calls as in an immediate-mode API: a colour,
// normal or matrix mode holds until something replaces it.
class StateOnlyRenderer : public VirtRenderer {
 public:
  // The type is only what GetType reports; no method here branches on it, so a test can pose as
  // another kind of renderer without changing the behaviour.
  explicit StateOnlyRenderer(uint32_t type = kOpenGLRendererKind) noexcept : type_(type) {}

  // Every call of the interface since the last ResetCounts, and some by kind.
  int64_t Calls() const noexcept { return calls_; }
  // A subset of Vertices(): 10 ArrayElement calls and 5 Vertex3fv calls give 10 here, 15 vertices
  // and 15 calls.
  int64_t ArrayElements() const noexcept { return array_elements_; }
  // Vertices of any kind: ArrayElement, Vertex2fv, Vertex3fv and array draws.
  int64_t Vertices() const noexcept { return vertices_; }
  // The checksum is not reset and goes on accumulating, as do all other settings. To get the sum
  // of one run, take the difference or use a new object.
  void ResetCounts() noexcept { calls_ = array_elements_ = vertices_ = 0; }
  // A sum over everything the vertices read.
  float Checksum() const noexcept { return checksum_; }
  // The answer of GetCapability(query) for every query (default -1).
  void SetCapabilityAnswer(int answer) noexcept { capability_ = answer; }

  void GetViewport(int* x, int* y, int* w, int* h) override;
  void GetMatrices(float* projection16, float* model_view12) override;
  void MakeCurrent() override;
  uint32_t GetType() override;
  const char* GetName() override;
  void Init(const RendererContext* context) override;
  void BeginScene() override;
  void SetBackgroundImage(const Image* image) override;
  bool HasBackgroundImage() override;
  void SetViewport(int x, int y, int w, int h) override;
  void ClearAll() override;
  void Clear(int flags) override;
  void SetProjection(const float* m16) override;
  void SetModelView(const float* m12) override;
  void GetProjection(float* m16) override;
  void GetModelView(float* m12) override;
  // These arrays serve ArrayElement and the array draws; the lists set further down serve
  // NormalFromList and TexCoordFromList. The two groups are independent.
  void SetVertexArray(const float* xyz, int count) override;
  void SetNormalArray(const float* xyz, int count) override;
  void SetColorArray(const uint8_t* rgba, int count) override;
  void SetTexCoordArray(const float* uv, int count) override;
  void DisableArrays() override;
  // An array draw is one call however many vertices it emits, so drawing 100 points adds 1 to
  // Calls() and 100 to Vertices().
  void DrawArrayPoints(int first, int count) override;
  void DrawArrayLineStrip(int first, int count) override;
  void DrawIndexedTriStrip(const uint32_t* indices, int count) override;
  void DrawIndexedTriangles(const uint32_t* indices, int count) override;
  void Finish() override;
  void Present() override;
  void LoadIdentity() override;
  void Translate(float x, float y, float z) override;
  void Scale(float s) override;
  void Scale(float x, float y, float z) override;
  void RotateAxis(int axis, float degrees) override;
  void Rotate(const Quat& q) override;
  void EnablePolygonOffset() override;
  void DisablePolygonOffset() override;
  void OnResize() override;
  void OnMove() override;
  void SetMatrixMode(int mode) override;
  int GetMatrixMode() override;
  // Binding a list does not change the current normal; that happens when NormalFromList copies an
  // entry. Later edits to the caller's data affect only copies made afterwards.
  void SetNormalList(const float* normals, int count) override;
  void SetTexCoordList(const float* uv, int count) override;
  void NormalFromList(int i) override;
  void TexCoordFromList(int i) override;
  void BeginTriStrip() override;
  void EndTriStrip() override;
  void RestartTriStrip() override;
  void BeginLines() override;
  void EndLines() override;
  void BeginLineStrip() override;
  void EndLineStrip() override;
  void BeginTriangles() override;
  void EndTriangles() override;
  void BeginPoints() override;
  void EndPoints() override;
  void SetColor3fv(const float* rgb) override;
  void SetColor3f(float r, float g, float b) override;
  void SetColorPacked(uint32_t packed) override;
  void SetColor3ubv(const uint8_t* rgb) override;
  void SetColor4ubv(const uint8_t* rgba) override;
  void SetColor4fv(const float* rgba) override;
  void GetColor(float* rgba) override;
  void Normal3fv(const float* n) override;
  void TexCoord2f(float u, float v) override;
  void TexCoord2fv(const float* uv) override;
  void ArrayElement(int i) override;
  void Vertex2fv(const float* xy) override;
  void Vertex3fv(const float* xyz) override;
  void EnableNormalize() override;
  void DisableNormalize() override;
  bool IsNormalizeEnabled() override;
  void EnableDepthTest() override;
  void DisableDepthTest() override;
  bool IsDepthTestEnabled() override;
  void EnableLighting() override;
  void DisableLighting() override;
  bool IsLightingEnabled() override;
  void EnableTwoSidedLighting() override;
  void DisableTwoSidedLighting() override;
  bool IsTwoSidedLighting() override;
  void SetCullMode(int mode) override;
  int GetCullMode() override;
  void EnableDither() override;
  void DisableDither() override;
  bool IsDitherEnabled() override;
  void SetPolygonOffset(float factor, float units) override;
  void ResetPolygonOffset() override;
  void SetFillMode(int mode) override;
  int GetFillMode() override;
  void EnableTexturing() override;
  void DisableTexturing() override;
  bool IsTexturingEnabled() override;
  void SelectTexture(int id) override;
  void ReleaseTexture(int id) override;
  // Returns false only for a null image; the mipmaps flag has no effect.
  bool LoadTexture(const Image* image, int id, bool mipmaps) override;
  bool IsTextureLoaded(int id) override;
  void SetTextureFilter(bool min_linear, bool mag_linear) override;
  void SetTextureWrap(bool repeat_s, bool repeat_t) override;
  void SetTextureModulate(bool modulate) override;
  bool SharesTexturesWith(VirtRenderer* other) override;
  void SetFlatShading() override;
  void SetSmoothShading() override;
  bool IsFlatShading() override;
  void InvalidateLitVertices() override;
  void SetOption(uint32_t option, int value) override;
  void DrawText(const float* position3, const char* text) override;
  int GetCapability(int query) override;
  void SetMaterialAmbient(uint32_t packed) override;
  void SetMaterialDiffuse(uint32_t packed) override;
  void SetMaterialSpecular(uint32_t packed) override;
  void SetMaterialEmission(uint32_t packed) override;
  void SetMaterialShininess(int shininess) override;
  void SetLightAmbient(uint32_t packed) override;
  void SetLightDiffuse(uint32_t packed) override;
  void SetClipRect(int x, int y, int w, int h) override;
  bool HasClipRect() override;
  // Gives the viewport while no clip rectangle is set.
  void GetClipRect(int* x, int* y, int* w, int* h) override;
  void ClearClipRect() override;
  bool EnableLineAntialiasing() override;
  bool IsLineAntialiasing() override;
  void DisableLineAntialiasing() override;
  uint32_t GetFeatureFlags() override;

 private:
  // Must open every override, getters and empty methods included, or Calls() falls short. An
  // override that hands over to another counted method adds more than one.
  void Count() noexcept { ++calls_; }
  // The shared end of all vertex paths; xyz must point to three readable floats.
  void EmitVertex(const float* xyz) noexcept;
  // Returns one of the three matrix members by reference, so writing to the result changes the
  // renderer's state.
  FMatrix44& Current() noexcept;

  uint32_t type_;
  int capability_ = -1;
  int64_t calls_ = 0;
  int64_t array_elements_ = 0;
  int64_t vertices_ = 0;
  // Being a float, the sum depends on the order of the additions and loses small terms once large:
  // from 16777216 (2 to the 24th) on, adding 1 leaves it unchanged. Compare it only between runs
  // that issue the same sequence of calls.
  float checksum_ = 0;

  // The current vertex attributes, read by EmitVertex. With these initial values they add 1 per
  // vertex, all of it from the first colour component.
  float color_[4] = {1, 1, 1, 1};
  float normal_[3] = {0, 0, 1};
  float tex_coord_[2] = {0, 0};
  int viewport_[4] = {0, 0, 640, 480};
  // Valid only while has_clip_ is true.
  int clip_[4] = {0, 0, 0, 0};
  bool has_clip_ = false;
  const Image* background_ = nullptr;
  // Chosen between by matrix_mode_ for the transform calls; SetProjection and SetModelView write
  // to their own matrix whatever the mode.
  FMatrix44 model_view_, projection_, texture_;
  int matrix_mode_ = kModelViewMatrix;
  // Null means unbound. The caller owns the data and must keep it alive until another array is set
  // or DisableArrays is called.
  const float* vertex_array_ = nullptr;
  const float* normal_array_ = nullptr;
  const uint8_t* color_array_ = nullptr;
  const float* tex_coord_array_ = nullptr;
  // Not cleared by DisableArrays, so these stay in use until the next list is set.
  const float* normal_list_ = nullptr;
  const float* tex_coord_list_ = nullptr;
  bool normalize_ = false, depth_test_ = false, lighting_ = false, two_sided_ = false, dither_ = false;
  bool texturing_ = false, flat_ = false, line_aa_ = false, polygon_offset_ = false;
  int cull_mode_ = kCullNone;
  int fill_mode_ = kFillSolid;
  // Holds -1 until a texture is selected or loaded.
  int selected_texture_ = -1;
  // Ids of loaded textures, without any image data; selecting an id does not add it.
  std::set<int> textures_;
  bool min_linear_ = false, mag_linear_ = false, repeat_s_ = true, repeat_t_ = true, modulate_ = true;
  // Packed colours in the order ambient, diffuse, specular, emission.
  uint32_t material_[4] = {0, 0, 0, 0};
  int shininess_ = 0;
  // Ambient first, then diffuse, packed like the material colours.
  uint32_t light_[2] = {0, 0};
};

}  // namespace kor::test
