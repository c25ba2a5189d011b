// GDI utilities of the UI chrome (Windows builds): a memory device context that keeps
// track of what is selected into it, and helpers for child windows, GDI objects and
// bitmap resources.
#pragma once

#include <windows.h>

namespace kor {

class QWindow;

// A device context compatible with the screen, with at most one object of our own
// selected into it at a time. Select replaces the current object (deleting it when it
// was owned) and remembers the context's own object, which Deselect puts back. The
// destructor deselects and deletes the context. Window thread.
class MemoryDC {
 public:
  MemoryDC() : dc_(CreateCompatibleDC(nullptr)) {}
  ~MemoryDC();
  MemoryDC(const MemoryDC&) = delete;
  MemoryDC& operator=(const MemoryDC&) = delete;

  // Nothing for a null object, a missing context or the object already current.
  void Select(HGDIOBJ object, bool owned);
  void Deselect();

  HDC Get() const noexcept { return dc_; }
  HGDIOBJ Current() const noexcept { return current_; }
  bool Exists() const noexcept { return dc_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ previous_ = nullptr;
  HGDIOBJ current_ = nullptr;
  bool owned_ = false;
};

// Sends a child window WM_CLOSE (which destroys it) and clears the handle.
void DestroyChildWindow(HWND* window);
// DeleteObject when set; the handle is cleared.
void DeleteGdiObject(HBITMAP* object);
// Replaces *bitmap (deleting the old one) with BITMAP resource id of module; on success
// writes its size. Returns the new bitmap, null (and *bitmap null) on failure.
HBITMAP LoadBitmapSized(HINSTANCE module, int id, HBITMAP* bitmap, int* width, int* height);
// The size of a bitmap; nothing for a null one.
void GetBitmapSize(HBITMAP bitmap, int* width, int* height);
// The module the chrome loads its bitmaps from: the viewer's module, else this program.
HINSTANCE ChromeModule();

// The host window's messages that belong to the 3D window under the chrome (moves,
// cancelled modes, cursor, context-menu key, keys) are sent on to it, as they are
// without chrome, so the keyboard and the cursor work the same in every style. True
// with *result set when the message was one of them and the 3D window exists.
bool SendToView(QWindow* window, UINT message, WPARAM wparam, LPARAM lparam, LRESULT* result);

}  // namespace kor
