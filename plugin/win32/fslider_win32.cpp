// The slider window: class registration, bitmaps, track images, painting and messages.
#include "plugin/win32/fslider_win32.h"

#include "resources/chrome_ids.h"

namespace kor {

namespace {

constexpr DWORD kSliderStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS;  // 0x54000000

// Bitmap resources in the order of the pieces.
constexpr int kPieceIds[Fslider::kPieceCount] = {IDB_SLIDER_LEFT_END, IDB_SLIDER_RIGHT_END, IDB_SLIDER_EMPTY,
                                                 IDB_SLIDER_FILLED,   IDB_SLIDER_THUMB,     IDB_SLIDER_THUMB_DISABLED};

}  // namespace

// The bitmaps and widths are loaded before the window is created, because messages can reach this
// object before CreateWindowExA returns.
FsliderWin32::FsliderWin32(HINSTANCE module, HWND parent, int32_t height, int control_id) : Fslider(height) {
  WNDCLASSA window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &FsliderWin32::WindowProc;
  window_class.cbWndExtra = 4;
  window_class.hInstance = module;
  window_class.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  window_class.lpszClassName = kClassName;
  RegisterClassA(&window_class);  // fails harmlessly once the class exists
  for (int piece = 0; piece < kPieceCount; ++piece) {
    int width = 0, bitmap_height = 0;
    if (!LoadBitmapSized(module, kPieceIds[piece], &bitmaps_[piece], &width, &bitmap_height)) {
      failed_ = 1;
      // A zero width makes a missing piece take no room, and Tile skips it.
      width = 0;
    }
    widths_[piece] = width;
  }
  // The window starts with no area; its size arrives later through WM_SIZE. The last argument is
  // the pointer WindowProc picks up in WM_CREATE.
  window_ = CreateWindowExA(0, kClassName, "NPKOR_slider", kSliderStyle, 0, 0, 0, 0, parent,
                            reinterpret_cast<HMENU>(static_cast<intptr_t>(control_id)), module, this);
  if (!window_) failed_ = 1;
}

// The bitmaps are deselected first because GDI does not delete one that is still selected into a
// device context. DestroyWindow sends WM_DESTROY before it returns, which cuts the window's link
// to this object.
FsliderWin32::~FsliderWin32() {
  work_.Deselect();
  left_image_.Deselect();
  right_image_.Deselect();
  for (HBITMAP& bitmap : bitmaps_) DeleteGdiObject(&bitmap);
  if (window_) DestroyWindow(window_);
}

LRESULT CALLBACK FsliderWin32::WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The slider's address needs the pointer-wide user data: GWL_USERDATA would cut it on
  // 64-bit Windows.
  if (message == WM_CREATE) {
    const CREATESTRUCTA* create = reinterpret_cast<const CREATESTRUCTA*>(lparam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return 0;
  }
  if (message == WM_DESTROY) {
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    return 0;
  }
  // Null before WM_CREATE (WM_NCCREATE comes earlier) and after WM_DESTROY, when WM_NCDESTROY
  // still follows; those messages get default handling.
  auto* slider = reinterpret_cast<FsliderWin32*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (slider) return slider->HandleMessage(window, message, wparam, lparam);
  return DefWindowProcA(window, message, wparam, lparam);
}

LRESULT FsliderWin32::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  intptr_t result = 0;
  // The shared slider logic sees each message first, and the cases below handle only what it
  // leaves.
  if (HandleControlMessage(message, wparam, lparam, &result)) return result;
  switch (message) {
    case WM_SIZE:
      Resize(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_ERASEBKGND:
      // All drawing happens here. WM_PAINT goes to DefWindowProcA, whose BeginPaint sends this
      // message when the invalid area is marked for erasing.
      return Paint(reinterpret_cast<HDC>(wparam));
    case WM_LBUTTONDOWN:
      MouseDown(LOWORD(lparam));
      break;
    case WM_MOUSEMOVE:
      MouseMove(LOWORD(lparam));
      break;
    case WM_LBUTTONUP:
    // Windows sends this when, for example, a dialog opens, so a drag ends as if the button had
    // been released.
    case WM_CANCELMODE:
      MouseUp();
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

void FsliderWin32::Tile(HDC target, Piece piece, int x, int end) {
  const int step = widths_[piece];
  // A step of 0 would never advance the loop below.
  if (step <= 0 || !bitmaps_[piece]) return;
  work_.Select(bitmaps_[piece], false);
  // The last copy may run past end: from 10 to 100 in steps of 40 it starts at 90 and reaches 130.
  for (; x < end; x += step) BitBlt(target, x, 0, step, height_, work_.Get(), 0, 0, SRCCOPY);
}

void FsliderWin32::Resize(int32_t width, int32_t /*height*/) {
  // False means there is nothing to rebuild, so the existing images stay.
  if (!ResizeTrack(width)) return;
  // The images are made compatible with the window's context, since a fresh memory context holds a
  // monochrome bitmap and would yield monochrome images.
  HDC window_dc = GetDC(window_);
  if (!window_dc) return;
  const int left_end = widths_[kLeftEnd];
  // A width of 200 with a right end of 12 gives 188: the left image is 188 wide, the right one the
  // full 200.
  const int track_end = width_ - widths_[kRightEnd];
  // Left of the thumb the track is filled, right of it empty: two images of the whole
  // track, each painted where it belongs.
  if (track_end > 0 && height_ > 0) {
    // The true flag goes with images created here, false with the shared pieces, which the
    // destructor deletes itself.
    left_image_.Select(CreateCompatibleBitmap(window_dc, track_end, height_), true);
    if (bitmaps_[kLeftEnd]) {
      work_.Select(bitmaps_[kLeftEnd], false);
      BitBlt(left_image_.Get(), 0, 0, left_end, height_, work_.Get(), 0, 0, SRCCOPY);
    }
    Tile(left_image_.Get(), kFilledTrack, left_end, track_end);
  }
  if (height_ > 0) {
    right_image_.Select(CreateCompatibleBitmap(window_dc, width_, height_), true);
    Tile(right_image_.Get(), kEmptyTrack, left_end, track_end);
    if (bitmaps_[kRightEnd]) {
      work_.Select(bitmaps_[kRightEnd], false);
      // Drawn after the tiles so that it covers any overrun of the last one.
      BitBlt(right_image_.Get(), track_end, 0, widths_[kRightEnd], height_, work_.Get(), 0, 0, SRCCOPY);
    }
  }
  // Frees the last piece, as a bitmap can be selected into only one device context at a time.
  work_.Deselect();
  ReleaseDC(window_, window_dc);
  Repaint();
}

// Draws three spans side by side: with the thumb at 50, 16 wide, in a width of 200, the filled
// track covers 0 to 50, the thumb 50 to 66 and the empty track the rest. Both images are laid out
// in window coordinates, so source and target x match.
LRESULT FsliderWin32::Paint(HDC dc) {
  const int thumb_width = CurrentThumbWidth();
  const int after_thumb = thumb_x_ + thumb_width;
  if (left_image_.Current()) BitBlt(dc, 0, 0, thumb_x_, height_, left_image_.Get(), 0, 0, SRCCOPY);
  if (right_image_.Current() && width_ > after_thumb) {
    BitBlt(dc, after_thumb, 0, width_ - after_thumb, height_, right_image_.Get(), after_thumb, 0, SRCCOPY);
  }
  HBITMAP thumb = enabled_ ? bitmaps_[kThumb] : bitmaps_[kDisabledThumb];
  if (thumb) {
    work_.Select(thumb, false);
    BitBlt(dc, thumb_x_, 0, thumb_width, height_, work_.Get(), 0, 0, SRCCOPY);
    work_.Deselect();
  }
  // Nonzero tells Windows the background is erased, so it does not ask again.
  return 1;
}

void FsliderWin32::Repaint() {
  // TRUE requests erasing, and without it Paint would not run.
  if (window_) InvalidateRect(window_, nullptr, TRUE);
}

void FsliderWin32::Notify(int32_t position) {
  // Posted, not sent, so the parent reacts only after the slider has finished its own message.
  if (window_) PostMessageA(GetParent(window_), kNotifyPosition, static_cast<WPARAM>(position), 0);
}

void FsliderWin32::CaptureMouse() {
  // Capture keeps mouse moves coming while the pointer is outside the window during a drag.
  if (window_) SetCapture(window_);
}

void FsliderWin32::ReleaseMouse() { ReleaseCapture(); }

}  // namespace kor
