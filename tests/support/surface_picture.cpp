/*
 * Copies a rasterizer surface into a tightly packed RGB picture, three bytes per pixel.
 */
#include "tests/support/surface_picture.h"

#include "rasterizer/present/clt_present_host.h"

namespace kor::test {

RgbPicture SurfacePicture(const CLT_Surface& surface) {
  RgbPicture picture;
  picture.width = surface.width;
  picture.height = surface.height;
  picture.rgb.resize(size_t(picture.width) * size_t(picture.height) * 3);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      // Row 0 of the picture reads surface row height - 1. Red sits in bits 16 to 23, green in 8
      // to 15, blue in 0 to 7.
      const uint32_t rgb = CLT_SurfacePixelRGB(surface, x, picture.height - 1 - y);
      uint8_t* out = picture.rgb.data() + (size_t(y) * size_t(picture.width) + size_t(x)) * 3;
      out[0] = uint8_t(rgb >> 16);
      out[1] = uint8_t(rgb >> 8);
      out[2] = uint8_t(rgb);
    }
  }
  return picture;
}

}  // namespace kor::test
