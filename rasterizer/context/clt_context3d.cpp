/*
 * Wires the scanners, the line object and the decoders into one context and keeps their copies of
 * its state in step. Changes land in the context's fields first and are then pushed out:
 * UpdateScanners passes on viewport, surface and depth pointer, UpdateDecoders the work-array
 * pointers and projection offset, and SetRenderMode picks the decoder pair and applies the texture
 * again. Work arrays move between the context and a state block by pointer, so each has one owner
 * at a time. Raw data pointers must be refreshed whenever the arrays behind them change.
 */
#include "rasterizer/context/clt_context3d.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rasterizer/base/clt_fixed.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/geometry/clt_lighting.h"

CLT_Context3d::CLT_Context3d() noexcept {
  scanners_[0] = &scanner_flat;
  scanners_[1] = &scanner_gouraud;
  scanners_[2] = &scanner_intensity;
  scanners_[3] = &scanner_sketch;
  scanners_[4] = &scanner_texture;
  scanners_[5] = &scanner_pick;
  scanners_[6] = &scanner_texture_rgb;
  // PairOf returns fixed even indices into this table, so reordering the entries means changing
  // its switch too.
  decoders_[0] = &decoder_f;
  decoders_[1] = &decoder_fc;
  decoders_[2] = &decoder_g;
  decoders_[3] = &decoder_gc;
  decoders_[4] = &decoder_i;
  decoders_[5] = &decoder_ic;
  decoders_[6] = &decoder_s;
  decoders_[7] = &decoder_sc;
  decoders_[8] = &decoder_w;
  decoders_[9] = &decoder_wc;
  decoders_[10] = &decoder_p;
  decoders_[11] = &decoder_pc;
  decoders_[12] = &decoder_t;
  decoders_[13] = &decoder_tc;
  decoders_[14] = &decoder_pick;
  decoders_[15] = &decoder_pick_c;

  decoder_f.target = &scanner_flat;
  decoder_fc.target = &scanner_flat;
  decoder_g.target = &scanner_gouraud;
  decoder_gc.target = &scanner_gouraud;
  decoder_i.target = &scanner_intensity;
  decoder_ic.target = &scanner_intensity;
  decoder_s.target = &scanner_sketch;
  decoder_sc.target = &scanner_sketch;
  // Wire-frame and point decoders draw through the line object, not through a scanner.
  decoder_w.target = &line;
  decoder_wc.target = &line;
  decoder_p.target = &line;
  decoder_pc.target = &line;
  decoder_t.texture_target = &scanner_texture;
  decoder_t.lit_target = &scanner_texture_rgb;
  decoder_tc.texture_target = &scanner_texture;
  decoder_tc.lit_target = &scanner_texture_rgb;
  // The pick pair reuses the flat decoder types and differs from the flat pair in its target, the
  // pick scanner.
  decoder_pick.target = &scanner_pick;
  decoder_pick_c.target = &scanner_pick;
  for (Decoder_Base* decoder : decoders_) {
    decoder->context = this;
    decoder->both_faces = 0;
    decoder->front = 1;
  }

  scanner_pick.hits.Init(0, 0, 32, true);
  // A context without its light (no memory) still works: it lights with the ambient term.
  lights.Init(0, 0, 32, false);
  if (lights.SetCount(1)) new (&lights[0]) CLT_Light();

  // These setters work through the tables and targets filled above, so they have to come after
  // them: SetRenderMode reads decoders_, and SetDepthTest loops over scanners_.
  SetLightingModel(kLightKeyed);
  UpdateAmbientTerm();
  SetRenderMode(kGouraud);
  SetTexture(nullptr);
  SetLineAntialiasing(true);
  SetDepthTest(true);
  SetClearColor(0.3f, 0.3f, 0.3f);
}

// Outstanding device context references are dropped first, because the last ReleaseDC calls into
// offscreen_, which is deleted right after.
CLT_Context3d::~CLT_Context3d() {
  while (dc_count_ > 0) ReleaseDC();
  FreeWorkArrays();
  delete offscreen_;
  offscreen_ = nullptr;
  color_surface.Reset();
  // depth_buffer may instead point at a borrowed depth surface, so it is detached here only when
  // it is the owned z-buffer about to be freed.
  if (zbuffer_ && depth_buffer == zbuffer_) {
    depth_buffer = nullptr;
    depth_surface.Reset();
  }
  CLT_Free(zbuffer_);
  zbuffer_ = nullptr;
  ramps.Clear();
  scanner_pick.hits.Release();
  lights.Release();
}

// ---- Render lock and device context. ----

bool CLT_Context3d::BeginRender() noexcept {
  ++render_locks_;
  return true;
}

void CLT_Context3d::EndRender() noexcept {
  if (render_locks_ > 0) --render_locks_;
}

void* CLT_Context3d::GetDC() noexcept {
  if (dc_count_ == 0) {
    void* dc = offscreen_ ? offscreen_->GetDC() : nullptr;
    // A failed first call returns before the count rises, so the caller owes no ReleaseDC for it.
    if (!dc) return nullptr;
    dc_ = dc;
  }
  ++dc_count_;
  return dc_;
}

void CLT_Context3d::ReleaseDC() noexcept {
  if (dc_count_ == 0) return;
  if (--dc_count_ == 0 && dc_) {
    if (offscreen_) offscreen_->ReleaseDC();
    dc_ = nullptr;
  }
}

// ---- Fan-out. ----

void CLT_Context3d::UpdateScanners() noexcept {
  // Within the surface: after the colour buffer is released the viewport keeps its values,
  // but no scanner may reach beyond the (now empty) surface.
  int32_t clipped[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
  if (clipped[0] < 0) clipped[0] = 0;
  if (clipped[1] < 0) clipped[1] = 0;
  if (clipped[2] > color_surface.width) clipped[2] = color_surface.width;
  if (clipped[3] > color_surface.height) clipped[3] = color_surface.height;
  // The scanners index the depth buffer by the colour surface's rows: a borrowed depth
  // surface with fewer entries than colour pixels is not used.
  const uint64_t depth_entries = uint64_t(depth_surface.width > 0 ? depth_surface.width : 0) *
                                 uint64_t(depth_surface.height > 0 ? depth_surface.height : 0);
  // Negative sizes count as zero and the product is taken in 64 bits. In 32 bits, 65536 x 65536
  // would wrap to 0 and any depth buffer would seem large enough.
  const uint64_t colour_pixels = uint64_t(color_surface.width > 0 ? color_surface.width : 0) *
                                 uint64_t(color_surface.height > 0 ? color_surface.height : 0);
  int32_t* depth = depth_test && depth_entries >= colour_pixels ? depth_buffer : nullptr;

  for (CLT_Scanner* scanner : scanners_) {
    std::memcpy(scanner->viewport, clipped, sizeof clipped);
    scanner->surface = color_surface;
    scanner->depth_buffer = depth;
  }
  std::memcpy(line.viewport, clipped, sizeof clipped);
  // The line object points at the context's own descriptor, while each scanner holds a copy. A
  // change to color_surface therefore reaches the scanners only through another call of this
  // method.
  line.surface = &color_surface;
  line.depth_buffer = depth;
  line.antialias = line_antialiasing;
  // Selection is a second pass, made when every scanner already has its new surface and depth
  // pointer.
  for (CLT_Scanner* scanner : scanners_) scanner->SelectSpanLoop();
  scanner_depth = color_surface.bits_per_pixel;
}

// The decoders keep raw copies of the work-array pointers, so this must run after the arrays are
// replaced or moved and before the next drawing. The offset is also stored in the context, where
// SaveState picks it up.
void CLT_Context3d::UpdateDecoders(float offset_x, float offset_y, float offset_z) noexcept {
  for (Decoder_Base* decoder : decoders_) {
    decoder->positions = projected;
    decoder->shades = lit;
    decoder->tex_coords = gen_tex;
    decoder->projection_offset[0] = offset_x;
    decoder->projection_offset[1] = offset_y;
    decoder->projection_offset[2] = offset_z;
  }
  projection_offset[0] = offset_x;
  projection_offset[1] = offset_y;
  projection_offset[2] = offset_z;
}

bool CLT_Context3d::PrepareVertexWork(uint32_t positions, uint32_t normals, uint32_t /*colors*/,
                                      uint32_t tex_coords) noexcept {
  constexpr uint32_t kSpare = 12;
  // Without this test a count near the limit would wrap: 4294967288 + 12 becomes 4, and the arrays
  // would be sized far too small.
  if (positions > UINT32_MAX - kSpare || normals > UINT32_MAX - kSpare || tex_coords > UINT32_MAX - kSpare) {
    return false;
  }
  return ReserveVertexWork(positions + kSpare, normals + kSpare, tex_coords + kSpare);
}

// Views the element arrays as flat runs of floats. Call it after any change to the arrays; the
// decoders' copies follow only with UpdateDecoders.
void CLT_Context3d::TakeWorkPointers() noexcept {
  projected = projected_array ? &projected_array->Data()->x : nullptr;
  lit = lit_array ? &lit_array->Data()->x : nullptr;
  gen_tex = tex_array ? &tex_array->Data()->u : nullptr;
  keys = key_array ? key_array->Data() : nullptr;
}

void CLT_Context3d::FreeWorkArrays() noexcept {
  CLT_DeleteArray(projected_array);
  CLT_DeleteArray(lit_array);
  CLT_DeleteArray(tex_array);
  CLT_DeleteArray(key_array);
  projected_array = nullptr;
  lit_array = nullptr;
  tex_array = nullptr;
  key_array = nullptr;
  TakeWorkPointers();
}

// Clearing the pointers keeps a second call, or a later SaveState into the same block, from
// deleting an array twice. The spare slot is cleared without a delete, as SaveState stores only
// null there.
void CLT_StateBlock::FreeArrays() noexcept {
  CLT_DeleteArray(projected);
  CLT_DeleteArray(lit);
  CLT_DeleteArray(tex_coords);
  CLT_DeleteArray(keys);
  projected = nullptr;
  lit = nullptr;
  tex_coords = nullptr;
  keys = nullptr;
  spare = nullptr;
}

void CLT_Context3d::SaveState(CLT_StateBlock* block) noexcept {
  // The block's pointers are overwritten below, so arrays left from an earlier save would leak if
  // they were not freed now.
  block->FreeArrays();
  block->counts[0] = position_count;
  block->counts[1] = normal_count;
  block->counts[2] = color_count;
  block->counts[3] = tex_count;
  block->data[0] = position_data;
  block->data[1] = normal_data;
  block->data[2] = color_data;
  block->data[3] = tex_data;
  block->texture = texture;
  std::memcpy(block->view_direction, view_direction, sizeof view_direction);
  std::memcpy(block->projection_offset, projection_offset, sizeof projection_offset);
  block->clipping_needed = clipping_needed;
  block->render_mode = render_mode;
  block->position_stride = position_stride;
  block->normal_stride = normal_stride;
  block->tex_coord_stride = tex_stride;
  // The scale as the context holds it (16 times the caller's), and back the same way.
  block->tex_coord_scale[0] = tex_coord_scale[0];
  block->tex_coord_scale[1] = tex_coord_scale[1];
  // Ownership passes to the block without copying vertex data. The bound arrays and the texture
  // above are only borrowed, so their memory must still exist when the state is restored and used.
  block->projected = projected_array;
  block->lit = lit_array;
  block->spare = nullptr;
  block->tex_coords = tex_array;
  block->keys = key_array;
  projected_array = nullptr;
  lit_array = nullptr;
  tex_array = nullptr;
  key_array = nullptr;
  TakeWorkPointers();
}

void CLT_Context3d::RestoreState(CLT_StateBlock* block) noexcept {
  FreeWorkArrays();
  position_count = block->counts[0];
  normal_count = block->counts[1];
  color_count = block->counts[2];
  tex_count = block->counts[3];
  position_data = block->data[0];
  normal_data = block->data[1];
  tex_data = block->data[3];
  position_stride = block->position_stride;
  normal_stride = block->normal_stride;
  tex_stride = block->tex_coord_stride;
  // Colours go through the setter because it also gives the pointer to every decoder.
  SetColorArray(block->data[2], 3, block->counts[2]);
  tex_coord_scale[0] = block->tex_coord_scale[0];
  tex_coord_scale[1] = block->tex_coord_scale[1];
  // The arrays move in before the decoders are re-armed, so that no decoder keeps a
  // pointer into the arrays just freed.
  projected_array = block->projected;
  lit_array = block->lit;
  tex_array = block->tex_coords;
  key_array = block->keys;
  // The context owns the arrays from here on. Left in place, these pointers would let the block's
  // FreeArrays delete arrays still in use.
  block->projected = nullptr;
  block->lit = nullptr;
  block->tex_coords = nullptr;
  block->keys = nullptr;
  block->spare = nullptr;
  TakeWorkPointers();
  SetTexture(block->texture);
  SetViewDirection(block->view_direction[0], block->view_direction[1], block->view_direction[2]);
  clipping_needed = block->clipping_needed;
  UpdateScanners();
  UpdateDecoders(block->projection_offset[0], block->projection_offset[1], block->projection_offset[2]);
  // Comes last because the texture hand-out depends on the render mode: the SetTexture call above
  // still ran under the previous mode, and this applies the texture again under the restored one.
  SetRenderMode(block->render_mode);
}

void CLT_Context3d::MarkUnlit() noexcept { MarkKeysUnlit(0, position_count); }

void CLT_Context3d::MarkKeysUnlit(uint32_t from, uint32_t to) noexcept {
  if (!key_array) return;
  // Only what the array holds: the bound count may run ahead of the last sizing.
  if (to > key_array->Count()) to = key_array->Count();
  float mark;
  // Copies the bit pattern as it is; a plain assignment would convert the integer and store about
  // 3266314240 instead of -88.
  std::memcpy(&mark, &kUnlitBits, sizeof mark);
  // The clamp can leave the start beyond the end: from 40 to 64 with 32 keys held becomes 40 to
  // 32, and nothing is filled.
  if (from < to) std::fill(keys + from, keys + to, mark);
}

// ---- Switches and modes. ----

void CLT_Context3d::SetLineAntialiasing(bool on) noexcept {
  line_antialiasing = on ? 1 : 0;
  UpdateScanners();
}

void CLT_Context3d::SetDepthTest(bool on) noexcept {
  depth_test = on ? 1 : 0;
  UpdateScanners();
}

void CLT_Context3d::SetPerspectiveCorrection(bool on) noexcept {
  // The flag lives in the scanners themselves, so no fan-out is needed. Both must be set together,
  // since IsPerspectiveCorrection asks only the first.
  scanner_texture.perspective = on ? 1 : 0;
  scanner_texture_rgb.perspective = on ? 1 : 0;
}

void CLT_Context3d::SetRenderMode(int32_t mode) noexcept {
  // Only the low byte is kept, so 259 acts as 3, flat. It must be stored before the lookups below,
  // whose -1 means the mode held here.
  render_mode = uint8_t(mode);
  current_decoder = GetDecoder(-1);
  current_clipped_decoder = GetClippedDecoder(-1);
  SetTexture(texture);
}

// The first of the mode's pair in the decoder table (its clipped twin follows).
int CLT_Context3d::PairOf(int32_t mode) const noexcept {
  if (mode == -1) mode = render_mode;
  switch (mode) {
    case kFlat:
      return 0;
    case kIntensity:
      return 4;
    case kSketch:
      return 6;
    case kWireFrame:
      return 8;
    case kPoints:
      return 10;
    // Both texture modes share one pair, because these decoders carry two targets, one for each
    // texture scanner.
    case kTexture:
    case kLitTexture:
      return 12;
    case kPick:
      return 14;
    default:
      return 2;  // Gouraud, also for textured Gouraud and every mode without a pair
  }
}

Decoder_Base* CLT_Context3d::GetDecoder(int32_t mode) noexcept { return decoders_[PairOf(mode)]; }

Decoder_Base* CLT_Context3d::GetClippedDecoder(int32_t mode) noexcept { return decoders_[PairOf(mode) + 1]; }

Decoder_Base* CLT_Context3d::GetActiveDecoder(int32_t mode) noexcept {
  // The flag is read at the time of the call, so fetch the decoder after the transform that sets
  // it; one kept from before may be the wrong twin.
  return clipping_needed ? GetClippedDecoder(mode) : GetDecoder(mode);
}

// ---- Lighting and material. ----

namespace {

void Store3(float to[3], float r, float g, float b) {
  to[0] = r;
  to[1] = g;
  to[2] = b;
}

}  // namespace

// The two callbacks are set together so that lit and intensity drawing follow one model. The first
// three models differ only in the light callback; their intensity callback is the same.
void CLT_Context3d::SetLightingModel(int32_t model) noexcept {
  lighting_model = model;
  switch (model) {
    case kLightKeyed:
      light_callback = CLT_LightVerticesKeyed;
      intensity_callback = CLT_IntensityVerticesOnce;
      break;
    case kLightOnce:
      light_callback = CLT_LightVerticesOnce;
      intensity_callback = CLT_IntensityVerticesOnce;
      break;
    case kCopyColors:
      light_callback = CLT_CopyVertexColors;
      intensity_callback = CLT_IntensityVerticesOnce;
      break;
    default:
      // Negative models, which no caller passes, light always as 3 and above do.
      light_callback = CLT_LightVerticesAlways;
      intensity_callback = CLT_IntensityVerticesAlways;
      break;
  }
}

void CLT_Context3d::SetLightAmbient(float r, float g, float b) noexcept {
  Store3(light_ambient, r, g, b);
  UpdateAmbientTerm();
}

void CLT_Context3d::SetMaterialAmbient(float r, float g, float b) noexcept {
  Store3(material_ambient, r, g, b);
  UpdateAmbientTerm();
}

void CLT_Context3d::SetMaterialEmission(float r, float g, float b) noexcept {
  Store3(material_emission, r, g, b);
  UpdateAmbientTerm();
}

// Specular has no part in the ambient term, so nothing is recomputed.
void CLT_Context3d::SetMaterialSpecular(float r, float g, float b) noexcept { Store3(material_specular, r, g, b); }

void CLT_Context3d::UpdateAmbientTerm() noexcept {
  // Light 0.2, material 0.5 and emission 0.1 give 0.2. The sum is not clamped here: 1.0, 1.0 and
  // 0.5 give 1.5.
  for (int i = 0; i < 3; ++i) ambient_term[i] = light_ambient[i] * material_ambient[i] + material_emission[i];
}
