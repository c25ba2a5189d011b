/*
 * Offers a begin, vertex, end style of drawing on top of a CLT_Context3d, which does the
 * transforming, lighting and scan conversion. Setters store state here or pass it to the context,
 * and a change to an array only marks the setup as stale. The next Begin or array draw runs
 * SetupArrays, which either transforms the caller's arrays once and draws by index, or has
 * vertices copied into a fixed batch. A full batch is flushed with its unfinished primitive
 * carried over, and End draws the rest. Derived matrices are recomputed on demand, and the
 * finished colour buffer goes to the window through the present host.
 */
#include "rasterizer/renderer/lt_renderer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/base/error.h"
#include "core/math/matrix.h"
#include "core/texture/image.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/present/clt_present_host.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

// The mode numbers SetMatrixMode accepts; any other number leaves the mode as it was.
constexpr int32_t kMatrixModelView = 1;
constexpr int32_t kMatrixTexture = 2;
constexpr int32_t kMatrixProjection = 3;

void Copy3(float* out, const float* in) noexcept {
  out[0] = in[0];
  out[1] = in[1];
  out[2] = in[2];
}

}  // namespace

VirtRenderer* LTRenderer::Create(const RendererContext* context) {
  CLT_UseSystemOSBackend();
  auto* renderer = new LTRenderer();
  // A constructor that cannot throw has no other way to report a failed attach, so the result is
  // asked for here. From this point until the return, each failure deletes the renderer before the
  // exception leaves.
  if (!renderer->Attached()) {
    delete renderer;
    throw ErrorX("Unknown", "CLT_Attach", false);
  }
  try {
    renderer->Init(context);
  } catch (...) {
    delete renderer;
    throw;
  }
  return renderer;
}

LTRenderer::ThreadAttachment::ThreadAttachment() noexcept : attached(CLT_Attach(0, 0x10000)) {}

// Detaches only what was attached, so a renderer rejected by Create does not undo an attachment it
// never got.
LTRenderer::ThreadAttachment::~ThreadAttachment() {
  if (attached) CLT_Detach();
}

LTRenderer::LTRenderer() noexcept {
  std::memset(projection_, 0, sizeof(projection_));
  // Steps of five walk the diagonal of a 4x4 matrix: 0, 5, 10 and 15.
  for (int i = 0; i < 4; ++i) projection_[5 * i] = 1.0f;
  std::memset(model_view_, 0, sizeof(model_view_));
  // The model-view is three rows of four floats, with its translation at 3, 7 and 11, so the
  // diagonal ends at 10.
  model_view_[0] = model_view_[5] = model_view_[10] = 1.0f;
  // Batch vertices are drawn in the order they were stored, but the decoders take an index list;
  // this one maps each slot to itself.
  for (uint32_t i = 0; i < uint32_t(kBatchSize); ++i) identity_[i] = i;
  std::memset(client_indices_, 0, sizeof(client_indices_));
  std::memset(tex_list_indices_, 0, sizeof(tex_list_indices_));
  std::memset(normal_list_indices_, 0, sizeof(normal_list_indices_));

  // The first light, if the context has one, starts white and points along positive z.
  if (context_.lights.Count() > 0) {
    CLT_Light& light = context_.lights[0];
    light.diffuse[0] = light.diffuse[1] = light.diffuse[2] = 1.0f;
    light.direction[0] = 0.0f;
    light.direction[1] = 0.0f;
    light.direction[2] = 1.0f;
  }
  float ambient[3];
  // A dark grey: 0x0C is 12, and 12 / 255 is about 0.047 in each channel.
  UnpackColor(0x0C0C0C, ambient);
  context_.SetMaterialAmbient(ambient[0], ambient[1], ambient[2]);
  context_.SetMaterialSpecular(0.0f, 0.0f, 0.0f);
  context_.SetMaterialEmission(0.0f, 0.0f, 0.0f);
  // The same as SetMaterialShininess(25), which doubles its argument.
  context_.specular_exponent = 50.0f;
  context_.specular_scale = 2.0f;
  context_.SetFrontFace(0);
  context_.SetLightAmbient(1.0f, 1.0f, 1.0f);
  // The renderer starts unlit; the context must agree, or vertices without normals
  // would be lit.
  context_.SetLightingModel(CLT_Context3d::kCopyColors);
}

LTRenderer::~LTRenderer() {
  DropBackgroundCache();
  float_colours_.Free();
  // Empty slots are fine here, because DestroyTexture returns at once for a null record. The table
  // itself is freed only after its records.
  for (int32_t id = 0; id < textures_.Count(); ++id) DestroyTexture(id);
  textures_.Free();
  // The context goes next, then the thread attachment (members in reverse order).
}

// Red sits in the lowest byte, so 0x0000FF gives 1, 0, 0. The top byte is ignored.
void LTRenderer::UnpackColor(uint32_t packed, float out[3]) noexcept {
  constexpr float kScale = 1.0f / 255.0f;
  out[0] = float(packed & 0xFF) * kScale;
  out[1] = float(packed >> 8 & 0xFF) * kScale;
  out[2] = float(packed >> 16 & 0xFF) * kScale;
}

// ---- Life and frame. ----

void LTRenderer::Init(const RendererContext* context) {
  // A suspended renderer gets no window and no buffers, and the same flag turns later OnResize
  // calls into no-ops.
  no_buffers_ = context ? context->suspended : 0;
  if (no_buffers_) return;
  window_ = context ? QWindow::GetHandle(context->window) : nullptr;
  OnResize();
}

void LTRenderer::OnResize() {
  if (no_buffers_) return;
  int32_t width = 0, height = 0;
  // The result is not needed: without a usable window both sizes come back as zero, and the
  // allocation below decides whether that is acceptable.
  CLT_GetPresentHost()->ClientSize(window_, &width, &height);
  if (!context_.AllocInternalOffscreen(width, height, 0, window_, false)) {
    throw ErrorX("Unknown", "AllocInternalOffscreen", false);
  }
  // Each resize turns DrawDib blitting on again, whatever DisableDither chose before. The depth
  // buffer is allocated again too, so the depth test is on after a successful resize.
  CLT_SetDrawDibBlit(&context_, true);
  if (!context_.AllocInternalZBuffer()) throw ErrorX("Unknown", "AllocInternalZBuffer", false);
}

void LTRenderer::OnMove() {}
void LTRenderer::MakeCurrent() {}
uint32_t LTRenderer::GetType() { return kSoftwareRendererKind; }
const char* LTRenderer::GetName() { return "Lantrel Renderer 1.0"; }
void LTRenderer::BeginScene() {}
void LTRenderer::Finish() {}

// Only the pointer is kept. The image must stay alive while it is set, since it is read later, at
// the first clear that finds no cache. Null goes back to clearing with a colour.
void LTRenderer::SetBackgroundImage(const Image* image) {
  background_ = image;
  DropBackgroundCache();
}

bool LTRenderer::HasBackgroundImage() { return background_ != nullptr; }

// Dropping is cheap to call at any time: the next ClearColour builds the cache again if an image
// is still set.
void LTRenderer::DropBackgroundCache() noexcept {
  if (!background_cache_) return;
  CLT_GetPresentHost()->DestroyBackground(background_cache_);
  background_cache_ = nullptr;
}

void LTRenderer::PrepareBackground() noexcept {
  // An existing cache is reused until the image or the viewport size changes. After a failed
  // attempt the cache stays null, so the next clear tries again.
  if (!background_ || background_cache_) return;
  const int32_t width = viewport_[2] - viewport_[0];
  const int32_t height = viewport_[3] - viewport_[1];
  try {
    background_cache_ = CLT_GetPresentHost()->CreateBackground(&context_, *background_, width, height);
  } catch (const ErrorX&) {
    // Without a cache the frame is cleared with the colour.
    background_cache_ = nullptr;
  } catch (const std::bad_alloc&) {
    background_cache_ = nullptr;
  }
}

void LTRenderer::SetViewport(int x, int y, int w, int h) {
  // A height below one is raised to one, so the stored rectangle never has zero or negative
  // height.
  const int height = h < 1 ? 1 : h;
  if (x == viewport_[0] && y == viewport_[1] && x + w == viewport_[2] && y + height == viewport_[3]) return;
  // The cache is scaled to the viewport size, so a mere move keeps it and only a new width or
  // height drops it.
  const bool resized = w != viewport_[2] - viewport_[0] || height != viewport_[3] - viewport_[1];
  viewport_[0] = x;
  viewport_[1] = y;
  viewport_[2] = x + w;
  viewport_[3] = y + height;
  // Centre and half size map the range -1 to 1 onto pixels. For x = 0 and w = 640 both are 320, so
  // -1 lands on 0 and 1 on 640.
  viewport_centre_[0] = float(x) + float(w) * 0.5f;
  viewport_centre_[1] = float(y) + float(h) * 0.5f;
  viewport_scale_[0] = float(w) * 0.5f;
  // The negative scale turns y over: with y = 0 and h = 480, a projected y of 1 lands on row 0 and
  // -1 on row 480.
  viewport_scale_[1] = -(float(h) * 0.5f);
  viewport_scale_[2] = 1.0f;
  if (resized) DropBackgroundCache();
}

void LTRenderer::GetViewport(int* x, int* y, int* w, int* h) {
  *x = viewport_[0];
  *y = viewport_[1];
  *w = viewport_[2] - viewport_[0];
  *h = viewport_[3] - viewport_[1];
}

void LTRenderer::ClearColour() {
  if (background_) PrepareBackground();
  if (background_cache_) {
    int x, y, w, h;
    // A clip rectangle limits the background just as it limits drawing; without one the whole
    // viewport is covered.
    if (HasClipRect()) {
      GetClipRect(&x, &y, &w, &h);
    } else {
      GetViewport(&x, &y, &w, &h);
    }
    // Rectangles here count y from the bottom, but the host wants a row from the top: in a buffer
    // 480 high, y = 10 and h = 100 start at row 370.
    const int row = context_.color_surface.height - y - h;
    CLT_GetPresentHost()->DrawBackground(&context_, background_cache_, x, row, w, h);
    return;
  }
  // There is no separate clear colour. The current drawing colour is used, which
  // SetMaterialDiffuse changes as well.
  context_.SetClearColor(colour_[0], colour_[1], colour_[2]);
  context_.ClearColor(nullptr);
}

void LTRenderer::Clear(int flags) {
  // Bit 1 asks for the colour buffer and bit 2 for the depth buffer, so 3 clears both.
  if (flags & 1) ClearColour();
  if (flags & 2) context_.ClearDepth();
}

void LTRenderer::ClearAll() {
  ClearColour();
  if (IsDepthTestEnabled()) context_.ClearDepth();
}

void LTRenderer::Present() {
  int32_t rect[4];
  context_.GetViewport(rect);
  const int32_t height = context_.color_surface.height;
  const int32_t below = height - rect[3];
  // The left edge and the distance from the bottom edge to the end of the buffer are rounded down
  // to multiples of four, which can only widen the rectangle. With a height of 480, a left edge of
  // 5 becomes 4, and a bottom of 474 leaves 6 below, becomes 4 below, and so moves to 476. The
  // widened rectangle stays set in the context.
  if ((rect[0] & 3) != 0 || (below & 3) != 0) {
    context_.SetViewport(rect[0] & ~3, rect[1], rect[2], height - (below & ~3));
  }
  CLT_GetPresentHost()->Present(&context_, window_, false);
}

// ---- Matrices. ----

void LTRenderer::SetProjection(const float* m16) {
  std::memcpy(projection_, m16, sizeof(projection_));
  // Zero marks the inverse and the product as stale; UpdateMatrices recomputes them before the
  // next batch is transformed.
  matrices_sent_ = 0;
}

void LTRenderer::SetModelView(const float* m12) {
  // Twelve floats in three rows of four; the fourth column holds the translation.
  std::memcpy(model_view_, m12, sizeof(model_view_));
  matrices_sent_ = 0;
}

void LTRenderer::GetProjection(float* m16) { std::memcpy(m16, projection_, sizeof(projection_)); }
void LTRenderer::GetModelView(float* m12) { std::memcpy(m12, model_view_, sizeof(model_view_)); }

void LTRenderer::SetMatrixMode(int mode) {
  if (mode == kMatrixModelView || mode == kMatrixTexture || mode == kMatrixProjection) matrix_mode_ = mode;
}

int LTRenderer::GetMatrixMode() { return matrix_mode_; }

void LTRenderer::LoadIdentity() {
  if (matrix_mode_ == kMatrixTexture) {
    // The texture matrix is kept as two scale factors, so its identity is 1 and 1.
    tex_scale_[0] = tex_scale_[1] = 1.0f;
  } else {
    std::memset(model_view_, 0, sizeof(model_view_));
    model_view_[0] = model_view_[5] = model_view_[10] = 1.0f;
  }
  matrices_sent_ = 0;
}

void LTRenderer::Translate(float x, float y, float z) {
  if (x == 0.0f && y == 0.0f && z == 0.0f) return;
  for (int row = 0; row < 3; ++row) {
    float* m = model_view_ + 4 * row;
    // The offset passes through the current rotation and scale before it is added, so it is
    // measured in model units: under a scale of 2, moving x by 3 adds 6. The matrix mode is not
    // consulted.
    m[3] += m[0] * x + m[1] * y + m[2] * z;
  }
  matrices_sent_ = 0;
}

void LTRenderer::Scale(float x, float y, float z) {
  if (x == 1.0f && y == 1.0f && z == 1.0f) return;
  if (matrix_mode_ == kMatrixTexture) {
    // Texture coordinates have two components, so z has no effect in this mode.
    tex_scale_[0] *= x;
    tex_scale_[1] *= y;
  } else if (matrix_mode_ == kMatrixModelView) {
    for (int row = 0; row < 3; ++row) {
      // Scaling the columns multiplies from the right, so the scale acts on the vertex before the
      // transforms already in the matrix. The translation column stays as it is.
      model_view_[4 * row + 0] *= x;
      model_view_[4 * row + 1] *= y;
      model_view_[4 * row + 2] *= z;
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      projection_[4 * i + 0] *= x;
      projection_[4 * i + 1] *= y;
      projection_[4 * i + 2] *= z;
    }
  }
  matrices_sent_ = 0;
}

// The uniform form touches the same elements as the version with three factors, again sparing the
// fourth column.
void LTRenderer::Scale(float s) {
  if (s == 1.0f) return;
  if (matrix_mode_ == kMatrixTexture) {
    tex_scale_[0] *= s;
    tex_scale_[1] *= s;
  } else if (matrix_mode_ == kMatrixModelView) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) model_view_[4 * row + column] *= s;
    }
  } else {
    for (int i = 0; i < 4; ++i) {
      for (int j = 0; j < 3; ++j) projection_[4 * i + j] *= s;
    }
  }
  matrices_sent_ = 0;
}

void LTRenderer::Rotate(const Quat& q) {
  // An angle this close to zero would change nothing worth keeping, and returning early leaves the
  // derived matrices valid.
  if (std::fabs(q.AngleDegrees()) < 1e-7f) return;
  FMatrix34 m;
  std::memcpy(m.m, model_view_, sizeof(model_view_));
  m.Rotate(q, 1.0f);
  std::memcpy(model_view_, m.m, sizeof(model_view_));
  matrices_sent_ = 0;
}

void LTRenderer::RotateAxis(int axis, float degrees) {
  if (axis < 0 || axis > 2) return;
  FVector unit(axis == 0 ? 1.0f : 0.0f, axis == 1 ? 1.0f : 0.0f, axis == 2 ? 1.0f : 0.0f);
  // The last factor is 1 / 180, so the product converts degrees to radians: 90 gives about 1.5708.
  // An axis other than 0, 1 or 2 has already been ignored.
  Rotate(Quat(unit, degrees * 3.14159265f * 0.0055555557f));
}

// Recomputes the derived matrices if a setter has marked them stale, and costs one test otherwise.
// It has to run before TransformBatch, which reads product_layout_.
void LTRenderer::UpdateMatrices() noexcept {
  if (matrices_sent_) return;
  matrices_sent_ = 1;
  FMatrix34 model_view, inverse;
  std::memcpy(model_view.m, model_view_, sizeof(model_view_));
  // The inverse leads from view space back to model space. Lights and view direction are taken
  // there once, which spares a transform of each normal.
  InvertMatrix34(model_view, inverse, true);
  std::memcpy(inverse_, inverse.m, sizeof(inverse_));
  FMatrix44 projection, product;
  std::memcpy(projection.m, projection_, sizeof(projection_));
  // Projection and model-view are joined so that each vertex needs a single matrix.
  MulMatrix44x34(projection, model_view, product);
  std::memcpy(product_, product.m, sizeof(product_));

  for (int column = 0; column < 4; ++column) {
    // Rows become columns for the context's calls: the x translation, at index 3 in row order,
    // moves to index 9.
    for (int row = 0; row < 3; ++row) inverse_layout_[3 * column + row] = inverse_[4 * row + column];
  }
  context_.TransformLights3x4(inverse_layout_);
  context_.SetViewDirection3x4(inverse_layout_, true);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) product_layout_[4 * column + row] = product_[4 * row + column];
  }
}

void LTRenderer::TransformBatch() noexcept {
  // The sample offset shifts the picture on top of the viewport centre; depth gets no offset.
  const float offset[3] = {viewport_centre_[0] + sample_offset_[0], viewport_centre_[1] + sample_offset_[1], 0.0f};
  // Works on whichever arrays are bound to the context at this moment, the caller's or the batch,
  // so binding must come first.
  context_.TransformVertices4x4(product_layout_, viewport_scale_, offset);
  if (texturing_) {
    context_.SetTexCoordScale(tex_scale_[0], tex_scale_[1]);
    context_.ApplyTexCoordScale();
  }
}

// ---- Arrays. ----

void LTRenderer::SetVertexArray(const float* xyz, int count) {
  positions_ = xyz;
  // This count stands for all per-vertex arrays; the counts passed to the normal, colour and
  // texture setters are ignored. The arrays are kept by pointer and must stay valid while they are
  // set.
  client_count_ = count < 0 ? 0 : count;
  array_state_ = kArraysChanged;
}

void LTRenderer::SetNormalArray(const float* xyz, int) {
  normals_ = xyz;
  array_state_ = kArraysChanged;
}

void LTRenderer::SetColorArray(const uint8_t* rgba, int) {
  // Four bytes per vertex. They are converted to floats in SetupArrays, so changing the bytes
  // later has no effect until an array or texture setter forces a new setup.
  byte_colours_ = rgba;
  array_state_ = kArraysChanged;
}

void LTRenderer::SetTexCoordArray(const float* uv, int) {
  tex_coords_ = uv;
  array_state_ = kArraysChanged;
}

void LTRenderer::DisableArrays() {
  byte_colours_ = nullptr;
  colours_ = nullptr;
  positions_ = nullptr;
  normals_ = nullptr;
  tex_coords_ = nullptr;
  normal_list_ = List();
  tex_list_ = List();
  client_count_ = 0;
  array_state_ = kArraysChanged;
  // The context may still hold pointers to this renderer's index lists, so they are withdrawn now
  // and not at the next setup.
  context_.SetTexCoordIndexList(nullptr);
  context_.SetNormalIndexList(nullptr);
}

// A list has its own length and its own index per vertex, supplied by NormalFromList. It replaces
// the per-vertex array, which would otherwise win in SetupArrays.
void LTRenderer::SetNormalList(const float* normals, int count) {
  normal_list_.data = normals;
  normal_list_.count = count < 0 ? 0 : count;
  normals_ = nullptr;
  array_state_ = kArraysChanged;
}

void LTRenderer::SetTexCoordList(const float* uv, int count) {
  // Works as SetNormalList does, with two floats per entry and TexCoordFromList supplying the
  // index.
  tex_list_.data = uv;
  tex_list_.count = count < 0 ? 0 : count;
  tex_coords_ = nullptr;
  array_state_ = kArraysChanged;
}

// A mode of zero or more overrides the automatic choice until a negative one hands control back to
// the rule.
void LTRenderer::ForceRenderMode(int32_t mode) noexcept {
  forced_mode_ = mode;
  if (mode >= 0) {
    context_.SetRenderMode(mode);
  } else {
    ApplyRenderModeRule();
  }
}

void LTRenderer::ApplyRenderModeRule() noexcept {
  if (forced_mode_ >= 0) {
    if (context_.GetRenderMode() != forced_mode_) context_.SetRenderMode(forced_mode_);
    return;
  }
  const int32_t mode = context_.GetRenderMode();
  // Wireframe and points are explicit fill modes, so the rule leaves them alone; SetFillMode has
  // to leave them itself before the rule can choose again.
  if (mode == CLT_Context3d::kWireFrame || mode == CLT_Context3d::kPoints) return;
  int32_t wanted;
  // Texturing counts only with a texture selected. Otherwise the polygons are drawn flat or smooth
  // as if it were off.
  if (texturing_ && selected_texture_ >= 0) {
    wanted = modulate_ ? CLT_Context3d::kLitTexture : CLT_Context3d::kTexture;
  } else {
    wanted = flat_shading_ ? CLT_Context3d::kFlat : CLT_Context3d::kGouraud;
  }
  if (wanted != mode) context_.SetRenderMode(wanted);
}

// Decides how vertices travel until the arrays next change, then binds the matching arrays to the
// context and settles the render mode.
void LTRenderer::SetupArrays() {
  colours_ = nullptr;
  if (byte_colours_ && client_count_ > 0) {
    const int32_t floats = 3 * client_count_;
    // The buffer grows when needed and is otherwise reused, so repeated setups of similar size do
    // not allocate.
    if (floats > float_colours_.Count() && floats > float_colours_.Capacity()) float_colours_.Reserve(floats);
    float_colours_.SetSize(floats);
    float* out = float_colours_.Data();
    constexpr float kScale = 1.0f / 255.0f;
    for (int32_t i = 0; i < client_count_; ++i) {
      // Four bytes in, three floats out; the alpha byte is skipped.
      out[3 * i + 0] = float(byte_colours_[4 * i + 0]) * kScale;
      out[3 * i + 1] = float(byte_colours_[4 * i + 1]) * kScale;
      out[3 * i + 2] = float(byte_colours_[4 * i + 2]) * kScale;
    }
    colours_ = out;
  }
  const bool lit = context_.lighting_model != CLT_Context3d::kCopyColors;
  // A missing array blocks the direct path only if its feature is on: unlit drawing needs no
  // normals and untextured drawing no coordinates.
  const bool normals_available = !lit || normals_ || normal_list_.count > 0;
  const bool tex_available = !texturing_ || tex_coords_ || tex_list_.count > 0;
  const uint32_t count = uint32_t(client_count_);

  // Positions alone are not enough: there must be a colour array too, or the option must allow one
  // colour for the whole array. Anything else goes through the batch.
  if (positions_ && (client_array_option_ != 0 || colours_) && normals_available && tex_available) {
    // This points at the live colour and is no copy, so later colour calls take effect without
    // another setup.
    constant_colour_ = colours_ ? nullptr : colour_;
    array_state_ = kClientArrays;
    context_.SetPositionArray(positions_, 3, count);
    context_.SetColorArray(colours_, 3, colours_ ? count : 0);
    if (normals_) {
      context_.SetNormalArray(normals_, 3, count);
      context_.SetNormalIndexList(nullptr);
    } else if (normal_list_.count > 0) {
      // The list is bound with its own count, which may differ from the vertex count; the index
      // list links each batch slot to its entry.
      context_.SetNormalArray(normal_list_.data, 3, uint32_t(normal_list_.count));
      context_.SetNormalIndexList(normal_list_indices_);
    } else {
      context_.SetNormalArray(nullptr, 3, 0);
      context_.SetNormalIndexList(nullptr);
    }
    if (texturing_) {
      if (tex_coords_) {
        context_.SetTexCoordArray(tex_coords_, 2, count);
        context_.SetTexCoordIndexList(nullptr);
      } else if (tex_list_.count > 0) {
        context_.SetTexCoordArray(tex_list_.data, 2, uint32_t(tex_list_.count));
        context_.SetTexCoordIndexList(tex_list_indices_);
      }
    } else {
      context_.SetTexCoordIndexList(nullptr);
    }
    // The caller's vertices are transformed once, here, with the matrices and viewport of this
    // moment. Both should be in place before the first draw after an array change.
    UpdateMatrices();
    TransformBatch();
  } else {
    constant_colour_ = nullptr;
    array_state_ = kImmediate;
    context_.SetTexCoordIndexList(nullptr);
    context_.SetNormalIndexList(nullptr);
    // The whole capacity is bound for now, as the final number of vertices is unknown. FlushBatch
    // and End bind again with the real count.
    BindBatch(kBatchSize);
  }
  ApplyRenderModeRule();
}

// The count limits how many entries the context transforms and lights, so it must cover each slot
// that will be drawn.
void LTRenderer::BindBatch(int count) noexcept {
  const uint32_t n = uint32_t(count);
  context_.SetPositionArray(batch_positions_, 3, n);
  context_.SetNormalArray(batch_normals_, 3, n);
  context_.SetColorArray(batch_colours_, 3, n);
  if (texturing_) context_.SetTexCoordArray(batch_tex_coords_, 2, n);
}

// ---- Primitives. ----

void LTRenderer::Begin(int32_t primitive) {
  // The setup is put off until here, so several array calls in a row cost one setup.
  if (array_state_ == kArraysChanged) SetupArrays();
  primitive_ = primitive;
}

void LTRenderer::BeginTriStrip() { Begin(kTriStrip); }
void LTRenderer::BeginLines() { Begin(kLines); }
void LTRenderer::BeginLineStrip() { Begin(kLineStrip); }
void LTRenderer::BeginTriangles() { Begin(kTriangles); }
void LTRenderer::BeginPoints() { Begin(kPoints); }
void LTRenderer::EndTriStrip() { End(); }
void LTRenderer::EndLines() { End(); }
void LTRenderer::EndLineStrip() { End(); }
void LTRenderer::EndTriangles() { End(); }
void LTRenderer::EndPoints() { End(); }

void LTRenderer::End() {
  if (batch_count_ > 0) {
    if (array_state_ == kClientArrays) {
      DrawBatch(client_indices_, batch_count_);
    } else {
      // Batch vertices still have to be transformed, in this order: matrices, binding, transform,
      // draw. Client arrays already went through it in SetupArrays.
      UpdateMatrices();
      // Only the entries in use are projected and lit.
      BindBatch(batch_count_);
      TransformBatch();
      DrawBatch(identity_, batch_count_);
    }
    batch_count_ = 0;
  }
  // This comes last because DrawBatch picks its decoder from the primitive.
  primitive_ = kNoPrimitive;
}

Decoder_Base* LTRenderer::ActiveDecoder() noexcept { return context_.GetActiveDecoder(-1); }

void LTRenderer::DrawBatch(const uint32_t* indices, int count) {
  if (!context_.BeginRender()) throw ErrorX("Unknown", "BeginRender", false);
  const uint32_t n = uint32_t(count);
  // Lines and points have separate decoders with and without clipping, chosen here; for triangles
  // the context names the decoder.
  const bool clipped = context_.IsClippingNeeded();
  const float* polygon_colour = FlatColour(count);
  switch (primitive_) {
    case kTriStrip:
      ActiveDecoder()->DecodeTriStrip(indices, n, polygon_colour);
      break;
    case kTriangles:
      ActiveDecoder()->DecodeTriangles(indices, n, polygon_colour);
      break;
    case kLines:
    case kLineStrip:
      if (clipped) {
        // The last argument joins each vertex to the one before it; for kLines the vertices are
        // taken in pairs.
        context_.decoder_wc.DecodeLines(indices, n, constant_colour_, primitive_ == kLineStrip);
      } else {
        context_.decoder_w.DecodeLines(indices, n, constant_colour_, primitive_ == kLineStrip);
      }
      break;
    case kPoints:
      if (clipped) {
        context_.decoder_pc.DecodePoints(indices, n, constant_colour_);
      } else {
        context_.decoder_p.DecodePoints(indices, n, constant_colour_);
      }
      break;
    default:
      break;
  }
  context_.EndRender();
}

// Flat polygons take one colour and draw black without one. The batch always carries
// per-vertex colours, so in flat mode a batch whose vertices all share one colour hands
// that colour on.
const float* LTRenderer::FlatColour(int count) const noexcept {
  if (constant_colour_ || array_state_ != kImmediate || context_.GetRenderMode() != CLT_Context3d::kFlat) {
    return constant_colour_;
  }
  // The comparison is exact and starts at the second vertex, so a single vertex always yields its
  // own colour. One differing channel is enough to answer null.
  for (int k = 1; k < count; ++k) {
    const float* c = batch_colours_ + 3 * k;
    if (c[0] != batch_colours_[0] || c[1] != batch_colours_[1] || c[2] != batch_colours_[2]) return nullptr;
  }
  return batch_colours_;
}

// Draws the complete primitives of a full batch and moves the unfinished rest to the front, so a
// long primitive continues across batches.
void LTRenderer::FlushBatch() {
  UpdateMatrices();
  const int32_t count = batch_count_;
  int32_t draw = 0, keep = 0;
  switch (primitive_) {
    case kLines:
      // Lines use vertices in pairs: of 7 vertices 6 are drawn and 1 waits for its partner.
      draw = count & ~1;
      keep = count & 1;
      break;
    case kLineStrip:
      draw = count;
      // The last point is drawn and also kept, because the next segment starts there.
      keep = 1;
      break;
    case kTriangles:
      // Of 8 vertices 6 form two triangles and 2 are carried over.
      draw = count - count % 3;
      keep = count % 3;
      break;
    case kPoints:
      draw = count;
      keep = 0;
      break;
    case kTriStrip:
      // The strip goes on from its last edge. The batch is even, so the carried pair
      // starts the next part with the winding it had.
      draw = count;
      keep = count >= 2 ? 2 : count;
      break;
    default:
      draw = 0;
      keep = 0;
      break;
  }
  if (array_state_ == kClientArrays) {
    if (draw > 0) DrawBatch(client_indices_, draw);
    const int32_t from = count - keep;
    // The three index lists run in parallel, so they move by the same distance; otherwise a
    // carried vertex would pick up another one's normal or texture coordinate.
    std::memmove(client_indices_, client_indices_ + from, sizeof(uint32_t) * size_t(keep));
    std::memmove(tex_list_indices_, tex_list_indices_ + from, sizeof(uint32_t) * size_t(keep));
    std::memmove(normal_list_indices_, normal_list_indices_ + from, sizeof(uint32_t) * size_t(keep));
  } else {
    if (draw > 0) {
      BindBatch(count);
      TransformBatch();
      DrawBatch(identity_, draw);
    }
    const int32_t from = count - keep;
    // What moves is the untransformed input, which is transformed again with the next part.
    // memmove is used because source and target may overlap.
    std::memmove(batch_colours_, batch_colours_ + 3 * from, sizeof(float) * 3 * size_t(keep));
    std::memmove(batch_normals_, batch_normals_ + 3 * from, sizeof(float) * 3 * size_t(keep));
    std::memmove(batch_positions_, batch_positions_ + 3 * from, sizeof(float) * 3 * size_t(keep));
    if (texturing_) {
      std::memmove(batch_tex_coords_, batch_tex_coords_ + 2 * from, sizeof(float) * 2 * size_t(keep));
    }
  }
  // At most two vertices stay behind, so the next slot is free again.
  batch_count_ = keep;
}

void LTRenderer::AdvanceBatch() {
  // Flushing as soon as the batch is full keeps the slot at batch_count_ within bounds for the
  // next vertex.
  if (++batch_count_ >= kBatchSize) FlushBatch();
}

void LTRenderer::ArrayElement(int i) {
  if (array_state_ == kClientArrays) {
    // With client arrays only the index is noted, since the vertex itself has already been
    // transformed.
    client_indices_[batch_count_] = uint32_t(i);
    AdvanceBatch();
    return;
  }
  const int32_t slot = batch_count_;
  // Where an array is missing, the current normal, colour or texture coordinate stands in, as it
  // would for a single vertex. Normals are copied only when lighting is on.
  if (lighting_) Copy3(batch_normals_ + 3 * slot, normals_ ? normals_ + 3 * size_t(i) : normal_);
  Copy3(batch_colours_ + 3 * slot, colours_ ? colours_ + 3 * size_t(i) : colour_);
  if (positions_) {
    Copy3(batch_positions_ + 3 * slot, positions_ + 3 * size_t(i));
  } else {
    // A vertex without a position array goes to the origin, so the slot does not keep coordinates
    // from an earlier batch.
    batch_positions_[3 * slot] = batch_positions_[3 * slot + 1] = batch_positions_[3 * slot + 2] = 0.0f;
  }
  if (texturing_) {
    const float* uv = tex_coords_ ? tex_coords_ + 2 * size_t(i) : tex_coord_;
    batch_tex_coords_[2 * slot] = uv[0];
    batch_tex_coords_[2 * slot + 1] = uv[1];
  }
  AdvanceBatch();
}

void LTRenderer::Vertex3fv(const float* xyz) {
  const int32_t slot = batch_count_;
  // The current colour, normal and texture coordinate are copied with the position, so changing
  // them later affects only the vertices that follow.
  Copy3(batch_colours_ + 3 * slot, colour_);
  Copy3(batch_positions_ + 3 * slot, xyz);
  if (lighting_) Copy3(batch_normals_ + 3 * slot, normal_);
  if (texturing_) {
    batch_tex_coords_[2 * slot] = tex_coord_[0];
    batch_tex_coords_[2 * slot + 1] = tex_coord_[1];
  }
  AdvanceBatch();
}

void LTRenderer::Vertex2fv(const float* xy) {
  const float xyz[3] = {xy[0], xy[1], 0.0f};
  Vertex3fv(xyz);
}

// Has to be called before the vertex it belongs to. In immediate mode it replaces the current
// normal, and an index out of range leaves that normal alone; otherwise it notes the index for the
// next slot.
void LTRenderer::NormalFromList(int i) {
  if (array_state_ == kImmediate) {
    if (normal_list_.data && i >= 0 && i < normal_list_.count) Copy3(normal_, normal_list_.data + 3 * size_t(i));
  } else {
    normal_list_indices_[batch_count_] = uint32_t(i);
  }
}

void LTRenderer::TexCoordFromList(int i) {
  // Follows NormalFromList: a range check and a copy in immediate mode, otherwise an index stored
  // unchecked for the coming vertex.
  if (array_state_ == kImmediate) {
    if (tex_list_.data && i >= 0 && i < tex_list_.count) {
      tex_coord_[0] = tex_list_.data[2 * size_t(i)];
      tex_coord_[1] = tex_list_.data[2 * size_t(i) + 1];
    }
  } else {
    tex_list_indices_[batch_count_] = uint32_t(i);
  }
}

// An array draw in immediate mode (no usable client arrays) goes through the batch, so
// the indices reach the caller's arrays and not the batch.
void LTRenderer::DrawIndexedTriStrip(const uint32_t* indices, int count) {
  if (count <= 0 || !indices) return;
  // The state must be current before it is tested, since a pending array change can switch between
  // the two paths.
  if (array_state_ == kArraysChanged) SetupArrays();
  if (array_state_ == kClientArrays) {
    // The whole index list goes to the decoder in one call, free of the batch size.
    ActiveDecoder()->DecodeTriStrip(indices, uint32_t(count), constant_colour_);
    return;
  }
  BeginTriStrip();
  for (int k = 0; k < count; ++k) ArrayElement(int(indices[k]));
  EndTriStrip();
}

void LTRenderer::DrawIndexedTriangles(const uint32_t* indices, int count) {
  if (count <= 0 || !indices) return;
  if (array_state_ == kArraysChanged) SetupArrays();
  if (array_state_ == kClientArrays) {
    // The vertices were transformed at setup, so the indices can be used as they are, three to a
    // triangle.
    ActiveDecoder()->DecodeTriangles(indices, uint32_t(count), constant_colour_);
    return;
  }
  BeginTriangles();
  for (int k = 0; k < count; ++k) ArrayElement(int(indices[k]));
  EndTriangles();
}

void LTRenderer::DrawArrayRange(int first, int count, bool points) {
  if (count <= 0 || first < 0) return;
  if (array_state_ == kArraysChanged) SetupArrays();
  if (array_state_ != kClientArrays) {
    Begin(points ? kPoints : kLineStrip);
    for (int k = 0; k < count; ++k) ArrayElement(first + k);
    End();
    return;
  }
  uint32_t* list = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * size_t(count)));
  if (!list) throw MemErrorX("malloc failed", size_t(count) * 4);
  // The decoders accept only index lists, so the range is written out: first = 10 and count = 3
  // give 10, 11, 12.
  for (int k = 0; k < count; ++k) list[k] = uint32_t(first + k);
  if (points) {
    if (context_.IsClippingNeeded()) {
      context_.decoder_pc.DecodePoints(list, uint32_t(count), constant_colour_);
    } else {
      context_.decoder_p.DecodePoints(list, uint32_t(count), constant_colour_);
    }
  } else if (context_.IsClippingNeeded()) {
    // The final true draws the range as one connected strip, matching the kLineStrip used on the
    // batch path.
    context_.decoder_wc.DecodeLines(list, uint32_t(count), constant_colour_, true);
  } else {
    context_.decoder_w.DecodeLines(list, uint32_t(count), constant_colour_, true);
  }
  std::free(list);
}

void LTRenderer::DrawArrayPoints(int first, int count) { DrawArrayRange(first, count, true); }
void LTRenderer::DrawArrayLineStrip(int first, int count) { DrawArrayRange(first, count, false); }

// ---- Colours, normals, texture coordinates. ----

void LTRenderer::SetColor3fv(const float* rgb) { Copy3(colour_, rgb); }

void LTRenderer::SetColor3f(float r, float g, float b) {
  colour_[0] = r;
  colour_[1] = g;
  colour_[2] = b;
}

void LTRenderer::SetColorPacked(uint32_t packed) { UnpackColor(packed, colour_); }

void LTRenderer::SetColor3ubv(const uint8_t* rgb) {
  constexpr float kScale = 1.0f / 255.0f;
  SetColor3f(float(rgb[0]) * kScale, float(rgb[1]) * kScale, float(rgb[2]) * kScale);
}

// The fourth component is dropped: colours are held as three floats, and GetColor reports an alpha
// of 1.
void LTRenderer::SetColor4ubv(const uint8_t* rgba) { SetColor3ubv(rgba); }
void LTRenderer::SetColor4fv(const float* rgba) { Copy3(colour_, rgba); }

void LTRenderer::GetColor(float* rgba) {
  Copy3(rgba, colour_);
  rgba[3] = 1.0f;
}

void LTRenderer::Normal3fv(const float* n) { Copy3(normal_, n); }

void LTRenderer::TexCoord2f(float u, float v) {
  tex_coord_[0] = u;
  tex_coord_[1] = v;
}

void LTRenderer::TexCoord2fv(const float* uv) { TexCoord2f(uv[0], uv[1]); }

// ---- Switches. ----

void LTRenderer::EnablePolygonOffset() { context_.SetLineDepthOffset(true); }
void LTRenderer::DisablePolygonOffset() { context_.SetLineDepthOffset(false); }
// Both values are unused; polygon offset is represented by the context's depth offset for lines,
// which is either on or off.
void LTRenderer::SetPolygonOffset(float, float) { context_.SetLineDepthOffset(true); }
void LTRenderer::ResetPolygonOffset() { context_.SetLineDepthOffset(false); }
void LTRenderer::EnableNormalize() {}
void LTRenderer::DisableNormalize() {}
bool LTRenderer::IsNormalizeEnabled() { return false; }

// The depth test is on exactly while a depth buffer exists. Switching it off therefore discards
// the stored depths, and IsDepthTestEnabled tells whether the allocation here worked.
void LTRenderer::EnableDepthTest() { context_.AllocInternalZBuffer(); }
void LTRenderer::DisableDepthTest() { context_.ReleaseZBuffer(); }
bool LTRenderer::IsDepthTestEnabled() { return context_.GetZBufferMemory() != nullptr; }

void LTRenderer::EnableLighting() {
  // The flag decides whether batch vertices receive normals and the context's model decides
  // whether they are used, so the two change together.
  lighting_ = 1;
  context_.SetLightingModel(CLT_Context3d::kLightOnce);
}

void LTRenderer::DisableLighting() {
  lighting_ = 0;
  context_.SetLightingModel(CLT_Context3d::kCopyColors);
}

bool LTRenderer::IsLightingEnabled() { return context_.lighting_model != CLT_Context3d::kCopyColors; }
void LTRenderer::EnableTwoSidedLighting() { context_.SetTwoSided(true); }
void LTRenderer::DisableTwoSidedLighting() { context_.SetTwoSided(false); }
bool LTRenderer::IsTwoSidedLighting() { return context_.two_sided != 0; }

// 0 draws both faces, while 1 and 2 cull with front face setting 1 and 0. Other values change
// nothing.
void LTRenderer::SetCullMode(int mode) {
  if (mode == 0) {
    context_.SetBackFaceCulling(false);
  } else if (mode == 1) {
    context_.SetBackFaceCulling(true);
    context_.SetFrontFace(1);
  } else if (mode == 2) {
    context_.SetBackFaceCulling(true);
    context_.SetFrontFace(0);
  }
}

int LTRenderer::GetCullMode() {
  // No copy of the mode is kept; it is read back from one decoder, where a positive front value
  // stands for mode 1.
  const Decoder_Base& gouraud = context_.decoder_g;
  if (gouraud.both_faces) return 0;
  return int32_t(gouraud.front) > 0 ? 1 : 2;
}

// Dithering is tied to the way the picture is blitted: on means DrawDib, off means without it.
void LTRenderer::EnableDither() { CLT_SetDrawDibBlit(&context_, true); }
void LTRenderer::DisableDither() { CLT_SetDrawDibBlit(&context_, false); }
bool LTRenderer::IsDitherEnabled() { return CLT_IsDrawDibBlit(&context_); }

void LTRenderer::SetFillMode(int mode) {
  if (mode == 1) {
    // Setting a filled mode first takes the context out of wireframe or points, which the rule
    // would not leave. The rule can then change it to a textured mode or restore a forced one.
    context_.SetRenderMode(flat_shading_ ? CLT_Context3d::kFlat : CLT_Context3d::kGouraud);
  } else if (mode == 2) {
    context_.SetRenderMode(CLT_Context3d::kWireFrame);
  } else {
    context_.SetRenderMode(CLT_Context3d::kPoints);
  }
  ApplyRenderModeRule();
}

int LTRenderer::GetFillMode() {
  const int32_t mode = context_.GetRenderMode();
  if (mode == CLT_Context3d::kWireFrame) return 2;
  if (mode == CLT_Context3d::kPoints) return 3;
  return 1;
}

void LTRenderer::EnableTexturing() {
  texturing_ = 1;
  // Texturing changes which arrays are required and bound, so the choice between client arrays and
  // batch has to be made again.
  array_state_ = kArraysChanged;
  ApplyRenderModeRule();
}

void LTRenderer::DisableTexturing() {
  texturing_ = 0;
  array_state_ = kArraysChanged;
  ApplyRenderModeRule();
}

bool LTRenderer::IsTexturingEnabled() { return texturing_ != 0; }

void LTRenderer::SetFlatShading() {
  flat_shading_ = 1;
  context_.SetRenderMode(CLT_Context3d::kFlat);
}

void LTRenderer::SetSmoothShading() {
  flat_shading_ = 0;
  // Set directly so that wireframe and points are left as well; the rule then returns to a
  // textured or forced mode where one applies.
  context_.SetRenderMode(CLT_Context3d::kGouraud);
  ApplyRenderModeRule();
}

bool LTRenderer::IsFlatShading() { return flat_shading_ != 0; }
void LTRenderer::InvalidateLitVertices() { context_.MarkUnlit(); }

// ---- Textures. ----

bool LTRenderer::LoadTexture(const Image* image, int id, bool) {
  // Ids index the table: a negative one has no entry.
  if (id < 0 || !image) return false;
  if (id >= textures_.Count()) {
    const int32_t old_count = textures_.Count();
    textures_.Reserve(int64_t(id) + 1);
    textures_.SetSize(id + 1);
    // The new slots are cleared before use: with 2 entries and id 5, slots 2 to 5 become null,
    // which marks them as not loaded.
    for (int32_t k = old_count; k <= id; ++k) textures_[k] = nullptr;
  }
  TextureRecord* record = textures_[id];
  if (record) {
    // The context must let go of the surface before it is deleted, or it would keep a pointer to
    // freed memory.
    if (selected_texture_ == id) context_.SetTexture(nullptr);
    if (record->image_owned) delete record->image;
    if (record->surface_owned) delete record->surface;
    record->image = nullptr;
    record->surface = nullptr;
  } else {
    record = new TextureRecord();
    textures_[id] = record;
  }
  const int32_t width = image->Width();
  const int32_t height = image->Height();
  Image* converted = nullptr;
  try {
    // The working copy has four bytes per pixel whatever the source has. If it cannot be
    // allocated, the record stays without a surface and SelectTexture below selects nothing.
    converted = new Image(width, height, 0, 4);
  } catch (const ErrorX&) {
    converted = nullptr;
  } catch (const std::bad_alloc&) {
    converted = nullptr;
  }
  if (converted) {
    const int32_t bytes = image->BytesPerPixel();
    for (int32_t y = 0; y < height; ++y) {
      const uint8_t* in = image->Pixels() + size_t(y) * size_t(image->Stride());
      uint8_t* out = converted->Pixels() + size_t(y) * size_t(converted->Stride());
      for (int32_t x = 0; x < width; ++x, in += bytes, out += 4) {
        // Grey images (one byte, or grey and alpha) have no green or blue byte.
        const uint8_t r = in[0];
        const uint8_t g = bytes >= 3 ? in[1] : r;
        const uint8_t b = bytes >= 3 ? in[2] : r;
        // The channels are stored blue, green, red, with the fourth byte zero; any alpha in the
        // source is dropped.
        out[0] = b;
        out[1] = g;
        out[2] = r;
        out[3] = 0;
      }
    }
    record->image = converted;
    // The record owns both the image and the surface built on its pixels, and they are released
    // together.
    record->image_owned = true;
    record->surface = new CLT_Surface();
    record->surface_owned = true;
    record->surface->Set(converted->Pixels(), converted->Stride(), width, height, 32, 32, 4, true, 0);
  }
  // Loading also selects, so the new texture replaces whichever one was current.
  SelectTexture(id);
  return true;
}

bool LTRenderer::IsTextureLoaded(int id) {
  return id >= 0 && id < textures_.Count() && textures_[id] != nullptr;
}

void LTRenderer::SelectTexture(int id) {
  if (id >= 0 && id < textures_.Count() && textures_[id] && textures_[id]->surface) {
    context_.SetTexture(textures_[id]->surface);
    selected_texture_ = id;
  } else {
    // An unknown id, an empty slot or a record without a surface all end up as no texture, stored
    // as -1.
    context_.SetTexture(nullptr);
    selected_texture_ = -1;
  }
  // This also leads the next draw through SetupArrays, which applies the render mode rule to the
  // new selection.
  array_state_ = kArraysChanged;
}

void LTRenderer::DestroyTexture(int id) noexcept {
  // The id is not checked here, so callers pass one inside the table.
  TextureRecord* record = textures_[id];
  if (!record) return;
  if (record->image_owned) delete record->image;
  if (record->surface_owned) delete record->surface;
  delete record;
  textures_[id] = nullptr;
}

void LTRenderer::ReleaseTexture(int id) {
  if (id < 0 || id >= textures_.Count()) return;
  // Deselecting first keeps the context from holding a surface that is about to be deleted. The
  // slot stays in the table, so other ids keep their meaning.
  if (id == selected_texture_) SelectTexture(-1);
  DestroyTexture(id);
}

void LTRenderer::SetTextureFilter(bool, bool) {}
void LTRenderer::SetTextureWrap(bool, bool) {}

void LTRenderer::SetTextureModulate(bool modulate) {
  // With a texture in use this chooses between the lit and the plain texture mode.
  modulate_ = modulate ? 1 : 0;
  ApplyRenderModeRule();
}

bool LTRenderer::SharesTexturesWith(VirtRenderer*) { return false; }

// ---- Options, material, clip rectangle. ----

void LTRenderer::SetOption(uint32_t option, int value) {
  if (option == FourCC("arr ")) {
    // Nonzero allows client arrays without a colour array; SetupArrays reads it the next time it
    // runs.
    client_array_option_ = value;
  } else if (option == kAntialiasOption) {
    antialias_capability_ = value != 0 ? 1 : 0;
  }
}

void LTRenderer::DrawText(const float*, const char*) {}

int LTRenderer::GetCapability(int query) {
  if (query == 2) return 1;
  if (uint32_t(query) == kAntialiasOption) return antialias_capability_;
  // Queries it does not know are answered with -1.
  return -1;
}

void LTRenderer::SetMaterialAmbient(uint32_t packed) {
  float c[3];
  UnpackColor(packed, c);
  context_.SetMaterialAmbient(c[0], c[1], c[2]);
}

// The diffuse material is the current drawing colour, so this and the SetColor calls overwrite
// each other.
void LTRenderer::SetMaterialDiffuse(uint32_t packed) { UnpackColor(packed, colour_); }

void LTRenderer::SetMaterialSpecular(uint32_t packed) {
  float c[3];
  UnpackColor(packed, c);
  context_.SetMaterialSpecular(c[0], c[1], c[2]);
}

void LTRenderer::SetMaterialEmission(uint32_t packed) {
  float c[3];
  UnpackColor(packed, c);
  context_.SetMaterialEmission(c[0], c[1], c[2]);
}

void LTRenderer::SetMaterialShininess(int shininess) {
  context_.specular_scale = 2.0f;
  // The exponent is twice the argument, so 25 gives 50.
  context_.specular_exponent = float(2 * shininess);
}

void LTRenderer::SetLightAmbient(uint32_t) {}
void LTRenderer::SetLightDiffuse(uint32_t) {}

void LTRenderer::SetClipRect(int x, int y, int w, int h) {
  const int32_t height = context_.color_surface.height;
  // The caller counts y from the bottom and the context from the top: in a buffer 480 high, y = 10
  // and h = 100 become rows 370 to 470.
  context_.SetViewport(x, height - y - h, x + w, height - y);
}

bool LTRenderer::HasClipRect() {
  int32_t rect[4];
  context_.GetViewport(rect);
  // No flag is kept: a rectangle covering the whole colour buffer counts as no clipping, even if
  // it was set explicitly.
  return !(rect[0] == 0 && rect[1] == 0 && rect[2] == context_.color_surface.width &&
           rect[3] == context_.color_surface.height);
}

void LTRenderer::GetClipRect(int* x, int* y, int* w, int* h) {
  int32_t rect[4];
  // Undoes the flip of SetClipRect: in a buffer 480 high, rows 370 to 470 give h = 100 and y = 480
  // - 100 - 370 = 10.
  context_.GetViewport(rect);
  *x = rect[0];
  *w = rect[2] - rect[0];
  *h = rect[3] - rect[1];
  *y = context_.color_surface.height - *h - rect[1];
}

void LTRenderer::ClearClipRect() {
  // Opening the rectangle to the full buffer is what makes HasClipRect answer false.
  context_.SetViewport(0, 0, context_.color_surface.width, context_.color_surface.height);
}

bool LTRenderer::EnableLineAntialiasing() {
  context_.SetLineAntialiasing(true);
  return true;
}

bool LTRenderer::IsLineAntialiasing() { return context_.IsLineAntialiasing(); }
void LTRenderer::DisableLineAntialiasing() { context_.SetLineAntialiasing(false); }
uint32_t LTRenderer::GetFeatureFlags() { return 1; }

}  // namespace kor
