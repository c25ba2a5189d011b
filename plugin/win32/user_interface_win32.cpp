// The chrome's GDI utilities and the factory that picks a style.
#include "plugin/win32/user_interface_win32.h"

#include <new>

#include "plugin/user_interface.h"
#include "plugin/win32/ui_black_win32.h"
#include "plugin/win32/ui_fancy_win32.h"
#include "viewer/q_window.h"

namespace kor {

// Wraps GDI handles for the chrome and picks the chrome object for a style. MemoryDC holds one
// selected object at a time and swaps it out before deleting it, because GDI objects must not be
// deleted while selected; the destructor therefore deselects before it deletes the context.
// CreateUserInterface either resizes the chrome it was given or builds and initialises another.
MemoryDC::~MemoryDC() {
  Deselect();
  if (dc_) DeleteDC(dc_);
}

void MemoryDC::Select(HGDIOBJ object, bool owned) {
  // Selecting the current object again must stop here, or an owned one would be deleted while
  // still selected; its first owned flag stays.
  if (!object || !dc_ || object == current_) return;
  HGDIOBJ old = SelectObject(dc_, object);
  if (current_) {
    if (owned_) DeleteObject(current_);
  } else {
    // Only the first selection yields the context's own object; later ones return ours, which must
    // not overwrite it.
    previous_ = old;
  }
  current_ = object;
  owned_ = owned;
}

void MemoryDC::Deselect() {
  if (!current_) return;
  SelectObject(dc_, previous_);
  if (owned_) DeleteObject(current_);
  current_ = nullptr;
  previous_ = nullptr;
  owned_ = false;
}

void DestroyChildWindow(HWND* window) {
  if (*window) SendMessageA(*window, WM_CLOSE, 0, 0);
  *window = nullptr;
}

void DeleteGdiObject(HBITMAP* object) {
  if (*object) DeleteObject(*object);
  *object = nullptr;
}

HBITMAP LoadBitmapSized(HINSTANCE module, int id, HBITMAP* bitmap, int* width, int* height) {
  DeleteGdiObject(bitmap);
  *bitmap = LoadBitmapA(module, MAKEINTRESOURCEA(id));
  // On failure the caller's width and height keep their old values.
  if (*bitmap) GetBitmapSize(*bitmap, width, height);
  return *bitmap;
}

void GetBitmapSize(HBITMAP bitmap, int* width, int* height) {
  if (!bitmap) return;
  BITMAP info{};
  if (GetObjectA(bitmap, sizeof info, &info) == 0) return;
  *width = info.bmWidth;
  *height = info.bmHeight;
}

HINSTANCE ChromeModule() {
  if (HINSTANCE module = static_cast<HINSTANCE>(GetModuleInstance())) return module;
  return GetModuleHandleA(nullptr);
}

bool SendToView(QWindow* window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_MOVE:
    case WM_CANCELMODE:
    case WM_SETCURSOR:
    case WM_CONTEXTMENU:
    case WM_KEYDOWN:
      break;
    default:
      return false;
  }
  HWND view = static_cast<HWND>(QWindow::GetHandle(window));
  if (!view) return false;
  *result = SendMessageA(view, message, wparam, lparam);
  return true;
}

UserInterface* CreateUserInterface(QWindow* window, int32_t kind, int32_t width, int32_t height,
                                   uint32_t flags, UserInterface* previous) {
  // For an unchanged kind, window and flags are ignored and the same pointer comes back.
  if (previous && previous->GetKind() == kind) {
    previous->Resize(width, height);
    return previous;
  }
  UserInterface* chrome = nullptr;
  // Every kind other than kFancy gets UI_Black.
  if (kind == UserInterface::kFancy) {
    chrome = new (std::nothrow) UI_Fancy;
  } else {
    chrome = new (std::nothrow) UI_Black;
  }
  if (!chrome) return nullptr;
  if (!chrome->Init(window, width, height, flags, previous)) {
    delete chrome;
    return nullptr;
  }
  return chrome;
}

}  // namespace kor
