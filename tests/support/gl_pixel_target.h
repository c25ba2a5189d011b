// An OpenGL renderer started on a real OpenGL of a given size, for pictures read back
// with glReadPixels: natively Mesa's off-screen library (loaded at run time in place of
// opengl32, with the few WGL calls mapped onto its contexts and a small GLU of its
// own); in the Windows builds opengl32 itself, under Wine Mesa's llvmpipe, drawing into
// a child window. One target at a time; UI thread.
#pragma once

#include <memory>
#include <string>

#include "renderers/opengl/gl_renderer.h"
#include "tests/support/picture_files.h"

namespace kor::test {

class GLPixelTarget {
 public:
  // Null, with *why saying what was missing, when that OpenGL cannot be had.
  static std::unique_ptr<GLPixelTarget> Create(int width, int height, std::string* why);
  virtual ~GLPixelTarget() = default;

  // The started renderer, its viewport the whole target.
  virtual GLRenderer* Renderer() = 0;
  // glReadPixels of the whole target (the buffer being drawn, before any Present)
  // through the renderer's own table.
  RgbPicture Read();

  int Width() const { return width_; }
  int Height() const { return height_; }

 protected:
  GLPixelTarget(int width, int height) : width_(width), height_(height) {}

 private:
  int width_;
  int height_;
};

}  // namespace kor::test
