// PLACEHOLDER until the viewer instance stands: a PlugInst that keeps its host, counts
// the streams it is given and paints the host window in one flat colour with a label,
// so that the hosts and the test browser can be exercised end to end. The real instance
// (3D window, renderer, trackball, scene reader) replaces this file and the private
// part of plug_inst.h; the hosts call only the public operations declared there.
#include <windows.h>

#include "plugin/plug_inst.h"

namespace kor {

namespace {
// The stand-in's picture: a dark blue fill, so that a screenshot shows that the
// instance painted and the test browser read the window back.
constexpr COLORREF kFillColour = RGB(40, 60, 90);
}  // namespace

PlugInst::PlugInst() = default;

PlugInst::~PlugInst() {
  if (scene_stream_) scene_stream_->EndOfData();
}

void PlugInst::SetParams(int32_t /*count*/, const char* const* /*names*/, const char* const* /*values*/) {}

void PlugInst::SetWindow(NativeWindow window, int32_t /*width*/, int32_t /*height*/) {
  HWND hwnd = static_cast<HWND>(window);
  window_ = hwnd && IsWindow(hwnd) ? window : nullptr;
  if (window_) InvalidateRect(hwnd, nullptr, FALSE);
}

void PlugInst::Resize(int32_t /*width*/, int32_t /*height*/) {
  if (window_) InvalidateRect(static_cast<HWND>(window_), nullptr, FALSE);
}

intptr_t PlugInst::HostWndProc(NativeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  HWND hwnd = static_cast<HWND>(window);
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(hwnd, &paint);
      if (dc) {
        RECT client;
        GetClientRect(hwnd, &client);
        HBRUSH brush = CreateSolidBrush(kFillColour);
        FillRect(dc, &client, brush);
        DeleteObject(brush);
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, RGB(255, 255, 255));
        DrawTextA(dc, "Trellum", -1, &client, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        EndPaint(hwnd, &paint);
      }
      return 0;
    }
    default:
      return DefWindowProcA(hwnd, message, WPARAM(wparam), LPARAM(lparam));
  }
}

PlugDataEater* PlugInst::StartSceneStream() {
  if (scene_stream_) scene_stream_->EndOfData();
  scene_stream_ = new PlugDataEater;
  return scene_stream_.Get();
}

PlugDataEater* PlugInst::StartBackgroundImageStream() { return new PlugDataEater; }

PlugDataEater* PlugInst::StartScriptStream() { return new PlugDataEater; }

}  // namespace kor
