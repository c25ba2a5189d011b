// The fancy chrome's frame: loading, layout, painting and the host window's messages.
#include "plugin/win32/ui_fancy_win32.h"

#include <algorithm>
#include <new>

#include "resources/chrome_ids.h"
#include "viewer/q_window.h"

namespace kor {

namespace {

// Paints a bitmap frame around the 3D window and runs its three buttons and the slider. Init loads
// the pictures, derives the metrics from their sizes and makes the slider. Layout either collapses
// the frame or places the children, builds the missing edge strips and moves the 3D window inside.
// PaintFrame then composes the frame from those strips and the pictures during WM_ERASEBKGND,
// while WindowProc turns clicks and slider notices into events on window_. The work_ context is
// the shared source for picture copies.
constexpr DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | BS_OWNERDRAW;  // 0x5400000B

// The order must match the Picture enumeration, whose values index this table as well as bitmaps_
// and sizes_.
constexpr int kPictureIds[UI_Fancy::kPictureCount] = {
    IDB_FANCY_LOGO,   IDB_FANCY_LOGO_PRESSED, IDB_FANCY_LOGO_BLANK, IDB_FANCY_TOP_TILE, IDB_FANCY_FACE_PANEL,
    IDB_FANCY_BANNER, IDB_FANCY_DIGITS,       IDB_FANCY_HELP,       IDB_FANCY_HELP_PRESSED,
    IDB_FANCY_HOME,   IDB_FANCY_HOME_PRESSED, IDB_FANCY_LEFT_EDGE,  IDB_FANCY_RIGHT_EDGE};

}  // namespace

UI_Fancy::~UI_Fancy() {
  // The children's ends notify the host, whose procedure may still reach this chrome.
  FsliderWin32* slider = slider_;
  // Cleared before the delete, so that a message arriving meanwhile finds no slider instead of one
  // half destroyed.
  slider_ = nullptr;
  if (slider_owned_) delete slider;
  DestroyChildWindow(&logo_button_);
  DestroyChildWindow(&help_button_);
  DestroyChildWindow(&home_button_);
  left_image_.Deselect();
  right_image_.Deselect();
  top_image_.Deselect();
  // This context may still hold one of bitmaps_, which GDI would then refuse to delete.
  work_.Deselect();
  for (HBITMAP& bitmap : bitmaps_) DeleteGdiObject(&bitmap);
}

ChromeWindow UI_Fancy::FindHost(QWindow* window) {
  return GetParent(static_cast<HWND>(QWindow::GetHandle(window)));
}

void UI_Fancy::InvalidateHost() {
  if (host_) InvalidateRect(static_cast<HWND>(host_), nullptr, TRUE);
}

void UI_Fancy::InvalidateHostRect(int left, int top, int right, int bottom) {
  if (!host_) return;
  RECT area{left, top, right, bottom};
  // TRUE is essential: the frame is painted in WM_ERASEBKGND, so without an erase the area would
  // keep its old picture.
  InvalidateRect(static_cast<HWND>(host_), &area, TRUE);
}

bool UI_Fancy::Init(QWindow* window, int32_t width, int32_t height, uint32_t flags, UserInterface* previous) {
  if (!UserInterface::Init(window, width, height, flags, previous)) return false;
  HINSTANCE module = ChromeModule();
  for (int picture = 0; picture < kPictureCount; ++picture) {
    if (!LoadBitmapSized(module, kPictureIds[picture], &bitmaps_[picture], &sizes_[picture][0],
                         &sizes_[picture][1])) {
      return false;
    }
  }
  auto width_of = [this](Picture picture) { return sizes_[picture][0]; };
  auto height_of = [this](Picture picture) { return sizes_[picture][1]; };
  // The top row is as high as its lowest picture, so a copy of that height does not read past any
  // of them. The loop depends on kLogo to kDigits being the top row's pictures without a gap in
  // the enumeration.
  metrics_.top_height = height_of(kLogo);
  for (int picture = kLogo; picture <= kDigits; ++picture) {
    metrics_.top_height = std::min(metrics_.top_height, sizes_[picture][1]);
  }
  metrics_.bottom_height = std::min({height_of(kHelp), height_of(kHelpPressed), height_of(kHome),
                                     height_of(kHomePressed)});
  // The faces of one button share the smallest width, so whichever is drawn fills the button: 100,
  // 98 and 100 give 98.
  metrics_.logo_width = std::min({width_of(kLogo), width_of(kLogoPressed), width_of(kLogoBlank)});
  metrics_.help_width = std::min(width_of(kHelp), width_of(kHelpPressed));
  metrics_.home_width = std::min(width_of(kHome), width_of(kHomePressed));
  metrics_.face_panel_width = width_of(kFacePanel);
  metrics_.banner_width = width_of(kBanner);
  metrics_.digit_width = width_of(kDigits) / 10;
  metrics_.left_edge_width = width_of(kLeftEdge);
  metrics_.right_edge_width = width_of(kRightEdge);
  if (!left_image_.Exists() || !right_image_.Exists() || !top_image_.Exists() || !work_.Exists()) return false;
  FsliderWin32* slider = new (std::nothrow)
      FsliderWin32(module, static_cast<HWND>(host_), metrics_.bottom_height, kSliderId);
  // A repeated Init replaces the slider made earlier. As in the destructor, the member is cleared
  // before the old one is deleted.
  if (slider_owned_ && slider_ != slider) {
    FsliderWin32* old = slider_;
    slider_ = nullptr;
    delete old;
  }
  slider_ = slider;
  slider_owned_ = slider != nullptr;
  if (!slider_) return false;
  // The slider can be used only while not streaming; SetStreaming and Layout apply the same rule.
  slider_->Enable((flags_ & kStreaming) == 0);
  return true;
}

bool UI_Fancy::SetStreaming(bool on) {
  const bool changed = UserInterface::SetStreaming(on);
  // While collapsed there is no banner to repaint, and the slider's state is left to Layout, which
  // sets it when the frame comes back.
  if (changed && !collapsed_) {
    InvalidateHostRect(metrics_.logo_width, 0, metrics_.logo_width + metrics_.banner_width, metrics_.top_height);
    if (slider_) slider_->Enable((flags_ & kStreaming) == 0);
  }
  return changed;
}

bool UI_Fancy::SetFaceCount(int32_t count) {
  if (count == face_count_) return false;
  UserInterface::SetFaceCount(count);
  // The panel with the digits sits at the right end of the top row. For a width of 800 and a panel
  // of 120, columns 680 to 799 are repainted.
  InvalidateHostRect(width_ - metrics_.face_panel_width, 0, width_, metrics_.top_height);
  return true;
}

bool UI_Fancy::SetLogoFace(bool on) {
  const bool changed = UserInterface::SetLogoFace(on);
  // The button needs a repaint because WM_DRAWITEM chooses between kLogo and kLogoBlank by this
  // flag.
  if (changed && logo_button_) {
    InvalidateRect(logo_button_, nullptr, TRUE);
    UpdateWindow(logo_button_);
  }
  return changed;
}

void UI_Fancy::GetMenuPoint(int32_t* x, int32_t* y) {
  POINT point{0, 0};
  ClientToScreen(static_cast<HWND>(QWindow::GetHandle(window_)), &point);
  *x = point.x;
  *y = point.y;
}

// A deselected context has no current image, which is what makes BuildStrip build that strip
// again.
void UI_Fancy::DropImages(bool edges, bool top) {
  if (edges) {
    left_image_.Deselect();
    right_image_.Deselect();
  }
  if (top) top_image_.Deselect();
}

// Must compare before the base class takes over the new size. Going from 800 x 600 to 900 x 500
// drops only the top strip, since the edges depend on the height alone.
void UI_Fancy::Resize(int32_t width, int32_t height) {
  // The built strips are kept while they are large enough.
  DropImages(height > height_, width > width_);
  UserInterface::Resize(width, height);
}

void UI_Fancy::PlaceButton(HWND* button, const char* text, int id, const ChromeRect& rect) {
  if (!*button) {
    *button = CreateWindowExA(0, "BUTTON", text, kButtonStyle, 0, 0, 0, 0, static_cast<HWND>(host_),
                              reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), ChromeModule(), nullptr);
    if (!*button) return;
  }
  SetWindowPos(*button, HWND_TOP, rect.x, rect.y, rect.width, rect.height, SWP_SHOWWINDOW);
}

void UI_Fancy::BuildStrip(MemoryDC& target, Picture picture, int width, int height, bool across) {
  // An existing strip is kept even if it is larger than asked for, as PaintFrame copies only the
  // part it needs. Anything that makes a strip too small must therefore drop it first.
  if (target.Current() || width <= 0 || height <= 0) return;
  HWND host = static_cast<HWND>(host_);
  HDC host_dc = GetDC(host);
  if (!host_dc) return;
  // Made from the host's context, because a bitmap compatible with a fresh memory context would be
  // monochrome. The true hands the bitmap over to target, whereas pictures are selected with
  // false, since bitmaps_ keeps them.
  target.Select(CreateCompatibleBitmap(host_dc, width, height), true);
  ReleaseDC(host, host_dc);
  if (!target.Current()) return;
  const int step = across ? sizes_[picture][0] : sizes_[picture][1];
  // A step of zero would keep the loop below from ending.
  if (step <= 0) return;
  work_.Select(bitmaps_[picture], false);
  const int tile_width = across ? step : width;
  const int tile_height = across ? height : step;
  // The last tile may stick out and is clipped by the bitmap: a width of 250 with tiles of 100
  // draws at 0, 100 and 200.
  for (int at = 0; at < (across ? width : height); at += step) {
    BitBlt(target.Get(), across ? at : 0, across ? 0 : at, tile_width, tile_height, work_.Get(), 0, 0, SRCCOPY);
  }
  work_.Deselect();
}

void UI_Fancy::Layout() {
  const UiFancyLayout layout = LayOutFancy(metrics_, width_, height_);
  collapsed_ = layout.collapsed;
  // Too small for a frame: the buttons are destroyed and the strips dropped, but the slider is
  // only hidden, so its object stays usable. The 3D window gets the whole area.
  if (collapsed_) {
    DestroyChildWindow(&logo_button_);
    DestroyChildWindow(&help_button_);
    DestroyChildWindow(&home_button_);
    if (slider_ && slider_->Handle()) ShowWindow(slider_->Handle(), SW_HIDE);
    DropImages(true, true);
    QWindow::Move(window_, 0, 0, width_, height_);
    return;
  }
  PlaceButton(&logo_button_, "Logo_B", kLogoId, layout.logo);
  PlaceButton(&help_button_, "Help_B", kHelpId, layout.help);
  PlaceButton(&home_button_, "Home_B", kHomeId, layout.home);
  // Catches up with a streaming change that came while the frame was collapsed.
  if (slider_) slider_->Enable((flags_ & kStreaming) == 0);
  if (HWND slider_window = SliderWindow()) {
    slider_->Resize(layout.slider.width, layout.slider.height);
    SetWindowPos(slider_window, HWND_TOP, layout.slider.x, layout.slider.y, layout.slider.width,
                 layout.slider.height, SWP_SHOWWINDOW);
  }
  BuildStrip(left_image_, kLeftEdge, layout.left_strip.width, layout.left_strip.height, false);
  BuildStrip(right_image_, kRightEdge, layout.right_strip.width, layout.right_strip.height, false);
  BuildStrip(top_image_, kTopTile, layout.top_strip.width, layout.top_strip.height, true);
  QWindow::Move(window_, layout.view.x, layout.view.y, layout.view.width, layout.view.height);
}

void UI_Fancy::CopyPicture(HDC target, Picture picture, int x, int y, int width, int height, int source_x) {
  if (!bitmaps_[picture]) return;
  work_.Select(bitmaps_[picture], false);
  BitBlt(target, x, y, width, height, work_.Get(), source_x, 0, SRCCOPY);
}

// Works out the layout anew from the same metrics and size that Layout uses, so the two agree. A
// strip that could not be built is left out.
void UI_Fancy::PaintFrame(HDC dc) {
  const UiFancyLayout layout = LayOutFancy(metrics_, width_, height_);
  const int top = metrics_.top_height;
  if (left_image_.Current()) {
    BitBlt(dc, 0, top, layout.left_strip.width, layout.left_strip.height, left_image_.Get(), 0, 0, SRCCOPY);
  }
  if (right_image_.Current()) {
    BitBlt(dc, layout.right_strip.x, top, layout.right_strip.width, layout.right_strip.height, right_image_.Get(), 0,
           0, SRCCOPY);
  }
  const UiFancyTopBar bar = LayOutFancyTopBar(metrics_, width_, (flags_ & kStreaming) != 0);
  if (bar.banner) CopyPicture(dc, kBanner, bar.banner_rect.x, 0, bar.banner_rect.width, top);
  if (top_image_.Current() && bar.tile_rect.width > 0) {
    BitBlt(dc, bar.tile_rect.x, 0, bar.tile_rect.width, top, top_image_.Get(), 0, 0, SRCCOPY);
  }
  CopyPicture(dc, kFacePanel, width_ - metrics_.face_panel_width, 0, metrics_.face_panel_width, top);
  for (int32_t place = 0; place < digits_; ++place) {
    // Place 0 is the last digit. The source offset is the digit times its width, so a 7 in a strip
    // with digits 12 wide starts at 84.
    CopyPicture(dc, kDigits, FancyDigitX(metrics_, width_, place), 0, metrics_.digit_width, top,
                DecimalDigitAt(face_count_, place) * metrics_.digit_width);
  }
  work_.Deselect();
}

intptr_t UI_Fancy::WindowProc(ChromeWindow window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
  HWND hwnd = static_cast<HWND>(window);
  LRESULT sent = 0;
  if (SendToView(window_, message, wparam, lparam, &sent)) return sent;
  switch (message) {
    case WM_SIZE:
      Resize(LOWORD(lparam), HIWORD(lparam));
      return 0;
    case WM_ERASEBKGND:
      // The device context comes in wparam. The answer is 1 even when collapsed, so Windows does
      // not fill the host itself.
      if (!collapsed_) PaintFrame(reinterpret_cast<HDC>(wparam));
      return 1;
    case WM_DRAWITEM: {
      const DRAWITEMSTRUCT& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
      const bool pressed = (item.itemState & ODS_SELECTED) != 0;
      switch (wparam) {
        case kLogoId: {
          // The pressed picture wins over the flag; kLogoFace matters only while the button is up.
          const Picture face = pressed ? kLogoPressed : (flags_ & kLogoFace) ? kLogo : kLogoBlank;
          CopyPicture(item.hDC, face, 0, 0, metrics_.logo_width, metrics_.top_height);
          break;
        }
        case kHelpId:
          CopyPicture(item.hDC, pressed ? kHelpPressed : kHelp, 0, 0, metrics_.help_width, metrics_.bottom_height);
          break;
        case kHomeId:
          CopyPicture(item.hDC, pressed ? kHomePressed : kHome, 0, 0, metrics_.home_width, metrics_.bottom_height);
          break;
        default:
          return 0;
      }
      // Reached by the three known buttons only; it releases the picture that CopyPicture leaves
      // selected in work_.
      work_.Deselect();
      return 1;
    }
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED) {
        const char* event = nullptr;
        switch (LOWORD(wparam)) {
          case kLogoId: event = "context_menu"; break;
          case kHomeId: event = "home"; break;
          case kHelpId: event = "PluginHelp"; break;
          default: break;
        }
        // Other controls and other notifications leave this null and go on to DefWindowProcA.
        if (event) {
          QWindow::FireEvent(window_, event);
          return 0;
        }
      }
      break;
    case WM_CTLCOLORBTN:
      return reinterpret_cast<intptr_t>(GetStockObject(NULL_BRUSH));
    // The event carries no position; GetSliderPos gives the current one.
    case Fslider::kNotifyPosition:
      QWindow::FireEvent(window_, "ChangeResolutionUI");
      return 0;
    default:
      break;
  }
  return DefWindowProcA(hwnd, message, wparam, lparam);
}

bool UI_Fancy::IsSliderVisible() {
  HWND slider_window = SliderWindow();
  return slider_window && IsWindowVisible(slider_window);
}

void UI_Fancy::SetSliderRange(int32_t min, int32_t max) {
  if (slider_) slider_->SetRange(min, max);
}

void UI_Fancy::SetSliderPos(int32_t value) {
  if (slider_) slider_->SetPos(value, false);
}

// The answer is -1 when there is no slider or it is disabled, as during streaming, so callers must
// not take it for a position.
int32_t UI_Fancy::GetSliderPos() { return slider_ && slider_->IsEnabled() ? slider_->Position() : -1; }

bool UI_Fancy::IsSliderDragging() { return slider_ && slider_->IsDragging(); }

}  // namespace kor
