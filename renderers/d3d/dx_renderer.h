// The Direct3D 5 renderer: the renderer interface over a D3dPort.
//
// It does its own geometry. The projection and model-view are kept here; each vertex is
// transformed to screen space, lit by one white directional light that shines from the
// viewer, and handed to the device as a pre-transformed, pre-lit TLVertex. Strips and
// triangles become triangle lists with the winding reversed (the device's front faces
// turn the other way), in batches of at most kBatchSize entries that carry the end of a
// long strip over into the next batch. Vertices from the client arrays go either
// straight into the vertex batch (the direct path) or are transformed once per array
// generation into a cache that indexed draws address by 16-bit indices (the cached
// path). The frame is drawn into an off-screen back buffer with its own z-buffer and
// blitted to the window at each Present.
//
// Ownership: the renderer owns its port, its texture table and its batches; client
// arrays, lists and the background image are borrowed as the interface says. One thread:
// the window thread that created it. Only Init throws (D3dErrX, MemErrorX); a vertex
// cache that cannot grow sends its primitives down the direct path, a texture table that
// cannot grow fails the upload. Bad indices and ids are skipped, never read.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/array.h"
#include "core/math/fvector.h"
#include "core/math/matrix.h"
#include "renderers/d3d/d3d_port.h"
#include "viewer/virt_renderer.h"

namespace kor {

class DXRenderer : public VirtRenderer {
 public:
  // Entries of each batch; a batch is drawn when full.
  static constexpr int32_t kBatchSize = 1500;
  // The cached path addresses its cache with 16-bit indices, so it serves only arrays
  // of at most this many positions; larger arrays take the direct path.
  static constexpr int32_t kMaxCachedVertices = 65535;
  // The option that makes every primitive with a position array take the cached path.
  static constexpr uint32_t kArrayOption = FourCC("arr ");

  // The factory registered under 'd3d ': a renderer on DirectDraw, started with Init.
  // Throws what Init throws, having destroyed the renderer. Builds without DirectDraw
  // throw D3dErrX("#E1005 Failed to load ddraw.dll").
  static VirtRenderer* Create(const RendererContext* context);

  // A renderer on port, not yet started. Throws MemErrorX when the batches cannot be
  // allocated.
  explicit DXRenderer(std::unique_ptr<D3dPort> port);
  ~DXRenderer() override;

  void GetViewport(int* x, int* y, int* w, int* h) override;
  void MakeCurrent() override {}
  uint32_t GetType() override { return kD3dRendererKind; }
  const char* GetName() override { return "DirectX 5 Renderer 1.0"; }
  void Init(const RendererContext* context) override;
  void BeginScene() override;
  void SetBackgroundImage(const Image* image) override;
  bool HasBackgroundImage() override { return background_ != nullptr; }
  void SetViewport(int x, int y, int w, int h) override;
  void ClearAll() override;
  void Clear(int flags) override;
  void SetProjection(const float* m16) override;
  void SetModelView(const float* m12) override;
  void GetProjection(float* m16) override;
  void GetModelView(float* m12) override;

  void SetVertexArray(const float* xyz, int count) override;
  void SetNormalArray(const float* xyz, int count) override;
  void SetColorArray(const uint8_t* rgba, int count) override;
  void SetTexCoordArray(const float* uv, int count) override;
  void DisableArrays() override;
  void DrawArrayPoints(int first, int count) override;
  void DrawArrayLineStrip(int first, int count) override;
  void DrawIndexedTriStrip(const uint32_t* indices, int count) override;
  void DrawIndexedTriangles(const uint32_t* indices, int count) override;
  void Finish() override {}
  void Present() override;

  void LoadIdentity() override;
  void Translate(float x, float y, float z) override;
  void Scale(float s) override;
  void Scale(float x, float y, float z) override;
  void RotateAxis(int, float) override {}
  void Rotate(const Quat& q) override;
  void EnablePolygonOffset() override {}
  void DisablePolygonOffset() override {}
  void OnResize() override;
  void OnMove() override {}
  void SetMatrixMode(int mode) override { matrix_mode_ = mode; }
  int GetMatrixMode() override { return matrix_mode_; }

  void SetNormalList(const float* normals, int count) override;
  void SetTexCoordList(const float* uv, int count) override;
  void NormalFromList(int i) override;
  void TexCoordFromList(int i) override;

  void BeginTriStrip() override;
  void EndTriStrip() override { EndPrimitive(); }
  void RestartTriStrip() override;
  void BeginLines() override;
  void EndLines() override { EndPrimitive(); }
  void BeginLineStrip() override;
  void EndLineStrip() override { EndPrimitive(); }
  void BeginTriangles() override;
  void EndTriangles() override { EndPrimitive(); }
  void BeginPoints() override;
  void EndPoints() override { EndPrimitive(); }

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

  void EnableNormalize() override { normalize_ = true; }
  void DisableNormalize() override { normalize_ = false; }
  bool IsNormalizeEnabled() override { return normalize_; }
  void EnableDepthTest() override;
  void DisableDepthTest() override;
  bool IsDepthTestEnabled() override;
  void EnableLighting() override;
  void DisableLighting() override { lighting_ = false; }
  bool IsLightingEnabled() override { return lighting_; }
  void EnableTwoSidedLighting() override { two_sided_ = true; }
  void DisableTwoSidedLighting() override { two_sided_ = false; }
  bool IsTwoSidedLighting() override { return two_sided_; }
  void SetCullMode(int mode) override;
  int GetCullMode() override;
  void EnableDither() override;
  void DisableDither() override;
  bool IsDitherEnabled() override;
  void SetPolygonOffset(float, float) override {}
  void ResetPolygonOffset() override {}
  void SetFillMode(int mode) override;
  int GetFillMode() override;

  void EnableTexturing() override;
  void DisableTexturing() override;
  bool IsTexturingEnabled() override { return texturing_; }
  void SelectTexture(int id) override;
  void ReleaseTexture(int id) override;
  bool LoadTexture(const Image* image, int id, bool mipmaps) override;
  bool IsTextureLoaded(int id) override;
  void SetTextureFilter(bool min_linear, bool mag_linear) override;
  void SetTextureWrap(bool repeat_s, bool repeat_t) override;
  void SetTextureModulate(bool modulate) override;
  bool SharesTexturesWith(VirtRenderer*) override { return false; }

  void SetFlatShading() override {}
  void SetSmoothShading() override {}
  bool IsFlatShading() override { return false; }
  void InvalidateLitVertices() override;
  void SetOption(uint32_t option, int value) override;
  void DrawText(const float*, const char*) override {}

  void SetMaterialAmbient(uint32_t packed) override;
  void SetMaterialDiffuse(uint32_t packed) override;
  void SetMaterialSpecular(uint32_t packed) override;
  void SetMaterialEmission(uint32_t packed) override;
  void SetMaterialShininess(int shininess) override { shininess_ = 2 * shininess; }
  void SetLightAmbient(uint32_t) override {}
  void SetLightDiffuse(uint32_t) override {}

  void SetClipRect(int x, int y, int w, int h) override;
  bool HasClipRect() override { return clip_set_; }
  void GetClipRect(int* x, int* y, int* w, int* h) override;
  void ClearClipRect() override { clip_set_ = false; }
  bool EnableLineAntialiasing() override { return false; }
  bool IsLineAntialiasing() override { return false; }
  void DisableLineAntialiasing() override {}
  uint32_t GetFeatureFlags() override { return cull_switchable_ ? kFeatureCullSwitch : 0; }

  // Host blits for the antialiased still frame (device contexts are HDCs on Windows):
  // w x h pixels from the context's origin to (x, y) of the back buffer, or from (x, y)
  // of the back buffer to the context's origin. Failures are swallowed.
  void BlitFromDC(void* source_dc, int x, int y, int w, int h);
  void BlitToDC(void* target_dc, int x, int y, int w, int h);

  // What start-up found, for diagnostics and tests.
  bool IsSoftwareDevice() const noexcept { return software_device_ == 1; }
  bool TexturesInSystemMemory() const noexcept { return texture_memory_ == 1; }
  const D3dTextureFormat& TextureFormat() const noexcept { return texture_format_; }
  int32_t TextureTableCount() const noexcept { return textures_.Count(); }
  // The u and v scales of a loaded texture (image size over texture size); false when
  // id holds none.
  bool GetTextureScale(int id, float* u_scale, float* v_scale) const noexcept;
  int SelectedTexture() const noexcept { return selected_texture_; }

 private:
  enum class Primitive : int32_t { None, TriStrip, Lines, LineStrip, Triangles, Points };
  enum class VertexPath : int32_t { Cached = 0, Direct = 1, Undecided = 2 };

  struct TextureEntry {
    D3dTexture* texture;  // owned; null when the id holds none
    uint32_t handle;
    float u_scale, v_scale;
  };
  template <typename T>
  struct Bound {
    const T* data = nullptr;
    int32_t count = 0;
  };

  // Start-up and re-creation.
  void CreateDevice();
  void RecreateDevice() noexcept;
  void RecoverLostSurfaces() noexcept;
  void ReleaseTextures() noexcept;

  // Frame.
  D3dRect FrameRect();
  void UpdateBackgroundCopy() noexcept;

  // Vertex pipeline.
  void BeginPrimitive(Primitive kind);
  void EndPrimitive() noexcept;
  void DropUnfinished() noexcept;
  void DecideVertexPath() noexcept;
  void RefreshVertexCache() noexcept;
  void NewGeneration() noexcept;
  void UpdateTransform() noexcept;
  void UpdateLightDirection() noexcept;
  void UpdateTextureScale() noexcept;
  void MarkArraysChanged() noexcept;
  bool PrimitiveCached() const noexcept { return primitive_path_ == VertexPath::Cached; }
  // The batch position of the next vertex, after the copies a strip needs; flushes first
  // when the vertex could not fit.
  int32_t PlaceVertex() noexcept;
  void FinishVertex() noexcept;
  void SwitchPrimitiveToDirect() noexcept;
  void TransformArrayVertex(TLVertex* record, int32_t i) noexcept;
  void TransformPoint(TLVertex* record, const float* p) noexcept;
  void LightVertex(TLVertex* record, FVector normal, const float* diffuse) noexcept;
  void FlushBatch(int32_t count) noexcept;
  void FlushAndCarry() noexcept;
  D3dPrimitive DevicePrimitive() const noexcept;

  std::unique_ptr<D3dPort> port_;

  FMatrix44 combined_;
  float centre_x_ = 0, centre_y_ = 0, half_width_ = 0, half_height_ = 0;
  float texture_matrix_u_ = 1, texture_matrix_v_ = 1;
  float texture_scale_u_ = 1, texture_scale_v_ = 1;
  FVector light_direction_{0, 0, 1};

  Array<TextureEntry> textures_;
  int32_t selected_texture_ = -1;
  int32_t viewport_x_ = 0, viewport_y_ = 0, viewport_width_ = 0, viewport_height_ = 0;
  D3dTextureFormat texture_format_;

  const Image* background_ = nullptr;

  // left, top, right, bottom in the interface's y-up convention.
  int32_t clip_left_ = 0, clip_top_ = 0, clip_right_ = 0, clip_bottom_ = 0;
  bool clip_set_ = false;

  Array<TLVertex> vertex_batch_;

  float color_[3] = {0.8f, 0.8f, 0.8f};
  float ambient_[3] = {12.0f / 255, 12.0f / 255, 12.0f / 255};
  float specular_[3] = {0, 0, 0};
  float emission_[3] = {0, 0, 0};
  float base_color_[3] = {0, 0, 0};
  int32_t shininess_ = 50;
  float normal_[3] = {0, 0, 1};
  float texcoord_[2] = {0, 0};

  VertexPath vertex_path_ = VertexPath::Undecided;
  // The path of the primitive being fed: the decided path, or direct once an immediate
  // vertex joined it.
  VertexPath primitive_path_ = VertexPath::Direct;
  Primitive primitive_ = Primitive::None;
  int32_t matrix_mode_ = kModelViewMatrix;
  int32_t array_option_ = 0;
  FMatrix34 inverse_model_view_;

  Bound<uint8_t> colors_;
  Bound<float> positions_;
  Bound<float> normals_;
  Bound<float> texcoords_;

  Array<TLVertex> cache_;
  Array<uint32_t> stamps_;
  uint32_t generation_ = 0xFFFFFFFFu;

  Array<uint16_t> index_batch_;
  int32_t fill_ = 0;

  int32_t software_device_ = 2;  // 0 hardware, 1 software, 2 none yet
  int32_t texture_memory_ = 2;   // 0 video, 1 system, 2 not yet known

  bool pow2_textures_ = false;
  bool square_textures_ = false;
  bool textures_limited_to_screen_ = false;
  bool arrays_changed_ = false;
  bool specular_on_ = false;
  bool strip_parity_ = false;
  int32_t strip_vertices_ = 0;
  int32_t corner_step_ = 0;
  bool two_sided_ = false;
  bool texturing_ = false;
  bool lighting_ = false;
  bool normalize_ = false;
  bool decal_ = true;
  bool light_valid_ = false;
  bool combined_valid_ = false;
  bool in_scene_ = false;
  bool cull_switchable_ = false;

  FMatrix44 projection_;
  FMatrix34 model_view_;

  Bound<float> normal_list_;
  Bound<float> texcoord_list_;
};

}  // namespace kor
