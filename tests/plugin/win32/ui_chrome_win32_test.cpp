// The two chromes as GDI windows under the host window: the fancy frame's child windows
// and collapse, the slider disabled while streaming and dragged afterwards, the black
// buttons recoloured to the background (read back from the screen), the face counter's
// width, the buttons' events, keys passed on to the 3D window and the factory's reuse
// and hand-over. The bitmaps come from the test program's own resources
// (resources/chrome.rc).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugin/fslider.h"
#include "plugin/user_interface.h"
#include "plugin/win32/ui_black_win32.h"
#include "plugin/win32/ui_fancy_win32.h"
#include "tests/support/png_writer.h"
#include "tests/support/win32/win32_test_window.h"
#include "viewer/q_window.h"

namespace {

using kor::UI_Black;
using kor::UI_Fancy;
using kor::UserInterface;

// Chrome that HostProc forwards to, or null when none is live. The tests set it together with
// chrome_ and clear it before deleting, because a window procedure has no other route to the
// fixture here.
UserInterface* g_chrome = nullptr;
// The host's earlier procedure, returned when HostProc replaced it. HostProc falls back on it
// whenever g_chrome is null, for instance while the host and 3D window are being set up and torn
// down.
WNDPROC g_parent_proc = nullptr;

// The host window's procedure hands its messages to the chrome, as the instance does.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_chrome) return g_chrome->WindowProc(window, message, wparam, lparam);
  return CallWindowProcA(g_parent_proc, window, message, wparam, lparam);
}

struct Rgb {
  int red, green, blue;
};

// Gives each test a fresh 200 by 150 host window with a 3D window inside it. The chrome is left to
// the test, since its kind and flags vary; whatever chrome_ still points at when the test ends is
// deleted by TearDown.
class ChromeWine : public ::testing::Test {
 protected:
  void SetUp() override { MakeHost(200, 150); }

  void MakeHost(int width, int height) {
    host_ = kor::test::MakeParentWindow(width, height);
    ASSERT_NE(host_, nullptr);
    // The procedure is replaced before the 3D window is created, so messages caused by that
    // creation already pass through HostProc. g_chrome is still null then, so they go on to the
    // old procedure.
    g_parent_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(host_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc)));
    window_ = kor::QWindow::Create(host_, 0, 0, nullptr);
    ASSERT_NE(window_, nullptr);
    width_ = width;
    height_ = height;
  }

  void TearDown() override {
    // The host hears its children end: it must not reach a chrome being deleted.
    g_chrome = nullptr;
    // Teardown runs in reverse order of creation: the chrome was built on window_, and window_
    // sits inside host_. Destroying the host first would take its child windows away while their
    // owners still refer to them.
    delete chrome_;
    chrome_ = nullptr;
    if (window_) kor::QWindow::Destroy(window_);
    if (host_) DestroyWindow(host_);
  }

  // Creates the chrome, publishes it to HostProc, lays it out and casts it to the wanted style.
  // The result is null both when creation fails and when the object is of another style, so
  // callers check it before use. The check inside is EXPECT because gtest's ASSERT macros cannot
  // be used in a function that returns a value.
  template <typename Style>
  Style* Make(int kind, uint32_t flags = 0) {
    chrome_ = kor::CreateUserInterface(window_, kind, width_, height_, flags, nullptr);
    // Set before Layout, so messages the host receives while the child windows are created or
    // moved already reach the chrome.
    g_chrome = chrome_;
    EXPECT_NE(chrome_, nullptr);
    if (chrome_) chrome_->Layout();
    return dynamic_cast<Style*>(chrome_);
  }

  // A child's rectangle in the host's client coordinates.
  RECT ChildRect(HWND child) {
    RECT area{};
    GetWindowRect(child, &area);
    // A null source window means screen coordinates, which is what GetWindowRect returns. The
    // count of 2 converts the RECT as two points, its top left and bottom right corners.
    MapWindowPoints(nullptr, host_, reinterpret_cast<POINT*>(&area), 2);
    return area;
  }
  HWND View() { return static_cast<HWND>(kor::QWindow::GetHandle(window_)); }

  // Paints everything now and reads the host's client area back as it shows.
  std::vector<uint8_t> Capture(const char* png_name) {
    // RDW_ALLCHILDREN is needed because the buttons, the slider and the 3D window are separate
    // windows; invalidating the host alone would not be sure to repaint them. RDW_UPDATENOW paints
    // before the call returns, and the pump below handles paint messages that are still queued.
    RedrawWindow(host_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    kor::test::PumpMessagesUntil([] { return !GetQueueStatus(QS_PAINT); }, 5.0);
    HDC host_dc = GetDC(host_);
    HDC memory = CreateCompatibleDC(host_dc);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width_;
    info.bmiHeader.biHeight = -height_;  // top down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    void* bits = nullptr;
    HBITMAP section = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, section);
    BitBlt(memory, 0, 0, width_, height_, host_dc, 0, 0, SRCCOPY);
    // GDI may batch drawing calls, so the blit has to be flushed before the section's memory is
    // read directly through bits.
    GdiFlush();
    // DIB rows are padded to a multiple of four bytes. A width of 200 gives 600 bytes and no
    // padding, while a width of 61 would give 183 bytes rounded up to 184. The rgb copy is packed
    // without padding, hence the different row step passed to WritePng.
    const int stride = (width_ * 3 + 3) & ~3;
    std::vector<uint8_t> rgb(size_t(width_) * height_ * 3);
    for (int y = 0; y < height_; ++y) {
      const uint8_t* row = static_cast<const uint8_t*>(bits) + size_t(y) * stride;
      for (int x = 0; x < width_; ++x) {  // DIB rows are blue, green, red
        rgb[(size_t(y) * width_ + x) * 3 + 0] = row[x * 3 + 2];
        rgb[(size_t(y) * width_ + x) * 3 + 1] = row[x * 3 + 1];
        rgb[(size_t(y) * width_ + x) * 3 + 2] = row[x * 3 + 0];
      }
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(section);
    DeleteDC(memory);
    ReleaseDC(host_, host_dc);
    kor::test::WritePng(std::string(KOR_TEST_OUTPUT_DIR "/") + png_name, width_, height_, rgb.data(), width_ * 3);
    return rgb;
  }
  // Reads one pixel of a Capture result. There is no range check: x must lie in 0 to width_ - 1
  // and y in 0 to height_ - 1.
  Rgb At(const std::vector<uint8_t>& rgb, int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * width_ + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }

  HWND host_ = nullptr;
  kor::QWindow* window_ = nullptr;
  UserInterface* chrome_ = nullptr;
  // The size the host was made with. It sizes the captures and new chromes and does not follow the
  // WM_SIZE messages or Resize calls that tests make later.
  int width_ = 0, height_ = 0;
};

void ExpectRect(const RECT& area, int x, int y, int width, int height, const char* what) {
  EXPECT_EQ(area.left, x) << what;
  EXPECT_EQ(area.top, y) << what;
  EXPECT_EQ(area.right - area.left, width) << what;
  EXPECT_EQ(area.bottom - area.top, height) << what;
}

TEST_F(ChromeWine, FancyFramePlacesTheViewTheButtonsAndTheSlider) {
  UI_Fancy* fancy = Make<UI_Fancy>(UserInterface::kFancy);
  ASSERT_NE(fancy, nullptr);
  EXPECT_EQ(fancy->GetKind(), UserInterface::kFancy);
  EXPECT_FALSE(fancy->IsCollapsed());
  // The frame takes 4 pixels on the left and right and 16 at the top and bottom, so a 200 by 150
  // host leaves 200 - 8 = 192 by 150 - 32 = 118.
  ExpectRect(ChildRect(View()), 4, 16, 192, 118, "3D window");
  ASSERT_NE(fancy->SliderWindow(), nullptr);
  // The slider fills the bottom row between the two 26 pixel buttons: it starts at 26 and is 200 -
  // 52 = 148 wide, ending where the home button begins at 174.
  ExpectRect(ChildRect(fancy->SliderWindow()), 26, 134, 148, 16, "slider");
  EXPECT_TRUE(fancy->IsSliderVisible());
  ExpectRect(ChildRect(fancy->LogoButton()), 0, 0, 28, 16, "logo");
  ExpectRect(ChildRect(fancy->HelpButton()), 0, 134, 26, 16, "help");
  ExpectRect(ChildRect(fancy->HomeButton()), 174, 134, 26, 16, "home");
  EXPECT_EQ(GetDlgCtrlID(fancy->SliderWindow()), UI_Fancy::kSliderId);
  char class_name[64] = {};
  GetClassNameA(fancy->SliderWindow(), class_name, sizeof class_name);
  EXPECT_STREQ(class_name, "NPKOR_slider_class");
  EXPECT_EQ(fancy->GetSlider()->Width(), 148);

  // The frame as drawn: the left edge's outer column, the slider's left end, the banner.
  const std::vector<uint8_t> shot = Capture("ui_fancy_frame.png");
  const Rgb edge = At(shot, 0, 60);
  EXPECT_EQ(edge.red, 190);
  EXPECT_EQ(edge.green, 205);
  EXPECT_EQ(edge.blue, 225);
  // ThumbX is relative to the slider window, so the slider's origin (26, 134) is added to get host
  // coordinates. The extra 2 and 8 move the sample inside the thumb, halfway down the 16 pixel
  // row.
  const Rgb thumb = At(shot, 26 + fancy->GetSlider()->ThumbX() + 2, 134 + 8);
  EXPECT_GT(thumb.green, 100);  // the disabled thumb: the filled track's green end
}

TEST_F(ChromeWine, FancyFrameCollapsesWhenTooSmallAndComesBack) {
  UI_Fancy* fancy = Make<UI_Fancy>(UserInterface::kFancy);
  ASSERT_NE(fancy, nullptr);
  // Only the message is sent; the host window itself keeps its size. The chrome must lay itself
  // out from the size in the message, and SendMessageA returns after that is done, so the checks
  // can follow at once.
  SendMessageA(host_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(60, 60));
  EXPECT_TRUE(fancy->IsCollapsed());
  ExpectRect(ChildRect(View()), 0, 0, 60, 60, "3D window collapsed");
  // Collapsing makes the button getters return null instead of leaving hidden windows behind them,
  // so code that uses a button handle must expect null after a resize.
  EXPECT_EQ(fancy->LogoButton(), nullptr);
  EXPECT_EQ(fancy->HelpButton(), nullptr);
  EXPECT_FALSE(fancy->IsSliderVisible());
  SendMessageA(host_, WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 150));
  EXPECT_FALSE(fancy->IsCollapsed());
  ExpectRect(ChildRect(View()), 4, 16, 192, 118, "3D window again");
  EXPECT_TRUE(fancy->IsSliderVisible());
  EXPECT_NE(fancy->LogoButton(), nullptr);
}

TEST_F(ChromeWine, SliderIsDisabledWhileStreamingAndDraggingItThenMovesTheResolution) {
  UI_Fancy* fancy = Make<UI_Fancy>(UserInterface::kFancy);
  ASSERT_NE(fancy, nullptr);
  // Context for the handler below. A lambda passed as a plain function pointer cannot capture, so
  // the chrome and the list of positions travel through the void pointer.
  struct Seen {
    UserInterface* chrome;
    std::vector<int32_t> positions;
  } seen{fancy, {}};
  // The instance's answer to the slider: read the position, show its faces.
  kor::QWindow::AddHandler(
      window_, "ChangeResolutionUI",
      [](kor::QWindow*, void* context) {
        Seen* seen = static_cast<Seen*>(context);
        const int32_t position = seen->chrome->GetSliderPos();
        seen->positions.push_back(position);
        // Doubling the position gives the face count a value that only this handler produces, so
        // the later FaceCount check proves that the handler's answer reached the chrome.
        seen->chrome->SetFaceCount(position * 2);
      },
      &seen);
  fancy->SetSliderRange(0, 1000);
  fancy->SetSliderPos(300);
  HWND slider = fancy->SliderWindow();
  kor::Fslider* model = fancy->GetSlider();
  EXPECT_FALSE(model->IsEnabled());
  // While disabled, GetSliderPos answers -1 instead of the stored position. The model still holds
  // 300, as the Position check after the attempted drag shows.
  EXPECT_EQ(fancy->GetSliderPos(), -1);
  EXPECT_EQ(SendMessageA(slider, kor::Fslider::kIsEnabled, 0, 0), 0);
  // While streaming the mouse does nothing.
  const int grab = model->ThumbX() + 3;
  SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(grab, 8));
  SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(grab + 40, 8));
  SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(grab + 40, 8));
  // Pumping gives any posted event the chance to arrive; without it the empty list would prove
  // nothing.
  kor::test::PumpMessagesFor(0.05);
  EXPECT_EQ(model->Position(), 300);
  EXPECT_TRUE(seen.positions.empty());

  fancy->SetStreaming(false);
  EXPECT_TRUE(model->IsEnabled());
  // The position set during streaming was kept and becomes readable as soon as the slider is
  // enabled.
  EXPECT_EQ(fancy->GetSliderPos(), 300);
  const int thumb = model->ThumbX() + 3;
  SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(thumb, 8));
  EXPECT_TRUE(fancy->IsSliderDragging());
  SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(thumb + 40, 8));
  SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(thumb + 40, 8));
  EXPECT_FALSE(fancy->IsSliderDragging());
  // The pointer moves 40 pixels from where it took hold, so the expected value is the position 40
  // pixels to the right of the pixel for 300. The 3 pixel grab offset cancels out. Going through
  // the model's own conversions keeps its pixel rounding in the expected value.
  const int32_t expected = model->PixelToPosition(model->PositionToPixel(300) + 40);
  // Guards against a drag that moves nothing, in which case the comparison below could pass
  // without proving anything.
  EXPECT_GT(expected, 300);
  EXPECT_EQ(fancy->GetSliderPos(), expected);
  // The position has changed by the time SendMessageA returns, but the handler is waited for by
  // pumping messages. The move and the release may each be announced, so only the last entry is
  // compared.
  ASSERT_TRUE(kor::test::PumpMessagesUntil([&] { return !seen.positions.empty(); }, 10.0));
  EXPECT_EQ(seen.positions.back(), expected);
  EXPECT_EQ(fancy->FaceCount(), expected * 2);
  // A position set by the program is not announced.
  const size_t announced = seen.positions.size();
  fancy->SetSliderPos(10);
  kor::test::PumpMessagesFor(0.05);
  EXPECT_EQ(seen.positions.size(), announced);
}

TEST_F(ChromeWine, BlackButtonsRecolourToTheBackground) {
  UI_Black* black = Make<UI_Black>(UserInterface::kBlack);
  ASSERT_NE(black, nullptr);
  ASSERT_NE(black->LogoButton(), nullptr);
  ASSERT_NE(black->FaceCounter(), nullptr);
  ExpectRect(ChildRect(black->LogoButton()), 0, 0, 16, 16, "logo");
  ExpectRect(ChildRect(black->StreamingIndicator()), 16, 0, 102, 16, "indicator");
  // The counter is aligned to the right edge. Its 59 pixels are five digits of 7 plus 24 of fixed
  // width. Unlike the fancy frame, the 3D window keeps the whole client area and the buttons lie
  // over it.
  ExpectRect(ChildRect(black->FaceCounter()), 200 - 59, 0, 59, 16, "counter");
  ExpectRect(ChildRect(View()), 0, 0, 200, 150, "3D window");

  black->SetBackgroundColor(0, 0, 0);
  std::vector<uint8_t> dark = Capture("ui_black_on_black.png");
  // The logo's corner is background, its top bar (rows 4-5, columns 4-11) the contrast.
  EXPECT_LT(At(dark, 0, 0).red + At(dark, 0, 0).green + At(dark, 0, 0).blue, 30);
  EXPECT_GT(At(dark, 7, 4).red, 225);
  EXPECT_GT(At(dark, 7, 4).blue, 225);

  black->SetBackgroundColor(1, 1, 1);
  std::vector<uint8_t> light = Capture("ui_black_on_white.png");
  // One sample in each button: the logo's corner, a pixel just inside the indicator, which starts
  // at x = 16, and one near the right edge for the counter, which covers 141 to 199.
  const int corners[][2] = {{0, 0}, {16 + 1, 1}, {200 - 2, 15}};
  for (const auto& corner : corners) {
    const Rgb pixel = At(light, corner[0], corner[1]);
    EXPECT_GT(pixel.red, 225) << corner[0] << "," << corner[1];
    EXPECT_GT(pixel.green, 225) << corner[0] << "," << corner[1];
    EXPECT_GT(pixel.blue, 225) << corner[0] << "," << corner[1];
  }
  // The same logo pixel that was bright on black must now be dark, so the contrast colour follows
  // the background.
  EXPECT_LT(At(light, 7, 4).red, 30);
  EXPECT_LT(At(light, 7, 4).green, 30);

  // A light red background: the ramp runs to black from the background's own colour.
  black->SetBackgroundColor(1.0f, 0.6f, 0.6f);
  std::vector<uint8_t> rose = Capture("ui_black_on_rose.png");
  EXPECT_GT(At(rose, 0, 0).red, 240);
  // 0.6 of 255 is 153; the margin of 8 allows for rounding in the colour conversion and on the
  // screen.
  EXPECT_NEAR(At(rose, 0, 0).green, 153, 8);
  EXPECT_LT(At(rose, 7, 4).red, 30);
}

TEST_F(ChromeWine, BlackFaceCounterWidensForLongCountsAndKeepsItsWidth) {
  UI_Black* black = Make<UI_Black>(UserInterface::kBlack);
  ASSERT_NE(black, nullptr);
  auto counter_width = [&] {
    const RECT area = ChildRect(black->FaceCounter());
    return area.right - area.left;
  };
  // SetFaceCount returns whether the counter's width changed. One digit still gets the five digit
  // minimum, so the answer is false here; six digits return true and add 7 pixels, from 59 to 66.
  EXPECT_FALSE(black->SetFaceCount(7));
  EXPECT_EQ(counter_width(), 5 * 7 + 20 + 4);
  EXPECT_TRUE(black->SetFaceCount(123456));
  EXPECT_EQ(counter_width(), 6 * 7 + 20 + 4);
  // A shorter count does not shrink the counter: 42 leaves room for six digits, so the width stays
  // at 66.
  EXPECT_FALSE(black->SetFaceCount(42));
  EXPECT_EQ(counter_width(), 6 * 7 + 20 + 4);
  EXPECT_EQ(black->DigitsShown(), 6);
  Capture("ui_black_counter_42.png");
}

TEST_F(ChromeWine, SmallOrFlaggedHostsHideTheBlackButtons) {
  UI_Black* black = Make<UI_Black>(UserInterface::kBlack, UserInterface::kNoFaceCount);
  ASSERT_NE(black, nullptr);
  EXPECT_EQ(black->FaceCounter(), nullptr);
  EXPECT_NE(black->LogoButton(), nullptr);
  // Clearing the flag is followed by Layout, which creates the counter that the flag had kept out.
  black->SetFlags(black->Flags() & ~UserInterface::kNoFaceCount);
  black->Layout();
  EXPECT_NE(black->FaceCounter(), nullptr);
  black->SetStreaming(false);
  // The indicator exists only during streaming and is gone right after SetStreaming(false), with
  // no Layout call in between.
  EXPECT_EQ(black->StreamingIndicator(), nullptr);
  // The height is unchanged, so the width of 30 alone is enough to remove the buttons.
  black->Resize(30, 150);
  EXPECT_EQ(black->LogoButton(), nullptr);
  EXPECT_EQ(black->FaceCounter(), nullptr);
  EXPECT_FALSE(black->HasLogoButton());
}

TEST_F(ChromeWine, ButtonsFireTheirNamedEvents) {
  struct Case {
    int kind;
    int id;
    const char* event;  // null: nothing fires
  };
  const Case cases[] = {
      {UserInterface::kBlack, UI_Black::kLogoId, "context_menu"},
      {UserInterface::kBlack, UI_Black::kIndicatorId, nullptr},
      {UserInterface::kBlack, UI_Black::kCounterId, nullptr},
      {UserInterface::kFancy, UI_Fancy::kLogoId, "context_menu"},
      {UserInterface::kFancy, UI_Fancy::kHelpId, "PluginHelp"},
      {UserInterface::kFancy, UI_Fancy::kHomeId, "home"},
  };
  const char* names[] = {"context_menu", "PluginHelp", "home"};
  for (const Case& c : cases) {
    // The kind is a run-time value here, so Make, which needs the style as a template argument,
    // does not fit.
    chrome_ = kor::CreateUserInterface(window_, c.kind, width_, height_, 0, nullptr);
    g_chrome = chrome_;
    ASSERT_NE(chrome_, nullptr);
    chrome_->Layout();
    std::vector<std::string> fired;
    // Each handler gets the address of its own entry, so the array and the fired list must stay
    // alive until the handlers are removed at the end of the pass.
    struct Entry {
      std::vector<std::string>* fired;
      const char* name;
    } entries[3] = {{&fired, names[0]}, {&fired, names[1]}, {&fired, names[2]}};
    for (Entry& entry : entries) {
      kor::QWindow::AddHandler(
          window_, entry.name,
          [](kor::QWindow*, void* context) {
            Entry* entry = static_cast<Entry*>(context);
            entry->fired->push_back(entry->name);
          },
          &entry);
    }
    // Imitates a click: the control id is in the low word and BN_CLICKED in the high word. The
    // control handle is passed as 0, so the chrome has only the id to go by.
    SendMessageA(host_, WM_COMMAND, MAKEWPARAM(c.id, BN_CLICKED), 0);
    if (c.event) {
      // Comparing the whole list also catches a button that fires twice or fires one of the other
      // two events.
      EXPECT_EQ(fired, std::vector<std::string>{c.event}) << c.kind << " id " << c.id;
    } else {
      EXPECT_TRUE(fired.empty()) << c.kind << " id " << c.id;
    }
    // The 3D window outlives every pass of the loop, so its handlers must go before fired and
    // entries leave scope. The null arguments remove them all without naming each one.
    kor::QWindow::RemoveHandler(window_, nullptr, nullptr, nullptr);
    g_chrome = nullptr;
    delete chrome_;
    chrome_ = nullptr;
  }
}

TEST_F(ChromeWine, KeysOnTheHostReachThe3DWindowUnderEitherStyle) {
  for (int kind : {UserInterface::kBlack, UserInterface::kFancy}) {
    chrome_ = g_chrome = kor::CreateUserInterface(window_, kind, width_, height_, 0, nullptr);
    ASSERT_NE(chrome_, nullptr);
    chrome_->Layout();
    int homes = 0;
    kor::QWindow::AddHandler(
        window_, "home", [](kor::QWindow*, void* context) { ++*static_cast<int*>(context); }, &homes);
    // The key is sent to the host, not to the 3D window. A count of exactly 1 shows that the
    // chrome passed it on, and did so once.
    SendMessageA(host_, WM_KEYDOWN, VK_HOME, 0);
    EXPECT_EQ(homes, 1) << "kind " << kind;
    kor::QWindow::RemoveHandler(window_, nullptr, nullptr, nullptr);
    g_chrome = nullptr;
    delete chrome_;
    chrome_ = nullptr;
  }
}

TEST_F(ChromeWine, FactoryReusesTheSameKindAndHandsStateToAnother) {
  UserInterface* black = kor::CreateUserInterface(window_, UserInterface::kBlack, 200, 150, 0, nullptr);
  ASSERT_NE(black, nullptr);
  chrome_ = g_chrome = black;
  black->Layout();
  black->SetFaceCount(4321);
  black->SetStreaming(false);
  // Asking for the kind that already exists returns the same object, so a caller must not delete
  // the old pointer without comparing the two first.
  EXPECT_EQ(kor::CreateUserInterface(window_, UserInterface::kBlack, 200, 150, 0, black), black);
  // The 10 by 10 size is deliberately wrong: the Width check below expects 200, which shows that
  // the previous chrome's size wins over the arguments.
  UserInterface* fancy = kor::CreateUserInterface(window_, UserInterface::kFancy, 10, 10, 0, black);
  ASSERT_NE(fancy, nullptr);
  ASSERT_NE(fancy, black);
  // HostProc is pointed at the new chrome before the old one is deleted. The factory does not
  // delete the previous chrome; that is the caller's job.
  chrome_ = g_chrome = fancy;
  delete black;
  EXPECT_EQ(fancy->GetKind(), UserInterface::kFancy);
  EXPECT_EQ(fancy->FaceCount(), 4321);
  EXPECT_EQ(fancy->Width(), 200);
  EXPECT_EQ(fancy->Flags() & UserInterface::kStreaming, 0u);
  // The cleared streaming flag was handed over too, so the new slider starts enabled without a
  // SetStreaming call.
  EXPECT_TRUE(fancy->GetSlider()->IsEnabled());
  fancy->Layout();
  ExpectRect(ChildRect(View()), 4, 16, 192, 118, "3D window");
  EXPECT_EQ(kor::CreateUserInterface(nullptr, UserInterface::kFancy, 200, 150, 0, nullptr), nullptr);
}

}  // namespace
