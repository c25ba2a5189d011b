// The record that CLT_Context3d::SaveState fills and RestoreState takes back.
#pragma once

#include <cstdint>

#include "rasterizer/base/clt_array.h"

struct CLT_Surface;

// Three floats per vertex (projected vertices, lit values) and two (texture coordinates).
struct CLT_Float3 {
  float x, y, z;
};
struct CLT_Float2 {
  float u, v;
};

// The context's vertex work arrays, each on the heap of the thread that made it.
using CLT_Float3Array = CLT_Array<CLT_Float3>;
using CLT_Float2Array = CLT_Array<CLT_Float2>;
using CLT_FloatArray = CLT_Array<float>;

// A context's bound arrays, texture, view and projection state, and its work arrays,
// which move into the block on save and back on restore. The block owns the arrays it
// holds (freed by the next save into it, or by its destructor), so keep it on the
// context's thread. Start from a default-constructed block.
struct CLT_StateBlock {
  uint32_t counts[4] = {0, 0, 0, 0};  // positions, normals, colours, texture coordinates
  const float* data[4] = {nullptr, nullptr, nullptr, nullptr};
  const CLT_Surface* texture = nullptr;
  float view_direction[3] = {0.0f, 0.0f, 0.0f};
  float projection_offset[3] = {0.0f, 0.0f, 0.0f};
  uint8_t clipping_needed = 0;
  uint8_t render_mode = 0;
  uint32_t position_stride = 3;
  uint32_t normal_stride = 3;
  uint32_t carried = 0;  // kept unchanged through a save and restore
  uint32_t tex_coord_stride = 2;
  float tex_coord_scale[2] = {16.0f, 16.0f};
  CLT_Float3Array* projected = nullptr;
  CLT_Float3Array* lit = nullptr;
  void* spare = nullptr;  // a fifth slot that stays null
  CLT_Float2Array* tex_coords = nullptr;
  CLT_FloatArray* keys = nullptr;

  CLT_StateBlock() noexcept = default;
  ~CLT_StateBlock() { FreeArrays(); }
  CLT_StateBlock(const CLT_StateBlock&) = delete;
  CLT_StateBlock& operator=(const CLT_StateBlock&) = delete;

  void FreeArrays() noexcept;
};
