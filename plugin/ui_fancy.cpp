/*
 * Cuts the host area into a top row, a middle row and a bottom row by subtracting fixed picture
 * sizes from the width and height. LayOutFancy first decides whether the frame fits and only then
 * places the pieces. LayOutFancyTopBar divides the span that LayOutFancy calls top_strip into
 * banner and tiles. It does not test for a collapsed frame itself, so check that first.
 */
#include "plugin/ui_fancy.h"

#include <algorithm>

namespace kor {

UiFancyLayout LayOutFancy(const UiFancyMetrics& metrics, int32_t width, int32_t height) noexcept {
  UiFancyLayout layout;
  // The bottom row must hold help and home, the top row logo and face panel. Below the larger sum,
  // the slider or the top strip would get a negative width.
  const int32_t narrowest = std::max(metrics.help_width + metrics.home_width,
                                     metrics.logo_width + metrics.face_panel_width);
  // With a top of 40 and a bottom of 30, any height under 140 collapses the frame; at 140 the
  // middle row is 70 high.
  layout.collapsed = height < 2 * (metrics.top_height + metrics.bottom_height) || width < narrowest;
  if (layout.collapsed) {
    layout.view = {0, 0, width, height};
    // The other rectangles keep their zero defaults here.
    return layout;
  }
  const int32_t bottom_y = height - metrics.bottom_height;
  const int32_t middle_height = height - metrics.bottom_height - metrics.top_height;
  layout.logo = {0, 0, metrics.logo_width, metrics.top_height};
  layout.help = {0, bottom_y, metrics.help_width, metrics.bottom_height};
  layout.home = {width - metrics.home_width, bottom_y, metrics.home_width, metrics.bottom_height};
  // The slider takes what the two buttons leave: width 400, help 50 and home 60 put it at x 50
  // with width 290, ending where home starts at 340.
  layout.slider = {metrics.help_width, bottom_y, width - metrics.help_width - metrics.home_width,
                   metrics.bottom_height};
  layout.left_strip = {0, metrics.top_height, metrics.left_edge_width, middle_height};
  layout.right_strip = {width - metrics.right_edge_width, metrics.top_height, metrics.right_edge_width,
                        middle_height};
  layout.top_strip = {metrics.logo_width, 0, width - metrics.logo_width - metrics.face_panel_width,
                      metrics.top_height};
  layout.view = {metrics.left_edge_width, metrics.top_height,
                 width - metrics.right_edge_width - metrics.left_edge_width, middle_height};
  return layout;
}

UiFancyTopBar LayOutFancyTopBar(const UiFancyMetrics& metrics, int32_t width, bool streaming) noexcept {
  UiFancyTopBar bar;
  int32_t x = metrics.logo_width;
  int32_t rest = width - metrics.face_panel_width - metrics.logo_width;
  if (streaming) {
    bar.banner = true;
    bar.banner_rect = {x, 0, metrics.banner_width, metrics.top_height};
    // The tiles start after the banner and lose its width: in a width of 400 with logo 80, face
    // panel 120 and banner 90, they start at 170 and are 110 wide.
    x += metrics.banner_width;
    rest -= metrics.banner_width;
  }
  bar.tile_rect = {x, 0, rest, metrics.top_height};
  return bar;
}

}  // namespace kor
