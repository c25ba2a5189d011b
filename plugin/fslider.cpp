/*
 * Keeps a slider's position, range and thumb pixel in step, and turns mouse input and control
 * messages into position changes. Presses, drags and kSetPos all go through SetPos, which clamps
 * and stores before it places the thumb. thumb_x_ caches PositionToPixel, so a change of position,
 * range, width or enabled state must be followed by PlaceThumb. Painting, notification and mouse
 * capture are left to virtual hooks.
 */
#include "plugin/fslider.h"

#include <algorithm>
#include <cmath>

namespace kor {

namespace {

int32_t Clamp(int64_t value, int32_t low, int32_t high) noexcept {
  // min(max(value, low), high): with low above high, high wins.
  return static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(value, low), high));
}

}  // namespace

int32_t Fslider::PositionToPixel(int32_t position) const noexcept {
  const int32_t lo = widths_[kLeftEnd];
  const int32_t hi = width_ - CurrentThumbWidth() - widths_[kRightEnd];
  // An empty range would divide by zero below, so the thumb rests at the right end.
  if (min_ >= max_) return hi;
  // Wide ranges overflow int: the span is taken in double, as the pixel is.
  const double span = static_cast<double>(max_) - min_;
  const double offset = static_cast<double>(std::max(position, min_)) - min_;
  // With lo 10, hi 170 and range 0 to 100, position 50 gives 10 + trunc(50 * 160 / 100) = 90;
  // PixelToPosition maps 90 back to 50.
  const double pixel = std::trunc(offset * (static_cast<double>(hi) - lo) / span);
  return static_cast<int32_t>(std::min(lo + pixel, static_cast<double>(hi)));
}

int32_t Fslider::PixelToPosition(int32_t x) const noexcept {
  const int32_t lo = widths_[kLeftEnd];
  const int32_t hi = width_ - CurrentThumbWidth() - widths_[kRightEnd];
  if (hi == lo) return max_;
  // A track narrower than its pieces has hi below lo: x then pins to lo's side.
  const int32_t clamped = std::min(std::max(x, std::min(lo, hi)), std::max(lo, hi));
  const double span = static_cast<double>(max_) - min_;
  const double position =
      min_ + std::trunc(span * (static_cast<double>(clamped) - lo) / (static_cast<double>(hi) - lo));
  return static_cast<int32_t>(std::min(position, static_cast<double>(max_)));
}

bool Fslider::PlaceThumb() noexcept {
  const int32_t x = PositionToPixel(position_);
  const bool moved = x != thumb_x_;
  thumb_x_ = x;
  return moved;
}

void Fslider::SetPos(int32_t value, bool notify) {
  value = Clamp(value, min_, max_);
  // Tested after the clamp, so pushing past an end already reached neither repaints nor notifies.
  if (value == position_) return;
  position_ = value;
  if (PlaceThumb()) Repaint();
  // Notification follows the position, not the pixel: in a wide range a step is announced even
  // when the thumb stays put.
  if (enabled_ && notify) Notify(position_);
}

void Fslider::SetRange(int32_t min, int32_t max) {
  const int32_t position = Clamp(position_, min, max);
  if (position == position_ && min == min_ && max == max_) return;
  position_ = position;
  min_ = min;
  max_ = max;
  if (PlaceThumb()) Repaint();
}

void Fslider::Enable(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  // The two thumb pieces may differ in width, which shifts hi and so the thumb's place.
  PlaceThumb();
  Repaint();
}

bool Fslider::ResizeTrack(int32_t width) {
  if (!HasWindow() || width == width_ || width < 1) return false;
  width_ = width;
  PlaceThumb();
  return true;
}

void Fslider::MouseDown(int32_t x) {
  if (!enabled_) return;
  const int32_t thumb_width = CurrentThumbWidth();
  if (x < widths_[kLeftEnd]) {
    SetPos(static_cast<int32_t>(std::max<int64_t>(int64_t{position_} - line_step_, INT32_MIN)), true);
  } else if (x > width_ - widths_[kRightEnd]) {
    SetPos(static_cast<int32_t>(std::min<int64_t>(int64_t{position_} + line_step_, INT32_MAX)), true);
  } else if (x >= thumb_x_ && x < thumb_x_ + thumb_width) {
    dragging_ = true;
    drag_offset_ = x - thumb_x_;
    CaptureMouse();
  } else {
    SetPos(PixelToPosition(x - thumb_width / 2), true);
    dragging_ = true;
    // Read after SetPos, which may have moved thumb_x_; near an end the thumb is not centred on x.
    drag_offset_ = x - thumb_x_;
    CaptureMouse();
  }
}

void Fslider::MouseMove(int32_t x) {
  if (!dragging_) return;
  // The low 16 bits are read as signed: 65530 becomes -6, which PixelToPosition then pins to the
  // track.
  SetPos(PixelToPosition(static_cast<int16_t>(x) - drag_offset_), true);
}

void Fslider::MouseUp() {
  if (!dragging_) return;
  // Cleared before the calls below, so a nested MouseUp returns at once.
  dragging_ = false;
  end_of_drag_.Call(this);
  ReleaseMouse();
}

bool Fslider::HandleControlMessage(uint32_t message, uintptr_t wparam, intptr_t lparam, intptr_t* result) {
  intptr_t answer = 0;
  switch (message) {
    case kSetPos: SetPos(static_cast<int32_t>(wparam), false); break;
    case kGetPos: answer = position_; break;
    case kSetLineStep: line_step_ = static_cast<int32_t>(wparam); break;
    case kGetLineStep: answer = line_step_; break;
    case kSetPageStep: page_step_ = static_cast<int32_t>(wparam); break;
    case kGetPageStep: answer = page_step_; break;
    case kSetRange: SetRange(static_cast<int32_t>(wparam), static_cast<int32_t>(lparam)); break;
    case kEnable: Enable(wparam != 0); break;
    case kIsEnabled: answer = enabled_ ? 1 : 0; break;
    default: return false;
  }
  if (result != nullptr) *result = answer;
  return true;
}

}  // namespace kor
