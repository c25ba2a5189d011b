// The instance's context menu: the item states as they stand, the popup's modal loop
// under a shield, and the commands it runs.
#include <windows.h>

#include "core/base/error.h"
#include "core/object/du_trans_coll.h"
#include "plugin/auto_res_controller.h"
#include "plugin/menu_state.h"
#include "plugin/plug_inst.h"
#include "plugin/settings_store.h"
#include "plugin/user_interface.h"
#include "resources/resource_ids.h"
#include "viewer/dll_shield.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

// The texture features of the finished meshes (a texture or a textured material).
constexpr uint32_t kTextureFeatures = DuTransColl::kTexture | DuTransColl::kMultiTxtSet | DuTransColl::kTexturedMaterials;

// Both states are written each time, since the popup is kept between openings and would otherwise
// show the marks of the last one.
void ApplyItem(HMENU menu, const MenuItemState& item) {
  EnableMenuItem(menu, item.id, MF_BYCOMMAND | (item.enabled ? MF_ENABLED : MF_GRAYED));
  CheckMenuItem(menu, item.id, MF_BYCOMMAND | (item.checked ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace

// Takes the kind from the live renderer, because a switch can end with another one than
// renderer_kind_ names; the member serves only when there is no renderer. Culling can be offered
// only if the renderer reports the switch for it.
MenuStateInput PlugInst::MenuInput() const {
  MenuStateInput input;
  input.overall_anim_enable = overall_anim_enable_.Value();
  input.menu_anim_enable = menu_anim_enable_.Value();
  input.auto_res = auto_res_->IsEnabled();
  input.shading_mode = shading_mode_;
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  input.renderer_kind = renderer ? renderer->GetType() : renderer_kind_;
  input.can_cull = renderer && (renderer->GetFeatureFlags() & VirtRenderer::kFeatureCullSwitch) != 0;
  input.has_textures = DuTransColl::CountFeatures(finished_meshes_.Members(), kTextureFeatures) != 0;
  input.texturing = texturing_;
  input.culling = back_face_culling_;
  input.texture_shading_on = texture_shading_on_;
  input.texture_shading_off = texture_shading_off_;
  return input;
}

void PlugInst::ShowContextMenu() {
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  HMENU popup = static_cast<HMENU>(popup_menu_);
  if ((ui_flags_ & UserInterface::kMenuDisabled) != 0 || !popup) return;
  // One modal loop at a time: the shield of a second would not be armed by the
  // instance's end.
  if (modal_shield_) return;

  const MenuStates states = ComputeMenuStates(MenuInput());
  for (const MenuItemState& item : states.items) ApplyItem(popup, item);
  // The texture shading entry is addressed by its position in the popup, not by a command id.
  EnableMenuItem(popup, MenuStates::kTextureShadingPosition,
                 MF_BYPOSITION | (states.texture_shading_enabled ? MF_ENABLED : MF_GRAYED));
  // The shading ids must be consecutive and in the order of the modes: mode 0 marks wire frame,
  // mode 2 marks smooth. OnMenuCommand subtracts the same base to get the mode back.
  CheckMenuRadioItem(popup, IDM_SHADING_WIRE_FRAME, IDM_SHADING_SMOOTH, IDM_SHADING_WIRE_FRAME + uint32_t(shading_mode_),
                     MF_BYCOMMAND);
  for (uint32_t id = IDM_RENDERER_OPENGL; id <= IDM_RENDERER_DIRECT3D; ++id) {
    const MenuItemState* item = states.Find(id);
    if (item && item->checked) CheckMenuRadioItem(popup, IDM_RENDERER_OPENGL, IDM_RENDERER_DIRECT3D, id, MF_BYCOMMAND);
  }

  POINT at{};
  // The menu opens at the chrome's own point unless a right click asked for the cursor. OnRightUp
  // sets that flag for one opening, and it is cleared below.
  if (ui_ && ui_->HasLogoButton() && !menu_at_cursor_) {
    int32_t x = 0, y = 0;
    ui_->GetMenuPoint(&x, &y);
    at.x = x;
    at.y = y;
  } else {
    GetCursorPos(&at);
  }
  menu_at_cursor_ = false;

  HWND owner = static_cast<HWND>(QWindow::GetHandle(window_));
  DLLShield shield;
  // This points into the stack frame, so it must be cleared before a normal return; while set, it
  // also turns away a second menu.
  modal_shield_ = &shield;
  // TPM_RETURNCMD makes the call return the chosen id instead of posting WM_COMMAND. A dismissed
  // menu gives 0, which OnMenuCommand ignores.
  const UINT chosen = UINT(TrackPopupMenuEx(popup, TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, owner, nullptr));
  // The shield is looked at before anything of the instance: when the instance ended
  // during the loop, Check unwinds from here.
  shield.Check();
  modal_shield_ = nullptr;
  OnMenuCommand(chosen);
}

void PlugInst::OnMenuCommand(uint32_t id) {
  switch (id) {
    case IDM_RENDERER_OPENGL:
    case IDM_RENDERER_PIXUM:
    case IDM_RENDERER_DIRECT3D: {
      const uint32_t kind = RendererKindOfCommand(id);
      VirtRenderer* renderer = QWindow::GetRenderer(window_);
      // True makes the choice the default renderer for later windows, whereas SetRenderer switches
      // without remembering.
      if (!renderer || renderer->GetType() != kind) SwitchRenderer(kind, true);
      break;
    }
    case IDM_SHADING_WIRE_FRAME:
    case IDM_SHADING_FLAT:
    case IDM_SHADING_SMOOTH:
      SetShadingMode(int32_t(id - IDM_SHADING_WIRE_FRAME));
      break;
    case IDM_HOME:
      // A view point that is set takes precedence; without one the "home" event is left to the
      // window's handlers.
      if (GetViewPoint()) {
        ApplyViewPoint(true);
      } else {
        QWindow::FireEvent(window_, "home");
      }
      break;
    case IDM_TEXTURING:
      texturing_ = !texturing_;
      Redraw();
      break;
    case IDM_ANIMATION:
      menu_anim_enable_.SetValue(!menu_anim_enable_.Value());
      break;
    case IDM_BACK_FACE_CULLING:
      back_face_culling_ = !back_face_culling_;
      // Culling is written to the settings, while the texturing switch above changes only this
      // instance.
      g_Settings.SetDword("Settings", "BackFaceCulling", back_face_culling_ ? 1 : 0);
      Redraw();
      break;
    case IDM_TEXTURE_SHADING_DEFAULT:
      // The two flags force shading on or off; both false leaves the default, and no command sets
      // both.
      SetTextureShading(false, false);
      break;
    case IDM_TEXTURE_SHADING_ON:
      SetTextureShading(true, false);
      break;
    case IDM_TEXTURE_SHADING_OFF:
      SetTextureShading(false, true);
      break;
    case IDM_AUTO_RESOLUTION:
      auto_res_->SetEnabled(!auto_res_->IsEnabled());
      break;
    case IDM_HELP:
      // Goes through the window's event, so the handler added in AddWindowHandlers runs, as it
      // does for any other sender of that event.
      QWindow::FireEvent(window_, "PluginHelp");
      break;
    case IDM_ABOUT:
      QWindow::FireEvent(window_, "PluginAbout");
      break;
    default:
      break;
  }
}

}  // namespace kor
