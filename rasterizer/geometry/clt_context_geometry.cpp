// The context's geometry stage: work arrays, the vertex transforms with the near test,
// the light transform, the view direction and the scale decomposition.
#include <cmath>
#include <cstring>

#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/geometry/clt_fast_sqrt.h"
#include "rasterizer/geometry/clt_transform_sse.h"

namespace {

constexpr uint32_t kWorkGrowthStep = 32;

// Sizes one work array, creating it on first use. The pointer comes in by reference so that a new
// array is stored in the context's member. False means that creation or growth failed.
template <typename T>
bool SizeArray(CLT_Array<T>*& array, uint32_t count) {
  if (!array) {
    array = CLT_NewArray<T>();
    if (!array || !array->Init(0, 0, kWorkGrowthStep, false)) return false;
  }
  // A fixed array can be reused up to its capacity but is not asked to grow.
  if (array->Capacity() < count && array->IsFixed()) return false;
  return array->SetCount(count);
}

// Squares in double, so large float components do not overflow. A squared length below 1e-38 comes
// back as 0, which means vectors shorter than about 1e-19 count as having no length.
float Length(double x, double y, double z) { return float(CLT_FastSqrt(x * x + y * y + z * z)); }

}  // namespace

// Keys cover the larger of the position and normal counts, the same range that EndTransform marks
// unlit. The chain stops at the first failure, so arrays after it keep their former size.
bool CLT_Context3d::ReserveVertexWork(uint32_t positions, uint32_t normals, uint32_t tex_coords) noexcept {
  const bool sized = SizeArray(projected_array, positions) && SizeArray(lit_array, positions) &&
                     SizeArray(tex_array, tex_coords) && SizeArray(key_array, positions > normals ? positions : normals);
  // An array that grew may have moved: the context and the decoders follow it even when a
  // later one failed.
  TakeWorkPointers();
  UpdateDecoders(projection_offset[0], projection_offset[1], projection_offset[2]);
  return sized;
}

// Overwrites the whole projected array with x, y and w before the divide. Vertices projected
// before the near test failed are replaced too, so the array does not mix two forms. The screen
// offset is not added here; EndTransform hands it to the decoders.
void CLT_Context3d::StoreEyeForm4x4(const float x_row[4], const float y_row[4], const float w_row[4]) noexcept {
  for (uint32_t i = 0; i < position_count; ++i) {
    const float* p = position_data + size_t(i) * position_stride;
    float* e = projected + 3 * size_t(i);
    e[0] = x_row[0] * p[0] + x_row[1] * p[1] + x_row[2] * p[2] + x_row[3];
    e[1] = y_row[0] * p[0] + y_row[1] * p[1] + y_row[2] * p[2] + y_row[3];
    e[2] = w_row[0] * p[0] + w_row[1] * p[1] + w_row[2] * p[2] + w_row[3];
  }
}

// Common start of both vertex transforms: checks the input, sizes the work arrays and merges the
// call's mapping with the viewport's. Scales multiply and offsets add: scale 2 with viewport scale
// 320 gives 640, offset 10 with viewport offset 320 gives 330. A missing position array is
// accepted only for an empty batch.
bool CLT_Context3d::BeginTransform(const float scale[3], const float offset[3], float s[3], float o[3]) noexcept {
  if (position_count > 0 && !position_data) return false;
  if (!PrepareVertexWork(position_count, normal_count, color_count, tex_count)) return false;
  for (int i = 0; i < 3; ++i) {
    s[i] = scale[i] * viewport_scale[i];
    o[i] = offset[i] + viewport_offset[i];
  }
  return true;
}

// Marking the keys unlit makes the once-per-vertex lighting loops compute again; without it they
// would skip vertices lit before this transform.
void CLT_Context3d::EndTransform(bool clipping, const float o[3]) noexcept {
  clipping_needed = clipping ? 1 : 0;
  MarkKeysUnlit(0, position_count > normal_count ? position_count : normal_count);
  UpdateScanners();
  UpdateDecoders(o[0], o[1], o[2]);
}

// Produces screen x, screen y and 1/w per vertex. The matrix holds its translation in m[12] to
// m[15], and its z row (m[2], m[6], m[10], m[14]) is not used. If a vertex fails the near test,
// the batch is left undivided for clipping.
bool CLT_Context3d::TransformVertices4x4(const float m[16], const float scale[3], const float offset[3]) noexcept {
  float s[3], o[3];
  if (!BeginTransform(scale, offset, s, o)) return false;
  // The scales are folded into the rows once, so the vertex loops need no extra multiplications.
  const float x_row[4] = {m[0] * s[0], m[4] * s[0], m[8] * s[0], m[12] * s[0]};
  const float y_row[4] = {m[1] * s[1], m[5] * s[1], m[9] * s[1], m[13] * s[1]};
  const float w_row[4] = {m[3] * s[2], m[7] * s[2], m[11] * s[2], m[15] * s[2]};
  const uint32_t count = position_count;

  bool in_front = true;
  if (w_row[0] == 0.0f && w_row[1] == 0.0f && w_row[2] == 0.0f) {
    // Affine: one depth for the whole batch, no near test.
    const float w = w_row[3] + 0.000001f;
    const float inverse = 1.0f / w;
    for (uint32_t i = 0; i < count; ++i) {
      const float* p = position_data + size_t(i) * position_stride;
      float* out = projected + 3 * size_t(i);
      const float x_c = x_row[0] * p[0] + x_row[1] * p[1] + x_row[2] * p[2] + x_row[3];
      const float y_c = y_row[0] * p[0] + y_row[1] * p[1] + y_row[2] * p[2] + y_row[3];
      out[0] = x_c * inverse + o[0];
      out[1] = y_c * inverse + o[1];
      out[2] = inverse;
    }
  } else {
    uint32_t done = 0;
    // The block transform is passed no stride, so it serves only positions packed three floats
    // apart.
    if (CLT_FourWideEnabled() && position_stride == 3 && count >= 4) {
      alignas(16) float params[6][4];
      alignas(16) float matrix[16][4];
      // The third row is the constant 0, 0, 0, 1 because the matrix's z row takes no part; w sits
      // in the fourth row.
      const float block_rows[4][4] = {{x_row[0], x_row[1], x_row[2], x_row[3]},
                                      {y_row[0], y_row[1], y_row[2], y_row[3]},
                                      {0.0f, 0.0f, 0.0f, 1.0f},
                                      {w_row[0], w_row[1], w_row[2], w_row[3]}};
      const float block_params[6] = {1.0f, 1.0f, 1.0f, o[0], o[1], 0.0f};
      // Repeats each scalar in all four lanes. The indices k and k + 2 together reach all six
      // entries, with entries 2 and 3 written twice to the same values.
      for (int k = 0; k < 4; ++k) {
        params[k][0] = params[k][1] = params[k][2] = params[k][3] = block_params[k];
        params[k + 2][0] = params[k + 2][1] = params[k + 2][2] = params[k + 2][3] = block_params[k + 2];
      }
      for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
          float* vector = matrix[4 * row + column];
          vector[0] = vector[1] = vector[2] = vector[3] = block_rows[row][column];
        }
      }
      // Rounds down to whole groups of four: of 10 vertices, 8 go through the block and the loop
      // below handles numbers 8 and 9. If the block reports a near vertex, that loop does not run.
      done = count & ~3u;
      in_front = CLT_TransformSSE(params, matrix, projected, position_data, done);
    }
    for (uint32_t i = done; in_front && i < count; ++i) {
      const float* p = position_data + size_t(i) * position_stride;
      float* out = projected + 3 * size_t(i);
      const float x_c = x_row[0] * p[0] + x_row[1] * p[1] + x_row[2] * p[2] + x_row[3];
      const float y_c = y_row[0] * p[0] + y_row[1] * p[1] + y_row[2] * p[2] + y_row[3];
      const float w = w_row[0] * p[0] + w_row[1] * p[1] + w_row[2] * p[2] + w_row[3];
      // Written as a negated comparison so that a NaN w also counts as too near.
      if (!(w >= kNearLimit)) {
        in_front = false;
        break;
      }
      // With x_c = 200, w = 2 and an offset of 320, the screen x is 200 x 0.5 + 320 = 420 and the
      // stored depth is 0.5.
      const double r = 1.0 / double(w);
      out[0] = float(x_c * r + o[0]);
      out[1] = float(y_c * r + o[1]);
      out[2] = float(r);
    }
    // Some vertex is too near: the clipped decoders project the whole batch themselves.
    if (!in_front) StoreEyeForm4x4(x_row, y_row, w_row);
  }
  EndTransform(!in_front, o);
  return true;
}

// The 3x4 form has no w row, so the transformed z takes its place as divisor. Axes are stored
// three floats apart, with the translation in m[9] to m[11].
bool CLT_Context3d::TransformVertices3x4(const float matrix[12], const float scale[3], const float offset[3]) noexcept {
  float s[3], o[3];
  if (!BeginTransform(scale, offset, s, o)) return false;
  float m[12];
  // The remainder picks the output axis: entries 0, 3, 6 and 9 feed x and take s[0], while entry 7
  // feeds y and takes s[1].
  for (int i = 0; i < 12; ++i) m[i] = matrix[i] * s[i % 3];
  const uint32_t count = position_count;

  bool in_front = true;
  // The near test does not end this loop, because the undivided values are what the clipped
  // decoders need. When the test fails the array is already in that form and StoreEyeForm4x4 is
  // not called.
  for (uint32_t i = 0; i < count; ++i) {
    const float* p = position_data + size_t(i) * position_stride;
    float* e = projected + 3 * size_t(i);
    e[0] = p[0] * m[0] + p[1] * m[3] + p[2] * m[6] + m[9];
    e[1] = p[0] * m[1] + p[1] * m[4] + p[2] * m[7] + m[10];
    e[2] = p[0] * m[2] + p[1] * m[5] + p[2] * m[8] + m[11];
    if (in_front && !(e[2] >= kNearLimit)) in_front = false;
  }
  // Orthographic output is not divided by depth, so the near result is ignored here and clipping
  // is not requested below.
  if (orthographic) {
    for (uint32_t i = 0; i < count; ++i) {
      float* e = projected + 3 * size_t(i);
      e[0] = e[0] + o[0];
      e[1] = e[1] + o[1];
      e[2] = 1.0f / e[2];
    }
  } else if (in_front) {
    for (uint32_t i = 0; i < count; ++i) {
      float* e = projected + 3 * size_t(i);
      const float w = 1.0f / e[2];
      e[0] = e[0] * w + o[0];
      e[1] = e[1] * w + o[1];
      e[2] = w;
    }
  }
  EndTransform(!in_front && !orthographic, o);
  return true;
}

// Splits the axis lengths from the matrix and leaves them in the context for LightingNormal. An
// axis of (0, 2, 0) has length 2, is written as (0, 1, 0) and has the inverse 0.5. Axes need a
// length above zero, since they are divided by it.
void CLT_Context3d::DecomposeScale3x4(const float m[12], float out[12]) noexcept {
  float s[3];
  for (int k = 0; k < 3; ++k) s[k] = Length(m[3 * k], m[3 * k + 1], m[3 * k + 2]);
  // Both tests compare with the first axis, so small rounding differences do not count: lengths 1,
  // 1 and 1.0005 are uniform. The flag decides whether normals are rescaled and renormalised
  // before lighting.
  non_uniform = (std::fabs(s[1] - s[0]) > 0.001f || std::fabs(s[2] - s[0]) > 0.001f) ? 1 : 0;
  for (int k = 0; k < 3; ++k) {
    axis_scale[k] = s[k];
    inverse_axis_scale[k] = 1.0f / s[k];
  }
  for (int k = 0; k < 3; ++k) {
    for (int j = 0; j < 3; ++j) out[3 * k + j] = m[3 * k + j] / s[k];
  }
  for (int j = 0; j < 3; ++j) out[9 + j] = m[9 + j] / s[j];
}

// Here an axis runs down a column, and each output component j is divided by its own length. The
// result keeps rows of four with a zero as filler, so that CarryLights finds the translation at
// index 12.
void CLT_Context3d::DecomposeScale4x4(const float m[16], float out[15]) noexcept {
  float s[3];
  for (int j = 0; j < 3; ++j) s[j] = Length(m[j], m[4 + j], m[8 + j]);
  non_uniform = (std::fabs(s[1] - s[0]) > 0.001f || std::fabs(s[2] - s[0]) > 0.001f) ? 1 : 0;
  for (int j = 0; j < 3; ++j) {
    axis_scale[j] = s[j];
    inverse_axis_scale[j] = 1.0f / s[j];
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) out[4 * i + j] = m[4 * i + j] / s[j];
    out[4 * i + 3] = 0.0f;
  }
  // The translation takes the same divisors as the rows, which keeps light positions and
  // directions in one space.
  for (int j = 0; j < 3; ++j) out[12 + j] = m[12 + j] / s[j];
}

namespace {

// Normalises in place, for example (3, 4, 0) to about (0.6, 0.8, 0). The vector needs a length
// above zero.
void Normalise(float v[3]) {
  const double r = CLT_FastRSqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
  for (int i = 0; i < 3; ++i) v[i] = float(v[i] * r);
}

}  // namespace

// Takes a matrix whose rows lie stride floats apart, followed by the translation: index 9 for
// stride 3, index 12 for stride 4. Lights that are off are carried too, so their lighting
// directions are current when they are switched on.
void CLT_Context3d::CarryLights(const float* n, int stride) noexcept {
  const float* translation = n + 3 * stride;
  for (uint32_t i = 0; i < lights.Count(); ++i) {
    CLT_Light& light = lights[i];
    const float* d = light.direction;
    for (int j = 0; j < 3; ++j) {
      light.lighting_direction[j] = d[0] * n[j] + d[1] * n[stride + j] + d[2] * n[2 * stride + j];
    }
    if (!light.IsDirectional()) {
      const float* p = light.position;
      for (int j = 0; j < 3; ++j) {
        light.lighting_position[j] = p[0] * n[j] + p[1] * n[stride + j] + p[2] * n[2 * stride + j] + translation[j];
      }
    }
    // A light's own direction need not have unit length, but the lighting code uses its dot
    // product with the normal directly.
    Normalise(light.lighting_direction);
  }
}

// The decomposition also refreshes axis_scale and non_uniform, so normals are later scaled with
// the same matrix the lights were carried through.
void CLT_Context3d::TransformLights3x4(const float m[12]) noexcept {
  float n[12];
  DecomposeScale3x4(m, n);
  CarryLights(n, 3);
}

void CLT_Context3d::TransformLights4x4(const float m[16]) noexcept {
  float n[15];
  DecomposeScale4x4(m, n);
  CarryLights(n, 4);
}

// Uses the third axis of the matrix as the view direction and hands it to SetViewDirection, which
// also passes it to the decoders.
void CLT_Context3d::SetViewDirection3x4(const float m[12], bool negate) noexcept {
  float v[3] = {m[6], m[7], m[8]};
  Normalise(v);
  const float sign = negate ? -1.0f : 1.0f;
  SetViewDirection(sign * v[0], sign * v[1], sign * v[2]);
}

void CLT_Context3d::SetViewDirection4x4(const float m[16], bool negate) noexcept {
  float v[3] = {m[8], m[9], m[10]};
  Normalise(v);
  const float sign = negate ? -1.0f : 1.0f;
  SetViewDirection(sign * v[0], sign * v[1], sign * v[2]);
}

// Takes effect at the next vertex transform, where BeginTransform multiplies it in; vertices
// already projected keep their values.
void CLT_Context3d::SetViewportScale(float x, float y, float z) noexcept {
  viewport_scale[0] = x;
  viewport_scale[1] = y;
  viewport_scale[2] = z;
}

// Read by the next BeginTransform, which adds it to that call's offset.
void CLT_Context3d::SetViewportOffset(float x, float y, float z) noexcept {
  viewport_offset[0] = x;
  viewport_offset[1] = y;
  viewport_offset[2] = z;
}

void CLT_Context3d::GetViewportScale(float out[3]) const noexcept { std::memcpy(out, viewport_scale, sizeof viewport_scale); }

void CLT_Context3d::GetViewportOffset(float out[3]) const noexcept {
  std::memcpy(out, viewport_offset, sizeof viewport_offset);
}
