// The antialiased still frame: the jitter grid, the region, the accumulation and the
// pass loop over a kind's pixels.
#include "plugin/antialias_still_frame.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

#include "core/base/error.h"
#include "plugin/plug_params.h"
#include "viewer/virt_renderer.h"

namespace kor {

AntialiasParams::AntialiasParams(int32_t requested_passes, const Callback& draw_callback) noexcept
    : n(AntiAliasExponent(requested_passes)), passes(1 << AntiAliasExponent(requested_passes)), draw(draw_callback) {}

JitterGrid ClampJitterGrid(const AntialiasParams& params) noexcept {
  JitterGrid grid;
  grid.side = std::clamp(params.n, kMinJitterGridSide, kMaxJitterGridSide);
  grid.passes = std::clamp(params.passes, 1, grid.side * grid.side);
  return grid;
}

PixelOffset JitterOffset(int32_t pass, int32_t side, float span) noexcept {
  side = std::max(side, kMinJitterGridSide);
  const float spacing = 1.0f / float(side - 1);
  const int32_t column = pass % side;
  const int32_t row = pass / side;
  return PixelOffset{(float(column) * spacing - 0.5f) * span, (float(row) * spacing - 0.5f) * span};
}

bool JitterProjection(const float projection[16], PixelOffset offset, int32_t width, int32_t height,
                      float out[16]) noexcept {
  if (width <= 0 || height <= 0) return false;
  const float tx = offset.x / (float(width) * 0.5f);
  const float ty = offset.y / (float(height) * 0.5f);
  // J is the identity with tx and ty in the last column of its first two rows, so J P
  // adds tx (ty) times P's last row to its first (second) row.
  for (int column = 0; column < 4; ++column) {
    out[column] = projection[column] + tx * projection[12 + column];
    out[4 + column] = projection[4 + column] + ty * projection[12 + column];
    out[8 + column] = projection[8 + column];
    out[12 + column] = projection[12 + column];
  }
  return true;
}

StillFrameRegion StillFrameRegionFor(bool has_clip, int32_t clip_x, int32_t clip_y, int32_t clip_w, int32_t clip_h,
                                     int32_t width, int32_t height) noexcept {
  StillFrameRegion region;
  if (width <= 0 || height <= 0) return region;
  if (!has_clip) {
    region.w = width;
    region.h = height;
    return region;
  }
  // 64-bit sums: a clip rectangle is the caller's numbers, not bounded by the view.
  const int64_t left = std::clamp<int64_t>(int64_t(clip_x) - 3, 0, width) & ~int64_t(3);
  const int64_t bottom = std::clamp<int64_t>(int64_t(clip_y) - 3, 0, height) & ~int64_t(3);
  region.x = int32_t(left);
  region.y = int32_t(bottom);
  region.w = int32_t(std::clamp<int64_t>(int64_t(clip_w) + 6, 0, int64_t(width) - left));
  region.h = int32_t(std::clamp<int64_t>(int64_t(clip_h) + 6, 0, int64_t(height) - bottom));
  return region;
}

// AccumImage

AccumImage::~AccumImage() { FreePixels(); }

void AccumImage::Init(int32_t width, int32_t rows, int32_t pitch) {
  rows_.SetSize(std::max(rows, 0));
  if (pitch <= 0) {
    pitch_ = int32_t(std::min<int64_t>(int64_t(std::max(width, 0)) * 6, std::numeric_limits<int32_t>::max() / 6 * 6));
    width_ = pitch_ / 6;
  } else {
    pitch_ = pitch;
    width_ = pitch / 6;
  }
  for (int32_t i = 0; i < rows_.Count(); ++i) {
    // Rows beyond what 32-bit offsets reach are never allocated (Allocate refuses them).
    rows_[i] = int32_t(std::min<int64_t>(int64_t(i) * pitch_, std::numeric_limits<int32_t>::max()));
  }
}

bool AccumImage::Allocate() noexcept {
  FreePixels();
  const int64_t bytes = int64_t(rows_.Count()) * pitch_;
  if (bytes <= 0 || bytes > std::numeric_limits<int32_t>::max()) return false;
  pixels_ = static_cast<uint16_t*>(std::malloc(size_t(bytes)));
  owned_ = pixels_ != nullptr;
  return pixels_ != nullptr;
}

void AccumImage::FreePixels() noexcept {
  if (owned_) std::free(pixels_);
  pixels_ = nullptr;
  owned_ = false;
}

void AccumImage::AddRow(int32_t row, const uint8_t* bytes, bool first_pass) noexcept {
  uint16_t* sums = Row(row);
  const int32_t channels = width_ * 3;
  if (first_pass) {
    for (int32_t i = 0; i < channels; ++i) sums[i] = bytes[i];
  } else {
    for (int32_t i = 0; i < channels; ++i) sums[i] = uint16_t(sums[i] + bytes[i]);
  }
}

void AccumImage::AverageRow(int32_t row, int32_t passes, uint8_t* bytes) noexcept {
  const uint16_t* sums = Row(row);
  const int32_t channels = width_ * 3;
  const uint32_t divisor = uint32_t(std::max(passes, 1));
  for (int32_t i = 0; i < channels; ++i) bytes[i] = uint8_t(std::min<uint32_t>(sums[i] / divisor, 255));
}

// The pass loop

namespace {

// The scene once, the ordinary way: the still frame's fallback, whose result is true
// whatever the drawing says.
bool DrawOrdinaryFrame(const AntialiasParams& params) {
  params.draw.Call(const_cast<AntialiasParams*>(&params));
  return true;
}

}  // namespace

bool RenderAntialiasedFrame(const AntialiasParams& params, VirtRenderer* renderer, StillFramePixels* pixels,
                            const StillFrameRegion& region, const float clear_colour[3]) {
  if (!renderer || !pixels || region.Empty()) return DrawOrdinaryFrame(params);
  const JitterGrid grid = ClampJitterGrid(params);
  AccumImage accum;
  try {
    accum.Init(region.w, region.h, 0);
  } catch (const MemErrorX&) {
    return DrawOrdinaryFrame(params);
  }
  if (accum.Width() != region.w || !accum.Allocate() || !pixels->Open(region)) return DrawOrdinaryFrame(params);

  // Whatever ends the passes (a false draw, a throw), the kind puts its state back.
  struct CloseOnExit {
    StillFramePixels* pixels;
    ~CloseOnExit() { pixels->Close(); }
  } close{pixels};

  for (int32_t pass = 0; pass < grid.passes; ++pass) {
    pixels->SetJitter(pass, grid.side);
    if (pass > 0) {
      // The first pass draws into the frame as the caller prepared it.
      renderer->SetColor3fv(clear_colour);
      renderer->Clear(VirtRenderer::kClearColor | VirtRenderer::kClearDepth);
    }
    if (!params.draw.Call(const_cast<AntialiasParams*>(&params))) return false;
    if (!pixels->Read()) {
      // The first pass's picture stands as it was drawn; a later one was cleared and
      // jittered, so the ordinary frame is drawn again over a fresh background.
      if (pass > 0) {
        pixels->Close();
        renderer->SetColor3fv(clear_colour);
        renderer->Clear(VirtRenderer::kClearColor | VirtRenderer::kClearDepth);
        return DrawOrdinaryFrame(params);
      }
      return true;
    }
    for (int32_t row = 0; row < region.h; ++row) accum.AddRow(row, pixels->Row(row), pass == 0);
  }
  for (int32_t row = 0; row < region.h; ++row) accum.AverageRow(row, grid.passes, pixels->Row(row));
  pixels->Write();
  return true;
}

bool RenderAntialiasedFrame(const AntialiasParams& params, VirtRenderer* renderer, int32_t width, int32_t height,
                            const float clear_colour[3]) {
  if (!renderer) return DrawOrdinaryFrame(params);
  int clip_x = 0, clip_y = 0, clip_w = 0, clip_h = 0;
  const bool has_clip = renderer->HasClipRect();
  if (has_clip) renderer->GetClipRect(&clip_x, &clip_y, &clip_w, &clip_h);
  // A view without pixels has no pixel to jitter by (and nothing to divide by).
  const StillFrameRegion region = StillFrameRegionFor(has_clip, clip_x, clip_y, clip_w, clip_h, width, height);
  if (region.Empty()) return DrawOrdinaryFrame(params);
  std::unique_ptr<StillFramePixels> pixels;
  try {
    pixels = MakeStillFramePixels(renderer, width, height);
  } catch (const std::bad_alloc&) {
    return DrawOrdinaryFrame(params);
  }
  return RenderAntialiasedFrame(params, renderer, pixels.get(), region, clear_colour);
}

}  // namespace kor
