// The chrome around the 3D picture: the abstract interface both styles (black and fancy)
// implement, the state they share (flags, face count, the host area), and the rectangle
// and digit helpers their layouts use.
#pragma once

#include <cstdint>

namespace kor {

class Fslider;
class QWindow;

// A native window handle passed through untyped (an HWND in the Windows builds).
using ChromeWindow = void*;

// A rectangle as the chrome places things: top-left corner and size, y down.
struct ChromeRect {
  int32_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const ChromeRect& other) const noexcept {
    return x == other.x && y == other.y && width == other.width && height == other.height;
  }
};

// Decimal digits of a face count: 1 for 0 to 9, 10 for the largest int. A negative
// count is shown as 0, so it has one digit.
int32_t DecimalDigits(int32_t count) noexcept;
// The digit at position place (0 = least significant) of the count as shown.
int32_t DecimalDigitAt(int32_t count, int32_t place) noexcept;

// One chrome: created by CreateUserInterface over the instance's 3D window, driven by the
// instance on the window thread (the host window's messages, the streaming state, the
// face count, the slider, the background colour) and deleted by it. The chrome's child
// windows are children of the host window (the 3D window's parent).
class UserInterface {
 public:
  // Flag bits. The chrome reads bits 1 to 4; bits 0 and 5 are the instance's.
  static constexpr uint32_t kFancyStyle = 0x1;
  static constexpr uint32_t kStreaming = 0x2;
  static constexpr uint32_t kLogoFace = 0x4;
  static constexpr uint32_t kNoLogo = 0x8;
  static constexpr uint32_t kNoFaceCount = 0x10;
  static constexpr uint32_t kMenuDisabled = 0x20;

  // Style kinds of GetKind and CreateUserInterface.
  static constexpr int32_t kBlack = 0;
  static constexpr int32_t kFancy = 1;

  UserInterface() = default;
  virtual ~UserInterface() = default;
  UserInterface(const UserInterface&) = delete;
  UserInterface& operator=(const UserInterface&) = delete;

  // Binds the chrome to window (its parent becomes the host) and ORs flags in. With a
  // previous chrome its streaming and logo-face bits, face count, digits and size are
  // taken over and width and height are not used. False for a null window.
  virtual bool Init(QWindow* window, int32_t width, int32_t height, uint32_t flags,
                    UserInterface* previous);
  // The host window's messages for the chrome (HWND, WPARAM, LPARAM, LRESULT).
  virtual intptr_t WindowProc(ChromeWindow window, uint32_t message, uintptr_t wparam,
                              intptr_t lparam) = 0;
  virtual int32_t GetKind() const = 0;
  // Sets or clears the streaming bit; true when it changed.
  virtual bool SetStreaming(bool on);
  // Stores the count; true when its digit count changed while the count shows.
  virtual bool SetFaceCount(int32_t count);
  // Sets or clears the logo-face bit; true when it changed while the logo shows.
  virtual bool SetLogoFace(bool on);
  // Screen point where the context menu opens after a click on the logo button.
  virtual void GetMenuPoint(int32_t* x, int32_t* y) = 0;
  // The same size repaints the whole host; another size is stored and laid out.
  virtual void Resize(int32_t width, int32_t height);
  virtual void Layout() = 0;
  virtual bool HasLogoButton() const { return false; }
  virtual Fslider* GetSlider() { return nullptr; }
  virtual bool IsSliderVisible() { return false; }
  virtual void SetSliderRange(int32_t, int32_t) {}
  virtual void SetSliderPos(int32_t) {}
  // The slider's position while the user may move it, else -1.
  virtual int32_t GetSliderPos() { return -1; }
  virtual bool IsSliderDragging() { return false; }
  // The background colour as floats 0 to 1.
  virtual void SetBackgroundColor(float, float, float) {}

  // The instance flips the logo and face-count bits directly, then calls Layout.
  uint32_t Flags() const noexcept { return flags_; }
  void SetFlags(uint32_t flags) noexcept { flags_ = flags; }
  int32_t FaceCount() const noexcept { return face_count_; }
  int32_t Digits() const noexcept { return digits_; }
  QWindow* Window() const noexcept { return window_; }
  ChromeWindow Host() const noexcept { return host_; }
  int32_t Width() const noexcept { return width_; }
  int32_t Height() const noexcept { return height_; }

 protected:
  // The parent of the 3D window (null where there is no platform window).
  virtual ChromeWindow FindHost(QWindow* window);
  // Repaints the whole host window, erasing it.
  virtual void InvalidateHost() {}

  uint32_t flags_ = kStreaming | kLogoFace;
  int32_t face_count_ = 0;
  int32_t digits_ = 1;
  QWindow* window_ = nullptr;
  ChromeWindow host_ = nullptr;
  int32_t width_ = 0, height_ = 0;
};

// Windows builds: a chrome of kind (kFancy, else black) over window. A previous chrome
// of the same kind is only resized and returned; otherwise a new one is made and
// initialised (with previous's state when given), and null comes back when that fails.
// The caller deletes previous when a different chrome came back.
UserInterface* CreateUserInterface(QWindow* window, int32_t kind, int32_t width, int32_t height,
                                   uint32_t flags, UserInterface* previous);

}  // namespace kor
