// The Direct3D renderer's vertex pipeline: matrices, current attributes and materials,
// client arrays, the per-vertex transform and lighting, and the two batching paths.
//
// How a triangle strip A, B, C, D, E, F lands in the batch (f = the fill when the strip
// starts; every triangle reversed, since the device's front faces turn the other way):
//
//   f:   B  A  C          first triangle: the second vertex below the first, then the third
//   f+3: B  C  D          parity 1: copies of f-3 and f-1, then the new vertex
//   f+6: D  C  E          parity 0: copies of f-1 and f-2, then the new vertex
//   f+9: D  E  F
//
// A batch of triangles is therefore full exactly at the end of a triangle, and a strip
// continues in the next batch from a copy of its last triangle.
#include <cmath>
#include <cstring>
#include <limits>

#include "renderers/d3d/dx_renderer.h"

namespace kor {

namespace {

// A colour component as a byte, rounded to the nearest value.
uint32_t ColorToByte(float value) noexcept {
  float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;  // also NaN
  if (scaled >= 255.0f) return 255;
  return uint32_t(scaled + 0.5f);
}

// A colour component as a byte, truncated toward zero.
uint32_t ColorToByteTruncated(float value) noexcept {
  float scaled = value * 255.0f;
  if (!(scaled > 0.0f)) return 0;
  if (scaled >= 255.0f) return 255;
  return uint32_t(scaled);
}

// 0xAARRGGBB with an opaque alpha.
uint32_t PackColor(const float* rgb) noexcept {
  return 0xFF000000u | ColorToByte(rgb[0]) << 16 | ColorToByte(rgb[1]) << 8 | ColorToByte(rgb[2]);
}

void UnpackColor(uint32_t packed, float* rgb) noexcept {
  rgb[0] = float(packed & 0xFF) / 255.0f;
  rgb[1] = float((packed >> 8) & 0xFF) / 255.0f;
  rgb[2] = float((packed >> 16) & 0xFF) / 255.0f;
}

// Borrows count entries at data; a null pointer or a negative count binds nothing.
template <typename T>
void Bind(const T* data, int count, const T*& bound_data, int32_t& bound_count) noexcept {
  if (!data || count <= 0) {
    bound_data = nullptr;
    bound_count = 0;
  } else {
    bound_data = data;
    bound_count = count;
  }
}

}  // namespace

// ---- Matrices ----

void DXRenderer::SetProjection(const float* m16) {
  std::memcpy(projection_.m, m16, sizeof(projection_.m));
  combined_valid_ = false;
}

void DXRenderer::SetModelView(const float* m12) {
  std::memcpy(model_view_.m, m12, sizeof(model_view_.m));
  light_valid_ = false;
  combined_valid_ = false;
}

void DXRenderer::GetProjection(float* m16) { std::memcpy(m16, projection_.m, sizeof(projection_.m)); }

void DXRenderer::GetModelView(float* m12) { std::memcpy(m12, model_view_.m, sizeof(model_view_.m)); }

void DXRenderer::LoadIdentity() {
  if (matrix_mode_ == kModelViewMatrix) {
    model_view_.SetIdentity();
    light_valid_ = false;
    combined_valid_ = false;
  } else {
    texture_matrix_u_ = 1;
    texture_matrix_v_ = 1;
  }
}

void DXRenderer::Translate(float x, float y, float z) {
  if (x == 0 && y == 0 && z == 0) return;
  for (int row = 0; row < 3; ++row) {
    model_view_(row, 3) += model_view_(row, 0) * x + model_view_(row, 1) * y + model_view_(row, 2) * z;
  }
  light_valid_ = false;
  combined_valid_ = false;
}

void DXRenderer::Rotate(const Quat& q) {
  if (std::fabs(q.AngleDegrees()) < 1e-7f) return;
  model_view_.Rotate(q, 1.0f);
  light_valid_ = false;
  combined_valid_ = false;
}

void DXRenderer::Scale(float x, float y, float z) {
  if (x == 1 && y == 1 && z == 1) return;
  const float factors[3] = {x, y, z};
  if (matrix_mode_ == kTextureMatrix) {
    texture_matrix_u_ *= x;
    texture_matrix_v_ *= y;
  } else if (matrix_mode_ == kModelViewMatrix) {
    for (int column = 0; column < 3; ++column) {
      if (factors[column] == 1) continue;
      for (int row = 0; row < 3; ++row) model_view_(row, column) *= factors[column];
    }
    light_valid_ = false;
    combined_valid_ = false;
  } else {
    for (int column = 0; column < 3; ++column) {
      if (factors[column] == 1) continue;
      for (int row = 0; row < 4; ++row) projection_(row, column) *= factors[column];
    }
    combined_valid_ = false;
  }
}

void DXRenderer::Scale(float s) {
  if (s == 1) return;
  if (matrix_mode_ == kTextureMatrix) {
    texture_matrix_u_ *= s;
    texture_matrix_v_ *= s;
  } else if (matrix_mode_ == kModelViewMatrix) {
    for (int row = 0; row < 3; ++row) {
      for (int column = 0; column < 3; ++column) model_view_(row, column) *= s;
    }
    light_valid_ = false;
    combined_valid_ = false;
  } else {
    for (int row = 0; row < 4; ++row) {
      for (int column = 0; column < 3; ++column) projection_(row, column) *= s;
    }
    combined_valid_ = false;
  }
}

// ---- Current attributes and materials ----

void DXRenderer::SetColor3fv(const float* rgb) { SetColor3f(rgb[0], rgb[1], rgb[2]); }

void DXRenderer::SetColor3f(float r, float g, float b) {
  color_[0] = r;
  color_[1] = g;
  color_[2] = b;
}

void DXRenderer::SetColor4fv(const float* rgba) { SetColor3f(rgba[0], rgba[1], rgba[2]); }

void DXRenderer::SetColorPacked(uint32_t packed) { UnpackColor(packed, color_); }

void DXRenderer::SetColor3ubv(const uint8_t* rgb) {
  SetColor3f(float(rgb[0]) / 255.0f, float(rgb[1]) / 255.0f, float(rgb[2]) / 255.0f);
}

void DXRenderer::SetColor4ubv(const uint8_t* rgba) { SetColor3ubv(rgba); }

void DXRenderer::GetColor(float* rgba) {
  rgba[0] = color_[0];
  rgba[1] = color_[1];
  rgba[2] = color_[2];
  rgba[3] = 0;
}

void DXRenderer::Normal3fv(const float* n) {
  normal_[0] = n[0];
  normal_[1] = n[1];
  normal_[2] = n[2];
}

void DXRenderer::TexCoord2f(float u, float v) {
  texcoord_[0] = u;
  texcoord_[1] = v;
}

void DXRenderer::TexCoord2fv(const float* uv) { TexCoord2f(uv[0], uv[1]); }

void DXRenderer::NormalFromList(int i) {
  if (i >= 0 && i < normal_list_.count) Normal3fv(normal_list_.data + 3 * size_t(i));
}

void DXRenderer::TexCoordFromList(int i) {
  if (i >= 0 && i < texcoord_list_.count) TexCoord2fv(texcoord_list_.data + 2 * size_t(i));
}

void DXRenderer::SetMaterialAmbient(uint32_t packed) {
  UnpackColor(packed, ambient_);
  for (int c = 0; c < 3; ++c) base_color_[c] = ambient_[c] + emission_[c];
}

void DXRenderer::SetMaterialDiffuse(uint32_t packed) { UnpackColor(packed, color_); }

void DXRenderer::SetMaterialSpecular(uint32_t packed) {
  UnpackColor(packed, specular_);
  specular_on_ = (packed & 1) != 0;
}

void DXRenderer::SetMaterialEmission(uint32_t packed) {
  UnpackColor(packed, emission_);
  for (int c = 0; c < 3; ++c) base_color_[c] = ambient_[c] + emission_[c];
}

void DXRenderer::EnableLighting() {
  if (!lighting_) light_valid_ = false;
  lighting_ = true;
}

// ---- Client arrays ----

void DXRenderer::MarkArraysChanged() noexcept {
  arrays_changed_ = true;
  vertex_path_ = VertexPath::Undecided;
}

void DXRenderer::SetVertexArray(const float* xyz, int count) {
  Bind(xyz, count, positions_.data, positions_.count);
  MarkArraysChanged();
}

void DXRenderer::SetNormalArray(const float* xyz, int count) {
  Bind(xyz, count, normals_.data, normals_.count);
  MarkArraysChanged();
}

void DXRenderer::SetColorArray(const uint8_t* rgba, int count) {
  Bind(rgba, count, colors_.data, colors_.count);
  MarkArraysChanged();
}

void DXRenderer::SetTexCoordArray(const float* uv, int count) {
  Bind(uv, count, texcoords_.data, texcoords_.count);
  MarkArraysChanged();
}

void DXRenderer::SetNormalList(const float* normals, int count) {
  Bind(normals, count, normal_list_.data, normal_list_.count);
  MarkArraysChanged();
}

void DXRenderer::SetTexCoordList(const float* uv, int count) {
  Bind(uv, count, texcoord_list_.data, texcoord_list_.count);
  MarkArraysChanged();
}

void DXRenderer::DisableArrays() {
  colors_ = {};
  positions_ = {};
  normals_ = {};
  texcoords_ = {};
  normal_list_ = {};
  texcoord_list_ = {};
  MarkArraysChanged();
}

void DXRenderer::SetOption(uint32_t option, int value) {
  if (option == kArrayOption) array_option_ = value;
}

void DXRenderer::InvalidateLitVertices() { NewGeneration(); }

// ---- Primitive set-up ----

void DXRenderer::DecideVertexPath() noexcept {
  if (positions_.count == 0 || positions_.count > kMaxCachedVertices) {
    vertex_path_ = VertexPath::Direct;
  } else if (array_option_ != 0) {
    vertex_path_ = VertexPath::Cached;
  } else if (colors_.count > 0 && (normals_.count > 0 || !lighting_)) {
    vertex_path_ = VertexPath::Cached;
  } else {
    vertex_path_ = VertexPath::Direct;
  }
}

void DXRenderer::NewGeneration() noexcept {
  if (++generation_ == 0) {
    // 0 is never current, so a wrapped count cannot make an old stamp look fresh.
    for (uint32_t& stamp : stamps_) stamp = 0;
    ++generation_;
  }
}

void DXRenderer::RefreshVertexCache() noexcept {
  arrays_changed_ = false;
  if (positions_.count == 0) return;
  NewGeneration();
  // Only the cached path reads the cache; the direct path never needs it grown.
  if (vertex_path_ != VertexPath::Cached || cache_.Count() >= positions_.count) return;
  int32_t old_count = cache_.Count();
  try {
    stamps_.SetSize(positions_.count);
    cache_.SetSize(positions_.count);
  } catch (const ErrorX&) {
    // Without room for the cache the same vertices still draw, one copy per use.
    stamps_.SetSize(old_count);
    cache_.SetSize(old_count);
    vertex_path_ = VertexPath::Direct;
    return;
  }
  for (int32_t i = old_count; i < positions_.count; ++i) stamps_[i] = 0;
}

void DXRenderer::UpdateTransform() noexcept {
  MulMatrix44x34(projection_, model_view_, combined_);
  for (int column = 0; column < 4; ++column) {
    combined_(0, column) *= half_width_;
    combined_(1, column) *= -half_height_;
    combined_(2, column) *= 0.5f;
  }
  combined_valid_ = true;
}

void DXRenderer::UpdateLightDirection() noexcept {
  InvertMatrix34(model_view_, inverse_model_view_, true);
  FVector direction(inverse_model_view_(0, 2), inverse_model_view_(1, 2), inverse_model_view_(2, 2));
  direction.Normalize();
  light_direction_ = direction;
  light_valid_ = true;
}

void DXRenderer::UpdateTextureScale() noexcept {
  if (!texturing_) return;
  texture_scale_u_ = texture_matrix_u_;
  texture_scale_v_ = texture_matrix_v_;
  if (selected_texture_ >= 0 && selected_texture_ < textures_.Count()) {
    texture_scale_u_ *= textures_[selected_texture_].u_scale;
    texture_scale_v_ *= textures_[selected_texture_].v_scale;
  }
}

void DXRenderer::BeginPrimitive(Primitive kind) {
  // A primitive left open is finished first, so its vertices are neither lost nor drawn
  // as the new kind.
  if (primitive_ != Primitive::None) EndPrimitive();
  if (vertex_path_ == VertexPath::Undecided) DecideVertexPath();
  if (arrays_changed_) RefreshVertexCache();
  if (!combined_valid_) UpdateTransform();
  if (lighting_ && !light_valid_) UpdateLightDirection();
  UpdateTextureScale();
  primitive_ = kind;
  primitive_path_ = vertex_path_;
  fill_ = 0;
  if (kind == Primitive::TriStrip) {
    strip_parity_ = true;
    strip_vertices_ = 0;
  } else if (kind == Primitive::Triangles) {
    corner_step_ = 0;
  }
}

void DXRenderer::BeginTriStrip() { BeginPrimitive(Primitive::TriStrip); }
void DXRenderer::BeginLines() { BeginPrimitive(Primitive::Lines); }
void DXRenderer::BeginLineStrip() { BeginPrimitive(Primitive::LineStrip); }
void DXRenderer::BeginTriangles() { BeginPrimitive(Primitive::Triangles); }
void DXRenderer::BeginPoints() { BeginPrimitive(Primitive::Points); }

// A strip of one or two vertices, a triangle short of a corner or half a line would
// leave the batch off its grid: such a piece is dropped, as the device would drop it.
void DXRenderer::DropUnfinished() noexcept {
  switch (primitive_) {
    case Primitive::TriStrip:
      if (strip_vertices_ == 1 || strip_vertices_ == 2) fill_ -= strip_vertices_;
      strip_vertices_ = 0;
      break;
    case Primitive::Triangles:
      fill_ -= corner_step_ / 2;
      corner_step_ = 0;
      break;
    case Primitive::Lines:
      fill_ &= ~1;
      break;
    case Primitive::LineStrip:
      if (fill_ < 2) fill_ = 0;
      break;
    case Primitive::Points:
    case Primitive::None:
      break;
  }
}

void DXRenderer::EndPrimitive() noexcept {
  DropUnfinished();
  if (fill_ > 0) FlushBatch(fill_);
  fill_ = 0;
  primitive_ = Primitive::None;
}

void DXRenderer::RestartTriStrip() {
  if (primitive_ != Primitive::TriStrip) {
    EndPrimitive();
    BeginPrimitive(Primitive::TriStrip);
    return;
  }
  DropUnfinished();
  strip_parity_ = true;
  strip_vertices_ = 0;
  if (fill_ >= kBatchSize - 3) FlushAndCarry();
}

// ---- Batches ----

D3dPrimitive DXRenderer::DevicePrimitive() const noexcept {
  switch (primitive_) {
    case Primitive::Lines:
      return D3dPrimitive::LineList;
    case Primitive::LineStrip:
      return D3dPrimitive::LineStrip;
    case Primitive::Points:
      return D3dPrimitive::PointList;
    default:
      return D3dPrimitive::TriangleList;
  }
}

void DXRenderer::FlushBatch(int32_t count) noexcept {
  if (count > 0) {
    if (PrimitiveCached()) {
      int32_t vertex_count = positions_.count < cache_.Count() ? positions_.count : cache_.Count();
      port_->DrawIndexedPrimitive(DevicePrimitive(), cache_.Data(), vertex_count, index_batch_.Data(), count);
    } else {
      port_->DrawPrimitive(DevicePrimitive(), vertex_batch_.Data(), count);
    }
  }
  fill_ = 0;
}

void DXRenderer::FlushAndCarry() noexcept {
  int32_t old_fill = fill_;
  int32_t carry = 0;
  int32_t draw = old_fill;
  switch (primitive_) {
    case Primitive::TriStrip:
      carry = strip_vertices_ >= 3 ? 3 : 0;
      break;
    case Primitive::Lines:
      carry = old_fill & 1;
      draw = old_fill - carry;
      break;
    case Primitive::LineStrip:
      carry = old_fill > 0 ? 1 : 0;
      break;
    default:
      break;
  }
  FlushBatch(draw);
  if (carry > 0) {
    if (PrimitiveCached()) {
      std::memmove(index_batch_.Data(), index_batch_.Data() + (old_fill - carry), sizeof(uint16_t) * size_t(carry));
    } else {
      std::memmove(static_cast<void*>(vertex_batch_.Data()), vertex_batch_.Data() + (old_fill - carry),
                   sizeof(TLVertex) * size_t(carry));
    }
  }
  fill_ = carry;
}

int32_t DXRenderer::PlaceVertex() noexcept {
  switch (primitive_) {
    case Primitive::TriStrip: {
      // A strip's first vertex reserves its whole first triangle; every later one
      // writes three entries.
      if ((strip_vertices_ == 0 || strip_vertices_ >= 3) && fill_ + 3 > kBatchSize) FlushAndCarry();
      if (strip_vertices_ < 3) {
        int32_t position = strip_vertices_ == 0 ? fill_ + 1 : strip_vertices_ == 1 ? fill_ - 1 : fill_;
        ++fill_;
        ++strip_vertices_;
        return position;
      }
      int32_t f = fill_;
      int32_t first = strip_parity_ ? f - 3 : f - 1;
      int32_t second = strip_parity_ ? f - 1 : f - 2;
      if (PrimitiveCached()) {
        index_batch_[f] = index_batch_[first];
        index_batch_[f + 1] = index_batch_[second];
      } else {
        vertex_batch_[f] = vertex_batch_[first];
        vertex_batch_[f + 1] = vertex_batch_[second];
      }
      fill_ += 3;
      strip_parity_ = !strip_parity_;
      return f + 2;
    }
    case Primitive::Triangles: {
      if (corner_step_ == 0 && fill_ + 3 > kBatchSize) FlushAndCarry();
      int32_t position = corner_step_ == 0 ? fill_ : corner_step_ == 2 ? fill_ + 1 : fill_ - 1;
      ++fill_;
      corner_step_ = corner_step_ == 4 ? 0 : corner_step_ + 2;
      return position;
    }
    case Primitive::Lines:
    case Primitive::LineStrip:
    case Primitive::Points:
      if (fill_ >= kBatchSize) FlushAndCarry();
      return fill_++;
    case Primitive::None:
      break;
  }
  return -1;
}

void DXRenderer::FinishVertex() noexcept {
  if (fill_ == kBatchSize) FlushAndCarry();
}

// An immediate vertex joins a primitive fed from the cache: the primitive continues on
// the direct path, with the entries placed so far copied out of the cache.
void DXRenderer::SwitchPrimitiveToDirect() noexcept {
  // A triangle or strip being started has an entry just above the fill already.
  int32_t placed = fill_ < kBatchSize ? fill_ + 1 : kBatchSize;
  for (int32_t k = 0; k < placed; ++k) {
    uint16_t index = index_batch_[k];
    if (index < cache_.Count()) vertex_batch_[k] = cache_[index];
  }
  primitive_path_ = VertexPath::Direct;
}

// ---- Vertices ----

void DXRenderer::ArrayElement(int i) {
  if (primitive_ == Primitive::None || i < 0 || i >= positions_.count) return;
  if (PrimitiveCached()) {
    if (i >= cache_.Count()) return;
    int32_t position = PlaceVertex();
    index_batch_[position] = uint16_t(i);
    if (stamps_[i] != generation_) {
      TransformArrayVertex(&cache_[i], i);
      stamps_[i] = generation_;
    }
  } else {
    int32_t position = PlaceVertex();
    TransformArrayVertex(&vertex_batch_[position], i);
  }
  FinishVertex();
}

void DXRenderer::Vertex2fv(const float* xy) {
  const float xyz[3] = {xy[0], xy[1], 0.0f};
  Vertex3fv(xyz);
}

void DXRenderer::Vertex3fv(const float* xyz) {
  if (primitive_ == Primitive::None) return;
  if (PrimitiveCached()) SwitchPrimitiveToDirect();
  int32_t position = PlaceVertex();
  TLVertex* record = &vertex_batch_[position];
  TransformPoint(record, xyz);
  if (lighting_ && !(decal_ && texturing_)) {
    LightVertex(record, FVector(normal_[0], normal_[1], normal_[2]), color_);
  } else {
    record->color = 0xFF000000u | ColorToByteTruncated(color_[0]) << 16 | ColorToByteTruncated(color_[1]) << 8 |
                    ColorToByteTruncated(color_[2]);
    record->specular = 0;
  }
  if (texturing_) {
    record->tu = texcoord_[0] * texture_scale_u_;
    record->tv = texcoord_[1] * texture_scale_v_;
  }
  FinishVertex();
}

void DXRenderer::TransformPoint(TLVertex* record, const float* p) noexcept {
  const float* m = combined_.m;
  float x = p[0], y = p[1], z = p[2];
  float w = (m[12] == 0 && m[13] == 0) ? m[14] * z + m[15] : m[12] * x + m[13] * y + m[14] * z + m[15];
  float rhw = SafeReciprocal(w);
  record->sx = (m[0] * x + m[1] * y + m[2] * z + m[3]) * rhw + centre_x_;
  record->sy = (m[4] * x + m[5] * y + m[6] * z + m[7]) * rhw + centre_y_;
  record->sz = (m[8] * x + m[9] * y + m[10] * z + m[11]) * rhw + 0.5f;
  record->rhw = rhw;
}

void DXRenderer::TransformArrayVertex(TLVertex* record, int32_t i) noexcept {
  TransformPoint(record, positions_.data + 3 * size_t(i));
  // Attribute arrays shorter than the positions give the current value past their end.
  const uint8_t* rgba = i < colors_.count ? colors_.data + 4 * size_t(i) : nullptr;
  if (lighting_ && !(decal_ && texturing_)) {
    float diffuse[3];
    const float* diffuse_source = color_;
    if (rgba) {
      diffuse[0] = float(rgba[0]) / 255.0f;
      diffuse[1] = float(rgba[1]) / 255.0f;
      diffuse[2] = float(rgba[2]) / 255.0f;
      diffuse_source = diffuse;
    }
    const float* n = i < normals_.count ? normals_.data + 3 * size_t(i) : normal_;
    LightVertex(record, FVector(n[0], n[1], n[2]), diffuse_source);
  } else if (rgba) {
    record->color = uint32_t(rgba[3]) << 24 | uint32_t(rgba[0]) << 16 | uint32_t(rgba[1]) << 8 | uint32_t(rgba[2]);
    record->specular = 0;
  } else {
    record->color = 0xFF000000u | ColorToByteTruncated(color_[0]) << 16 | ColorToByteTruncated(color_[1]) << 8 |
                    ColorToByteTruncated(color_[2]);
    record->specular = 0;
  }
  if (texturing_) {
    const float* uv = i < texcoords_.count ? texcoords_.data + 2 * size_t(i) : texcoord_;
    record->tu = uv[0] * texture_scale_u_;
    record->tv = uv[1] * texture_scale_v_;
  }
}

// The light sits at the viewer, so the highlight's half vector is the light direction
// itself and n . l serves both terms; the power term is Schlick's rational form
// d / (s - s d + d), which needs no pow per vertex.
void DXRenderer::LightVertex(TLVertex* record, FVector normal, const float* diffuse) noexcept {
  if (normalize_) normal.Normalize();
  float d = normal.Dot(light_direction_);
  float color[3] = {base_color_[0], base_color_[1], base_color_[2]};
  record->specular = 0;
  float diffuse_d = (two_sided_ && d < 0) ? -d : d;
  if (diffuse_d > 0) {
    for (int c = 0; c < 3; ++c) color[c] += diffuse_d * diffuse[c];
    if (specular_on_) {
      float s = float(shininess_);
      float q = s + d - s * d;
      if (q > 0) {
        float k = d / q;
        const float highlight[3] = {specular_[0] * k, specular_[1] * k, specular_[2] * k};
        record->specular = PackColor(highlight);
      }
    }
  }
  record->color = PackColor(color);
}

// ---- Array draws ----

void DXRenderer::DrawArrayPoints(int first, int count) {
  BeginPrimitive(Primitive::Points);
  for (int64_t k = 0; k < count; ++k) {
    int64_t i = int64_t(first) + k;
    if (i > std::numeric_limits<int>::max()) break;
    DXRenderer::ArrayElement(int(i));
  }
  EndPrimitive();
}

void DXRenderer::DrawArrayLineStrip(int first, int count) {
  BeginPrimitive(Primitive::LineStrip);
  for (int64_t k = 0; k < count; ++k) {
    int64_t i = int64_t(first) + k;
    if (i > std::numeric_limits<int>::max()) break;
    DXRenderer::ArrayElement(int(i));
  }
  EndPrimitive();
}

void DXRenderer::DrawIndexedTriStrip(const uint32_t* indices, int count) {
  BeginPrimitive(Primitive::TriStrip);
  for (int k = 0; indices && k < count; ++k) {
    DXRenderer::ArrayElement(indices[k] > uint32_t(std::numeric_limits<int>::max()) ? -1 : int(indices[k]));
  }
  EndPrimitive();
}

void DXRenderer::DrawIndexedTriangles(const uint32_t* indices, int count) {
  BeginPrimitive(Primitive::Triangles);
  for (int k = 0; indices && k < count; ++k) {
    DXRenderer::ArrayElement(indices[k] > uint32_t(std::numeric_limits<int>::max()) ? -1 : int(indices[k]));
  }
  EndPrimitive();
}

}  // namespace kor
