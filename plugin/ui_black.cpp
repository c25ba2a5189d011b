/*
 * Does plain arithmetic on picture sizes and colours and keeps no state between calls. LayOutBlack
 * takes the counter's width from FaceCounterWidth and tests the indicator and the counter against
 * the space it leaves. CounterDigitsAfter settles how many digits that width is reckoned for.
 * BuildColourRamp stands apart and passes each channel through ClampChannel.
 */
#include "plugin/ui_black.h"

#include <cmath>

namespace kor {

namespace {

// Both range tests must come before the cast, because converting a float outside the target's
// range to an integer is undefined.
uint8_t ClampChannel(float value) noexcept {
  if (!(value > 0.0f)) return 0;  // NaN too
  if (value >= 255.0f) return 255;
  return static_cast<uint8_t>(value);  // truncated toward zero
}

}  // namespace

void BuildColourRamp(float red, float green, float blue, RampEntry table[256]) noexcept {
  const float luminance = 0.299f * red + 0.587f * green + 0.114f * blue;
  // Black (0, 0, 0) has luminance 0 and runs to 255 in steps of 1, so entry i is grey i. White
  // (255, 255, 255) runs down to 0 instead.
  const float target = luminance <= 128.0f ? 255.0f : 0.0f;
  const float step_red = (target - red) / 255.0f;
  const float step_green = (target - green) / 255.0f;
  const float step_blue = (target - blue) / 255.0f;
  // The running values stay unclamped floats, so fractional steps add up and only the stored bytes
  // are cut to range.
  float run_red = red, run_green = green, run_blue = blue;
  for (int i = 0; i < 256; ++i) {
    table[i] = RampEntry{ClampChannel(run_blue), ClampChannel(run_green), ClampChannel(run_red), 0};
    run_red += step_red;
    run_green += step_green;
    run_blue += step_blue;
  }
}

int32_t FaceCounterWidth(const UiBlackMetrics& metrics, int32_t digits_shown) noexcept {
  if (!metrics.has_digits) return 0;
  // Three digits of width 10 with an icon of width 20 give 3 * 10 + 20 + 4 = 54.
  return digits_shown * metrics.digit_width + (metrics.has_face_icon ? metrics.face_icon_width : 0) + 4;
}

int32_t CounterDigitsAfter(const UiBlackMetrics& metrics, int32_t digits, int32_t digits_shown) noexcept {
  // With the icon, going from 3 digits to 2 keeps 3; without it the result is 2.
  if (metrics.has_face_icon && digits < digits_shown) return digits_shown;
  return digits;
}

UiBlackLayout LayOutBlack(const UiBlackMetrics& metrics, int32_t digits_shown, int32_t width,
                          int32_t height, uint32_t flags) noexcept {
  UiBlackLayout layout;
  const int32_t counter_width = FaceCounterWidth(metrics, digits_shown);
  const bool logo_allowed = (flags & UserInterface::kNoLogo) == 0;
  layout.logo = width > 2 * metrics.logo_width && height > 2 * metrics.logo_height && logo_allowed;
  // The rectangles are filled in even for buttons that do not show, so callers must test the
  // matching bool first.
  layout.logo_rect = {0, 0, metrics.logo_width, metrics.logo_height};
  // The indicator needs room beside both neighbours: with counter 54, banner 100 and logo 60 the
  // width must exceed 214. At 215 it spans 60 to 160 and the counter starts at 161.
  layout.indicator = width > counter_width + metrics.banner_width + metrics.logo_width &&
                     height > 2 * metrics.bar_height && (flags & UserInterface::kStreaming) != 0 &&
                     logo_allowed;
  layout.indicator_rect = {metrics.logo_width, 0, metrics.banner_width, metrics.bar_height};
  layout.counter = width > counter_width + metrics.logo_width && height > 2 * metrics.bar_height &&
                   (flags & UserInterface::kNoFaceCount) == 0;
  layout.counter_rect = {width - counter_width, 0, counter_width, metrics.bar_height};
  return layout;
}

}  // namespace kor
