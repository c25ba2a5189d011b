// The one renderer interface of the viewer, its creation record, four-character kinds
// and the process-wide current renderer.
#pragma once

#include <cstdint>

#include "core/math/quat.h"

namespace kor {

class Image;
class QWindow;

// Four-character kinds and options: the first character in the top byte, so that
// FourCC("d3d ") is 0x64336420 and the packed word reads in order in a hex dump.
constexpr uint32_t MakeFourCC(char a, char b, char c, char d) noexcept {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}
// A literal of exactly four characters (the array holds the terminating zero too).
constexpr uint32_t FourCC(const char (&text)[5]) noexcept { return MakeFourCC(text[0], text[1], text[2], text[3]); }

// The three renderer kinds of the system, the option that reports antialiasing, and the
// kind that stands for any registered renderer.
constexpr uint32_t kSoftwareRendererKind = FourCC("lttr");
constexpr uint32_t kD3dRendererKind = FourCC("d3d ");
constexpr uint32_t kOpenGLRendererKind = FourCC("opgl");
constexpr uint32_t kAntialiasOption = FourCC("3daa");
constexpr uint32_t kAnyRendererKind = 0xFFFFFFFFu;

// Packs a text of exactly four characters into a kind; null or any other length gives 0,
// a kind no factory has. Any thread.
uint32_t FourCCFromString(const char* text) noexcept;
// Writes the four characters of kind, top byte first, and a terminating zero into
// buffer, which must hold 5 bytes. Any thread.
void FourCCToString(uint32_t kind, char* buffer) noexcept;

// Handed by pointer to a renderer factory and on to VirtRenderer::Init; it lives on the
// caller's stack for that call only. The window fills it from itself.
struct RendererContext {
  // Non-zero: start without allocating the frame buffers (the software renderer reads
  // it); every caller in the system passes 0.
  uint8_t suspended = 0;
  // The window drawn into; its handle, own device context and client size are read
  // from it.
  QWindow* window = nullptr;
  // An opaque device-context handle (HDC on Windows); null means the window's own.
  void* device_context = nullptr;
  // 1 when the window was created double-buffered, else 0.
  uint32_t double_buffer = 0;
};
// The other name the hosts and renderers know the record by.
using RendererInitInfo = RendererContext;

// The root of the renderer's bases: no data and no operations of its own.
class VirtPickerHost {};

// An immediate-mode renderer modelled on OpenGL 1.1: matrices, client arrays,
// Begin/End primitives, lighting and material state, textures by integer id, plus what a
// browser window needs (viewport, present, clip rectangle, background image). Made by a
// factory of the RendererRegistry and deleted by its owner (the window). Every
// operation runs on the thread that drives the window, after MakeCurrent; a renderer is
// never shared between threads. Pointers passed in (arrays, lists, images, matrices)
// are borrowed: an array or list stays valid while it is bound (until the next Set of
// that array, DisableArrays or the destructor), a background image while it is set,
// and everything else only for the call. Indices and ids must lie inside what was bound
// or loaded; the renderers do not check them. Only Init throws (ErrorX or a subclass);
// later failures end as a false result or a skipped draw.
//
// Conventions: window pixels with y counted up from the bottom client row; packed
// colours with red in bits 0-7, green 8-15, blue 16-23, alpha 24-31; float colours 0..1;
// the projection as 16 floats, four rows of four, the model-view as 12 floats, three
// rows of four (linear part in columns 0-2, translation in column 3), both acting on
// column vectors.
//
// The declaration order below is the slot order of the virtual table; keep it.
class VirtRenderer : public VirtPickerHost {
 public:
  VirtRenderer() noexcept = default;
  VirtRenderer(const VirtRenderer&) = delete;
  VirtRenderer& operator=(const VirtRenderer&) = delete;

  // The current viewport (x, y, width, height).
  virtual void GetViewport(int* x, int* y, int* w, int* h) = 0;
  // GetModelView into model_view12, then GetProjection into projection16.
  virtual void GetMatrices(float* projection16, float* model_view12);
  // When this renderer is the current one, the current renderer becomes null, so the
  // pointer never dangles.
  virtual ~VirtRenderer();
  // Binds this renderer's device context to the calling thread.
  virtual void MakeCurrent() = 0;
  // The kind: 'lttr', 'd3d ' or 'opgl'.
  virtual uint32_t GetType() = 0;
  // The display name, a static text.
  virtual const char* GetName() = 0;
  // Opens the device on context->window; throws ErrorX (or a subclass) when it cannot.
  virtual void Init(const RendererContext* context) = 0;
  // Opens a scene where the device needs one; the window calls it once after creation.
  virtual void BeginScene() = 0;
  // An image that Clear draws in place of the colour (borrowed while set); null removes it.
  virtual void SetBackgroundImage(const Image* image) = 0;
  virtual bool HasBackgroundImage() = 0;
  // The viewport in window pixels, y up.
  virtual void SetViewport(int x, int y, int w, int h) = 0;
  // Clear of the colour, plus the depth when depth testing is on.
  virtual void ClearAll() = 0;
  // Flags: 1 colour (the background image when one is set, else the current colour),
  // 2 depth.
  virtual void Clear(int flags) = 0;
  virtual void SetProjection(const float* m16) = 0;
  virtual void SetModelView(const float* m12) = 0;
  virtual void GetProjection(float* m16) = 0;
  virtual void GetModelView(float* m12) = 0;

  // Client arrays read by ArrayElement and the array draws: count positions (3 floats),
  // normals (3 floats), colours (4 bytes r, g, b, a) and texture coordinates (2 floats).
  virtual void SetVertexArray(const float* xyz, int count) = 0;
  virtual void SetNormalArray(const float* xyz, int count) = 0;
  virtual void SetColorArray(const uint8_t* rgba, int count) = 0;
  virtual void SetTexCoordArray(const float* uv, int count) = 0;
  // All four arrays off.
  virtual void DisableArrays() = 0;
  // Array vertices first .. first + count - 1 as points, or as one line strip.
  virtual void DrawArrayPoints(int first, int count) = 0;
  virtual void DrawArrayLineStrip(int first, int count) = 0;
  // count indices into the bound arrays.
  virtual void DrawIndexedTriStrip(const uint32_t* indices, int count) = 0;
  virtual void DrawIndexedTriangles(const uint32_t* indices, int count) = 0;
  // Waits for the device.
  virtual void Finish() = 0;
  // Shows the frame in the window (only the clip rectangle when one is set).
  virtual void Present() = 0;

  // Operations on the current matrix (SetMatrixMode).
  virtual void LoadIdentity() = 0;
  virtual void Translate(float x, float y, float z) = 0;
  virtual void Scale(float s) = 0;
  virtual void Scale(float x, float y, float z) = 0;
  // axis 0, 1 or 2 (x, y, z).
  virtual void RotateAxis(int axis, float degrees) = 0;
  // Multiplies the current matrix by the rotation of q.
  virtual void Rotate(const Quat& q) = 0;
  // Pushes filled polygons back so that edges drawn over them win.
  virtual void EnablePolygonOffset() = 0;
  virtual void DisablePolygonOffset() = 0;
  // The window's client size changed: re-create the size-dependent buffers.
  virtual void OnResize() = 0;
  // The window moved.
  virtual void OnMove() = 0;
  // 1 model-view, 2 texture, 3 projection.
  virtual void SetMatrixMode(int mode) = 0;
  virtual int GetMatrixMode() = 0;

  // Tables read entry by entry by NormalFromList and TexCoordFromList: count normals
  // (3 floats) and count texture coordinates (2 floats), borrowed while set.
  virtual void SetNormalList(const float* normals, int count) = 0;
  virtual void SetTexCoordList(const float* uv, int count) = 0;
  // The current normal or texture coordinate becomes entry i of its list.
  virtual void NormalFromList(int i) = 0;
  virtual void TexCoordFromList(int i) = 0;

  // Begin/End primitives fed by Vertex2fv, Vertex3fv and ArrayElement.
  virtual void BeginTriStrip() = 0;
  virtual void EndTriStrip() = 0;
  // EndTriStrip, then BeginTriStrip.
  virtual void RestartTriStrip();
  virtual void BeginLines() = 0;
  virtual void EndLines() = 0;
  virtual void BeginLineStrip() = 0;
  virtual void EndLineStrip() = 0;
  virtual void BeginTriangles() = 0;
  virtual void EndTriangles() = 0;
  virtual void BeginPoints() = 0;
  virtual void EndPoints() = 0;

  // The current colour, which is also the clear colour.
  virtual void SetColor3fv(const float* rgb) = 0;
  virtual void SetColor3f(float r, float g, float b) = 0;
  virtual void SetColorPacked(uint32_t packed) = 0;
  virtual void SetColor3ubv(const uint8_t* rgb) = 0;
  // Alpha may be ignored.
  virtual void SetColor4ubv(const uint8_t* rgba) = 0;
  virtual void SetColor4fv(const float* rgba) = 0;
  virtual void GetColor(float* rgba) = 0;
  // The current normal and texture coordinate.
  virtual void Normal3fv(const float* n) = 0;
  virtual void TexCoord2f(float u, float v) = 0;
  virtual void TexCoord2fv(const float* uv) = 0;
  // Emits vertex i of the enabled arrays.
  virtual void ArrayElement(int i) = 0;
  // z = 0.
  virtual void Vertex2fv(const float* xy) = 0;
  virtual void Vertex3fv(const float* xyz) = 0;

  // Renormalising of transformed normals.
  virtual void EnableNormalize() = 0;
  virtual void DisableNormalize() = 0;
  virtual bool IsNormalizeEnabled() = 0;
  // Depth test and depth writes together.
  virtual void EnableDepthTest() = 0;
  virtual void DisableDepthTest() = 0;
  virtual bool IsDepthTestEnabled() = 0;
  virtual void EnableLighting() = 0;
  virtual void DisableLighting() = 0;
  virtual bool IsLightingEnabled() = 0;
  virtual void EnableTwoSidedLighting() = 0;
  virtual void DisableTwoSidedLighting() = 0;
  virtual bool IsTwoSidedLighting() = 0;
  // 0 none, 1 cull front faces, 2 cull back faces.
  virtual void SetCullMode(int mode) = 0;
  virtual int GetCullMode() = 0;
  virtual void EnableDither() = 0;
  virtual void DisableDither() = 0;
  virtual bool IsDitherEnabled() = 0;
  virtual void SetPolygonOffset(float factor, float units) = 0;
  virtual void ResetPolygonOffset() = 0;
  // 1 filled, 2 lines (wire frame), 3 points.
  virtual void SetFillMode(int mode) = 0;
  virtual int GetFillMode() = 0;

  virtual void EnableTexturing() = 0;
  virtual void DisableTexturing() = 0;
  virtual bool IsTexturingEnabled() = 0;
  // Binds the texture loaded under id.
  virtual void SelectTexture(int id) = 0;
  // Deletes the texture of id; nothing when none is loaded.
  virtual void ReleaseTexture(int id) = 0;
  // Uploads image (read during the call only) under id, replacing what id held, and
  // leaves it selected. False when the device refused it.
  virtual bool LoadTexture(const Image* image, int id, bool mipmaps) = 0;
  virtual bool IsTextureLoaded(int id) = 0;
  // Linear, else nearest.
  virtual void SetTextureFilter(bool min_linear, bool mag_linear) = 0;
  // Repeat, else clamp.
  virtual void SetTextureWrap(bool repeat_s, bool repeat_t) = 0;
  // Modulate, else decal.
  virtual void SetTextureModulate(bool modulate) = 0;
  // True when both renderers keep their textures in one store.
  virtual bool SharesTexturesWith(VirtRenderer* other) = 0;

  virtual void SetFlatShading() = 0;
  virtual void SetSmoothShading() = 0;
  virtual bool IsFlatShading() = 0;
  // Forgets cached per-vertex lighting.
  virtual void InvalidateLitVertices() = 0;
  // A four-character option; unknown options are ignored.
  virtual void SetOption(uint32_t option, int value) = 0;
  // Text at a point of the scene. <windows.h> defines DrawText as a macro: a Windows
  // source includes it before this header, so that this slot and its overrides are
  // renamed alike.
  virtual void DrawText(const float* position3, const char* text) = 0;
  // -1 for a query the renderer does not know (the base answers -1 to everything).
  // Query 1: 1 when per-vertex colours should be sent corner by corner rather than as a
  // colour array. Query 2: 1 when a present keeps the back buffer intact. The software
  // renderer also answers the option '3daa'.
  virtual int GetCapability(int query);

  // Material parts as packed colours; the diffuse colour also becomes the current colour.
  virtual void SetMaterialAmbient(uint32_t packed) = 0;
  virtual void SetMaterialDiffuse(uint32_t packed) = 0;
  virtual void SetMaterialSpecular(uint32_t packed) = 0;
  virtual void SetMaterialEmission(uint32_t packed) = 0;
  virtual void SetMaterialShininess(int shininess) = 0;
  // Light 0.
  virtual void SetLightAmbient(uint32_t packed) = 0;
  virtual void SetLightDiffuse(uint32_t packed) = 0;

  // Restricts clearing, drawing and presenting to the rectangle (viewport pixels, y up).
  virtual void SetClipRect(int x, int y, int w, int h) = 0;
  virtual bool HasClipRect() = 0;
  virtual void GetClipRect(int* x, int* y, int* w, int* h) = 0;
  // Back to the whole viewport.
  virtual void ClearClipRect() = 0;
  // False when the renderer cannot antialias lines.
  virtual bool EnableLineAntialiasing() = 0;
  virtual bool IsLineAntialiasing() = 0;
  virtual void DisableLineAntialiasing() = 0;
  // Bit 0 (kFeatureCullSwitch): back-face culling can be switched.
  virtual uint32_t GetFeatureFlags() = 0;

  static constexpr uint32_t kFeatureCullSwitch = 0x1;
  // GetCapability queries.
  static constexpr int kCapabilityColorsOneByOne = 1;
  static constexpr int kCapabilityPresentKeepsBackBuffer = 2;
  // Clear flags.
  static constexpr int kClearColor = 1;
  static constexpr int kClearDepth = 2;
  // Matrix modes.
  static constexpr int kModelViewMatrix = 1;
  static constexpr int kTextureMatrix = 2;
  static constexpr int kProjectionMatrix = 3;
  // Cull modes.
  static constexpr int kCullNone = 0;
  static constexpr int kCullFront = 1;
  static constexpr int kCullBack = 2;
  // Fill modes.
  static constexpr int kFillSolid = 1;
  static constexpr int kFillLines = 2;
  static constexpr int kFillPoints = 3;
};

// Stores renderer as the current one and, when it is not null, calls its MakeCurrent.
// The window thread is the only one that sets it; the pointer is not locked.
void SetCurrentRenderer(VirtRenderer* renderer);
// The current renderer or null.
VirtRenderer* GetCurrentRenderer() noexcept;

}  // namespace kor
