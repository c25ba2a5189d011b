// The primitive assembly every decoder shares, written once as templates so that the
// families with their own list and strip loops get the same order, test and cursor
// handling with their set-up inlined; and the near-plane edge walk. Internal to decoders/.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rasterizer/context/clt_context3d.h"
#include "rasterizer/decoders/clt_decoder_math.h"
#include "rasterizer/decoders/decoder_base.h"

namespace clt_decode {

// The context's callbacks (a context always has both; a test may take them away).
inline void Light(CLT_Context3d* context, const uint32_t* indices, uint32_t count, const float* colour) {
  if (context->light_callback) context->light_callback(context, indices, count, colour);
}
inline void LightIntensities(CLT_Context3d* context, const uint32_t* indices, uint32_t count) {
  if (context->intensity_callback) context->intensity_callback(context, indices, count, nullptr);
}

inline const float* At3(const float* array, uint32_t index) { return array + 3 * size_t(index); }
inline const float* At2(const float* array, uint32_t index) { return array + 2 * size_t(index); }

// The colour of the grey default, for the families that need one when none is given.
extern const float kGrey[3];

// The context's normal-index cursor for one list call: stepped by each primitive's
// vertex count when it was set at entry, and given back its entry value at the end.
class NormalCursor {
 public:
  explicit NormalCursor(CLT_Context3d* context) noexcept
      : context_(context), start_(context ? context->normal_index_list : nullptr) {}
  ~NormalCursor() {
    if (context_) context_->normal_index_list = start_;
  }
  NormalCursor(const NormalCursor&) = delete;
  NormalCursor& operator=(const NormalCursor&) = delete;
  void Advance(uint32_t n) noexcept {
    if (start_) context_->normal_index_list += n;
  }

 private:
  CLT_Context3d* context_;
  const uint32_t* start_;
};

// Primitives of n consecutive indices: draw(primitive, n), then after(n), in order.
template <typename Draw, typename After>
void ForEachListed(const uint32_t* indices, uint32_t count, uint32_t n, Draw&& draw, After&& after) {
  const uint32_t primitives = count / n;
  for (uint32_t k = 0; k < primitives; ++k) {
    draw(indices + size_t(k) * n, n);
    after(n);
  }
}

// A list of primitives of n indices with the normal cursor stepped after each, drawn or
// rejected, and after(n) too; the cursor is given back at the end.
template <typename Draw, typename After>
void ForEachListedStepping(CLT_Context3d* context, const uint32_t* indices, uint32_t count, uint32_t n, Draw&& draw,
                           After&& after) {
  NormalCursor normals(context);
  ForEachListed(indices, count, n, draw, [&](uint32_t step) {
    normals.Advance(step);
    after(step);
  });
}
template <typename Draw>
void ForEachListedStepping(CLT_Context3d* context, const uint32_t* indices, uint32_t count, uint32_t n, Draw&& draw) {
  ForEachListedStepping(context, indices, count, n, draw, [](uint32_t) {});
}

// The strip's triangles, every odd one with its first two corners swapped.
template <typename Draw>
void ForEachStripTriangle(const uint32_t* indices, uint32_t count, Draw&& draw) {
  if (count < 3) return;
  for (uint32_t k = 0; k + 2 < count; ++k) {
    const uint32_t triangle[3] = {indices[k + (k & 1)], indices[k + 1 - (k & 1)], indices[k + 2]};
    draw(triangle, 3u);
  }
}

template <typename Draw>
void ForEachFanTriangle(const uint32_t* indices, uint32_t count, Draw&& draw) {
  if (count < 3) return;
  for (uint32_t k = 0; k + 2 < count; ++k) {
    const uint32_t triangle[3] = {indices[0], indices[k + 1], indices[k + 2]};
    draw(triangle, 3u);
  }
}

template <typename Draw>
void ForEachStripQuad(const uint32_t* indices, uint32_t count, Draw&& draw) {
  if (count < 4) return;
  const uint32_t quads = (count - 2) / 2;
  for (uint32_t k = 0; k < quads; ++k) {
    const uint32_t quad[4] = {indices[2 * k], indices[2 * k + 1], indices[2 * k + 3], indices[2 * k + 2]};
    draw(quad, 4u);
  }
}

// The unclipped assembly: step(primitive, n) for each primitive that passes the test.
template <typename Step>
auto Tested(const Decoder& decoder, Step&& step) {
  return [&decoder, step](const uint32_t* primitive, uint32_t n) mutable {
    if (decoder.Visible(primitive)) step(primitive, n);
  };
}

}  // namespace clt_decode

template <int kWidth, typename Gather, typename Put>
uint32_t DecoderClipped::ClipNear(const uint32_t* indices, uint32_t count, Gather&& gather, Put&& put) noexcept {
  constexpr int kSlots = kWidth > 0 ? kWidth : 1;
  const float near_limit = kNearLimit;
  const float offset_x = projection_offset[0], offset_y = projection_offset[1];
  uint32_t k = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t next = i + 1 == count ? 0 : i + 1;
    const float* c = positions + 3 * size_t(indices[i]);
    const float* n = positions + 3 * size_t(indices[next]);
    float at_c[kSlots];
    gather(i, at_c);
    if (c[2] >= near_limit && k < uint32_t(kClipVertices)) {
      CLT_ProjectClipVertex(c, offset_x, offset_y, clip_positions[k]);
      put(k, at_c);
      ++k;
    }
    const bool crosses = (c[2] > near_limit || n[2] > near_limit) && (c[2] < near_limit || n[2] < near_limit);
    if (crosses && k < uint32_t(kClipVertices)) {
      float at_n[kSlots];
      gather(next, at_n);
      const float t = (near_limit - c[2]) / (n[2] - c[2]);
      const float point[3] = {c[0] + (n[0] - c[0]) * t, c[1] + (n[1] - c[1]) * t, c[2] + (n[2] - c[2]) * t};
      float at_point[kSlots];
      for (int a = 0; a < kWidth; ++a) at_point[a] = at_c[a] + (at_n[a] - at_c[a]) * t;
      CLT_ProjectClipVertex(point, offset_x, offset_y, clip_positions[k]);
      put(k, at_point);
      ++k;
    }
  }
  return k;
}


template <typename InFront, typename Crossing>
bool DecoderClipped::Decode(const uint32_t* indices, uint32_t count, InFront&& in_front, Crossing&& crossing) {
  switch (Start(indices, count)) {
    case ClipStart::kRejected:
      return false;
    case ClipStart::kNothing:
      return true;
    case ClipStart::kInFront:
      return in_front();
    case ClipStart::kCrossing:
      break;
  }
  return crossing();
}
