#include <windows.h>

#include "core/base/error.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

bool Held(int key) noexcept { return (GetAsyncKeyState(key) & 0x8000) != 0; }

class Win32WindowSystem final : public WindowSystem {
 public:
  uint32_t InputState() override {
    uint32_t bits = 0;
    if (Held(VK_SHIFT)) bits |= kInputShift;
    if (Held(VK_MENU)) bits |= kInputAlt;
    if (Held(VK_CONTROL)) bits |= kInputCtrl;
    if (Held(VK_LBUTTON)) bits |= kInputLeftButton;
    if (Held(VK_MBUTTON)) bits |= kInputMiddleButton;
    if (Held(VK_RBUTTON)) bits |= kInputRightButton;
    return bits;
  }

  // GetMessageTime is a signed LONG that turns negative after 24.9 days; as the unsigned
  // count it is, differences by unsigned subtraction stay right across the wrap.
  uint32_t MessageTimeMs() override { return uint32_t(GetMessageTime()); }

  IPoint CursorScreenPos() override {
    POINT point{};
    GetCursorPos(&point);
    return IPoint(point.x, point.y);
  }

  int32_t ScreenDepth() override {
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    const int bits = GetDeviceCaps(screen, BITSPIXEL);
    if (!ReleaseDC(nullptr, screen)) throw ErrorX("Unknown", "can't release DC", false);
    return bits;
  }

  void ShowCursor(bool show) override { ::ShowCursor(show ? TRUE : FALSE); }
};

}  // namespace

WindowSystem& PlatformWindowSystem() noexcept {
  static Win32WindowSystem system;
  return system;
}

}  // namespace kor
