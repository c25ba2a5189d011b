// Integer screen rectangle and pixel point.
#pragma once

#include <cstdint>

namespace kor {

// left, top, right, bottom. The window and the trackball use it y-up, reading the second
// and fourth fields as bottom and top. A plain value.
struct Rect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;

  constexpr Rect() noexcept = default;
  constexpr Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) noexcept
      : left(left), top(top), right(right), bottom(bottom) {}

  // The smallest rectangle holding both: (min left, min top, max right, max bottom).
  constexpr Rect Union(const Rect& o) const noexcept {
    return {left < o.left ? left : o.left, top < o.top ? top : o.top, right > o.right ? right : o.right,
            bottom > o.bottom ? bottom : o.bottom};
  }
  constexpr bool operator==(const Rect& o) const noexcept {
    return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
  }
};

// A window pixel position in client coordinates, y down (the cursor helpers' form); the
// window and the trackball flip it with the client height where it meets y-up
// rectangles. A plain value.
struct IPoint {
  int32_t x = 0, y = 0;

  constexpr IPoint() noexcept = default;
  constexpr IPoint(int32_t x, int32_t y) noexcept : x(x), y(y) {}
  constexpr bool operator==(const IPoint& o) const noexcept { return x == o.x && y == o.y; }
  constexpr bool operator!=(const IPoint& o) const noexcept { return !(*this == o); }
};

}  // namespace kor
