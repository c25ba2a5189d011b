// One light of the context's light list.
#pragma once

#include <cstdint>

// A light in its own space (as the renderer sets it) and in lighting space (after the
// light transform: object space divided per axis by the object's scale). Kinds 0 and 1
// are directional; 2 (point) and 3 (spot) carry positions but are not lit. A light with
// off set is skipped. A plain value.
struct CLT_Light {
  enum Kind : uint32_t { kDirectional = 0, kDirectional1 = 1, kPoint = 2, kSpot = 3 };

  uint32_t kind = kDirectional;
  float direction[3] = {1.0f, 1.0f, -1.0f};  // not normalised
  float lighting_direction[3] = {0.0f, 0.0f, 0.0f};  // unit length after a light transform
  float diffuse[3] = {0.9f, 0.9f, 0.9f};
  float specular[3] = {0.7f, 0.7f, 0.7f};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float lighting_position[3] = {0.0f, 0.0f, 0.0f};
  float cone[2] = {0.5f, 0.5f};
  float extra[2] = {0.0f, 0.0f};
  uint8_t off = 0;

  bool IsDirectional() const noexcept { return kind != kPoint && kind != kSpot; }
};
