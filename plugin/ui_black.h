// The black chrome's portable rules: the colour ramp its greyscale pictures are
// recoloured with, where its three buttons go, and how wide the face counter is.
#pragma once

#include <cstdint>

#include "plugin/user_interface.h"

namespace kor {

// One colour-table entry as a DIB colour table holds it.
struct RampEntry {
  uint8_t blue, green, red, reserved;
};

// The 256-entry ramp from the background (red, green, blue on a 0 to 256 scale) at
// entry 0 to the contrasting colour at entry 255: white on backgrounds of luminance up
// to 128, black above. Channels are clamped to 0..255, so out-of-range or NaN input
// still gives a valid table (NaN counts as 0).
void BuildColourRamp(float red, float green, float blue, RampEntry table[256]) noexcept;

// Sizes of the black chrome's pictures, as loaded; a missing picture has width 0.
struct UiBlackMetrics {
  int32_t logo_width = 0, logo_height = 0;
  int32_t banner_width = 0;
  int32_t bar_height = 0;       // the smallest height of banner, digits and face icon
  int32_t digit_width = 0;      // one digit of the strip of ten
  int32_t face_icon_width = 0;  // 0 without the icon
  bool has_digits = false;
  bool has_face_icon = false;
};

// Width of the face counter showing digits_shown digits (0 without the digits strip).
int32_t FaceCounterWidth(const UiBlackMetrics& metrics, int32_t digits_shown) noexcept;

// The counter's width in digits after the count's digit count changed to digits: with
// the face icon the counter never narrows below digits_shown.
int32_t CounterDigitsAfter(const UiBlackMetrics& metrics, int32_t digits, int32_t digits_shown) noexcept;

// Which of the three buttons show in a width x height host with the chrome's flags,
// and where.
struct UiBlackLayout {
  bool logo = false, indicator = false, counter = false;
  ChromeRect logo_rect, indicator_rect, counter_rect;
};
UiBlackLayout LayOutBlack(const UiBlackMetrics& metrics, int32_t digits_shown, int32_t width,
                          int32_t height, uint32_t flags) noexcept;

}  // namespace kor
