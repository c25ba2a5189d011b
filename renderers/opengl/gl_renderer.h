// The OpenGL 1.1 renderer ('opgl'): the renderer interface drawn with WGL into the
// device context of the viewer's 3D window, every OpenGL call made through the
// renderer's own entry-point table (its GLFunctions base).
#pragma once

#include <climits>
#include <cstdint>
#include <vector>

#include "core/base/array.h"
#include "renderers/opengl/gl_functions.h"
#include "renderers/opengl/gl_platform.h"
#include "viewer/virt_renderer.h"

namespace kor {

// Made by Create (the factory registered under 'opgl'), owned and deleted by the
// window that made it. Every operation runs on the window thread with the renderer's
// context current (the window calls MakeCurrent before each event dispatch). Only
// Init throws; later OpenGL errors are neither read nor cleared, except that a
// texture upload reports its own as a false result.
//
// Client arrays are read only below their counts: an array shorter than the vertex
// array is handed to OpenGL padded with zeros from storage of the renderer's own (or,
// when that storage cannot be had, left disabled), and vertices at or beyond the
// vertex array's count are not drawn. The lists of NormalFromList and
// TexCoordFromList are read only below their counts.
class GLRenderer : public VirtRenderer, public GLFunctions {
 public:
  // The platform is the process's current one (GetGLPlatform), kept for the
  // renderer's life.
  GLRenderer() noexcept;
  ~GLRenderer() override;

  // The factory: a new renderer started by Init on the context's window; when Init
  // throws, the renderer is destroyed and the error passes on. The caller owns the
  // result.
  static VirtRenderer* Create(const RendererContext* context);

  void GetViewport(int* x, int* y, int* w, int* h) override;
  void MakeCurrent() override;
  uint32_t GetType() override;
  const char* GetName() override;
  // Start-up on context->window (or context->device_context when not null): screen
  // depth of at least 15 bits ("#W2006 ..."), the entry points (GLFunctions::Load),
  // pixel format and rendering context (ErrorX("syscall", "Error")), light and
  // material defaults and the driver probe. Each renderer starts once.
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
  // Binds the texture of id; an id that is not loaded binds the default texture 0.
  void SelectTexture(int id) override;
  void ReleaseTexture(int id) override;
  // Uploads the image as the 2D texture of id (sides that are not powers of two are
  // raised to the next ones, the picture in the first rows and columns and the rest
  // zero), leaving it bound. False for a negative id, an image without pixels, or an
  // OpenGL error of the upload (a failed glTexImage2D leaves id without a texture).
  // Only the growth of the texture-name table throws (MemErrorX).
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
  // 1: the driver quirk (per-vertex colours one by one); 2: the pixel format swaps by
  // copying; any other query -1.
  int GetCapability(int query) override;
  void SetMaterialAmbient(uint32_t packed) override;
  void SetMaterialDiffuse(uint32_t packed) override;
  void SetMaterialSpecular(uint32_t packed) override;
  void SetMaterialEmission(uint32_t packed) override;
  void SetMaterialShininess(int shininess) override;
  void SetLightAmbient(uint32_t packed) override;
  void SetLightDiffuse(uint32_t packed) override;
  // Recorded only: the rectangle restricts neither drawing nor clearing here; Present
  // passes it on as a swap hint when the driver has one.
  void SetClipRect(int x, int y, int w, int h) override;
  bool HasClipRect() override;
  void GetClipRect(int* x, int* y, int* w, int* h) override;
  void ClearClipRect() override;
  bool EnableLineAntialiasing() override;
  bool IsLineAntialiasing() override;
  void DisableLineAntialiasing() override;
  uint32_t GetFeatureFlags() override;

  // Draws the background image's cache over the viewport in place of the colour
  // clear; false when there is no image or no cache could be made. Leaves the matrix
  // mode, the matrices and every capability as it found them.
  bool DrawBackground();
  // Makes the cache: the image stretched to the viewport's size in a 24-bit DIB.
  void PrepareBackground();

  // What tests and the still frame may look at.
  void* DeviceContext() const noexcept { return dc_; }
  void* RenderingContext() const noexcept { return context_; }
  int TextListBase() const noexcept { return text_list_base_; }
  int TextureNameCount() const noexcept { return texture_names_.Count(); }
  // The OpenGL name of id's texture, or -1.
  int TextureName(int id) const noexcept;
  bool HasBackgroundCache() const noexcept { return cache_bitmap_ != nullptr; }
  int BackgroundCacheWidth() const noexcept { return cache_width_; }
  int BackgroundCacheHeight() const noexcept { return cache_height_; }
  const uint8_t* BackgroundCacheBits() const noexcept { return cache_bits_; }

  // Integer colour of materials and the light: channel c of a packed colour becomes
  // c x 2^23, which OpenGL reads as about c / 256.
  static void PackedToIntegerColor(uint32_t packed, GLint out[4]) noexcept;

 private:
  // One client array as bound by the caller, and the padded copy handed to OpenGL
  // when it is shorter than the vertex array.
  struct ClientArray {
    const void* data = nullptr;
    int count = 0;
    bool enabled = false;
    std::vector<uint8_t> padded;
  };
  enum ArrayKind { kVertexArrayKind, kNormalArrayKind, kColorArrayKind, kTexCoordArrayKind, kArrayKinds };

  void DropBackgroundCache() noexcept;
  void ReleaseAll() noexcept;
  void BindArray(ArrayKind kind, const void* data, int count);
  // Hands array kind to OpenGL (padded when shorter than the vertex array).
  void PointArray(ArrayKind kind);
  void UpdateArrayLimit() noexcept;
  void SetIntegerMaterial(GLenum pname, uint32_t packed);

  GLPlatform* platform_;
  Array<int32_t> texture_names_;
  void* dc_ = nullptr;
  void* context_ = nullptr;
  int32_t clip_left_ = 0, clip_top_ = 0, clip_right_ = 0, clip_bottom_ = 0;
  bool clip_set_ = false;
  int32_t text_list_base_ = -1;
  int32_t viewport_height_ = 0;
  bool swap_copy_ = false;
  bool driver_quirk_ = false;
  const Image* background_ = nullptr;
  int32_t cache_width_ = -1, cache_height_ = -1;
  void* cache_bitmap_ = nullptr;
  void* draw_dib_ = nullptr;
  uint8_t* cache_bits_ = nullptr;
  const float* normal_list_ = nullptr;
  int32_t normal_list_count_ = 0;
  const float* texcoord_list_ = nullptr;
  int32_t texcoord_list_count_ = 0;

  ClientArray arrays_[kArrayKinds];
  // Vertices below this index may be drawn: every enabled array holds them.
  int array_limit_ = INT_MAX;
};

}  // namespace kor
