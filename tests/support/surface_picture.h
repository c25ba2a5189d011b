// A rasterizer colour surface as a picture, for tests that look at what the software
// renderer drew.
#pragma once

#include "rasterizer/buffers/clt_surface.h"
#include "tests/support/picture_files.h"

namespace kor::test {

// The surface's pixels (32 or 16 bits, 16-bit channels widened) as RGB, bottom row first.
RgbPicture SurfacePicture(const CLT_Surface& surface);

}  // namespace kor::test
