// Test-only renderer that draws nothing: it keeps the state a real renderer keeps, logs
// every call, resolves what is drawn into triangles, lines and points, and checks every
// index against what is bound. Tests of the drawing pass, the drawing utilities, the
// texture cache, the window and the trackball run against it.
//
// What it keeps (and answers through the interface's queries):
// - current colour (float RGBA, also set by the packed and byte forms and by
//   SetMaterialDiffuse), normal and texture coordinate;
// - fill mode (1), cull mode (0), lighting, two-sided lighting, depth test, normalize,
//   dither, texturing, flat shading, polygon offset and line antialiasing switches (all
//   off at start), polygon offset factor and units, texture filter, wrap, modulate;
// - matrix mode (1) and three matrices (model-view, texture, projection; identity at
//   start), changed by Set*, LoadIdentity, Translate, Scale, RotateAxis and Rotate as
//   OpenGL does (the current matrix times the new one); Rotate turns by q.Rotate, the
//   system's quaternion convention, and RotateAxis(a, d) is Rotate(Quat(axis a, d
//   degrees)), as in the software renderer;
// - viewport (0, 0, 640, 480 at start), clip rectangle (GetClipRect answers the
//   viewport while none is set), background image;
// - textures by id: what each LoadTexture uploaded, the selected id (a successful load
//   leaves its id selected, as the real renderers do), release and load counts;
// - the four client arrays and the two lists, each with its count; materials, lights
//   and options.
//
// How drawing is resolved: a vertex emitted with Vertex2fv/Vertex3fv takes the current
// normal, colour and texture coordinate; ArrayElement (and the array draws) take each
// attribute from its array when one is bound, else the current value (they do not change
// the current values). Each vertex also records its eye and clip position through the
// matrices of that moment. Begin/End groups and array draws go to a PrimitiveAssembler
// (recording_assembler.h) together with a snapshot of the state, so a test reads the
// resolved Triangles(), Lines() and Points(), or the raw Primitives().
//
// Faults of the caller: an index outside the bound count of any array it reads (or of a
// list), an ArrayElement or array draw with no vertex array bound, a negative range, a
// SelectTexture of an id that is not loaded, and every assembler error (vertex outside
// Begin/End, nested Begin, mismatched End, incomplete triangle or line lists) are noted
// in Errors() and, unless SetReportErrors(false), reported as a non-fatal GoogleTest
// failure at once. Nothing out of range is ever read: a bad index emits nothing.
//
// Answers that tests choose: GetType (default 'lttr'), GetName, GetCapability for any
// query (default -1; '3daa' answers the last SetOption('3daa', v) as 0 or 1 once set),
// GetFeatureFlags (default 1), the result of LoadTexture (default true) and of
// EnableLineAntialiasing (default false), SharesTexturesWith (false unless a peer was
// added), and an error that Init throws.
//
// The log holds one entry per call, in order, with the arguments in a short text form
// ("SetFillMode", "2"). Calls() gives the names, StateCalls() the names without the
// pure queries (Get*, Is*, Has*, SharesTexturesWith), CallsWith() the "Name(args)" forms.
//
// One thread. Pointers handed in are borrowed as the interface says: arrays and lists
// are read when a vertex is emitted, so they must outlive their binding.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/math/matrix.h"
#include "tests/support/recording_assembler.h"
#include "viewer/virt_renderer.h"

namespace kor::test {

class RecordingRenderer : public VirtRenderer {
 public:
  struct Call {
    std::string name;
    std::string args;
  };
  struct LoadedTexture {
    const Image* image = nullptr;  // as passed; not to be read after the call
    int32_t width = 0;
    int32_t height = 0;
    int32_t bytes_per_pixel = 0;
    bool mipmaps = false;
  };
  // A bound array or list; data is null when none is bound.
  template <typename T>
  struct Binding {
    const T* data = nullptr;
    int count = 0;
  };

  explicit RecordingRenderer(uint32_t type = kSoftwareRendererKind);
  ~RecordingRenderer() override;

  // ---- Answers the test chooses -----------------------------------------------------
  void SetType(uint32_t type) noexcept { type_ = type; }
  void SetName(const char* name) { name_ = name; }
  void SetCapability(int query, int answer) { capabilities_[query] = answer; }
  void SetFeatureFlags(uint32_t flags) noexcept { feature_flags_ = flags; }
  void SetLoadTextureResult(bool result) noexcept { load_texture_result_ = result; }
  void SetLineAntialiasingSupported(bool supported) noexcept { line_aa_supported_ = supported; }
  // SharesTexturesWith(peer) answers true from now on.
  void AddTextureSharingPeer(VirtRenderer* peer) { sharing_peers_.insert(peer); }
  // Init throws a copy of error from now on.
  void FailInit(const ErrorX& error) { init_error_ = error; init_fails_ = true; }
  // Set to true by the destructor (for tests of owners that delete renderers).
  void SetDestroyedFlag(bool* flag) noexcept { destroyed_flag_ = flag; }
  // Off: faults are only noted in Errors(), for tests that provoke them.
  void SetReportErrors(bool report) noexcept { report_errors_ = report; }

  // ---- What was called ----------------------------------------------------------------
  const std::vector<Call>& Log() const noexcept { return log_; }
  std::vector<std::string> Calls() const;
  std::vector<std::string> StateCalls() const;
  std::vector<std::string> CallsWith() const;
  int CountCalls(const std::string& name) const;
  // The "Name(args)" of the calls named name, in order.
  std::vector<std::string> CallsNamed(const std::string& name) const;
  // Forgets the log and everything drawn (the state stays).
  void ClearLog();

  // ---- What was drawn and what went wrong -------------------------------------------
  const PrimitiveAssembler& Assembler() const noexcept { return assembler_; }
  const std::vector<RecordedPrimitive>& Primitives() const noexcept { return assembler_.Primitives(); }
  const std::vector<RecordedTriangle>& Triangles() const noexcept { return assembler_.Triangles(); }
  const std::vector<RecordedLine>& Lines() const noexcept { return assembler_.Lines(); }
  const std::vector<RecordedPoint>& Points() const noexcept { return assembler_.Points(); }
  const std::vector<std::string>& Errors() const noexcept { return errors_; }
  // Window position (x, y up, as the viewport counts) of a recorded vertex through the
  // current viewport: the clip position divided by its w and mapped like OpenGL.
  FPoint WindowPosition(const RecordedVertex& vertex) const;

  // ---- The state, read directly -------------------------------------------------------
  bool init_called() const noexcept { return init_called_; }
  const RendererContext& init_context() const noexcept { return init_context_; }
  const float* color() const noexcept { return color_; }
  const FVector& normal() const noexcept { return normal_; }
  const FPoint& tex_coord() const noexcept { return tex_coord_; }
  int fill_mode() const noexcept { return fill_mode_; }
  int cull_mode() const noexcept { return cull_mode_; }
  bool lighting() const noexcept { return lighting_; }
  bool two_sided_lighting() const noexcept { return two_sided_; }
  bool depth_test() const noexcept { return depth_test_; }
  bool normalize() const noexcept { return normalize_; }
  bool dither() const noexcept { return dither_; }
  bool texturing() const noexcept { return texturing_; }
  bool flat_shading() const noexcept { return flat_shading_; }
  bool polygon_offset() const noexcept { return polygon_offset_; }
  float polygon_offset_factor() const noexcept { return polygon_offset_factor_; }
  float polygon_offset_units() const noexcept { return polygon_offset_units_; }
  bool line_antialiasing() const noexcept { return line_aa_; }
  int matrix_mode() const noexcept { return matrix_mode_; }
  const FMatrix44& model_view() const noexcept { return model_view_; }  // row 3 is (0, 0, 0, 1)
  const FMatrix44& projection() const noexcept { return projection_; }
  const FMatrix44& texture_matrix() const noexcept { return texture_matrix_; }
  const int* viewport() const noexcept { return viewport_; }
  bool has_clip_rect() const noexcept { return has_clip_rect_; }
  const int* clip_rect() const noexcept { return clip_rect_; }
  const Image* background_image() const noexcept { return background_; }
  int selected_texture() const noexcept { return selected_texture_; }
  const std::map<int, LoadedTexture>& loaded_textures() const noexcept { return textures_; }
  int load_count(int id) const;
  int release_count(int id) const;
  bool texture_min_linear() const noexcept { return min_linear_; }
  bool texture_mag_linear() const noexcept { return mag_linear_; }
  bool texture_repeat_s() const noexcept { return repeat_s_; }
  bool texture_repeat_t() const noexcept { return repeat_t_; }
  bool texture_modulate() const noexcept { return modulate_; }
  const Binding<float>& vertex_array() const noexcept { return vertex_array_; }
  const Binding<float>& normal_array() const noexcept { return normal_array_; }
  const Binding<uint8_t>& color_array() const noexcept { return color_array_; }
  const Binding<float>& tex_coord_array() const noexcept { return tex_coord_array_; }
  const Binding<float>& normal_list() const noexcept { return normal_list_; }
  const Binding<float>& tex_coord_list() const noexcept { return tex_coord_list_; }
  uint32_t material_ambient() const noexcept { return material_[0]; }
  uint32_t material_diffuse() const noexcept { return material_[1]; }
  uint32_t material_specular() const noexcept { return material_[2]; }
  uint32_t material_emission() const noexcept { return material_[3]; }
  int material_shininess() const noexcept { return shininess_; }
  uint32_t light_ambient() const noexcept { return light_ambient_; }
  uint32_t light_diffuse() const noexcept { return light_diffuse_; }
  // The last value given to an option, or fallback when it was never set.
  int option(uint32_t option, int fallback = 0) const;

  // ---- VirtRenderer ---------------------------------------------------------------------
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
  void Record(const char* name, std::string args = std::string());
  void Fault(std::string text);
  void ReportAssemblerErrors();
  RecordedState Snapshot() const;
  // The vertex of array entry i; false (with a fault noted) when i is outside a bound
  // array or no vertex array is bound.
  bool ArrayVertex(int i, const char* caller, RecordedVertex* out);
  RecordedVertex ImmediateVertex(const FVector& position) const;
  void Transform(RecordedVertex* vertex) const;
  FMatrix44& CurrentMatrix();
  // current = current x m.
  void MultiplyCurrent(const FMatrix44& m);
  void MultiplyRotation(const Quat& q);
  void Begin(const char* name, PrimitiveKind kind);
  void End(const char* name, PrimitiveKind kind);
  void SetColor(float r, float g, float b, float a);

  uint32_t type_;
  std::string name_ = "Recording Renderer";
  std::map<int, int> capabilities_;
  uint32_t feature_flags_ = 1;
  bool load_texture_result_ = true;
  bool line_aa_supported_ = false;
  std::set<VirtRenderer*> sharing_peers_;
  bool init_fails_ = false;
  ErrorX init_error_{"RecordingRenderer", "Init fails", false};
  bool* destroyed_flag_ = nullptr;
  bool report_errors_ = true;

  std::vector<Call> log_;
  PrimitiveAssembler assembler_;
  std::vector<std::string> errors_;

  bool init_called_ = false;
  RendererContext init_context_;
  float color_[4] = {1, 1, 1, 1};
  FVector normal_{0, 0, 1};
  FPoint tex_coord_;
  int fill_mode_ = 1;
  int cull_mode_ = 0;
  bool lighting_ = false;
  bool two_sided_ = false;
  bool depth_test_ = false;
  bool normalize_ = false;
  bool dither_ = false;
  bool texturing_ = false;
  bool flat_shading_ = false;
  bool polygon_offset_ = false;
  float polygon_offset_factor_ = 0;
  float polygon_offset_units_ = 0;
  bool line_aa_ = false;
  int matrix_mode_ = 1;
  FMatrix44 model_view_;
  FMatrix44 projection_;
  FMatrix44 texture_matrix_;
  int viewport_[4] = {0, 0, 640, 480};
  bool has_clip_rect_ = false;
  int clip_rect_[4] = {0, 0, 0, 0};
  const Image* background_ = nullptr;
  int selected_texture_ = -1;
  std::map<int, LoadedTexture> textures_;
  std::map<int, int> load_counts_;
  std::map<int, int> release_counts_;
  bool min_linear_ = false;
  bool mag_linear_ = false;
  bool repeat_s_ = true;
  bool repeat_t_ = true;
  bool modulate_ = true;
  Binding<float> vertex_array_;
  Binding<float> normal_array_;
  Binding<uint8_t> color_array_;
  Binding<float> tex_coord_array_;
  Binding<float> normal_list_;
  Binding<float> tex_coord_list_;
  uint32_t material_[4] = {0, 0, 0, 0};
  int shininess_ = 0;
  uint32_t light_ambient_ = 0;
  uint32_t light_diffuse_ = 0;
  std::map<uint32_t, int> options_;
};

}  // namespace kor::test
