// The antialiased still frame: once the view has come to rest the scene is drawn a few
// times, each pass shifted by a fraction of a pixel on a regular grid, the passes are
// summed in 16-bit channels and their average replaces the picture. The grid, the
// jittered projection, the region and the accumulation are portable arithmetic; how a
// pass is read back and the average written again depends on the renderer kind (see
// StillFramePixels and RenderAntialiasedFrame).
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/array.h"
#include "core/threads/callback_list.h"

namespace kor {

class VirtRenderer;

// What the still frame needs of its requester: the grid side n and the pass count, and
// the callback that draws one complete frame of the scene through the current renderer
// (called with the params as sender; false abandons the still frame).
struct AntialiasParams {
  // n = 2, passes = 4, no draw callback.
  AntialiasParams() noexcept = default;
  // The params of a requested pass count (the page's "AntiAlias" number, not 0): n is
  // the integer part of its square root, at least 2 and at most 4, passes 2^n.
  AntialiasParams(int32_t requested_passes, const Callback& draw_callback) noexcept;

  int32_t n = 2;
  int32_t passes = 4;
  Callback draw;
};

// Limits of the grid. The 16-bit sums hold 255 x 256; a side of 16 gives 256 grid points.
constexpr int32_t kMinJitterGridSide = 2;
constexpr int32_t kMaxJitterGridSide = 16;
// The pixel span the jitter covers: the hardware renderers shift their projection, the
// software renderer its sample position.
constexpr float kHardwareJitterSpan = 0.66f;
constexpr float kSoftwareJitterSpan = 0.5f;

// The grid side and the pass count the still frame really uses for params: the side
// clamped to [kMinJitterGridSide, kMaxJitterGridSide] (a side below 2 has no spacing),
// the passes to [1, side x side], since a pass beyond the grid would sample outside the
// pixel. Any thread.
struct JitterGrid {
  int32_t side;
  int32_t passes;
};
JitterGrid ClampJitterGrid(const AntialiasParams& params) noexcept;

// The sub-pixel offset of pass (0 <= pass < side x side) on a grid of side columns: column
// pass mod side, row pass div side, spread evenly over span centred on the pixel.
struct PixelOffset {
  float x;
  float y;
};
PixelOffset JitterOffset(int32_t pass, int32_t side, float span) noexcept;

// The projection for a pass: J x projection, where J translates normalized device
// coordinates by the pixel offset of a width x height view (row-major, column vectors).
// False, with out untouched, for a view without pixels (width or height 0 or below).
bool JitterProjection(const float projection[16], PixelOffset offset, int32_t width, int32_t height,
                      float out[16]) noexcept;

// The window rectangle (x, y from the bottom-left, w x h) the still frame reads and
// writes: the whole width x height view, or with a clip rectangle that rectangle
// widened by 3 pixels on each side, its left and bottom on multiples of 4 and its size
// kept inside the view. Empty (w or h 0) when nothing of it lies in the view.
struct StillFrameRegion {
  int32_t x = 0;
  int32_t y = 0;
  int32_t w = 0;
  int32_t h = 0;
  bool Empty() const noexcept { return w <= 0 || h <= 0; }
};
StillFrameRegion StillFrameRegionFor(bool has_clip, int32_t clip_x, int32_t clip_y, int32_t clip_w, int32_t clip_h,
                                     int32_t width, int32_t height) noexcept;

// The accumulation buffer: three 16-bit channels a pixel, rows at row_offset(i) bytes
// from the start. Owns what Allocate made. One thread.
class AccumImage {
 public:
  AccumImage() noexcept = default;
  ~AccumImage();
  AccumImage(const AccumImage&) = delete;
  AccumImage& operator=(const AccumImage&) = delete;

  // Sets rows row offsets; a pitch of 0 or less means width x 6, a positive pitch is
  // used as it is and the width becomes pitch / 6. Throws MemErrorX when the offsets
  // cannot be had (nothing else changes then).
  void Init(int32_t width, int32_t rows, int32_t pitch);
  // Frees an owned buffer, then allocates rows x pitch bytes; false (and no buffer) when
  // that cannot be had or does not fit in memory's range.
  bool Allocate() noexcept;
  void FreePixels() noexcept;

  bool HasPixels() const noexcept { return pixels_ != nullptr; }
  int32_t Width() const noexcept { return width_; }
  int32_t Rows() const noexcept { return rows_.Count(); }
  int32_t Pitch() const noexcept { return pitch_; }
  uint16_t* Row(int32_t row) noexcept {
    return reinterpret_cast<uint16_t*>(reinterpret_cast<uint8_t*>(pixels_) + rows_[row]);
  }

  // Adds width x 3 bytes of one pass to row: the first pass stores, later ones add.
  void AddRow(int32_t row, const uint8_t* bytes, bool first_pass) noexcept;
  // Writes the average of passes sums of row back as bytes.
  void AverageRow(int32_t row, int32_t passes, uint8_t* bytes) noexcept;

 private:
  Array<int32_t> rows_;
  uint16_t* pixels_ = nullptr;
  bool owned_ = false;
  int32_t width_ = 0;
  int32_t pitch_ = 0;
};

// How one renderer kind gives up and takes back the region's pixels: 24 bits a pixel,
// three bytes in an order of the kind's own (the accumulation keeps it), rows counted
// from the top of the region. Used by RenderAntialiasedFrame on the renderer's thread.
class StillFramePixels {
 public:
  virtual ~StillFramePixels() = default;
  // Makes the pass buffer for region; false when it cannot be had.
  virtual bool Open(const StillFrameRegion& region) = 0;
  // Moves the picture of the next pass by the pass's offset on the grid.
  virtual void SetJitter(int32_t pass, int32_t side) = 0;
  // Reads the region of the pass just drawn into the pass buffer; false ends the attempt.
  virtual bool Read() = 0;
  // Row row (0 at the top) of the pass buffer: region width x 3 bytes.
  virtual uint8_t* Row(int32_t row) = 0;
  // Writes the pass buffer back into the region.
  virtual void Write() = 0;
  // After the last pass or a failure: puts back what the passes changed of the
  // renderer's state where the kind keeps it.
  virtual void Close() {}
  // Whether a failed Read after some passes leaves a picture to be drawn again.
  virtual bool RedrawAfterFailedRead() const { return false; }
};

// The still frame's pixels for renderer, by its kind: 'lttr', 'd3d ' or 'opgl'; null for
// any other kind (or a renderer whose kind does not match its class). view_width and
// view_height are the window's client size. The object borrows renderer.
std::unique_ptr<StillFramePixels> MakeStillFramePixels(VirtRenderer* renderer, int32_t view_width,
                                                       int32_t view_height);

// The still frame on renderer for a view of width x height, cleared between passes to
// clear_colour (three floats). Without pixels for the kind, for a view without pixels
// or an empty region, or when the buffers cannot be had, the scene is drawn once the
// ordinary way and the result is true. A draw callback returning false ends it at once
// with false and nothing written back. True after the average was written. Thread of
// the renderer; the renderer must be current. Throws only what the draw callback throws
// (the buffers are freed then).
bool RenderAntialiasedFrame(const AntialiasParams& params, VirtRenderer* renderer, int32_t width, int32_t height,
                            const float clear_colour[3]);
// The same over given pixels (tests and the kinds' own callers); pixels may be null.
bool RenderAntialiasedFrame(const AntialiasParams& params, VirtRenderer* renderer, StillFramePixels* pixels,
                            const StillFrameRegion& region, const float clear_colour[3]);

}  // namespace kor
