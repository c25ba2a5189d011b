// Plain 3-D and 2-D float vectors, the bounding box and the safe reciprocal.
#pragma once

#include <cmath>

namespace kor {

// The smallest normal float; added with the sign of a divisor so that a zero divisor
// gives a huge finite quotient instead of a division by zero.
constexpr float kFloatTiny = 1.1754944e-38f;

// 1 / (x + copysign(kFloatTiny, x)): finite for every finite x, including 0.
inline float SafeReciprocal(float x) noexcept { return 1.0f / (x + std::copysign(kFloatTiny, x)); }

// x, y, z. A plain value: any thread, no failure modes.
struct FVector {
  float x = 0, y = 0, z = 0;

  constexpr FVector() noexcept = default;
  constexpr FVector(float x, float y, float z) noexcept : x(x), y(y), z(z) {}

  void Set(float nx, float ny, float nz) noexcept { x = nx; y = ny; z = nz; }

  FVector operator+(const FVector& o) const noexcept { return {x + o.x, y + o.y, z + o.z}; }
  FVector operator-(const FVector& o) const noexcept { return {x - o.x, y - o.y, z - o.z}; }
  FVector operator*(float s) const noexcept { return {x * s, y * s, z * s}; }
  // Multiplies by 1/s, as every caller expects (a zero s gives infinities, not a trap).
  FVector operator/(float s) const noexcept { return *this * (1.0f / s); }
  FVector operator-() const noexcept { return {-x, -y, -z}; }
  FVector& operator+=(const FVector& o) noexcept { x += o.x; y += o.y; z += o.z; return *this; }
  FVector& operator-=(const FVector& o) noexcept { x -= o.x; y -= o.y; z -= o.z; return *this; }
  FVector& operator*=(float s) noexcept { x *= s; y *= s; z *= s; return *this; }
  bool operator==(const FVector& o) const noexcept { return x == o.x && y == o.y && z == o.z; }
  bool operator!=(const FVector& o) const noexcept { return !(*this == o); }

  float Dot(const FVector& o) const noexcept { return x * o.x + y * o.y + z * o.z; }
  float Length() const noexcept { return std::sqrt(x * x + y * y + z * z); }
  // this x other.
  FVector Cross(const FVector& o) const noexcept {
    return {y * o.z - o.y * z, z * o.x - x * o.z, x * o.y - y * o.x};
  }
  void CrossInPlace(const FVector& o) noexcept { *this = Cross(o); }

  // Scales to length sqrt(s); the zero vector stays zero (no division by zero).
  void Normalize(float s = 1.0f) noexcept { *this *= std::sqrt(s / (x * x + y * y + z * z + kFloatTiny)); }
  FVector Normalized(float s = 1.0f) const noexcept {
    FVector v = *this;
    v.Normalize(s);
    return v;
  }
};

inline FVector operator*(float s, const FVector& v) noexcept { return v * s; }

// A 2-D point or a texture coordinate (u, v).
struct FPoint {
  float x = 0, y = 0;

  constexpr FPoint() noexcept = default;
  constexpr FPoint(float x, float y) noexcept : x(x), y(y) {}

  FPoint operator-(const FPoint& o) const noexcept { return {x - o.x, y - o.y}; }
  bool operator==(const FPoint& o) const noexcept { return x == o.x && y == o.y; }
  float Length() const noexcept { return std::sqrt(x * x + y * y); }
};

// Axis-aligned box. The empty box has min at +FLT_MAX and max at -FLT_MAX, so merging
// points into it (componentwise min and max, done by its users) needs no special case.
struct FBox {
  FVector min, max;

  FBox() noexcept { SetEmpty(); }
  void SetEmpty() noexcept {
    min.Set(3.4028235e38f, 3.4028235e38f, 3.4028235e38f);
    max.Set(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f);
  }
  bool IsEmpty() const noexcept { return min.x > max.x || min.y > max.y || min.z > max.z; }
};

}  // namespace kor
