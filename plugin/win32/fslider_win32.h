// The resolution slider's window (Windows builds): class "NPKOR_slider_class", painted
// from six bitmaps (ends, filled and empty track, thumb and disabled thumb), its track
// images rebuilt when its width changes.
#pragma once

#include <windows.h>

#include "plugin/fslider.h"
#include "plugin/win32/user_interface_win32.h"

namespace kor {

// A child window of parent with the given control id and height. A bitmap or the window
// that fails to load or open sets Failed(); the slider then keeps working with zero
// widths or without a window. Position changes by the user are posted to the parent as
// kNotifyPosition. Window thread.
class FsliderWin32 final : public Fslider {
 public:
  static constexpr const char* kClassName = "NPKOR_slider_class";

  FsliderWin32(HINSTANCE module, HWND parent, int32_t height, int control_id);
  ~FsliderWin32() override;

  // A new client width (the height argument is not used: the constructor's stays).
  void Resize(int32_t width, int32_t height);
  HWND Handle() const noexcept { return window_; }

 protected:
  bool HasWindow() const override { return window_ != nullptr; }
  void Repaint() override;
  void Notify(int32_t position) override;
  void CaptureMouse() override;
  void ReleaseMouse() override;

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT Paint(HDC dc);
  // Fills [x, end) of target's rows with copies of the piece, left to right.
  void Tile(HDC target, Piece piece, int x, int end);

  HWND window_ = nullptr;
  HBITMAP bitmaps_[kPieceCount] = {};
  MemoryDC work_, left_image_, right_image_;
};

}  // namespace kor
