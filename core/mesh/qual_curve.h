// The quality curve that a UMF body may carry for its progressive mesh.
#pragma once

#include <cstdint>

#include "core/base/array.h"

namespace kor {

// A list of (f32, f32) points and two small integers, kept in stream order. Nothing in
// the engine interprets it; it is stored and copied with its mesh's history. A plain
// value; copies copy the points (MemErrorX when they cannot).
struct QualCurve {
  struct Point {
    float first = 0;
    float second = 0;
  };
  int32_t first = 0;
  int32_t second = 0;
  Array<Point> points;
};

}  // namespace kor
