// The software renderer: the renderer interface over the rasterizer context, with its
// own vertex batch, matrices, textures and presentation through the present host.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "rasterizer/buffers/clt_surface.h"
#include "rasterizer/context/clt_context3d.h"
#include "viewer/virt_renderer.h"

namespace kor {

// Collects the interface's vertices in batches of kBatchSize (structure of arrays), hands
// the combined matrix to the context's geometry stage and draws each batch through the
// decoder pair of the render mode; in client-array mode it transforms the caller's
// arrays once and batches only indices. Shows the colour buffer through the process's
// CLT_PresentHost. Construct, use and destroy it on one thread: the constructor attaches
// that thread to the rasterizer and Create throws ErrorX when that fails. Operations do
// not throw except Init/OnResize (ErrorX "AllocInternalOffscreen" or
// "AllocInternalZBuffer"), drawing a batch ("BeginRender") and failed allocations
// (MemErrorX). Indices and list entries must lie inside what was bound.
class LTRenderer final : public VirtRenderer {
 public:
  static constexpr int kBatchSize = 2550;

  enum ArrayState : int32_t { kClientArrays = 0, kImmediate = 1, kArraysChanged = 2 };
  enum Primitive : int32_t {
    kTriStrip = 100,
    kLines = 101,
    kLineStrip = 102,
    kTriangles = 103,
    kPoints = 104,
    kNoPrimitive = 105,
  };

  struct TextureRecord {
    Image* image = nullptr;
    bool image_owned = false;
    CLT_Surface* surface = nullptr;
    bool surface_owned = false;
  };

  // The factory registered under 'lttr': a new renderer with Init run on context. Throws
  // ErrorX("Unknown", "CLT_Attach") when the thread cannot be attached, and what Init
  // throws (the renderer is deleted then).
  static VirtRenderer* Create(const RendererContext* context);

  // Attaches the calling thread (check Attached before use; Create does).
  LTRenderer() noexcept;
  ~LTRenderer() override;

  bool Attached() const noexcept { return attachment_.attached; }
  CLT_Context3d& Context() noexcept { return context_; }
  // The antialiased still frame moves the picture by a fraction of a pixel with this.
  void SetSampleOffset(float x, float y) noexcept {
    sample_offset_[0] = x;
    sample_offset_[1] = y;
  }
  void GetSampleOffset(float out[2]) const noexcept {
    out[0] = sample_offset_[0];
    out[1] = sample_offset_[1];
  }
  // A context render mode that the renderer's own choice gives way to (the intensity
  // and sketch modes are reachable only so); -1 lets the renderer choose again.
  void ForceRenderMode(int32_t mode) noexcept;
  int32_t GetArrayState() const noexcept { return array_state_; }
  int32_t GetPrimitive() const noexcept { return primitive_; }
  int32_t BatchCount() const noexcept { return batch_count_; }
  bool MatricesSent() const noexcept { return matrices_sent_ != 0; }
  bool HasBackgroundCache() const noexcept { return background_cache_ != nullptr; }
  int32_t SelectedTexture() const noexcept { return selected_texture_; }
  void GetTexCoordScale(float out[2]) const noexcept {
    out[0] = tex_scale_[0];
    out[1] = tex_scale_[1];
  }
  // red bits 0-7, green 8-15, blue 16-23, each / 255; alpha ignored.
  static void UnpackColor(uint32_t packed, float out[3]) noexcept;

  void GetViewport(int* x, int* y, int* w, int* h) override;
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
  void SetVertexArray(const float* xyz, int count) override;
  void SetNormalArray(const float* xyz, int count) override;
  void SetColorArray(const uint8_t* rgba, int count) override;
  void SetTexCoordArray(const float* uv, int count) override;
  void DisableArrays() override;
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
  void SetNormalList(const float* normals, int count) override;
  void SetTexCoordList(const float* uv, int count) override;
  void NormalFromList(int i) override;
  void TexCoordFromList(int i) override;
  void BeginTriStrip() override;
  void EndTriStrip() override;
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
  // False, changing nothing, for a negative id or a null image.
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
  void GetClipRect(int* x, int* y, int* w, int* h) override;
  void ClearClipRect() override;
  bool EnableLineAntialiasing() override;
  bool IsLineAntialiasing() override;
  void DisableLineAntialiasing() override;
  uint32_t GetFeatureFlags() override;

 private:
  struct List {
    const float* data = nullptr;
    int32_t count = 0;
  };

  void SetupArrays();
  // Binds the first count entries of the batch arrays to the context.
  void BindBatch(int count) noexcept;
  void ApplyRenderModeRule() noexcept;
  void UpdateMatrices() noexcept;
  void TransformBatch() noexcept;
  void DrawBatch(const uint32_t* indices, int count);
  void FlushBatch();
  const float* FlatColour(int count) const noexcept;
  void Begin(int32_t primitive);
  void End();
  void AdvanceBatch();
  void ClearColour();
  void PrepareBackground() noexcept;
  void DropBackgroundCache() noexcept;
  void DestroyTexture(int id) noexcept;
  // Lines or points of the bound arrays, first .. first + count - 1.
  void DrawArrayRange(int first, int count, bool points);
  Decoder_Base* ActiveDecoder() noexcept;

  // First member: the thread is attached before the context is built and detached
  // after it is gone.
  struct ThreadAttachment {
    ThreadAttachment() noexcept;
    ~ThreadAttachment();
    ThreadAttachment(const ThreadAttachment&) = delete;
    ThreadAttachment& operator=(const ThreadAttachment&) = delete;
    bool attached;
  };
  ThreadAttachment attachment_;
  int32_t array_state_ = kArraysChanged;
  const float* constant_colour_ = nullptr;
  int32_t client_array_option_ = 0;
  int32_t primitive_ = kNoPrimitive;
  uint8_t matrices_sent_ = 0;
  uint8_t antialias_capability_ = 1;
  int32_t matrix_mode_ = 1;
  float projection_[16];
  float model_view_[12];
  Array<TextureRecord*> textures_;
  CLT_Context3d context_;
  int32_t viewport_[4] = {0, 0, 1, 1};  // x0, y0, x1, y1
  float viewport_centre_[2] = {0.0f, 0.0f};
  float viewport_scale_[3] = {1.0f, 1.0f, 1.0f};
  void* window_ = nullptr;
  float inverse_[12];
  float inverse_layout_[12];
  float product_[16];
  float product_layout_[16];
  Array<float> float_colours_;
  int32_t no_buffers_ = 0;
  const Image* background_ = nullptr;
  void* background_cache_ = nullptr;

  float batch_colours_[3 * kBatchSize];
  float batch_positions_[3 * kBatchSize];
  float batch_normals_[3 * kBatchSize];
  float batch_tex_coords_[2 * kBatchSize];
  uint32_t identity_[kBatchSize];
  int32_t batch_count_ = 0;

  float colour_[3] = {0.8f, 0.8f, 0.8f};
  float normal_[3] = {0.0f, 0.0f, 1.0f};
  float tex_coord_[2] = {0.0f, 0.0f};
  int32_t modulate_ = 0;
  float sample_offset_[2] = {0.0f, 0.0f};
  uint8_t texturing_ = 0;
  uint8_t lighting_ = 0;
  int32_t selected_texture_ = -1;
  int32_t forced_mode_ = -1;
  float tex_scale_[2] = {1.0f, 1.0f};
  uint8_t flat_shading_ = 0;

  const uint8_t* byte_colours_ = nullptr;
  const float* colours_ = nullptr;
  const float* positions_ = nullptr;
  const float* normals_ = nullptr;
  const float* tex_coords_ = nullptr;
  uint32_t client_indices_[kBatchSize];
  uint32_t tex_list_indices_[kBatchSize];
  uint32_t normal_list_indices_[kBatchSize];
  int32_t client_count_ = 0;
  List normal_list_;
  List tex_list_;
};

}  // namespace kor
