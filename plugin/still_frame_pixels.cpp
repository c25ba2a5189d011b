// How each renderer kind gives the still frame its passes and takes back their average:
// the software renderer through its colour surface and sample offset, Direct3D through
// device-context copies of its back buffer, OpenGL through its own entry-point table.
#include <cstring>
#include <memory>
#include <vector>

#include "plugin/antialias_still_frame.h"
#include "rasterizer/base/clt_globals.h"
#include "rasterizer/buffers/clt_offscreen.h"
#include "rasterizer/present/clt_present_host.h"
#include "rasterizer/renderer/lt_renderer.h"
#include "renderers/d3d/dx_renderer.h"
#include "renderers/opengl/gl_renderer.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

// The hardware kinds shift the projection they had before the first pass and get it
// back afterwards.
class ProjectionJitter {
 public:
  ProjectionJitter(VirtRenderer* renderer, int32_t view_width, int32_t view_height) noexcept
      : renderer_(renderer), view_width_(view_width), view_height_(view_height) {}

  void Take() {
    renderer_->GetProjection(projection_);
    taken_ = true;
  }
  void Set(int32_t pass, int32_t side) {
    float jittered[16];
    if (taken_ && JitterProjection(projection_, JitterOffset(pass, side, kHardwareJitterSpan), view_width_,
                                   view_height_, jittered)) {
      renderer_->SetProjection(jittered);
    }
  }
  void Restore() {
    if (taken_) renderer_->SetProjection(projection_);
    taken_ = false;
  }

 private:
  VirtRenderer* renderer_;
  int32_t view_width_;
  int32_t view_height_;
  float projection_[16] = {};
  bool taken_ = false;
};

// The software renderer: the region is copied straight out of the colour surface (16 or
// 32 bits a pixel) into a 24-bit buffer and the average back into the surface, on the
// renderer's own (attached) thread. The picture moves by the renderer's sample offset,
// which keeps the last pass's value afterwards.
class SoftwarePixels final : public StillFramePixels {
 public:
  explicit SoftwarePixels(LTRenderer* renderer) noexcept : renderer_(renderer) {}

  bool Open(const StillFrameRegion& region) override {
    const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
    if (!SurfaceUsable(surface)) return false;
    // Rows of the surface count from the top; the region's from the bottom.
    const int64_t top = int64_t(surface.height) - region.y - region.h;
    if (region.x < 0 || region.y < 0 || top < 0 || int64_t(region.x) + region.w > surface.width) return false;
    region_ = region;
    top_ = int32_t(top);
    width_ = surface.width;
    height_ = surface.height;
    // The rasterizer's objects come from the thread's accounted heap, null when it is spent.
    pass_.reset(new CLT_Offscreen(region.w, region.h, 24, true, false));
    return pass_ && pass_->IsValid();
  }

  void SetJitter(int32_t pass, int32_t side) override {
    const PixelOffset offset = JitterOffset(pass, side, kSoftwareJitterSpan);
    renderer_->SetSampleOffset(offset.x, offset.y);
  }

  bool Read() override {
    const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
    // A resize during the pass leaves a surface the region no longer fits.
    if (!SurfaceUsable(surface) || surface.width != width_ || surface.height != height_) return false;
    for (int32_t row = 0; row < region_.h; ++row) {
      const uint8_t* source = surface.Row(top_ + row) + intptr_t(region_.x) * surface.bytes_per_pixel;
      uint8_t* out = Row(row);
      if (surface.bits_per_pixel == 32) {
        // 0x00RRGGBB little-endian: blue, green, red, unused.
        for (int32_t i = 0; i < region_.w; ++i, source += 4, out += 3) std::memcpy(out, source, 3);
      } else {
        for (int32_t i = 0; i < region_.w; ++i, out += 3) {
          const uint32_t rgb = CLT_SurfacePixelRGB(surface, region_.x + i, top_ + row);
          out[0] = uint8_t(rgb);
          out[1] = uint8_t(rgb >> 8);
          out[2] = uint8_t(rgb >> 16);
        }
      }
    }
    return true;
  }

  uint8_t* Row(int32_t row) override { return pass_->Surface().Row(row); }

  void Write() override {
    const CLT_Surface& surface = *renderer_->Context().GetColorSurface();
    if (!SurfaceUsable(surface) || surface.width != width_ || surface.height != height_) return;
    for (int32_t row = 0; row < region_.h; ++row) {
      uint8_t* target = surface.Row(top_ + row) + intptr_t(region_.x) * surface.bytes_per_pixel;
      const uint8_t* in = Row(row);
      for (int32_t i = 0; i < region_.w; ++i, in += 3, target += surface.bytes_per_pixel) {
        const uint32_t rgb = uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16;
        const uint32_t packed = CLT_SurfacePackRGB(surface, rgb);
        if (surface.bits_per_pixel == 32) {
          std::memcpy(target, &packed, 4);
        } else {
          const uint16_t narrow = uint16_t(packed);
          std::memcpy(target, &narrow, 2);
        }
      }
    }
  }

 private:
  static bool SurfaceUsable(const CLT_Surface& surface) noexcept {
    return surface.valid && surface.bits && (surface.bits_per_pixel == 32 || surface.bits_per_pixel == 16);
  }

  LTRenderer* renderer_;
  StillFrameRegion region_;
  int32_t top_ = 0;
  int32_t width_ = 0;
  int32_t height_ = 0;
  std::unique_ptr<CLT_Offscreen> pass_;
};

// Direct3D: each pass is copied from the back buffer into a 24-bit section through its
// device context, and the average back the same way. The section's memory is counted by
// the rasterizer's per-thread accounting, so the thread is attached for as long as the
// section lives.
class D3dPixels final : public StillFramePixels {
 public:
  D3dPixels(DXRenderer* renderer, int32_t view_width, int32_t view_height) noexcept
      : renderer_(renderer), view_height_(view_height), jitter_(renderer, view_width, view_height) {}
  ~D3dPixels() override {
    pass_.reset();
    if (attached_) CLT_Detach();
  }

  bool Open(const StillFrameRegion& region) override {
    if (!attached_) attached_ = CLT_Attach(0, 0x10000);
    if (!attached_) return false;
    region_ = region;
    // The back buffer's device context counts rows from the top.
    top_ = view_height_ - region.y - region.h;
    pass_.reset(new CLT_Offscreen(region.w, region.h, 24, false, true));
    if (!pass_ || !pass_->IsValid()) return false;
    jitter_.Take();
    return true;
  }

  void SetJitter(int32_t pass, int32_t side) override { jitter_.Set(pass, side); }

  bool Read() override {
    if (void* dc = pass_->GetDC()) {
      renderer_->BlitToDC(dc, region_.x, top_, region_.w, region_.h);
      pass_->ReleaseDC();
    }
    return true;
  }

  uint8_t* Row(int32_t row) override { return pass_->Surface().Row(row); }

  void Write() override {
    pass_->SetBlitMethod(CLT_Offscreen::kBlitDrawDib);
    if (void* dc = pass_->GetDC()) {
      renderer_->BlitFromDC(dc, region_.x, top_, region_.w, region_.h);
      pass_->ReleaseDC();
    }
  }

  void Close() override { jitter_.Restore(); }

 private:
  DXRenderer* renderer_;
  int32_t view_height_;
  ProjectionJitter jitter_;
  bool attached_ = false;
  StillFrameRegion region_;
  int32_t top_ = 0;
  std::unique_ptr<CLT_Offscreen> pass_;
};

// OpenGL: glReadPixels of each pass and glDrawPixels of the average, through the
// renderer's own table. Rows lie bottom-up, 4-byte aligned.
class GLPixels final : public StillFramePixels {
 public:
  GLPixels(GLRenderer* renderer, int32_t view_width, int32_t view_height) noexcept
      : gl_(renderer), view_width_(view_width), view_height_(view_height), jitter_(renderer, view_width, view_height) {}

  bool Open(const StillFrameRegion& region) override {
    region_ = region;
    pitch_ = (int64_t(region.w) * 3 + 3) & ~int64_t(3);
    try {
      pass_.assign(size_t(pitch_ * region.h), 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    gl_->glPixelStorei(gl::kPackAlignment, 4);
    gl_->glPixelStorei(gl::kPackRowLength, 0);
    jitter_.Take();
    return true;
  }

  void SetJitter(int32_t pass, int32_t side) override { jitter_.Set(pass, side); }

  bool Read() override {
    gl_->glReadPixels(region_.x, region_.y, region_.w, region_.h, gl::kRGB, gl::kUnsignedByte, pass_.data());
    return true;
  }

  uint8_t* Row(int32_t row) override { return pass_.data() + (region_.h - 1 - row) * pitch_; }

  void Write() override {
    gl_->glMatrixMode(gl::kProjection);
    gl_->glPushMatrix();
    gl_->glLoadIdentity();
    gl_->glMatrixMode(gl::kModelView);
    gl_->glPushMatrix();
    gl_->glLoadIdentity();
    // The pixels are the picture itself: nothing of the scene's state (depth, texture,
    // blending, fog) may act on them, and their rows are read as they were packed.
    gl_->glPushAttrib(kEnableBit);
    for (GLenum capability : {gl::kDepthTest, gl::kTexture2D, gl::kBlend, gl::kFog, gl::kAlphaTest, gl::kStencilTest}) {
      gl_->glDisable(capability);
    }
    gl_->glPushClientAttrib(kClientPixelStoreBit);
    gl_->glPixelStorei(gl::kUnpackAlignment, 4);
    gl_->glRasterPos2f((2.0f * float(region_.x) + 0.5f) / float(view_width_) - 1.0f,
                       (2.0f * float(region_.y) + 0.5f) / float(view_height_) - 1.0f);
    gl_->glPixelStorei(gl::kUnpackRowLength, 0);
    gl_->glDrawPixels(region_.w, region_.h, gl::kRGB, gl::kUnsignedByte, pass_.data());
    gl_->glPopClientAttrib();
    gl_->glPopAttrib();
    gl_->glMatrixMode(gl::kProjection);
    gl_->glPopMatrix();
    gl_->glMatrixMode(gl::kModelView);
    gl_->glPopMatrix();
  }

  void Close() override { jitter_.Restore(); }

 private:
  static constexpr GLbitfield kEnableBit = 0x00002000;
  static constexpr GLbitfield kClientPixelStoreBit = 0x00000001;

  GLRenderer* gl_;
  int32_t view_width_;
  int32_t view_height_;
  ProjectionJitter jitter_;
  StillFrameRegion region_;
  int64_t pitch_ = 0;
  std::vector<uint8_t> pass_;
};

}  // namespace

std::unique_ptr<StillFramePixels> MakeStillFramePixels(VirtRenderer* renderer, int32_t view_width,
                                                       int32_t view_height) {
  if (!renderer || view_width <= 0 || view_height <= 0) return nullptr;
  switch (renderer->GetType()) {
    case kSoftwareRendererKind:
      if (auto* software = dynamic_cast<LTRenderer*>(renderer)) return std::make_unique<SoftwarePixels>(software);
      break;
    case kD3dRendererKind:
      if (auto* d3d = dynamic_cast<DXRenderer*>(renderer)) {
        return std::make_unique<D3dPixels>(d3d, view_width, view_height);
      }
      break;
    case kOpenGLRendererKind:
      if (auto* opengl = dynamic_cast<GLRenderer*>(renderer)) {
        return std::make_unique<GLPixels>(opengl, view_width, view_height);
      }
      break;
    default:
      break;
  }
  return nullptr;
}

}  // namespace kor
