// The black chrome's buttons, their painting and their recolouring.
#include "plugin/win32/ui_black_win32.h"

#include <algorithm>

#include "resources/chrome_ids.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

// Shows up to three owner-drawn buttons above a 3D window that fills the host. Init loads the
// bitmaps and derives the common bar height, Layout sizes the window and places the buttons, and
// WindowProc paints them when Windows sends WM_DRAWITEM. The setters change state and then either
// place a button again or just repaint it. The drawing code shares memory_dc_ as its source
// context, so a bitmap has to be selected right before it is used and deselected before it is
// deleted.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW;  // 0x5400000B
constexpr DWORD kDisabledButtonStyle = kButtonStyle | WS_DISABLED;                     // 0x5C00000B

}  // namespace

UI_Black::~UI_Black() {
  DestroyChildWindow(&logo_button_);
  DestroyChildWindow(&indicator_);
  DestroyChildWindow(&counter_);
  // GDI will not delete a bitmap that is still selected into a context, so this must come before
  // the deletions.
  memory_dc_.Deselect();
  DeleteGdiObject(&logo_);
  DeleteGdiObject(&digit_strip_);
  DeleteGdiObject(&face_icon_);
  DeleteGdiObject(&banner_);
}

ChromeWindow UI_Black::FindHost(QWindow* window) {
  return GetParent(static_cast<HWND>(QWindow::GetHandle(window)));
}

void UI_Black::InvalidateHost() {
  if (host_) InvalidateRect(static_cast<HWND>(host_), nullptr, TRUE);
}

// Stops at the first bitmap that fails; those already loaded stay in their members for the
// destructor to free.
bool UI_Black::Init(QWindow* window, int32_t width, int32_t height, uint32_t flags, UserInterface* previous) {
  if (!UserInterface::Init(window, width, height, flags, previous)) return false;
  HINSTANCE module = ChromeModule();
  int digits_width = 0, digits_height = 0, icon_height = 0;
  if (!LoadRecolourable(module, IDB_BLACK_LOGO, &logo_, &metrics_.logo_width, &metrics_.logo_height)) return false;
  if (!LoadRecolourable(module, IDB_BLACK_BANNER, &banner_, &metrics_.banner_width, &metrics_.bar_height)) {
    return false;
  }
  if (!LoadRecolourable(module, IDB_BLACK_DIGITS, &digit_strip_, &digits_width, &digits_height)) return false;
  // The strip holds the ten digits side by side at equal width: 150 pixels give 15 per digit.
  metrics_.digit_width = digits_width / 10;
  metrics_.has_digits = true;
  // The bar takes the lowest of the banner, digit and icon heights, so copies of bar height stay
  // inside all three bitmaps. Heights of 24, 22 and 23 give 22.
  metrics_.bar_height = std::min(metrics_.bar_height, digits_height);
  if (!LoadRecolourable(module, IDB_BLACK_FACE_ICON, &face_icon_, &metrics_.face_icon_width, &icon_height)) {
    return false;
  }
  metrics_.has_face_icon = true;
  metrics_.bar_height = std::min(metrics_.bar_height, icon_height);
  // The counter starts no narrower than the initial five places: digits_ of 3 keeps 5, digits_ of
  // 7 raises it to 7.
  digits_shown_ = std::max(digits_, digits_shown_);
  return true;
}

// Converts a loaded bitmap into an 8-bit DIB section, so that a later colour change only needs a
// new colour table. If the conversion fails, the bitmap as loaded stays in use: it can still be
// drawn, but does not follow the background colour.
HBITMAP UI_Black::LoadRecolourable(HINSTANCE module, int id, HBITMAP* bitmap, int* width, int* height) {
  HBITMAP loaded = LoadBitmapSized(module, id, bitmap, width, height);
  if (!loaded) return nullptr;
  memory_dc_.Select(loaded, false);
  // BITMAPINFO declares room for one colour only; this layout puts all 256 directly behind the
  // header, where CreateDIBSection reads them.
  struct {
    BITMAPINFOHEADER header;
    RampEntry colours[256];
  } info{};
  info.header.biSize = sizeof(BITMAPINFOHEADER);
  info.header.biWidth = *width;
  info.header.biHeight = *height;  // bottom-up
  info.header.biPlanes = 1;
  info.header.biBitCount = 8;
  info.header.biCompression = BI_RGB;
  // The ramp for black matches the initial background_, so SetBackgroundColor may return early
  // when black is set first.
  BuildColourRamp(0, 0, 0, info.colours);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(memory_dc_.Get(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                     &bits, nullptr, 0);
  if (section) {
    // Through a second context: each grey pixel becomes the index of its level.
    MemoryDC target;
    target.Select(section, false);
    const bool copied = target.Exists() &&
                        BitBlt(target.Get(), 0, 0, *width, *height, memory_dc_.Get(), 0, 0, SRCCOPY) != 0;
    // Both contexts must let go of their bitmaps before one of the two is deleted below.
    target.Deselect();
    memory_dc_.Deselect();
    if (copied) {
      DeleteObject(loaded);
      *bitmap = section;
    } else {
      DeleteObject(section);
    }
  } else {
    memory_dc_.Deselect();
  }
  return *bitmap;
}

intptr_t UI_Black::WindowProc(ChromeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  HWND hwnd = static_cast<HWND>(window);
  LRESULT sent = 0;
  // The view comes first: a message that SendToView handles ends here with its result and does not
  // reach the cases below.
  if (SendToView(window_, message, wparam, lparam, &sent)) return sent;
  switch (message) {
    case WM_SIZE:
      Resize(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_ERASEBKGND:
      // Reports the background as erased, so Windows does not fill the host and cause flicker.
      return 1;
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      switch (wparam) {
        case kCounterId:
          DrawFaceCounter(item);
          return 1;
        case kLogoId:
          CopyBitmap(item.hDC, logo_, 0, 0, metrics_.logo_width, metrics_.logo_height, 0);
          return 1;
        case kIndicatorId:
          CopyBitmap(item.hDC, banner_, 0, 0, metrics_.banner_width, metrics_.bar_height, 0);
          return 1;
        default:
          return 0;
      }
    }
    case WM_COMMAND:
      // The low word is the control id and the high word the notification. The other two buttons
      // are created disabled and so cannot be clicked.
      if (LOWORD(wparam) == kLogoId && HIWORD(wparam) == BN_CLICKED) {
        QWindow::FireEvent(window_, "context_menu");
        return 0;
      }
      break;
    case WM_CTLCOLORBTN:
      // A hollow brush keeps the button's background from being filled before WM_DRAWITEM paints
      // it. Stock objects need no deletion.
      return reinterpret_cast<intptr_t>(GetStockObject(NULL_BRUSH));
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool UI_Black::SetStreaming(bool on) {
  const bool changed = UserInterface::SetStreaming(on);
  if (changed) UpdateStreamingIndicator();
  return changed;
}

// Returns true only when the number of shown places changed. That path repaints through
// PlaceButton; otherwise the counter keeps its size and is repainted below.
bool UI_Black::SetFaceCount(int32_t count) {
  if (count == face_count_) return false;
  if (UserInterface::SetFaceCount(count)) {
    const int32_t shown = CounterDigitsAfter(metrics_, digits_, digits_shown_);
    if (shown != digits_shown_) {
      digits_shown_ = shown;
      UpdateFaceCounter();
      return true;
    }
  }
  if (counter_) {
    InvalidateRect(counter_, nullptr, FALSE);
    UpdateWindow(counter_);
  }
  return false;
}

bool UI_Black::SetLogoFace(bool on) {
  if (UserInterface::SetLogoFace(on) && logo_button_) {
    InvalidateRect(logo_button_, nullptr, FALSE);
    UpdateWindow(logo_button_);
    return true;
  }
  return false;
}

void UI_Black::GetMenuPoint(int32_t* x, int32_t* y) {
  // The menu opens at the left edge, just below the bar, in screen coordinates.
  POINT point{0, metrics_.bar_height};
  ClientToScreen(static_cast<HWND>(QWindow::GetHandle(window_)), &point);
  *x = point.x;
  *y = point.y;
}

void UI_Black::Layout() {
  QWindow::Move(window_, 0, 0, width_, height_);
  UpdateStreamingIndicator();
  UpdateFaceCounter();
  // PlaceButton raises its button to the top, so the logo, placed last, lies above the others
  // where they overlap.
  UpdateLogoButton();
}

void UI_Black::SetBackgroundColor(float red, float green, float blue) {
  // Scaled so that 0.5 becomes 128; 1.0 becomes 256, which is one more than a byte holds.
  const float colour[3] = {red * 256.0f, green * 256.0f, blue * 256.0f};
  if (std::equal(colour, colour + 3, background_)) return;
  std::copy(colour, colour + 3, background_);
  RampEntry ramp[256];
  BuildColourRamp(colour[0], colour[1], colour[2], ramp);
  for (HBITMAP bitmap : {logo_, digit_strip_, face_icon_, banner_}) {
    if (!bitmap) continue;
    memory_dc_.Select(bitmap, false);
    // Acts on the bitmap selected at that moment and needs a DIB section. The pixels stay as they
    // are; only the colours their indices stand for change.
    SetDIBColorTable(memory_dc_.Get(), 0, 256, reinterpret_cast<const RGBQUAD*>(ramp));
  }
  memory_dc_.Deselect();
  for (HWND button : {logo_button_, indicator_, counter_}) {
    if (button) InvalidateRect(button, nullptr, FALSE);
  }
}

void UI_Black::PlaceButton(HWND* button, bool show, const char* text, int id, DWORD style, const ChromeRect& rect) {
  if (!show) {
    DestroyChildWindow(button);
    return;
  }
  // A null handle means the button does not exist. It is created with no size and gets its
  // rectangle below; after a failure the handle stays null and the next placement tries again.
  if (!*button) {
    *button = CreateWindowExA(0, "BUTTON", text, style, 0, 0, 0, 0, static_cast<HWND>(host_),
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), ChromeModule(), nullptr);
    if (!*button) return;
  }
  SetWindowPos(*button, HWND_TOP, rect.x, rect.y, rect.width, rect.height, SWP_SHOWWINDOW);
  InvalidateRect(*button, nullptr, FALSE);
  UpdateWindow(*button);
}

void UI_Black::UpdateLogoButton() {
  const UiBlackLayout layout = LayOutBlack(metrics_, digits_shown_, width_, height_, flags_);
  PlaceButton(&logo_button_, layout.logo, "Logo_B", kLogoId, kButtonStyle, layout.logo_rect);
}

void UI_Black::UpdateStreamingIndicator() {
  const UiBlackLayout layout = LayOutBlack(metrics_, digits_shown_, width_, height_, flags_);
  PlaceButton(&indicator_, layout.indicator, "Streaming_B", kIndicatorId, kDisabledButtonStyle,
              layout.indicator_rect);
}

void UI_Black::UpdateFaceCounter() {
  const UiBlackLayout layout = LayOutBlack(metrics_, digits_shown_, width_, height_, flags_);
  PlaceButton(&counter_, layout.counter, "Faces_B", kCounterId, kDisabledButtonStyle, layout.counter_rect);
}

void UI_Black::CopyBitmap(HDC target, HBITMAP bitmap, int x, int y, int width, int height, int source_x) {
  if (!bitmap) return;
  memory_dc_.Select(bitmap, false);
  BitBlt(target, x, y, width, height, memory_dc_.Get(), source_x, 0, SRCCOPY);
}

// Paints icon, filler, digits and the rest of the button from left to right, with the digits
// right-aligned at x. With five places of 10 pixels and an icon of 20, x is 70; three digits then
// start at 60, 50 and 40, and filler covers 20 to 40.
void UI_Black::DrawFaceCounter(const DRAWITEMSTRUCT& item) {
  if (item.itemAction != ODA_DRAWENTIRE || !digit_strip_) return;
  const int bar = metrics_.bar_height;
  const int digit_width = metrics_.digit_width;
  const int icon_width = face_icon_ ? metrics_.face_icon_width : 0;
  const int x = digits_shown_ * digit_width + icon_width;
  const int item_width = item.rcItem.right - item.rcItem.left;
  memory_dc_.Select(digit_strip_, false);
  HDC source = memory_dc_.Get();
  // Stretches the strip's top left pixel over the area right of the digits, which gives a plain
  // fill that follows the colour table.
  if (item_width > x) StretchBlt(item.hDC, x, 0, item_width - x, bar, source, 0, 0, 1, 1, SRCCOPY);
  int left = x;
  for (int32_t place = 0; place < digits_; ++place) {
    left -= digit_width;
    // Place 0 is the rightmost digit: for 123 it is 3, copied from 30 in a strip with digits 10
    // wide.
    BitBlt(item.hDC, left, 0, digit_width, bar, source, DecimalDigitAt(face_count_, place) * digit_width, 0, SRCCOPY);
  }
  if (face_icon_) {
    memory_dc_.Select(face_icon_, false);
    if (left > icon_width) StretchBlt(item.hDC, icon_width, 0, left - icon_width, bar, source, 0, 0, 1, 1, SRCCOPY);
    BitBlt(item.hDC, 0, 0, icon_width, bar, source, 0, 0, SRCCOPY);
  }
}

}  // namespace kor
