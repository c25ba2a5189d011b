/*
 * Reads a target's pixels back through the renderer's own GL table, after glFinish has completed
 * the drawing.
 */
#include "tests/support/gl_pixel_target.h"

namespace kor::test {

RgbPicture GLPixelTarget::Read() {
  GLRenderer* renderer = Renderer();
  RgbPicture picture;
  picture.width = width_;
  picture.height = height_;
  picture.rgb.assign(size_t(width_) * size_t(height_) * 3, 0);
  renderer->glFinish();
  // Rows must be packed tightly: with alignment 4, a width of 5 would take 16 bytes a row instead
  // of 15 and overrun rgb.
  renderer->glPixelStorei(gl::kPackAlignment, 1);
  renderer->glPixelStorei(gl::kPackRowLength, 0);
  renderer->glReadPixels(0, 0, width_, height_, gl::kRGB, gl::kUnsignedByte, picture.rgb.data());
  return picture;
}

}  // namespace kor::test
