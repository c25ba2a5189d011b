// The resolution slider's behaviour apart from its window: range, position, the thumb's
// pixel place, the mouse (step clicks, jumps, drags) and its control messages. The
// Windows builds put a window and bitmaps under it (plugin/win32/fslider_win32.h).
#pragma once

#include <cstdint>

#include "core/threads/callback_list.h"

namespace kor {

// One slider. The track runs from the left end piece to the right end piece; the thumb's
// left edge sits between lo = left end width and hi = width - thumb width - right end
// width. While disabled the thumb is the narrower disabled piece and the mouse is
// ignored, so the slider reads as a progress bar. A position the user sets is announced
// to the parent (Notify) only while enabled. Window thread; never throws.
class Fslider {
 public:
  // Control messages (wParam and lParam as noted), answered by HandleControlMessage.
  static constexpr uint32_t kSetPos = 0x401;       // wParam position, no notification
  static constexpr uint32_t kGetPos = 0x402;
  static constexpr uint32_t kSetLineStep = 0x403;  // wParam
  static constexpr uint32_t kGetLineStep = 0x404;
  static constexpr uint32_t kSetPageStep = 0x405;  // wParam
  static constexpr uint32_t kGetPageStep = 0x406;
  static constexpr uint32_t kSetRange = 0x407;     // wParam min, lParam max
  static constexpr uint32_t kEnable = 0x408;       // wParam != 0
  static constexpr uint32_t kIsEnabled = 0x409;
  // Posted to the parent when the user moved the position: wParam position, lParam 0.
  static constexpr uint32_t kNotifyPosition = 0x40A;

  // The pieces, in the order of the widths table.
  enum Piece { kLeftEnd, kRightEnd, kEmptyTrack, kFilledTrack, kThumb, kDisabledThumb, kPieceCount };

  explicit Fslider(int32_t height) : height_(height) {}
  virtual ~Fslider() = default;
  Fslider(const Fslider&) = delete;
  Fslider& operator=(const Fslider&) = delete;

  // Clamps value into the range; a change moves the thumb (repainting when it moved) and,
  // while enabled with notify, announces the new position.
  virtual void SetPos(int32_t value, bool notify);
  // Stores the range and clamps the position into it.
  virtual void SetRange(int32_t min, int32_t max);
  void Enable(bool on);
  // A new track width (below 1, unchanged, or without a window: ignored); true when the
  // track's images are to be rebuilt.
  bool ResizeTrack(int32_t width);

  int32_t PositionToPixel(int32_t position) const noexcept;
  int32_t PixelToPosition(int32_t x) const noexcept;

  // The mouse, x in client pixels. Down and move are handled only while enabled / while
  // dragging; up (or a cancelled mode) ends a drag, calling the end-of-drag callback.
  void MouseDown(int32_t x);
  void MouseMove(int32_t x);
  void MouseUp();
  // Answers the control messages above; false for any other message.
  bool HandleControlMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result);

  void SetPieceWidth(Piece piece, int32_t width) noexcept { widths_[piece] = width; }
  int32_t PieceWidth(Piece piece) const noexcept { return widths_[piece]; }
  int32_t CurrentThumbWidth() const noexcept { return enabled_ ? widths_[kThumb] : widths_[kDisabledThumb]; }
  void SetEndOfDrag(const Callback& callback) noexcept { end_of_drag_ = callback; }

  int32_t Min() const noexcept { return min_; }
  int32_t Max() const noexcept { return max_; }
  int32_t Position() const noexcept { return position_; }
  int32_t ThumbX() const noexcept { return thumb_x_; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }
  bool IsEnabled() const noexcept { return enabled_; }
  bool IsDragging() const noexcept { return dragging_; }
  int32_t DragOffset() const noexcept { return drag_offset_; }
  int32_t LineStep() const noexcept { return line_step_; }
  int32_t PageStep() const noexcept { return page_step_; }
  bool Failed() const noexcept { return failed_ != 0; }

 protected:
  // What the platform does for the slider; nothing here.
  virtual bool HasWindow() const { return false; }
  virtual void Repaint() {}
  virtual void Notify(int32_t) {}
  virtual void CaptureMouse() {}
  virtual void ReleaseMouse() {}

  // Recomputes the thumb's place; true when it moved.
  bool PlaceThumb() noexcept;

  int32_t failed_ = 0;
  int32_t drag_offset_ = 0;
  int32_t width_ = -1;
  int32_t height_;
  bool enabled_ = true;
  bool dragging_ = false;
  Callback end_of_drag_;
  int32_t widths_[kPieceCount] = {};
  int32_t min_ = 0, max_ = 1, position_ = 0;
  int32_t thumb_x_ = 0;
  int32_t line_step_ = 2, page_step_ = 100;
};

}  // namespace kor
