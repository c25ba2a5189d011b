// The Help and About pictures: two modal dialogs sized to their bitmaps, the About
// picture's link areas from the string table, each loop under a shield.
#include <windows.h>

#include <mutex>

#include "core/base/error.h"
#include "plugin/menu_state.h"
#include "plugin/plug_inst.h"
#include "plugin/plugin_module.h"
#include "resources/resource_ids.h"
#include "viewer/dll_shield.h"
#include "viewer/q_window.h"

namespace kor {

extern HCURSOR g_link_hand_cursor;  // plug_inst_window.cpp

// The hand over a link area of the About picture (point in its client pixels), else the
// arrow.
static void SetAboutCursor(POINT at) {
  const bool over_link = HitTestAboutLink(IPoint{at.x, at.y}) != 0;
  SetCursor(over_link && g_link_hand_cursor ? g_link_hand_cursor
                                             : LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW)));
}

INT_PTR CALLBACK HelpDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

HINSTANCE Module() { return static_cast<HINSTANCE>(PluginModuleHandle()); }

// Gives the dialog a client area of the bitmap's size, keeping its place and z-order.
void SizeToBitmap(HWND dialog, int bitmap_id) {
  HBITMAP bitmap = static_cast<HBITMAP>(LoadImageA(Module(), MAKEINTRESOURCEA(bitmap_id), IMAGE_BITMAP, 0, 0, 0));
  if (!bitmap) return;
  BITMAP info{};
  const bool known = GetObjectA(bitmap, sizeof info, &info) != 0;
  DeleteObject(bitmap);
  if (!known) return;
  RECT frame{0, 0, info.bmWidth, info.bmHeight};
  const DWORD style = DWORD(GetWindowLongPtrA(dialog, GWL_STYLE));
  const DWORD ex_style = DWORD(GetWindowLongPtrA(dialog, GWL_EXSTYLE));
  AdjustWindowRectEx(&frame, style, FALSE, ex_style);
  SetWindowPos(dialog, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The link areas, parsed once from the module's strings.
const LinkArea* AboutLinkAreas(int32_t& count) {
  static LinkArea areas[2];
  static std::once_flag parsed;
  std::call_once(parsed, [] {
    const int32_t ids[2] = {IDS_HOME_AREA, IDS_CONTACT_AREA};
    for (int i = 0; i < 2; ++i) {
      char text[80] = {};
      if (LoadStringA(Module(), UINT(ids[i]), text, int(sizeof text)) <= 0) text[0] = 0;
      areas[i] = ParseLinkArea(ids[i], text);
    }
  });
  count = 2;
  return areas;
}

POINT ClickPoint(LPARAM lparam) {
  return POINT{short(LOWORD(lparam)), short(HIWORD(lparam))};
}

}  // namespace

int32_t HitTestAboutLink(IPoint point) {
  int32_t count = 0;
  const LinkArea* areas = AboutLinkAreas(count);
  return HitTestLinkAreas(areas, count, point.x, point.y);
}

// The dialog's handle for the instance that runs it (the pointer to its member comes as
// the creation parameter), so that an instance ending during the loop can close it.
static void Publish(HWND dialog, LPARAM lparam) {
  if (lparam) *reinterpret_cast<void**>(lparam) = dialog;
}

INT_PTR CALLBACK HelpDlgProc(HWND dialog, UINT message, WPARAM /*wparam*/, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      Publish(dialog, lparam);
      SizeToBitmap(dialog, IDB_HELP);
      return TRUE;
    case WM_COMMAND:
    case WM_LBUTTONDOWN:
    case WM_CLOSE:
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM /*wparam*/, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      Publish(dialog, lparam);
      SizeToBitmap(dialog, IDB_ABOUT);
      return TRUE;
    case WM_SETCURSOR:
      // The dialog chooses its cursor over the client area itself (on mouse moves); the
      // class cursor, shared by every dialog of the process, stays as it is.
      if (LOWORD(lparam) == HTCLIENT) {
        POINT at{};
        GetCursorPos(&at);
        ScreenToClient(dialog, &at);
        SetAboutCursor(at);
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
      }
      return FALSE;
    case WM_MOUSEMOVE:
      SetAboutCursor(ClickPoint(lparam));
      return TRUE;
    case WM_LBUTTONDOWN: {
      const POINT at = ClickPoint(lparam);
      EndDialog(dialog, HitTestAboutLink(IPoint{at.x, at.y}));
      return TRUE;
    }
    case WM_COMMAND:
    case WM_CLOSE:
      EndDialog(dialog, 0);
      return TRUE;
    default:
      return FALSE;
  }
}

// Runs the About or the Help dialog modally over the host window; the dialog's result,
// or -1 when the loop could not run. Returns only into a live instance.
intptr_t PlugInst::RunModalDialog(bool about) {
  const int32_t id = about ? IDD_ABOUT : IDD_HELP;
  const DLGPROC procedure = about ? &AboutDlgProc : &HelpDlgProc;
  if (!window_) throw ErrorX("Unknown", "No Window", false);
  if (modal_shield_) return -1;
  HWND owner = GetParent(static_cast<HWND>(QWindow::GetHandle(window_)));
  DLLShield shield;
  modal_shield_ = &shield;
  const INT_PTR result =
      DialogBoxParamA(Module(), MAKEINTRESOURCEA(id), owner, procedure, reinterpret_cast<LPARAM>(&modal_dialog_));
  // Looked at before anything of the instance: it may have ended during the loop.
  shield.Check();
  modal_shield_ = nullptr;
  modal_dialog_ = nullptr;
  return result;
}

void PlugInst::ShowHelp() { RunModalDialog(false); }

void PlugInst::ShowAbout() {
  const intptr_t area = RunModalDialog(true);
  if (area < 3) return;
  char url[256] = {};
  char target[256] = {};
  if (LoadStringA(Module(), UINT(area - 2), url, int(sizeof url)) <= 0) return;
  if (LoadStringA(Module(), UINT(area - 1), target, int(sizeof target)) <= 0) target[0] = 0;
  NavigateLink(url, target);
}

}  // namespace kor
