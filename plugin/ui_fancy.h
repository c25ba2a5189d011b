// The fancy chrome's portable rules: when its frame fits, where the buttons, the slider,
// the edge strips and the 3D window go, and where the top bar's pieces are painted.
#pragma once

#include <cstdint>

#include "plugin/user_interface.h"

namespace kor {

// Sizes the frame is built from, derived from its pictures.
struct UiFancyMetrics {
  int32_t top_height = 0;     // the smallest height of the top bar's seven pictures
  int32_t bottom_height = 0;  // the smallest height of the four button pictures
  int32_t logo_width = 0;
  int32_t face_panel_width = 0;
  int32_t banner_width = 0;
  int32_t digit_width = 0;
  int32_t help_width = 0, home_width = 0;
  int32_t left_edge_width = 0, right_edge_width = 0;
};

struct UiFancyLayout {
  // The frame does not fit: only the 3D window shows, over the whole area.
  bool collapsed = false;
  ChromeRect view;
  ChromeRect logo, help, home, slider;
  // The strips the edge and top images are built to (their sizes) and painted at.
  ChromeRect left_strip, right_strip, top_strip;
};
UiFancyLayout LayOutFancy(const UiFancyMetrics& metrics, int32_t width, int32_t height) noexcept;

// The top bar between the logo and the face panel: the banner while streaming, then
// the tiled bar over what is left.
struct UiFancyTopBar {
  bool banner = false;
  ChromeRect banner_rect;
  ChromeRect tile_rect;
};
UiFancyTopBar LayOutFancyTopBar(const UiFancyMetrics& metrics, int32_t width, bool streaming) noexcept;

// The left edge of the face count's digit at place (0 = least significant): the digits
// run leftwards from 8 pixels inside the right edge.
inline int32_t FancyDigitX(const UiFancyMetrics& metrics, int32_t width, int32_t place) noexcept {
  return width - 8 - (place + 1) * metrics.digit_width;
}

}  // namespace kor
