/*
 * Implements a renderer interface as a plain state machine: setters store values, getters hand
 * them back, and no pixels are produced. Each interface method first calls Count(), then touches
 * its fields, so call totals are independent of what the call does. Transform calls change the
 * matrix picked by the current matrix mode. Vertex calls and array draws meet in EmitVertex, which
 * adds the position and parts of the current normal, colour and texture coordinate to one running
 * checksum. Arrays and lists must therefore be bound before the calls that index them, since the
 * pointers are read without a null test.
 */
#include "tests/support/state_only_renderer.h"

#include <cstring>

namespace kor::test {

namespace {

// The three vectors ToColumns fills become rows 0 to 2 of the upper 3x3 block. Nothing else is
// written, so the last row and column keep what the default constructor gave them; the callers
// need those to be identity entries.
FMatrix44 RotationOf(const Quat& q) {
  FMatrix44 m;
  FVector rows[3];
  q.ToColumns(rows[0], rows[1], rows[2]);
  for (int r = 0; r < 3; ++r) {
    m(r, 0) = rows[r].x;
    m(r, 1) = rows[r].y;
    m(r, 2) = rows[r].z;
  }
  return m;
}

}  // namespace

// Any mode other than texture or projection falls through to the model-view matrix, so an unknown
// value given to SetMatrixMode still yields a valid reference. The result is looked up afresh on
// each use and follows later mode changes.
FMatrix44& StateOnlyRenderer::Current() noexcept {
  if (matrix_mode_ == kTextureMatrix) return texture_;
  if (matrix_mode_ == kProjectionMatrix) return projection_;
  return model_view_;
}

// Counts the vertex but not a call; the public method has already done that. One component each of
// normal, colour and texture coordinate is enough to make the current state matter. With the
// initial state, vertex (1, 2, 3) adds 6 + 0 + 1 + 0 = 7.
void StateOnlyRenderer::EmitVertex(const float* xyz) noexcept {
  ++vertices_;
  checksum_ += xyz[0] + xyz[1] + xyz[2] + normal_[0] + color_[0] + tex_coord_[0];
}

void StateOnlyRenderer::GetViewport(int* x, int* y, int* w, int* h) {
  Count();
  *x = viewport_[0];
  *y = viewport_[1];
  *w = viewport_[2];
  *h = viewport_[3];
}
// The base class does the work; any interface methods it calls on this object add to the count as
// well.
void StateOnlyRenderer::GetMatrices(float* projection16, float* model_view12) {
  Count();
  VirtRenderer::GetMatrices(projection16, model_view12);
}
void StateOnlyRenderer::MakeCurrent() { Count(); }
uint32_t StateOnlyRenderer::GetType() {
  Count();
  return type_;
}
const char* StateOnlyRenderer::GetName() {
  Count();
  return "State-only Renderer";
}
void StateOnlyRenderer::Init(const RendererContext*) { Count(); }
void StateOnlyRenderer::BeginScene() { Count(); }
// Only the pointer is kept and later compared with null, so passing null removes the background.
void StateOnlyRenderer::SetBackgroundImage(const Image* image) {
  Count();
  background_ = image;
}
bool StateOnlyRenderer::HasBackgroundImage() {
  Count();
  return background_ != nullptr;
}
void StateOnlyRenderer::SetViewport(int x, int y, int w, int h) {
  Count();
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = w;
  viewport_[3] = h;
}
void StateOnlyRenderer::ClearAll() { Count(); }
void StateOnlyRenderer::Clear(int) { Count(); }
void StateOnlyRenderer::SetProjection(const float* m16) {
  Count();
  std::memcpy(projection_.m, m16, sizeof projection_.m);
}
// Twelve floats come in, so the last four stored floats of the matrix stay as they were.
// SetProjection, by contrast, replaces its whole matrix.
void StateOnlyRenderer::SetModelView(const float* m12) {
  Count();
  std::memcpy(model_view_.m, m12, 12 * sizeof(float));
}
void StateOnlyRenderer::GetProjection(float* m16) {
  Count();
  std::memcpy(m16, projection_.m, sizeof projection_.m);
}
void StateOnlyRenderer::GetModelView(float* m12) {
  Count();
  std::memcpy(m12, model_view_.m, 12 * sizeof(float));
}
// The count is ignored in this and the other array setters: nothing here bounds a later index. The
// data is read at draw time, so it has to outlive the binding.
void StateOnlyRenderer::SetVertexArray(const float* xyz, int) {
  Count();
  vertex_array_ = xyz;
}
void StateOnlyRenderer::SetNormalArray(const float* xyz, int) {
  Count();
  normal_array_ = xyz;
}
void StateOnlyRenderer::SetColorArray(const uint8_t* rgba, int) {
  Count();
  color_array_ = rgba;
}
void StateOnlyRenderer::SetTexCoordArray(const float* uv, int) {
  Count();
  tex_coord_array_ = uv;
}
// Drops the four arrays but leaves the normal and texture coordinate lists, which are bound
// separately. A vertex array must be set again before the next ArrayElement or array draw.
void StateOnlyRenderer::DisableArrays() {
  Count();
  vertex_array_ = normal_array_ = tex_coord_array_ = nullptr;
  color_array_ = nullptr;
}
// Positions are packed three floats apart: first 2 and count 3 read floats 6 to 14. A count of
// zero or less emits nothing. The normal, colour and texture terms of the checksum come from the
// current values.
void StateOnlyRenderer::DrawArrayPoints(int first, int count) {
  Count();
  for (int i = first; i < first + count; ++i) EmitVertex(vertex_array_ + 3 * i);
}
void StateOnlyRenderer::DrawArrayLineStrip(int first, int count) {
  Count();
  for (int i = first; i < first + count; ++i) EmitVertex(vertex_array_ + 3 * i);
}
// One vertex is emitted per index, not per triangle, so a strip of 5 indices counts 5 vertices
// although it describes 3 triangles. Repeated indices are read and counted again.
void StateOnlyRenderer::DrawIndexedTriStrip(const uint32_t* indices, int count) {
  Count();
  for (int k = 0; k < count; ++k) EmitVertex(vertex_array_ + 3 * indices[k]);
}
void StateOnlyRenderer::DrawIndexedTriangles(const uint32_t* indices, int count) {
  Count();
  for (int k = 0; k < count; ++k) EmitVertex(vertex_array_ + 3 * indices[k]);
}
void StateOnlyRenderer::Finish() { Count(); }
void StateOnlyRenderer::Present() { Count(); }
void StateOnlyRenderer::LoadIdentity() {
  Count();
  Current().SetIdentity();
}
// The offsets go in column 3 of a fresh matrix, whose other entries have to be those of an
// identity. Current() is both an operand and the destination, so MulMatrix44 must tolerate its
// output overlapping an input. The scaling and rotation methods depend on the same two things.
void StateOnlyRenderer::Translate(float x, float y, float z) {
  Count();
  FMatrix44 t;
  t(0, 3) = x;
  t(1, 3) = y;
  t(2, 3) = z;
  MulMatrix44(Current(), t, Current());
}
void StateOnlyRenderer::Scale(float s) {
  Count();
  FMatrix44 t;
  t(0, 0) = t(1, 1) = t(2, 2) = s;
  MulMatrix44(Current(), t, Current());
}
void StateOnlyRenderer::Scale(float x, float y, float z) {
  Count();
  FMatrix44 t;
  t(0, 0) = x;
  t(1, 1) = y;
  t(2, 2) = z;
  MulMatrix44(Current(), t, Current());
}
// The double remainder brings any axis into 0 to 2, negative ones included: -1 % 3 is -1, plus 3
// gives 2, the z axis, and 4 becomes 1, the y axis. The factor is pi / 180, so 90 degrees reach
// the quaternion as about 1.5708 radians.
void StateOnlyRenderer::RotateAxis(int axis, float degrees) {
  Count();
  const FVector axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  MulMatrix44(Current(), RotationOf(Quat(axes[(axis % 3 + 3) % 3], degrees * 0.017453292f)), Current());
}
void StateOnlyRenderer::Rotate(const Quat& q) {
  Count();
  MulMatrix44(Current(), RotationOf(q), Current());
}
void StateOnlyRenderer::EnablePolygonOffset() {
  Count();
  polygon_offset_ = true;
}
void StateOnlyRenderer::DisablePolygonOffset() {
  Count();
  polygon_offset_ = false;
}
void StateOnlyRenderer::OnResize() { Count(); }
void StateOnlyRenderer::OnMove() { Count(); }
// The mode is stored unchecked and returned as given by GetMatrixMode; Current() decides what it
// selects.
void StateOnlyRenderer::SetMatrixMode(int mode) {
  Count();
  matrix_mode_ = mode;
}
int StateOnlyRenderer::GetMatrixMode() {
  Count();
  return matrix_mode_;
}
void StateOnlyRenderer::SetNormalList(const float* normals, int) {
  Count();
  normal_list_ = normals;
}
void StateOnlyRenderer::SetTexCoordList(const float* uv, int) {
  Count();
  tex_coord_list_ = uv;
}
// Copies three floats from the list into the current normal, which then holds for all following
// vertices until replaced. The list must have been set, and i counts normals, not floats.
void StateOnlyRenderer::NormalFromList(int i) {
  Count();
  std::memcpy(normal_, normal_list_ + 3 * i, sizeof normal_);
}
// Texture coordinates are two floats each, so entry 5 starts at float 10.
void StateOnlyRenderer::TexCoordFromList(int i) {
  Count();
  std::memcpy(tex_coord_, tex_coord_list_ + 2 * i, sizeof tex_coord_);
}
// Begin and end calls keep no record of an open primitive. Vertices are therefore counted the same
// way inside a pair, outside one, or under the wrong kind of primitive.
void StateOnlyRenderer::BeginTriStrip() { Count(); }
void StateOnlyRenderer::EndTriStrip() { Count(); }
// Goes through the base class so that any begin or end calls it makes on this object are counted
// too, on top of this one.
void StateOnlyRenderer::RestartTriStrip() {
  Count();
  VirtRenderer::RestartTriStrip();
}
void StateOnlyRenderer::BeginLines() { Count(); }
void StateOnlyRenderer::EndLines() { Count(); }
void StateOnlyRenderer::BeginLineStrip() { Count(); }
void StateOnlyRenderer::EndLineStrip() { Count(); }
void StateOnlyRenderer::BeginTriangles() { Count(); }
void StateOnlyRenderer::EndTriangles() { Count(); }
void StateOnlyRenderer::BeginPoints() { Count(); }
void StateOnlyRenderer::EndPoints() { Count(); }
// Three-component colours force alpha to 1, so an alpha left by an earlier four-component call
// does not linger.
void StateOnlyRenderer::SetColor3fv(const float* rgb) {
  Count();
  std::memcpy(color_, rgb, 3 * sizeof(float));
  color_[3] = 1;
}
void StateOnlyRenderer::SetColor3f(float r, float g, float b) {
  Count();
  color_[0] = r;
  color_[1] = g;
  color_[2] = b;
  color_[3] = 1;
}
// The lowest byte is component 0 and the highest is component 3. For 0x800000ff, component 0
// becomes 255 / 255 = 1, the middle two become 0 and component 3 becomes 128 / 255, about 0.502.
void StateOnlyRenderer::SetColorPacked(uint32_t packed) {
  Count();
  for (int k = 0; k < 4; ++k) color_[k] = float((packed >> (8 * k)) & 0xff) / 255.0f;
}
void StateOnlyRenderer::SetColor3ubv(const uint8_t* rgb) {
  Count();
  for (int k = 0; k < 3; ++k) color_[k] = float(rgb[k]) / 255.0f;
  color_[3] = 1;
}
void StateOnlyRenderer::SetColor4ubv(const uint8_t* rgba) {
  Count();
  for (int k = 0; k < 4; ++k) color_[k] = float(rgba[k]) / 255.0f;
}
void StateOnlyRenderer::SetColor4fv(const float* rgba) {
  Count();
  std::memcpy(color_, rgba, sizeof color_);
}
void StateOnlyRenderer::GetColor(float* rgba) {
  Count();
  std::memcpy(rgba, color_, sizeof color_);
}
void StateOnlyRenderer::Normal3fv(const float* n) {
  Count();
  std::memcpy(normal_, n, sizeof normal_);
}
void StateOnlyRenderer::TexCoord2f(float u, float v) {
  Count();
  tex_coord_[0] = u;
  tex_coord_[1] = v;
}
void StateOnlyRenderer::TexCoord2fv(const float* uv) {
  Count();
  std::memcpy(tex_coord_, uv, sizeof tex_coord_);
}
// One call raises all three counters: calls, array elements and, through EmitVertex, vertices. For
// i = 2 it reads normal float 6, colour byte 8, texture float 4 and position floats 6 to 8.
void StateOnlyRenderer::ArrayElement(int i) {
  Count();
  ++array_elements_;
  // A real renderer reads every enabled array at i; the current values stay as they are.
  float extra = 0;
  // The normal, colour and texture arrays are optional and skipped when unbound; the vertex array
  // is not. The colour byte is added raw, not divided by 255, as the sum only has to depend on the
  // data.
  if (normal_array_) extra += normal_array_[3 * i];
  if (color_array_) extra += float(color_array_[4 * i]);
  if (tex_coord_array_) extra += tex_coord_array_[2 * i];
  checksum_ += extra;
  EmitVertex(vertex_array_ + 3 * i);
}
// The position is widened with z = 0 because EmitVertex reads three floats.
void StateOnlyRenderer::Vertex2fv(const float* xy) {
  Count();
  const float xyz[3] = {xy[0], xy[1], 0};
  EmitVertex(xyz);
}
void StateOnlyRenderer::Vertex3fv(const float* xyz) {
  Count();
  EmitVertex(xyz);
}
void StateOnlyRenderer::EnableNormalize() {
  Count();
  normalize_ = true;
}
void StateOnlyRenderer::DisableNormalize() {
  Count();
  normalize_ = false;
}
bool StateOnlyRenderer::IsNormalizeEnabled() {
  Count();
  return normalize_;
}
void StateOnlyRenderer::EnableDepthTest() {
  Count();
  depth_test_ = true;
}
void StateOnlyRenderer::DisableDepthTest() {
  Count();
  depth_test_ = false;
}
bool StateOnlyRenderer::IsDepthTestEnabled() {
  Count();
  return depth_test_;
}
void StateOnlyRenderer::EnableLighting() {
  Count();
  lighting_ = true;
}
void StateOnlyRenderer::DisableLighting() {
  Count();
  lighting_ = false;
}
bool StateOnlyRenderer::IsLightingEnabled() {
  Count();
  return lighting_;
}
void StateOnlyRenderer::EnableTwoSidedLighting() {
  Count();
  two_sided_ = true;
}
void StateOnlyRenderer::DisableTwoSidedLighting() {
  Count();
  two_sided_ = false;
}
bool StateOnlyRenderer::IsTwoSidedLighting() {
  Count();
  return two_sided_;
}
void StateOnlyRenderer::SetCullMode(int mode) {
  Count();
  cull_mode_ = mode;
}
int StateOnlyRenderer::GetCullMode() {
  Count();
  return cull_mode_;
}
void StateOnlyRenderer::EnableDither() {
  Count();
  dither_ = true;
}
void StateOnlyRenderer::DisableDither() {
  Count();
  dither_ = false;
}
bool StateOnlyRenderer::IsDitherEnabled() {
  Count();
  return dither_;
}
void StateOnlyRenderer::SetPolygonOffset(float, float) { Count(); }
void StateOnlyRenderer::ResetPolygonOffset() { Count(); }
void StateOnlyRenderer::SetFillMode(int mode) {
  Count();
  fill_mode_ = mode;
}
int StateOnlyRenderer::GetFillMode() {
  Count();
  return fill_mode_;
}
void StateOnlyRenderer::EnableTexturing() {
  Count();
  texturing_ = true;
}
void StateOnlyRenderer::DisableTexturing() {
  Count();
  texturing_ = false;
}
bool StateOnlyRenderer::IsTexturingEnabled() {
  Count();
  return texturing_;
}
void StateOnlyRenderer::SelectTexture(int id) {
  Count();
  selected_texture_ = id;
}
// Erasing an id that was not loaded does nothing. The selected id is left alone, even when it is
// the one released.
void StateOnlyRenderer::ReleaseTexture(int id) {
  Count();
  textures_.erase(id);
}
// A null image fails before any state changes. Otherwise the id is recorded and selected; the
// image itself is neither read nor kept. Loading the same id again succeeds and leaves one entry
// in the set.
bool StateOnlyRenderer::LoadTexture(const Image* image, int id, bool) {
  Count();
  if (!image) return false;
  textures_.insert(id);
  selected_texture_ = id;
  return true;
}
bool StateOnlyRenderer::IsTextureLoaded(int id) {
  Count();
  return textures_.count(id) != 0;
}
void StateOnlyRenderer::SetTextureFilter(bool min_linear, bool mag_linear) {
  Count();
  min_linear_ = min_linear;
  mag_linear_ = mag_linear;
}
void StateOnlyRenderer::SetTextureWrap(bool repeat_s, bool repeat_t) {
  Count();
  repeat_s_ = repeat_s;
  repeat_t_ = repeat_t;
}
void StateOnlyRenderer::SetTextureModulate(bool modulate) {
  Count();
  modulate_ = modulate;
}
// Texture ids live in this object's own set, so only the object itself shares them.
bool StateOnlyRenderer::SharesTexturesWith(VirtRenderer* other) {
  Count();
  return other == this;
}
void StateOnlyRenderer::SetFlatShading() {
  Count();
  flat_ = true;
}
void StateOnlyRenderer::SetSmoothShading() {
  Count();
  flat_ = false;
}
bool StateOnlyRenderer::IsFlatShading() {
  Count();
  return flat_;
}
void StateOnlyRenderer::InvalidateLitVertices() { Count(); }
void StateOnlyRenderer::SetOption(uint32_t, int) { Count(); }
void StateOnlyRenderer::DrawText(const float*, const char*) { Count(); }
int StateOnlyRenderer::GetCapability(int) {
  Count();
  return capability_;
}
void StateOnlyRenderer::SetMaterialAmbient(uint32_t packed) {
  Count();
  material_[0] = packed;
}
// Unlike the other material setters this one also replaces the current colour, unpacked as in
// SetColorPacked. It therefore shows in GetColor and in the checksum of later vertices.
void StateOnlyRenderer::SetMaterialDiffuse(uint32_t packed) {
  Count();
  material_[1] = packed;
  for (int k = 0; k < 4; ++k) color_[k] = float((packed >> (8 * k)) & 0xff) / 255.0f;
}
void StateOnlyRenderer::SetMaterialSpecular(uint32_t packed) {
  Count();
  material_[2] = packed;
}
void StateOnlyRenderer::SetMaterialEmission(uint32_t packed) {
  Count();
  material_[3] = packed;
}
void StateOnlyRenderer::SetMaterialShininess(int shininess) {
  Count();
  shininess_ = shininess;
}
void StateOnlyRenderer::SetLightAmbient(uint32_t packed) {
  Count();
  light_[0] = packed;
}
void StateOnlyRenderer::SetLightDiffuse(uint32_t packed) {
  Count();
  light_[1] = packed;
}
void StateOnlyRenderer::SetClipRect(int x, int y, int w, int h) {
  Count();
  clip_[0] = x;
  clip_[1] = y;
  clip_[2] = w;
  clip_[3] = h;
  has_clip_ = true;
}
bool StateOnlyRenderer::HasClipRect() {
  Count();
  return has_clip_;
}
// Without a clip rectangle the viewport is the answer, so callers get usable numbers either way: a
// new object returns 0, 0, 640, 480. HasClipRect tells the two cases apart.
void StateOnlyRenderer::GetClipRect(int* x, int* y, int* w, int* h) {
  Count();
  const int* r = has_clip_ ? clip_ : viewport_;
  *x = r[0];
  *y = r[1];
  *w = r[2];
  *h = r[3];
}
// Clearing drops just the flag; the old numbers stay in clip_ but are no longer reported.
void StateOnlyRenderer::ClearClipRect() {
  Count();
  has_clip_ = false;
}
// Declines the request and leaves the flag as it is. As no method sets line_aa_ to true,
// IsLineAntialiasing stays false.
bool StateOnlyRenderer::EnableLineAntialiasing() {
  Count();
  return false;
}
bool StateOnlyRenderer::IsLineAntialiasing() {
  Count();
  return line_aa_;
}
void StateOnlyRenderer::DisableLineAntialiasing() {
  Count();
  line_aa_ = false;
}
uint32_t StateOnlyRenderer::GetFeatureFlags() {
  Count();
  return kFeatureCullSwitch;
}

}  // namespace kor::test
