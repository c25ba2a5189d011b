/*
 * Holds the state and default behaviour that the chrome styles inherit. Setters store the new
 * value first and return whether the change affects what is shown, leaving any new layout to the
 * caller. Resize is the exception and calls Layout itself. Init must come first, since it binds
 * the window and host.
 */
#include "plugin/user_interface.h"

#include "viewer/q_window.h"

namespace kor {

namespace {

uint32_t ShownMagnitude(int32_t count) noexcept { return count < 0 ? 0u : static_cast<uint32_t>(count); }

}  // namespace

int32_t DecimalDigits(int32_t count) noexcept {
  uint32_t rest = ShownMagnitude(count);
  int32_t digits = 1;
  // 1234 shrinks to 123, 12 and 1, giving 4 digits; starting at 1 covers a count of 0.
  while (rest >= 10) {
    rest /= 10;
    ++digits;
  }
  return digits;
}

int32_t DecimalDigitAt(int32_t count, int32_t place) noexcept {
  uint32_t rest = ShownMagnitude(count);
  // For 507, place 1 leaves 50 and gives 0. Places beyond the number also give 0, and the loop
  // ends early once nothing is left.
  for (int32_t i = 0; i < place && rest != 0; ++i) rest /= 10;
  return static_cast<int32_t>(rest % 10);
}

ChromeWindow UserInterface::FindHost(QWindow*) { return nullptr; }

bool UserInterface::Init(QWindow* window, int32_t width, int32_t height, uint32_t flags,
                         UserInterface* previous) {
  if (window == nullptr) return false;
  window_ = window;
  host_ = FindHost(window);
  // A new object starts with streaming and logo face set, and OR cannot clear them; only a
  // previous chrome's bits can.
  flags_ |= flags;
  if (previous != nullptr) {
    constexpr uint32_t kTakenOver = kStreaming | kLogoFace;
    // With flags_ at 0xE and a previous value of 0x4, this gives 0x8 | 0x4 = 0xC: streaming goes
    // off while the no-logo bit stays as passed in.
    flags_ = (flags_ & ~kTakenOver) | (previous->flags_ & kTakenOver);
    face_count_ = previous->face_count_;
    digits_ = previous->digits_;
    width_ = previous->width_;
    height_ = previous->height_;
  } else {
    width_ = width;
    height_ = height;
  }
  return true;
}

bool UserInterface::SetStreaming(bool on) {
  const uint32_t old = flags_;
  flags_ = on ? (flags_ | kStreaming) : (flags_ & ~kStreaming);
  return flags_ != old;
}

bool UserInterface::SetFaceCount(int32_t count) {
  if (count == face_count_) return false;
  face_count_ = count;
  const int32_t digits = DecimalDigits(count);
  // Going from 9 to 10 reports true, from 10 to 11 false, although the new count is stored both
  // times. digits_ is kept current even while the count is hidden.
  const bool changed = digits != digits_;
  digits_ = digits;
  return changed && (flags_ & kNoFaceCount) == 0;
}

bool UserInterface::SetLogoFace(bool on) {
  const uint32_t old = flags_;
  flags_ = on ? (flags_ | kLogoFace) : (flags_ & ~kLogoFace);
  return flags_ != old && (flags_ & kNoLogo) == 0;
}

void UserInterface::Resize(int32_t width, int32_t height) {
  if (width == width_ && height == height_) {
    InvalidateHost();
    return;
  }
  // Layout takes no arguments, so the new size must be stored before the call.
  width_ = width;
  height_ = height;
  Layout();
}

}  // namespace kor
