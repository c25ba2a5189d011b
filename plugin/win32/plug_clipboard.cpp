// The current view copied to the clipboard as the text a page's "Camera" reads.
#include <windows.h>

#include <cstring>

#include "core/base/error.h"
#include "plugin/plug_inst.h"
#include "plugin/view_text.h"
#include "viewer/q_trackball.h"
#include "viewer/q_window.h"

namespace kor {

void PlugInst::CopyViewToClipboard() {
  if (!trackball_) return;
  XForm xform;
  trackball_->GetXForm(xform);
  const FVector* eye = trackball_->GetEyeDirection();
  const String text = FormatViewText(xform, eye ? *eye : FVector(0, 0, 0));

  HWND owner = window_ ? static_cast<HWND>(QWindow::GetHandle(window_)) : nullptr;
  bool opened = false;
  HGLOBAL memory = nullptr;
  try {
    CheckError(OpenClipboard(owner) ? 0 : 1, "OpenClipboard");
    opened = true;
    CheckError(EmptyClipboard() ? 0 : 1, "EmptyClipboard");
    const size_t size = size_t(text.Length()) + 1;
    memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size);
    CheckError(memory ? 0 : 1, "GlobalAlloc");
    void* bytes = GlobalLock(memory);
    CheckError(bytes ? 0 : 1, "GlobalLock");
    std::memcpy(bytes, text.CStr(), size);
    GlobalUnlock(memory);
    CheckError(SetClipboardData(CF_TEXT, memory) ? 0 : 1, "SetClipboardData");
    memory = nullptr;  // the clipboard owns it now
    MessageBeep(0xFFFFFFFF);
    CloseClipboard();
  } catch (const ErrorX&) {
    // The copy is a convenience: it fails quietly after cleaning up.
    if (memory) GlobalFree(memory);
    if (opened) CloseClipboard();
  }
}

}  // namespace kor
