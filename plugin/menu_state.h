// The context menu's item states as a pure function of the instance's state, the
// About picture's link areas as the string table gives them, and the level-of-detail
// step of a right-button drag. Portable; the Windows menu code applies the results.
#pragma once

#include <cstdint>

namespace kor {

// What the item states depend on.
struct MenuStateInput {
  bool overall_anim_enable = false;  // the page or the control allows the animation
  bool menu_anim_enable = true;      // the Animation entry's own switch
  bool auto_res = false;
  int32_t shading_mode = 2;          // 0 wire frame, 1 flat, 2 smooth
  uint32_t renderer_kind = 0;        // the current renderer's kind
  bool has_textures = false;         // the finished meshes carry a texture
  bool texturing = true;
  bool can_cull = false;             // the renderer can switch culling
  bool culling = true;
  bool texture_shading_on = false;
  bool texture_shading_off = false;
};

// One entry's state.
struct MenuItemState {
  uint32_t id = 0;
  bool enabled = true;
  bool checked = false;
};

// The states of every command entry, in menu order, and of the "Texture Shading"
// submenu (which has no id; it sits at kTextureShadingPosition).
struct MenuStates {
  static constexpr int32_t kCount = 16;
  static constexpr int32_t kTextureShadingPosition = 6;
  MenuItemState items[kCount];
  bool texture_shading_enabled = false;
  // The entry of id, or null.
  const MenuItemState* Find(uint32_t id) const noexcept;
};

MenuStates ComputeMenuStates(const MenuStateInput& input) noexcept;

// The renderer kind a renderer command asks for, or 0 for another id.
uint32_t RendererKindOfCommand(uint32_t id) noexcept;

// A link area of the About picture: the rectangle of string n (left top right bottom
// in dialog client pixels). Parsed from at most 79 characters; an area whose text does
// not hold four integers, or whose rectangle is empty ("-1 -1 -1 -1"), contains nothing.
struct LinkArea {
  int32_t id = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool valid = false;
  bool Contains(int32_t x, int32_t y) const noexcept {
    return valid && x >= left && x < right && y >= top && y < bottom;
  }
};
LinkArea ParseLinkArea(int32_t id, const char* text) noexcept;
// The id of the first area containing the point, 0 when none does.
int32_t HitTestLinkAreas(const LinkArea* areas, int32_t count, int32_t x, int32_t y) noexcept;

// The record step of a right-button drag dx pixels long over a window width pixels
// wide whose slider spans minimum..maximum: (maximum - minimum) x dx / width truncated
// toward zero, so the whole width covers the whole range. 0 for a width of 0 or less;
// the product is taken in 64 bits and the result saturates to the int32 range.
int32_t ResolutionDragStep(int32_t minimum, int32_t maximum, int32_t dx, int32_t width) noexcept;

}  // namespace kor
