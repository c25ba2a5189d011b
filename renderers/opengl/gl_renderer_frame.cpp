// The OpenGL renderer's textures by id, the background image and its cache, the
// viewport, clearing, text in the system font and presentation.
#include <cstring>
#include <memory>
#include <new>

#include "core/base/error.h"
#include "core/texture/image.h"
#include "renderers/opengl/gl_renderer.h"

namespace kor {

namespace {

// The capabilities that would change how the background's pixels land, in the order
// they are switched off and on again.
constexpr GLenum kBackgroundCapabilities[] = {
    gl::kAlphaTest,   gl::kBlend,        gl::kColorMaterial,  gl::kDepthTest,   gl::kDither,
    gl::kFog,         gl::kLighting,     gl::kLineSmooth,     gl::kLineStipple, gl::kIndexLogicOp,
    gl::kPointSmooth, gl::kPolygonSmooth, gl::kPolygonStipple, gl::kScissorTest, gl::kStencilTest,
    gl::kTexture1D,   gl::kTexture2D};
constexpr int kBackgroundCapabilityCount = int(sizeof(kBackgroundCapabilities) / sizeof(kBackgroundCapabilities[0]));
static_assert(kBackgroundCapabilityCount == 17, "the background switches 17 capabilities");

// OpenGL (with an unpack alignment of 4) and DrawDib read rows of this many bytes.
int32_t DefaultStride(const Image& image) noexcept {
  return int32_t((int64_t(image.Width()) * image.BytesPerPixel() + 3) & ~int64_t(3));
}

bool IsPowerOfTwo(int32_t n) noexcept { return n > 0 && (n & (n - 1)) == 0; }

// A copy of image at the default stride, for images whose rows lie otherwise: read at
// the default stride, they would be read past their end.
Image* CopyAtDefaultStride(const Image& image) {
  Image* copy = new Image(image.Width(), image.Height(), 0, image.BytesPerPixel());
  const size_t row = size_t(image.Width()) * size_t(image.BytesPerPixel());
  const size_t padding = size_t(copy->Stride()) - row;
  for (int32_t y = 0; y < image.Height(); ++y) {
    uint8_t* to = copy->Pixels() + size_t(y) * size_t(copy->Stride());
    std::memcpy(to, image.Pixels() + size_t(y) * size_t(image.Stride()), row);
    std::memset(to + row, 0, padding);
  }
  return copy;
}

GLenum FormatOf(int32_t bytes_per_pixel) noexcept {
  switch (bytes_per_pixel) {
    case 1:
      return gl::kLuminance;
    case 2:
      return gl::kLuminanceAlpha;
    case 4:
      return gl::kRGBA;
    default:
      return gl::kRGB;
  }
}

// Pending errors of earlier calls, which no operation reads, would otherwise be taken
// for the upload's own.
void DrainErrors(GLFunctions& table) noexcept {
  for (int i = 0; i < 64 && table.glGetError() != gl::kNoError; ++i) {
  }
}

}  // namespace

bool GLRenderer::IsTextureLoaded(int id) { return id >= 0 && id < texture_names_.Count() && texture_names_[id] != -1; }

void GLRenderer::ReleaseTexture(int id) {
  if (!IsTextureLoaded(id)) return;
  GLuint name = GLuint(texture_names_[id]);
  glDeleteTextures(1, &name);
  texture_names_[id] = -1;
}

void GLRenderer::SelectTexture(int id) {
  GLuint name = id >= 0 && id < texture_names_.Count() && texture_names_[id] != -1 ? GLuint(texture_names_[id]) : 0;
  glBindTexture(gl::kTexture2D, name);
}

bool GLRenderer::LoadTexture(const Image* image, int id, bool mipmaps) {
  if (id < 0 || !image || !image->Pixels() || image->Width() <= 0 || image->Height() <= 0) return false;

  std::unique_ptr<Image> temporary;
  try {
    if (!IsPowerOfTwo(image->Width()) || !IsPowerOfTwo(image->Height())) {
      // Zero-filled around the picture, so filtering at its edge samples black rather
      // than stale memory; the copy is made at the default stride.
      temporary.reset(Image::ToPowerOfTwo(const_cast<Image*>(image), false));
    } else if (image->Stride() != DefaultStride(*image)) {
      temporary.reset(CopyAtDefaultStride(*image));
    }
  } catch (const ErrorX&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
  const Image& upload = temporary ? *temporary : *image;

  if (id >= texture_names_.Count()) {
    if (id == INT32_MAX) throw MemErrorX("realloc failed", size_t(INT32_MAX) * sizeof(int32_t));
    int32_t old_count = texture_names_.Count();
    texture_names_.SetSize(id + 1);
    for (int32_t i = old_count; i <= id; ++i) texture_names_[i] = -1;
  }

  DrainErrors(*this);
  bool fresh_name = texture_names_[id] == -1;
  GLuint name = fresh_name ? 0 : GLuint(texture_names_[id]);
  if (fresh_name) {
    glGenTextures(1, &name);
    if (glGetError() != gl::kNoError) return false;
  }
  glPixelStorei(gl::kUnpackAlignment, 4);
  glPixelStorei(gl::kUnpackRowLength, 0);
  glBindTexture(gl::kTexture2D, name);
  if (glGetError() != gl::kNoError) {
    if (fresh_name) glDeleteTextures(1, &name);
    return false;
  }
  const GLenum format = FormatOf(upload.BytesPerPixel());
  glTexImage2D(gl::kTexture2D, 0, upload.BytesPerPixel(), upload.Width(), upload.Height(), 0, format,
               gl::kUnsignedByte, upload.Pixels());
  if (glGetError() != gl::kNoError) {
    glDeleteTextures(1, &name);
    texture_names_[id] = -1;
    return false;
  }
  if (mipmaps) {
    gluBuild2DMipmaps(gl::kTexture2D, upload.BytesPerPixel(), upload.Width(), upload.Height(), format,
                      gl::kUnsignedByte, upload.Pixels());
  }
  texture_names_[id] = int32_t(name);
  return true;
}

void GLRenderer::DropBackgroundCache() noexcept {
  cache_width_ = cache_height_ = -1;
  cache_bits_ = nullptr;
  if (cache_bitmap_) {
    platform_->DeleteBitmap(cache_bitmap_);
    cache_bitmap_ = nullptr;
  }
}

void GLRenderer::SetBackgroundImage(const Image* image) {
  background_ = image;
  DropBackgroundCache();
}

bool GLRenderer::HasBackgroundImage() { return background_ != nullptr; }

void GLRenderer::SetViewport(int x, int y, int w, int h) {
  GLint current[4] = {0, 0, 0, 0};
  glGetIntegerv(gl::kViewport, current);
  if (x == current[0] && y == current[1] && w == current[2] && h == current[3]) return;
  glViewport(x, y, w, h < 1 ? 1 : h);
  viewport_height_ = h;
  if (w != current[2] || h != current[3]) DropBackgroundCache();
}

void GLRenderer::ClearAll() { Clear(IsDepthTestEnabled() ? kClearColor | kClearDepth : kClearColor); }

void GLRenderer::Clear(int flags) {
  GLbitfield mask = 0;
  bool dither_was_on = false;
  if (flags & kClearColor) {
    if (!(background_ && DrawBackground())) {
      if (glIsEnabled(gl::kDither)) {
        dither_was_on = true;
        glDisable(gl::kDither);
      }
      GLfloat colour[4] = {0, 0, 0, 0};
      glGetFloatv(gl::kCurrentColor, colour);
      glClearColor(colour[0], colour[1], colour[2], colour[3]);
      mask |= gl::kColorBufferBit;
    }
  }
  if (flags & kClearDepth) mask |= gl::kDepthBufferBit;
  if (mask == 0) return;
  glClear(mask);
  if (dither_was_on) glEnable(gl::kDither);
}

void GLRenderer::PrepareBackground() {
  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(gl::kViewport, viewport);
  const int width = viewport[2];
  const int height = viewport[3];
  if (!background_) return;
  if (cache_bitmap_ && cache_width_ == width && cache_height_ == height) return;
  if (!draw_dib_) {
    draw_dib_ = platform_->OpenDrawDib();
    if (!draw_dib_) return;
  }
  DropBackgroundCache();
  cache_width_ = width;
  cache_height_ = height;
  const Image& image = *background_;
  if (width <= 0 || height <= 0 || !image.Pixels() || image.Width() <= 0 || image.Height() <= 0) return;

  // DrawDib reads the rows at the default stride, and an 8-bit source with its
  // colour table: images whose rows lie otherwise go through a copy, and grey images
  // get a grey table.
  std::unique_ptr<Image> copy;
  if (image.Stride() != DefaultStride(image)) {
    try {
      copy.reset(CopyAtDefaultStride(image));
    } catch (const ErrorX&) {
      return;
    } catch (const std::bad_alloc&) {
      return;
    }
  }
  const Image& source = copy ? *copy : image;

  uint8_t* bits = nullptr;
  cache_bitmap_ = platform_->CreateBitmap(width, height, &bits);
  if (!cache_bitmap_ || !bits) {
    if (cache_bitmap_) platform_->DeleteBitmap(cache_bitmap_);
    cache_bitmap_ = nullptr;
    return;
  }
  cache_bits_ = bits;

  GLBitmapHeader header;
  std::memset(&header, 0, sizeof(header));
  header.size = sizeof(GLBitmapHeader);
  header.width = source.Width();
  header.height = source.Height();
  header.planes = 1;
  header.bit_count = uint16_t(8 * source.BytesPerPixel());
  header.compression = 0;
  uint32_t greys[256];
  const uint32_t* palette = nullptr;
  if (source.BytesPerPixel() == 1) {
    for (uint32_t level = 0; level < 256; ++level) greys[level] = level << 16 | level << 8 | level;
    header.colors_used = 256;
    palette = greys;
  }
  platform_->StretchIntoBitmap(draw_dib_, cache_bitmap_, width, height, header, palette, source.Pixels());
}

bool GLRenderer::DrawBackground() {
  if (!background_) return false;
  PrepareBackground();
  if (!cache_bitmap_ || !cache_bits_) return false;

  GLint viewport[4] = {0, 0, 0, 0};
  glGetIntegerv(gl::kViewport, viewport);
  const int width = viewport[2];
  const int height = viewport[3];
  // The cache was made for this viewport just now; anything else is not drawn.
  if (width != cache_width_ || height != cache_height_ || width <= 0 || height <= 0) return false;
  GLint entry_mode = GLint(gl::kModelView);
  glGetIntegerv(gl::kMatrixMode, &entry_mode);

  glMatrixMode(gl::kProjection);
  glPushMatrix();
  glLoadIdentity();
  glMatrixMode(gl::kModelView);
  glPushMatrix();
  glLoadIdentity();

  bool was_on[kBackgroundCapabilityCount];
  for (int i = 0; i < kBackgroundCapabilityCount; ++i) {
    was_on[i] = glIsEnabled(kBackgroundCapabilities[i]) != 0;
    if (was_on[i]) glDisable(kBackgroundCapabilities[i]);
  }

  // The cache holds exactly the viewport's pixels: it is drawn from its first byte at
  // the viewport's lower-left corner, a quarter pixel inside so that rounding keeps
  // the raster position on the corner pixel.
  glRasterPos2f(0.5f / float(width) - 1.0f, 0.5f / float(height) - 1.0f);
  glPixelStorei(gl::kUnpackRowLength, cache_width_);
  glDrawPixels(width, height, gl::kRGB, gl::kUnsignedByte, cache_bits_);
  glPixelStorei(gl::kUnpackRowLength, 0);

  for (int i = 0; i < kBackgroundCapabilityCount; ++i) {
    if (was_on[i]) glEnable(kBackgroundCapabilities[i]);
  }

  glPopMatrix();
  glMatrixMode(gl::kProjection);
  glPopMatrix();
  glMatrixMode(GLenum(entry_mode));
  return true;
}

void GLRenderer::DrawText(const float* position3, const char* text) {
  if (text_list_base_ == -1) {
    GLuint base = glGenLists(256);
    if (base == 0) return;
    text_list_base_ = int32_t(base);
    platform_->SelectSystemFont(dc_);
    // Characters 0 to 254; the list of character 255 stays empty.
    wglUseFontBitmapsA(dc_, 0, 255, base);
  }
  const char* characters = text ? text : "";
  glRasterPos3fv(position3);
  glListBase(GLuint(text_list_base_));
  glCallLists(GLsizei(std::strlen(characters)), gl::kUnsignedByte, characters);
}

// The viewer's clip rectangle counts y up from the bottom, as OpenGL's window
// coordinates do, so it goes to the swap hint as it stands.
void GLRenderer::Present() {
  if (clip_set_ && glAddSwapHintRectWIN) {
    glAddSwapHintRectWIN(clip_left_, clip_top_, clip_right_ - clip_left_, clip_bottom_ - clip_top_);
  }
  platform_->SwapBuffers(dc_);
}

}  // namespace kor
