// The fancy chrome (Windows builds): a frame of tiled bitmaps around the 3D window, with
// the logo, help and home buttons and the resolution slider; it collapses when the area
// is too small for it.
#pragma once

#include <windows.h>

#include "plugin/ui_fancy.h"
#include "plugin/user_interface.h"
#include "plugin/win32/fslider_win32.h"
#include "plugin/win32/user_interface_win32.h"

namespace kor {

// Made by CreateUserInterface; window thread. Init fails (false) when a bitmap, a memory
// context or the slider cannot be made; the instance then falls back to the black style.
// The frame is painted in the host window's WM_ERASEBKGND.
class UI_Fancy final : public UserInterface {
 public:
  static constexpr int kLogoId = 1;
  static constexpr int kHelpId = 2;
  static constexpr int kSliderId = 3;
  static constexpr int kHomeId = 4;

  // The pictures, in loading order.
  enum Picture {
    kLogo, kLogoPressed, kLogoBlank, kTopTile, kFacePanel, kBanner, kDigits,
    kHelp, kHelpPressed, kHome, kHomePressed, kLeftEdge, kRightEdge, kPictureCount
  };

  UI_Fancy() = default;
  ~UI_Fancy() override;

  bool Init(QWindow* window, int32_t width, int32_t height, uint32_t flags, UserInterface* previous) override;
  intptr_t WindowProc(ChromeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) override;
  int32_t GetKind() const override { return kFancy; }
  bool SetStreaming(bool on) override;
  bool SetFaceCount(int32_t count) override;
  bool SetLogoFace(bool on) override;
  void GetMenuPoint(int32_t* x, int32_t* y) override;
  void Resize(int32_t width, int32_t height) override;
  void Layout() override;
  bool HasLogoButton() const override { return logo_button_ != nullptr; }
  Fslider* GetSlider() override { return slider_; }
  bool IsSliderVisible() override;
  void SetSliderRange(int32_t min, int32_t max) override;
  void SetSliderPos(int32_t value) override;
  int32_t GetSliderPos() override;
  bool IsSliderDragging() override;

  // Inspection.
  bool IsCollapsed() const noexcept { return collapsed_; }
  HWND LogoButton() const noexcept { return logo_button_; }
  HWND HelpButton() const noexcept { return help_button_; }
  HWND HomeButton() const noexcept { return home_button_; }
  HWND SliderWindow() const noexcept { return slider_ ? slider_->Handle() : nullptr; }
  const UiFancyMetrics& Metrics() const noexcept { return metrics_; }

 protected:
  ChromeWindow FindHost(QWindow* window) override;
  void InvalidateHost() override;

 private:
  void DropImages(bool edges, bool top);
  void PlaceButton(HWND* button, const char* text, int id, const ChromeRect& rect);
  // Builds target (when it holds no image) as width x height copies of picture.
  void BuildStrip(MemoryDC& target, Picture picture, int width, int height, bool across);
  void PaintFrame(HDC dc);
  void CopyPicture(HDC target, Picture picture, int x, int y, int width, int height, int source_x = 0);
  void InvalidateHostRect(int left, int top, int right, int bottom);

  HBITMAP bitmaps_[kPictureCount] = {};
  int sizes_[kPictureCount][2] = {};
  UiFancyMetrics metrics_;
  MemoryDC left_image_, right_image_, top_image_, work_;
  HWND logo_button_ = nullptr, help_button_ = nullptr, home_button_ = nullptr;
  FsliderWin32* slider_ = nullptr;
  bool slider_owned_ = false;
  bool collapsed_ = false;
};

}  // namespace kor
