// The context's vertex arrays and the state it keeps in every decoder; generated texture
// coordinates (sphere map, scaling).
#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/geometry/clt_fast_sqrt.h"

namespace {

// The caller's coordinates reach the scanners times this.
constexpr float kTexCoordUnit = 1.0f / 4.0f;

// How often the value halves after one shift before it is 0: 1 -> 0, 2 -> 1, 255 -> 7.
uint32_t Log2(int32_t value) {
  uint32_t halvings = 0;
  for (uint32_t v = value > 0 ? uint32_t(value) >> 1 : 0; v != 0; v >>= 1) ++halvings;
  return halvings;
}

// Subtracting one flips the lowest set bit and the bits below it, so the AND is zero only for a
// single set bit: 64 & 63 is 0, 96 & 95 is 64. The sign test comes first because 0 would otherwise
// pass.
bool IsPowerOfTwo(int32_t value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

// Keeps the pointer, not a copy, so the array must stay valid while the transforms read it. The
// stride counts floats, not bytes: packed x, y, z positions have stride 3.
void CLT_Context3d::SetPositionArray(const float* data, uint32_t stride, uint32_t count) noexcept {
  position_data = data;
  position_stride = stride;
  position_count = count;
}

void CLT_Context3d::SetNormalArray(const float* data, uint32_t stride, uint32_t count) noexcept {
  normal_data = data;
  normal_stride = stride;
  normal_count = count;
}

// The stride argument is ignored: colours are read as three packed floats per vertex, which is
// also how the lighting loops index them.
void CLT_Context3d::SetColorArray(const float* data, uint32_t /*stride*/, uint32_t count) noexcept {
  color_data = data;
  color_stride = 3;
  color_count = count;
  for (Decoder_Base* decoder : decoders_) decoder->colors = data;
}

void CLT_Context3d::SetTexCoordArray(const float* data, uint32_t stride, uint32_t count) noexcept {
  tex_data = data;
  tex_stride = stride;
  tex_count = count;
}

// Stored with a factor of 16, which ApplyTexCoordScale divides out again: su = 2 is kept as 32 and
// gives 0.25 x 32 / 16 = 0.5 there. The textured lighting path multiplies by the stored value as
// it is.
void CLT_Context3d::SetTexCoordScale(float su, float sv) noexcept {
  tex_coord_scale[0] = 16.0f * su;
  tex_coord_scale[1] = 16.0f * sv;
}

void CLT_Context3d::SetTexCoordIndexList(const uint32_t* list) noexcept {
  tex_index_list = list;
  scanner_texture.tex_index_list = list;
  scanner_texture_rgb.tex_index_list = list;
}

// The list runs parallel to the entries of a lighting call, not to the vertices; when it is null,
// normals are looked up by vertex number.
void CLT_Context3d::SetNormalIndexList(const uint32_t* list) noexcept { normal_index_list = list; }

// A null texture clears the pointers but leaves the extents, masks and shifts of the last one in
// place. The Gouraud and line choices use the render mode as it stands at the call.
void CLT_Context3d::SetTexture(const CLT_Surface* t) noexcept {
  texture = t;
  scanner_texture.texture = t;
  scanner_texture_rgb.texture = t;
  if (t) {
    // A 256 x 64 texture gives extents 255.0 and 63.0 and integer masks 255 and 63.
    const float extent[2] = {float(t->width - 1), float(t->height - 1)};
    const uint32_t masks[2] = {uint32_t(t->width) - 1, uint32_t(t->height) - 1};
    for (int k = 0; k < 2; ++k) {
      texture_extent[k] = extent[k];
      scanner_texture.texture_extent[k] = extent[k];
      scanner_texture_rgb.texture_extent[k] = extent[k];
      scanner_texture.texture_size[k] = masks[k];
      scanner_texture_rgb.texture_size[k] = masks[k];
    }
    // This scanner gets exponents where the other two get size minus one: 256 becomes 8 and 64
    // becomes 6.
    scanner_gouraud.texture_size[0] = Log2(t->width);
    scanner_gouraud.texture_size[1] = Log2(t->height);
  }
  scanner_gouraud.texture = (t && render_mode == kTexturedGouraud) ? t : nullptr;
  const bool textured_mode = render_mode == kTexture || render_mode == kTexturedGouraud || render_mode == kLitTexture;
  // Size minus one wraps a coordinate only for powers of two. With a width of 96 the mask 95 lacks
  // bit 5, so column 32 would fold onto column 0; lines then go without a texture.
  if (t && textured_mode && IsPowerOfTwo(t->width) && IsPowerOfTwo(t->height)) {
    line.texture = t;
    line.texture_mask[0] = uint32_t(t->width) - 1;
    line.texture_mask[1] = uint32_t(t->height) - 1;
  } else {
    line.texture = nullptr;
  }
}

// Only the low byte is kept, so a winding of -1 reaches the decoders as 255.
void CLT_Context3d::SetFrontFace(int32_t winding) noexcept {
  for (Decoder_Base* decoder : decoders_) decoder->front = uint32_t(winding) & 0xFF;
}

void CLT_Context3d::SetViewDirection(float x, float y, float z) noexcept {
  view_direction[0] = x;
  view_direction[1] = y;
  view_direction[2] = z;
  for (Decoder_Base* decoder : decoders_) {
    decoder->view_direction[0] = x;
    decoder->view_direction[1] = y;
    decoder->view_direction[2] = z;
  }
}

// The decoders hold the opposite sense: culling on stores 0 in both_faces.
void CLT_Context3d::SetBackFaceCulling(bool on) noexcept {
  for (Decoder_Base* decoder : decoders_) decoder->both_faces = on ? 0 : 1;
}

void CLT_Context3d::SetLineDepthOffset(bool on) noexcept { line_depth_offset = on ? 2048 : 0; }

// Turns each vertex normal into a texture coordinate by projecting it on the matrix axes. Normals
// are taken by vertex number, without the normal index list, so there must be one for each
// position. An empty batch needs none.
bool CLT_Context3d::GenerateSphereMap3x4(const float m[12]) noexcept {
  if (position_count > 0 && !normal_data) return false;
  tex_count = position_count;
  if (!PrepareVertexWork(position_count, normal_count, color_count, tex_count)) return false;
  // The axis columns scaled to half length, their y components negated.
  float axes[3][2];
  for (int k = 0; k < 3; ++k) {
    const double x = m[3 * k], y = m[3 * k + 1], z = m[3 * k + 2];
    // Half length keeps the sum for a unit normal within -0.5 to 0.5, and adding 0.5 moves it to 0
    // to 1. With an identity matrix, normal (1, 0, 0) gives u = 0.25 x (0.5 + 0.5) = 0.25 and v =
    // 0.125.
    const float half = float(0.5 / CLT_FastSqrt(x * x + y * y + z * z));
    axes[k][0] = m[3 * k] * half;
    axes[k][1] = -(m[3 * k + 1] * half);
  }
  // The generated array becomes the bound one, with two floats per vertex and a neutral scale of
  // 16. This waits until PrepareVertexWork has succeeded, because sizing the work arrays may move
  // them.
  tex_data = gen_tex;
  tex_stride = 2;
  tex_coord_scale[0] = tex_coord_scale[1] = 16.0f;
  for (uint32_t i = 0; i < position_count; ++i) {
    const float* n = normal_data + size_t(i) * normal_stride;
    gen_tex[2 * size_t(i)] = kTexCoordUnit * (0.5f + axes[0][0] * n[0] + axes[1][0] * n[1] + axes[2][0] * n[2]);
    gen_tex[2 * size_t(i) + 1] = kTexCoordUnit * (0.5f + axes[0][1] * n[0] + axes[1][1] * n[1] + axes[2][1] * n[2]);
  }
  UpdateDecoders(projection_offset[0], projection_offset[1], projection_offset[2]);
  return true;
}

// Same mapping as the 3x4 form, but the three values of an axis lie four floats apart, at m[j],
// m[4 + j] and m[8 + j]. The vertical flip is the subtraction in v instead of negated axis
// components.
bool CLT_Context3d::GenerateSphereMap4x4(const float m[16]) noexcept {
  if (position_count > 0 && !normal_data) return false;
  tex_count = position_count;
  if (!PrepareVertexWork(position_count, normal_count, color_count, tex_count)) return false;
  float k[3];
  for (int j = 0; j < 3; ++j) {
    const double x = m[j], y = m[4 + j], z = m[8 + j];
    k[j] = float(0.5 / CLT_FastSqrt(x * x + y * y + z * z));
  }
  tex_data = gen_tex;
  tex_stride = 2;
  tex_coord_scale[0] = tex_coord_scale[1] = 16.0f;
  for (uint32_t i = 0; i < position_count; ++i) {
    const float* n = normal_data + size_t(i) * normal_stride;
    gen_tex[2 * size_t(i)] = kTexCoordUnit * (0.5f + k[0] * m[0] * n[0] + k[1] * m[1] * n[1] + k[2] * m[2] * n[2]);
    gen_tex[2 * size_t(i) + 1] =
        kTexCoordUnit * (0.5f - (k[0] * m[4] * n[0] + k[1] * m[5] * n[1] + k[2] * m[6] * n[2]));
  }
  UpdateDecoders(projection_offset[0], projection_offset[1], projection_offset[2]);
  return true;
}

// Writes the scaled coordinates to the work array and leaves the binding alone, so a caller's own
// array stays unchanged and can be scaled again with other factors. Without a bound array the loop
// is skipped, yet the decoders are still updated.
bool CLT_Context3d::ApplyTexCoordScale() noexcept {
  if (!PrepareVertexWork(position_count, normal_count, color_count, tex_count)) return false;
  const float factor_u = kTexCoordUnit * tex_coord_scale[0] / 16.0f;
  const float factor_v = kTexCoordUnit * tex_coord_scale[1] / 16.0f;
  for (uint32_t i = 0; i < tex_count && tex_data; ++i) {
    const float* uv = tex_data + size_t(i) * tex_stride;
    // Read both before writing: after a sphere map the bound array is this one.
    const float u = uv[0], v = uv[1];
    gen_tex[2 * size_t(i)] = factor_u * u;
    gen_tex[2 * size_t(i) + 1] = factor_v * v;
  }
  UpdateDecoders(projection_offset[0], projection_offset[1], projection_offset[2]);
  return true;
}
