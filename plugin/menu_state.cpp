/*
 * Works out menu states, link rectangles and drag steps as plain values, without touching a
 * window. ComputeMenuStates fills a fixed table that MenuStates::Find searches by id, and
 * RendererKindOfCommand maps a renderer entry back to a kind. ParseLinkArea turns text into the
 * rectangles HitTestLinkAreas searches; ResolutionDragStep stands apart from both.
 */
#include "plugin/menu_state.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "resources/resource_ids.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

constexpr uint32_t kOpenGLKind = kOpenGLRendererKind;
constexpr uint32_t kSoftwareKind = kSoftwareRendererKind;
constexpr uint32_t kDirect3DKind = kD3dRendererKind;

}  // namespace

const MenuItemState* MenuStates::Find(uint32_t id) const noexcept {
  for (const MenuItemState& item : items) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

MenuStates ComputeMenuStates(const MenuStateInput& in) noexcept {
  MenuStates states;
  int32_t n = 0;
  // Does no bounds check: the calls below must number exactly MenuStates::kCount, now 16.
  auto add = [&](uint32_t id, bool enabled, bool checked) { states.items[n++] = MenuItemState{id, enabled, checked}; };
  add(IDM_SHADING_WIRE_FRAME, true, in.shading_mode == 0);
  add(IDM_SHADING_FLAT, true, in.shading_mode == 1);
  add(IDM_SHADING_SMOOTH, true, in.shading_mode == 2);
  add(IDM_BACK_FACE_CULLING, in.can_cull, in.can_cull && in.culling);
  add(IDM_TEXTURING, in.has_textures, in.has_textures && in.texturing);
  const bool shading_menu = in.has_textures && in.texturing;
  states.texture_shading_enabled = shading_menu;
  const bool on = in.texture_shading_on;
  // On wins when both flags are set, and Default is checked when neither is, so an enabled submenu
  // has exactly one mark.
  const bool off = !on && in.texture_shading_off;
  add(IDM_TEXTURE_SHADING_DEFAULT, shading_menu, shading_menu && !on && !off);
  add(IDM_TEXTURE_SHADING_ON, shading_menu, shading_menu && on);
  add(IDM_TEXTURE_SHADING_OFF, shading_menu, shading_menu && off);
  add(IDM_RENDERER_OPENGL, true, in.renderer_kind == kOpenGLKind);
  add(IDM_RENDERER_PIXUM, true, in.renderer_kind == kSoftwareKind);
  // Any kind other than the two above checks this entry, so the group never lacks a mark.
  add(IDM_RENDERER_DIRECT3D, true, in.renderer_kind != kOpenGLKind && in.renderer_kind != kSoftwareKind);
  add(IDM_HOME, true, false);
  // Unlike culling and texturing, the check mark stays while the entry is disabled.
  add(IDM_ANIMATION, in.overall_anim_enable, in.menu_anim_enable);
  add(IDM_AUTO_RESOLUTION, true, in.auto_res);
  add(IDM_HELP, true, false);
  add(IDM_ABOUT, true, false);
  return states;
}

uint32_t RendererKindOfCommand(uint32_t id) noexcept {
  switch (id) {
    case IDM_RENDERER_OPENGL:
      return kOpenGLKind;
    case IDM_RENDERER_PIXUM:
      return kSoftwareKind;
    case IDM_RENDERER_DIRECT3D:
      return kDirect3DKind;
    default:
      return 0;
  }
}

LinkArea ParseLinkArea(int32_t id, const char* text) noexcept {
  LinkArea area;
  area.id = id;
  if (text == nullptr) return area;
  char copy[80];
  std::strncpy(copy, text, sizeof copy - 1);
  // strncpy adds no terminator when text has 79 characters or more, and strtol needs one.
  copy[sizeof copy - 1] = 0;
  long values[4];
  const char* at = copy;
  for (long& value : values) {
    char* end = nullptr;
    value = std::strtol(at, &end, 10);
    if (end == at) return area;
    at = end;
  }
  constexpr long kLimit = 1L << 20;  // beyond any dialog
  for (long value : values) {
    // Checked before narrowing, since long can be wider than int32_t; a number too big for strtol
    // comes back as a limit of long and is rejected too.
    if (value < -kLimit || value > kLimit) return area;
  }
  area.left = int32_t(values[0]);
  area.top = int32_t(values[1]);
  area.right = int32_t(values[2]);
  area.bottom = int32_t(values[3]);
  area.valid = area.right > area.left && area.bottom > area.top;
  return area;
}

int32_t HitTestLinkAreas(const LinkArea* areas, int32_t count, int32_t x, int32_t y) noexcept {
  for (int32_t i = 0; areas && i < count; ++i) {
    if (areas[i].Contains(x, y)) return areas[i].id;
  }
  return 0;
}

int32_t ResolutionDragStep(int32_t minimum, int32_t maximum, int32_t dx, int32_t width) noexcept {
  if (width <= 0) return 0;
  // The int64_t difference cannot overflow. For 0 to 1000, dx -50 and width 400 the step is -50000
  // / 400 = -125.
  const double product = double(int64_t(maximum) - int64_t(minimum)) * double(dx);
  const double step = product / double(width);
  // Converting a double outside the int32 range is undefined, so both ends are cut first.
  if (step >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  if (step <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  return int32_t(step);
}

}  // namespace kor
