// The black chrome (Windows builds): owner-drawn buttons over the top edge of the 3D
// picture (logo, streaming banner, face counter), drawn from greyscale bitmaps kept as
// 8-bit DIB sections whose colour tables follow the background colour.
#pragma once

#include <windows.h>

#include "plugin/ui_black.h"
#include "plugin/user_interface.h"
#include "plugin/win32/user_interface_win32.h"

namespace kor {

// Made by CreateUserInterface; window thread. Init fails (false) when a bitmap resource
// is missing; a button that cannot be created stays missing. The 3D window covers the
// whole host area; the buttons lie above it.
class UI_Black final : public UserInterface {
 public:
  // Control ids of the buttons.
  static constexpr int kLogoId = 1;
  static constexpr int kIndicatorId = 2;
  static constexpr int kCounterId = 3;

  UI_Black() = default;
  ~UI_Black() override;

  bool Init(QWindow* window, int32_t width, int32_t height, uint32_t flags, UserInterface* previous) override;
  intptr_t WindowProc(ChromeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  int32_t GetKind() const override { return kBlack; }
  bool SetStreaming(bool on) override;
  bool SetFaceCount(int32_t count) override;
  bool SetLogoFace(bool on) override;
  void GetMenuPoint(int32_t* x, int32_t* y) override;
  void Layout() override;
  bool HasLogoButton() const override { return logo_button_ != nullptr; }
  void SetBackgroundColor(float red, float green, float blue) override;

  // Inspection.
  HWND LogoButton() const noexcept { return logo_button_; }
  HWND StreamingIndicator() const noexcept { return indicator_; }
  HWND FaceCounter() const noexcept { return counter_; }
  int32_t DigitsShown() const noexcept { return digits_shown_; }
  const UiBlackMetrics& Metrics() const noexcept { return metrics_; }

 protected:
  ChromeWindow FindHost(QWindow* window) override;
  void InvalidateHost() override;

 private:
  HBITMAP LoadRecolourable(HINSTANCE module, int id, HBITMAP* bitmap, int* width, int* height);
  void UpdateLogoButton();
  void UpdateStreamingIndicator();
  void UpdateFaceCounter();
  // Creates (when missing) and places one button, or destroys it when it must not show.
  void PlaceButton(HWND* button, bool show, const char* text, int id, DWORD style, const ChromeRect& rect);
  void DrawFaceCounter(const DRAWITEMSTRUCT& item);
  void CopyBitmap(HDC target, HBITMAP bitmap, int x, int y, int width, int height, int source_x);

  float background_[3] = {0, 0, 0};
  HWND logo_button_ = nullptr, indicator_ = nullptr, counter_ = nullptr;
  HBITMAP logo_ = nullptr, digit_strip_ = nullptr, face_icon_ = nullptr, banner_ = nullptr;
  UiBlackMetrics metrics_;
  MemoryDC memory_dc_;
  int32_t digits_shown_ = 5;
};

}  // namespace kor
