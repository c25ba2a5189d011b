// The chrome's portable rules, by behaviour: the fancy frame's layout and collapse, the
// black style's buttons and face counter, the recolour ramp, the state both styles share
// (taken over from a previous chrome, face-count digits, resizing), and the slider's
// geometry, mouse and control messages.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

#include "plugin/fslider.h"
#include "plugin/ui_black.h"
#include "plugin/ui_fancy.h"
#include "plugin/user_interface.h"
#include "tests/support/fake_window_backend.h"

namespace {

using kor::ChromeRect;
using kor::Fslider;
using kor::UserInterface;

// The pictures as the resources draw them.
kor::UiFancyMetrics FancyMetrics() {
  // The fancy layout and digit tests work out their expected numbers by hand from these sizes, so
  // changing one here means recalculating those expectations too.
  kor::UiFancyMetrics m;
  m.top_height = 16;
  m.bottom_height = 16;
  m.logo_width = 28;
  m.face_panel_width = 78;
  m.banner_width = 105;
  m.digit_width = 7;
  m.help_width = 26;
  m.home_width = 26;
  m.left_edge_width = 4;
  m.right_edge_width = 4;
  return m;
}

// Passing false clears the icon flag and its 20-pixel width together, as if the picture were
// absent. That changes two results: the counter's width, and whether the counter may become
// narrower again.
kor::UiBlackMetrics BlackMetrics(bool face_icon = true) {
  kor::UiBlackMetrics m;
  m.logo_width = 16;
  m.logo_height = 16;
  m.banner_width = 102;
  m.bar_height = 16;
  m.digit_width = 7;
  m.has_digits = true;
  m.has_face_icon = face_icon;
  m.face_icon_width = face_icon ? 20 : 0;
  return m;
}

// Worked for 200 x 150: the view loses both 4-pixel edges and both 16-pixel bars, giving 200 - 8 =
// 192 by 150 - 32 = 118. The slider gets what help and home leave of the bottom bar, 200 - 26 - 26
// = 148.
TEST(UiFancyLayout, FrameAroundThe3DWindowWithTheSliderBetweenTheButtons) {
  const kor::UiFancyLayout layout = kor::LayOutFancy(FancyMetrics(), 200, 150);
  ASSERT_FALSE(layout.collapsed);
  EXPECT_EQ(layout.view, (ChromeRect{4, 16, 192, 118}));
  EXPECT_EQ(layout.slider, (ChromeRect{26, 134, 148, 16}));
  EXPECT_EQ(layout.logo, (ChromeRect{0, 0, 28, 16}));
  EXPECT_EQ(layout.help, (ChromeRect{0, 134, 26, 16}));
  EXPECT_EQ(layout.home, (ChromeRect{174, 134, 26, 16}));
  EXPECT_EQ(layout.left_strip, (ChromeRect{0, 16, 4, 118}));
  EXPECT_EQ(layout.right_strip, (ChromeRect{196, 16, 4, 118}));
  // The top strip fills the gap between logo and face panel: the panel starts at 200 - 78 = 122,
  // and 122 - 28 leaves 94.
  EXPECT_EQ(layout.top_strip, (ChromeRect{28, 0, 94, 16}));
}

// The smallest frame is 28 + 78 = 106 wide and 2 x (16 + 16) = 64 high. Both limits are inclusive,
// so one pixel less in either direction is enough to collapse it.
TEST(UiFancyLayout, TooSmallAnAreaCollapsesToThe3DWindowAlone) {
  struct Case {
    int32_t width, height;
    bool collapsed;
  };
  const Case cases[] = {
      {60, 60, true},     // below twice the bars' heights
      {100, 400, true},   // narrower than logo and face panel together
      {106, 64, false},   // exactly the smallest frame
      {105, 64, true},
      {106, 63, true},
      {0, 0, true},
  };
  for (const Case& c : cases) {
    const kor::UiFancyLayout layout = kor::LayOutFancy(FancyMetrics(), c.width, c.height);
    EXPECT_EQ(layout.collapsed, c.collapsed) << c.width << " x " << c.height;
    // When collapsed, the view must cover the whole area, even at 0 x 0. The other rectangles are
    // not checked in that state, so nothing here promises what they hold.
    if (c.collapsed) {
      EXPECT_EQ(layout.view, (ChromeRect{0, 0, c.width, c.height}));
    }
  }
}

TEST(UiFancyLayout, BannerTakesTheStartOfTheTopBarOnlyWhileStreaming) {
  const kor::UiFancyTopBar streaming = kor::LayOutFancyTopBar(FancyMetrics(), 300, true);
  EXPECT_TRUE(streaming.banner);
  EXPECT_EQ(streaming.banner_rect, (ChromeRect{28, 0, 105, 16}));
  // The tile runs from the banner's end at 28 + 105 = 133 to the face panel at 300 - 78 = 222, so
  // it is 89 wide. Without the banner it starts at 28 and gains those 105 pixels, hence 194 below.
  EXPECT_EQ(streaming.tile_rect, (ChromeRect{133, 0, 300 - 78 - 28 - 105, 16}));
  const kor::UiFancyTopBar done = kor::LayOutFancyTopBar(FancyMetrics(), 300, false);
  EXPECT_FALSE(done.banner);
  EXPECT_EQ(done.tile_rect, (ChromeRect{28, 0, 194, 16}));
  // The digits run leftwards from 8 pixels inside the right edge.
  EXPECT_EQ(kor::FancyDigitX(FancyMetrics(), 300, 0), 285);
  // Places count from the least significant digit: place 0 starts at 300 - 8 - 7 = 285, and place
  // 2 lies two 7-pixel digits further left.
  EXPECT_EQ(kor::FancyDigitX(FancyMetrics(), 300, 2), 271);
}

// Width limits are strict: a button appears one pixel after the sum of the widths it has to fit
// beside, which is why the cases come in pairs such as 177 and 178, or 75 and 76. The kNoLogo row
// also shows that the indicator goes away with the logo, even where there is room and streaming is
// on.
TEST(UiBlackLayout, ButtonsShowByAreaAndFlags) {
  const uint32_t streaming = UserInterface::kStreaming;
  struct Case {
    int32_t width, height;
    uint32_t flags;
    bool logo, indicator, counter;
  };
  // Counter width with five digits and the icon: 5 x 7 + 20 + 4 = 59.
  const Case cases[] = {
      {30, 200, streaming, false, false, false},  // 30 is not more than 2 x 16
      {33, 33, streaming, true, false, false},
      {200, 32, streaming, false, false, false},  // not more than twice the bar height
      {177, 100, streaming, true, false, true},   // 177 = 59 + 102 + 16: no room for the banner
      {178, 100, streaming, true, true, true},
      {178, 100, 0, true, false, true},           // not streaming
      {178, 100, streaming | UserInterface::kNoLogo, false, false, true},
      {178, 100, streaming | UserInterface::kNoFaceCount, true, true, false},
      {75, 100, 0, true, false, false},           // 75 = 59 + 16
      {76, 100, 0, true, false, true},
  };
  for (const Case& c : cases) {
    const kor::UiBlackLayout layout = kor::LayOutBlack(BlackMetrics(), 5, c.width, c.height, c.flags);
    EXPECT_EQ(layout.logo, c.logo) << c.width << " x " << c.height << " flags " << c.flags;
    EXPECT_EQ(layout.indicator, c.indicator) << c.width << " x " << c.height << " flags " << c.flags;
    EXPECT_EQ(layout.counter, c.counter) << c.width << " x " << c.height << " flags " << c.flags;
  }
  const kor::UiBlackLayout layout = kor::LayOutBlack(BlackMetrics(), 5, 300, 100, streaming);
  EXPECT_EQ(layout.logo_rect, (ChromeRect{0, 0, 16, 16}));
  EXPECT_EQ(layout.indicator_rect, (ChromeRect{16, 0, 102, 16}));
  // The counter is placed against the right edge, 300 - 59 = 241, while the indicator starts
  // directly after the 16-pixel logo.
  EXPECT_EQ(layout.counter_rect, (ChromeRect{241, 0, 59, 16}));
}

// The width is digits x 7, plus 20 for the icon, plus 4: five digits give 59 with the icon and 39
// without. Missing digit pictures make it 0, whatever the icon would have added.
TEST(UiBlackLayout, CounterWidthFollowsDigitsAndNeverNarrowsWithTheIcon) {
  EXPECT_EQ(kor::FaceCounterWidth(BlackMetrics(), 5), 59);
  EXPECT_EQ(kor::FaceCounterWidth(BlackMetrics(false), 5), 39);
  kor::UiBlackMetrics no_digits = BlackMetrics();
  no_digits.has_digits = false;
  EXPECT_EQ(kor::FaceCounterWidth(no_digits, 5), 0);
  // 7, then a six-digit count, then 42: five wide, six wide, still six wide.
  int32_t shown = 5;
  // The result is fed back in as the next call's shown count, because with the icon the counter
  // remembers its widest state. A caller that passed a fresh 5 each time would lose the sixth
  // digit's room at 42.
  shown = kor::CounterDigitsAfter(BlackMetrics(), kor::DecimalDigits(7), shown);
  EXPECT_EQ(shown, 5);
  shown = kor::CounterDigitsAfter(BlackMetrics(), kor::DecimalDigits(123456), shown);
  EXPECT_EQ(shown, 6);
  shown = kor::CounterDigitsAfter(BlackMetrics(), kor::DecimalDigits(42), shown);
  EXPECT_EQ(shown, 6);
  // Without the icon the counter fits the count.
  EXPECT_EQ(kor::CounterDigitsAfter(BlackMetrics(false), 2, 6), 2);
}

// Negative counts are treated as 0 by both functions, so INT_MIN has one digit and is never
// negated into an overflow. Places beyond the number read as 0 too.
TEST(ChromeDigits, CountsShowLeastSignificantFirstWithAtLeastOneDigit) {
  EXPECT_EQ(kor::DecimalDigits(0), 1);
  EXPECT_EQ(kor::DecimalDigits(9), 1);
  EXPECT_EQ(kor::DecimalDigits(10), 2);
  EXPECT_EQ(kor::DecimalDigits(123456), 6);
  EXPECT_EQ(kor::DecimalDigits(INT_MAX), 10);
  EXPECT_EQ(kor::DecimalDigits(-5), 1);  // shown as 0
  EXPECT_EQ(kor::DecimalDigits(INT_MIN), 1);
  std::vector<int32_t> digits;
  // Place 0 is the units digit, so 1905 comes out as 5, 0, 9, 1, the order in which digits are
  // laid leftwards from the right edge.
  for (int32_t place = 0; place < 4; ++place) digits.push_back(kor::DecimalDigitAt(1905, place));
  EXPECT_EQ(digits, (std::vector<int32_t>{5, 0, 9, 1}));
  EXPECT_EQ(kor::DecimalDigitAt(-17, 0), 0);
  EXPECT_EQ(kor::DecimalDigitAt(42, 7), 0);
}

// Entry 0 is the background and entry 255 its contrast, black or white depending on the
// background's luminance. Channels are floats on a 0 to 256 scale, so 256 is a legal input that
// has to be clamped before it fits a byte.
TEST(ColourRamp, RunsFromTheBackgroundToItsContrast) {
  kor::RampEntry ramp[256];
  // Black: the plain grey ramp.
  kor::BuildColourRamp(0, 0, 0, ramp);
  for (int i = 0; i < 256; ++i) {
    ASSERT_EQ(ramp[i].red, i) << i;
    ASSERT_EQ(ramp[i].green, i);
    ASSERT_EQ(ramp[i].blue, i);
    ASSERT_EQ(ramp[i].reserved, 0);
  }
  // White given as 1.0 x 256: entry 0 clamps to 255, the ramp falls to black.
  kor::BuildColourRamp(256, 256, 256, ramp);
  EXPECT_EQ(ramp[0].red, 255);
  EXPECT_EQ(ramp[0].blue, 255);
  EXPECT_EQ(ramp[1].red, 254);  // 256 - 256/255, truncated
  // Halfway down the white ramp: 256 - 128 x 256/255 is about 127.5, which truncates to 127.
  // Rounding instead of truncating would fail this line or the one for entry 1.
  EXPECT_EQ(ramp[128].green, 127);
  EXPECT_EQ(ramp[255].red, 0);
  EXPECT_EQ(ramp[255].green, 0);
  // Luminance exactly 128 still counts as dark: the ramp climbs to white.
  kor::BuildColourRamp(128, 128, 128, ramp);
  EXPECT_EQ(ramp[0].red, 128);
  EXPECT_GE(ramp[255].red, 254);  // the running sum in float may fall just short
  // A saturated red (luminance 0.299 x 256 = 76.5) goes towards white; channels apart.
  kor::BuildColourRamp(256, 0, 0, ramp);
  // One target is picked for the whole colour, not per channel: red is already at the top and
  // stays there while green climbs from 0 to 255.
  EXPECT_EQ(ramp[0].red, 255);
  EXPECT_EQ(ramp[0].green, 0);
  EXPECT_EQ(ramp[255].green, 255);
  EXPECT_EQ(ramp[255].red, 255);
  // Out-of-range and NaN channels still give a table inside 0..255.
  kor::BuildColourRamp(NAN, -1000, 1e9f, ramp);
  EXPECT_EQ(ramp[0].red, 0);
  EXPECT_EQ(ramp[0].green, 0);
  EXPECT_EQ(ramp[0].blue, 255);
}

// A style with nothing of its own, to drive the shared state.
class PlainChrome final : public UserInterface {
 public:
  intptr_t WindowProc(kor::ChromeWindow, uint32_t, uintptr_t, intptr_t) override { return 0; }
  int32_t GetKind() const override { return kBlack; }
  void GetMenuPoint(int32_t* x, int32_t* y) override { *x = *y = 0; }
  // Layout and InvalidateHost only count their calls, which lets the resize test tell a new layout
  // from a mere repaint.
  void Layout() override { ++layouts; }
  int layouts = 0;
  int host_invalidations = 0;

 protected:
  void InvalidateHost() override { ++host_invalidations; }
};

class ChromeStateTest : public ::testing::Test {
 protected:
  void SetUp() override { window_ = kor::test::FakeWindowBackend::MakeWindow(&backend_, 200, 150); }
  // A chrome under test is a local of the test body, so it is already destroyed when TearDown
  // destroys the window it was given.
  void TearDown() override { kor::QWindow::Destroy(window_); }
  kor::test::FakeWindowBackend* backend_ = nullptr;
  kor::QWindow* window_ = nullptr;
};

TEST_F(ChromeStateTest, NewChromeStreamsWithTheLogoFaceAndOrsTheFlagsIn) {
  PlainChrome chrome;
  // 6 is the streaming bit and the logo-face bit together, both set before Init runs. Init adds
  // the caller's flags to them rather than replacing them.
  EXPECT_EQ(chrome.Flags(), 6u);
  // A null window makes Init fail, and the same object can still be initialised properly
  // afterwards.
  EXPECT_FALSE(chrome.Init(nullptr, 10, 10, 0, nullptr));
  ASSERT_TRUE(chrome.Init(window_, 320, 240, UserInterface::kNoFaceCount, nullptr));
  EXPECT_EQ(chrome.Flags(), 6u | UserInterface::kNoFaceCount);
  EXPECT_EQ(chrome.Window(), window_);
  EXPECT_EQ(chrome.Width(), 320);
  EXPECT_EQ(chrome.Height(), 240);
}

TEST_F(ChromeStateTest, PreviousChromeHandsOverStreamingLogoFaceCountAndSize) {
  PlainChrome previous;
  ASSERT_TRUE(previous.Init(window_, 320, 240, 0, nullptr));
  previous.SetStreaming(false);
  previous.SetLogoFace(false);
  previous.SetFaceCount(12345);
  PlainChrome next;
  // The previous chrome wins over the arguments: the size 10 x 10 is ignored for 320 x 240, and
  // both default bits are cleared because the old chrome had them off. Only the caller's own
  // kNoLogo remains.
  ASSERT_TRUE(next.Init(window_, 10, 10, UserInterface::kNoLogo, &previous));
  EXPECT_EQ(next.Flags(), UserInterface::kNoLogo);
  EXPECT_EQ(next.FaceCount(), 12345);
  EXPECT_EQ(next.Digits(), 5);
  EXPECT_EQ(next.Width(), 320);
  EXPECT_EQ(next.Height(), 240);
}

TEST_F(ChromeStateTest, FaceCountReportsDigitChangesOnlyWhileTheCountShows) {
  PlainChrome chrome;
  ASSERT_TRUE(chrome.Init(window_, 200, 150, 0, nullptr));
  EXPECT_FALSE(chrome.SetFaceCount(0));   // unchanged
  EXPECT_FALSE(chrome.SetFaceCount(7));   // still one digit
  // True means the digit count changed while the counter is visible: 7 to 70 goes from one digit
  // to two, whereas 70 to 99 stays at two.
  EXPECT_TRUE(chrome.SetFaceCount(70));
  EXPECT_FALSE(chrome.SetFaceCount(99));
  EXPECT_EQ(chrome.FaceCount(), 99);
  chrome.SetFlags(chrome.Flags() | UserInterface::kNoFaceCount);
  // Hiding the count silences the return value only. The count and its digits are still updated,
  // so Digits() is right when the counter is shown again.
  EXPECT_FALSE(chrome.SetFaceCount(100));
  EXPECT_EQ(chrome.Digits(), 3);
}

TEST_F(ChromeStateTest, StreamingAndLogoFaceReportRealChanges) {
  PlainChrome chrome;
  EXPECT_FALSE(chrome.SetStreaming(true));
  EXPECT_TRUE(chrome.SetStreaming(false));
  EXPECT_FALSE(chrome.SetLogoFace(true));
  EXPECT_TRUE(chrome.SetLogoFace(false));
  chrome.SetFlags(chrome.Flags() | UserInterface::kNoLogo);
  // The return value says whether something visible changed, not whether the bit did, so the flag
  // has to be checked separately.
  EXPECT_FALSE(chrome.SetLogoFace(true));  // changed, but no logo shows
  EXPECT_NE(chrome.Flags() & UserInterface::kLogoFace, 0u);
}

TEST_F(ChromeStateTest, ResizeToTheSameSizeRepaintsElseLaysOut) {
  PlainChrome chrome;
  ASSERT_TRUE(chrome.Init(window_, 200, 150, 0, nullptr));
  // An unchanged size still invalidates the host once but must not lay out again; a single pixel
  // of difference leads to Layout instead.
  chrome.Resize(200, 150);
  EXPECT_EQ(chrome.host_invalidations, 1);
  EXPECT_EQ(chrome.layouts, 0);
  chrome.Resize(201, 150);
  EXPECT_EQ(chrome.layouts, 1);
  EXPECT_EQ(chrome.Width(), 201);
}

// A slider with the resource widths, recording what it asks of the platform.
class RecordingSlider final : public Fslider {
 public:
  // Member initialisers run before this body, so has_window is already true when ResizeTrack asks
  // for it. With no window the resize would be refused and the slider would not get its width.
  explicit RecordingSlider(int32_t width = 200) : Fslider(16) {
    SetPieceWidth(kLeftEnd, 10);
    SetPieceWidth(kRightEnd, 10);
    SetPieceWidth(kEmptyTrack, 27);
    SetPieceWidth(kFilledTrack, 30);
    SetPieceWidth(kThumb, 22);
    SetPieceWidth(kDisabledThumb, 14);
    ResizeTrack(width);
  }
  std::vector<int32_t> notified;
  int repaints = 0, captures = 0, releases = 0;
  bool has_window = true;

 protected:
  bool HasWindow() const override { return has_window; }
  void Repaint() override { ++repaints; }
  void Notify(int32_t position) override { notified.push_back(position); }
  void CaptureMouse() override { ++captures; }
  void ReleaseMouse() override { ++releases; }
};

TEST(FsliderGeometry, PositionAndPixelMapOntoTheTrackBetweenItsEnds) {
  RecordingSlider slider;
  slider.SetRange(0, 100);
  // lo = 10, hi = 200 - 22 - 10 = 168.
  EXPECT_EQ(slider.PositionToPixel(0), 10);
  // Pixels are the thumb's left edge. The track spans 168 - 10 = 158, so position 50 lies at 10 +
  // 79 = 89. Backwards, pixel 139 gives 129 x 100 / 158 = 81.6, truncated to 81.
  EXPECT_EQ(slider.PositionToPixel(50), 89);
  EXPECT_EQ(slider.PositionToPixel(100), 168);
  EXPECT_EQ(slider.PositionToPixel(-20), 10);
  EXPECT_EQ(slider.PositionToPixel(500), 168);
  EXPECT_EQ(slider.PixelToPosition(139), 81);
  EXPECT_EQ(slider.PixelToPosition(0), 0);
  EXPECT_EQ(slider.PixelToPosition(10), 0);
  EXPECT_EQ(slider.PixelToPosition(168), 100);
  EXPECT_EQ(slider.PixelToPosition(1000), 100);
  // Disabled, the narrower thumb moves hi to 176.
  slider.Enable(false);
  // The disabled thumb is 14 wide instead of 22, so hi becomes 200 - 14 - 10 = 176. Both mappings
  // must use the same thumb width, or a position would not survive the round trip.
  EXPECT_EQ(slider.PositionToPixel(100), 176);
  EXPECT_EQ(slider.PixelToPosition(176), 100);
}

TEST(FsliderGeometry, EmptyOrFullRangesAndDegenerateTracksStayInside) {
  RecordingSlider slider;
  slider.SetPos(1, false);
  // With min equal to max there is no span to divide by; the position is pulled to 5 and the thumb
  // rests at hi.
  slider.SetRange(5, 5);
  EXPECT_EQ(slider.Position(), 5);
  EXPECT_EQ(slider.ThumbX(), 168);  // hi
  // The whole int range: no overflow, the ends map to the ends.
  slider.SetRange(INT_MIN, INT_MAX);
  EXPECT_EQ(slider.PositionToPixel(INT_MIN), 10);
  EXPECT_EQ(slider.PositionToPixel(INT_MAX), 168);
  EXPECT_EQ(slider.PixelToPosition(168), INT_MAX);
  EXPECT_EQ(slider.PixelToPosition(10), INT_MIN);
  // A track no wider than its pieces: hi = lo gives max, hi below lo stays in range.
  RecordingSlider exact(42);
  exact.SetRange(0, 100);
  // At width 42, hi = 42 - 22 - 10 = 10 equals lo, so the pixel mapping would divide by zero
  // without its own case. At width 30, hi is -2, below lo, and only the range is promised.
  EXPECT_EQ(exact.PixelToPosition(25), 100);
  RecordingSlider narrow(30);
  narrow.SetRange(0, 100);
  for (int32_t x : {-5, 0, 10, 20, 40}) {
    const int32_t position = narrow.PixelToPosition(x);
    EXPECT_GE(position, 0) << x;
    EXPECT_LE(position, 100) << x;
  }
  // A reversed range keeps the position at its max.
  RecordingSlider reversed;
  reversed.SetRange(50, 10);
  // With min 50 above max 10 the two clamps contradict each other, and the upper one has the last
  // word: 30 also ends at 10.
  EXPECT_EQ(reversed.Position(), 10);
  reversed.SetPos(30, true);
  EXPECT_EQ(reversed.Position(), 10);
}

// Zero width, an unchanged width and a missing window are each refused with false, and a refused
// call leaves the old width in place.
TEST(FsliderGeometry, ResizeNeedsAWindowAndAWidthThatChanged) {
  RecordingSlider slider;
  EXPECT_FALSE(slider.ResizeTrack(200));
  EXPECT_FALSE(slider.ResizeTrack(0));
  EXPECT_TRUE(slider.ResizeTrack(148));
  EXPECT_EQ(slider.Width(), 148);
  EXPECT_EQ(slider.Height(), 16);
  slider.has_window = false;
  EXPECT_FALSE(slider.ResizeTrack(300));
  EXPECT_EQ(slider.Width(), 148);
}

TEST(FsliderPosition, SetPosClampsRepaintsWhenTheThumbMovesAndNotifiesOnlyWhenEnabled) {
  RecordingSlider slider;
  slider.SetRange(0, 100);
  slider.SetPos(50, false);
  EXPECT_EQ(slider.ThumbX(), 89);
  EXPECT_TRUE(slider.notified.empty());
  // Setup may already have repainted, so the comparison uses a snapshot instead of an absolute
  // count.
  const int repaints = slider.repaints;
  slider.SetPos(50, true);  // unchanged: nothing
  EXPECT_EQ(slider.repaints, repaints);
  EXPECT_TRUE(slider.notified.empty());
  // Listeners receive the clamped value, 100, not the 150 that was asked for.
  slider.SetPos(150, true);
  EXPECT_EQ(slider.Position(), 100);
  EXPECT_EQ(slider.notified, (std::vector<int32_t>{100}));
  slider.Enable(false);
  // Disabling stops the announcement, not the move: code can still set the position of a disabled
  // slider.
  slider.SetPos(20, true);
  EXPECT_EQ(slider.Position(), 20);
  EXPECT_EQ(slider.notified.size(), 1u);
  // The range clamps the position without announcing it.
  slider.Enable(true);
  slider.SetRange(30, 60);
  EXPECT_EQ(slider.Position(), 30);
  EXPECT_EQ(slider.notified.size(), 1u);
}

// At position 50 the thumb covers 89 to 111. The ends are the outer 10 pixels on each side, and a
// click there moves by the line step of 2 without capturing the mouse.
TEST(FsliderMouse, ClicksStepJumpOrGrabTheThumb) {
  struct Case {
    int32_t x;
    int32_t position;         // after the click
    bool dragging;
    int32_t drag_offset;
    std::vector<int32_t> notified;
  };
  const Case cases[] = {
      {5, 48, false, 0, {48}},        // left end: one line step down
      {195, 52, false, 0, {52}},      // right end: one line step up
      {100, 50, true, 11, {}},        // on the thumb (89 to 111)
      {89, 50, true, 0, {}},
      {150, 81, true, 13, {81}},      // the track: jump centred, then drag
  };
  for (const Case& c : cases) {
    RecordingSlider slider;
    slider.SetRange(0, 100);
    slider.SetPos(50, false);
    slider.MouseDown(c.x);
    EXPECT_EQ(slider.Position(), c.position) << "x " << c.x;
    EXPECT_EQ(slider.IsDragging(), c.dragging) << "x " << c.x;
    EXPECT_EQ(slider.captures, c.dragging ? 1 : 0) << "x " << c.x;
    if (c.dragging) {
      EXPECT_EQ(slider.DragOffset(), c.drag_offset) << "x " << c.x;
    }
    EXPECT_EQ(slider.notified, c.notified) << "x " << c.x;
  }
  RecordingSlider jumped;
  jumped.SetRange(0, 100);
  jumped.SetPos(50, false);
  jumped.MouseDown(150);
  // Centring puts the thumb at 150 - 11 = 139, which is position 81, and 81 maps back to pixel 137
  // after truncation. The drag offset is taken from that final place, 150 - 137 = 13, not from the
  // half width of 11.
  EXPECT_EQ(jumped.ThumbX(), 137);
}

TEST(FsliderMouse, DragFollowsThePointerAndEndsWithTheCallback) {
  RecordingSlider slider;
  slider.SetRange(0, 100);
  slider.SetPos(50, false);
  int ended = 0;
  // The lambda captures nothing so that it can serve as a plain function pointer; the counter
  // reaches it through the context pointer instead.
  slider.SetEndOfDrag(kor::Callback{[](void*, void* context, const kor::Callback*) {
                                      ++*static_cast<int*>(context);
                                      return true;
                                    },
                                    &ended});
  slider.MouseMove(150);  // not dragging: ignored
  EXPECT_EQ(slider.Position(), 50);
  slider.MouseDown(100);  // grab at offset 11
  slider.MouseMove(150);  // thumb to 139
  EXPECT_EQ(slider.Position(), 81);
  // Mouse coordinates arrive in 16 bits, and a captured pointer can leave the window to the left.
  // Read as unsigned, 0xFFF0 would be 65520 and throw the thumb to the right end.
  slider.MouseMove(0xFFF0);  // -16 as a signed 16-bit x: the left end
  EXPECT_EQ(slider.Position(), 0);
  slider.MouseMove(5000);
  EXPECT_EQ(slider.Position(), 100);
  EXPECT_EQ(slider.notified, (std::vector<int32_t>{81, 0, 100}));
  slider.MouseUp();
  EXPECT_FALSE(slider.IsDragging());
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(slider.releases, 1);
  slider.MouseUp();  // no drag: nothing
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(slider.releases, 1);
}

TEST(FsliderMouse, DisabledSliderIgnoresClicks) {
  RecordingSlider slider;
  slider.SetRange(0, 100);
  slider.SetPos(50, false);
  slider.Enable(false);
  // These four clicks cover both ends and the track on either side of the thumb, so stepping and
  // jumping are both shown to be blocked.
  for (int32_t x : {5, 60, 150, 195}) slider.MouseDown(x);
  EXPECT_EQ(slider.Position(), 50);
  EXPECT_FALSE(slider.IsDragging());
  EXPECT_TRUE(slider.notified.empty());
}

TEST(FsliderMessages, ControlMessagesSetAndReadTheSlider) {
  RecordingSlider slider;
  intptr_t result = -1;
  ASSERT_TRUE(slider.HandleControlMessage(Fslider::kSetRange, 0, 1000, &result));
  // The range has to be set first, since a position is clamped to the range in force when it
  // arrives.
  ASSERT_TRUE(slider.HandleControlMessage(Fslider::kSetPos, 400, 0, &result));
  slider.HandleControlMessage(Fslider::kGetPos, 0, 0, &result);
  EXPECT_EQ(result, 400);
  EXPECT_TRUE(slider.notified.empty());  // a set position is not announced
  slider.HandleControlMessage(Fslider::kSetLineStep, 7, 0, &result);
  slider.HandleControlMessage(Fslider::kGetLineStep, 0, 0, &result);
  EXPECT_EQ(result, 7);
  slider.HandleControlMessage(Fslider::kSetPageStep, 50, 0, &result);
  slider.HandleControlMessage(Fslider::kGetPageStep, 0, 0, &result);
  EXPECT_EQ(result, 50);
  slider.HandleControlMessage(Fslider::kEnable, 0, 0, &result);
  slider.HandleControlMessage(Fslider::kIsEnabled, 0, 0, &result);
  EXPECT_EQ(result, 0);
  // Any nonzero argument enables, and the state reads back as exactly 1.
  slider.HandleControlMessage(Fslider::kEnable, 2, 0, &result);
  slider.HandleControlMessage(Fslider::kIsEnabled, 0, 0, &result);
  EXPECT_EQ(result, 1);
  slider.MouseDown(5);  // the new line step
  // The left end steps down by the 7 set above: 400 - 7 = 393.
  EXPECT_EQ(slider.Position(), 393);
  // False tells the caller that the message was not handled here.
  EXPECT_FALSE(slider.HandleControlMessage(Fslider::kNotifyPosition, 0, 0, &result));
}

}  // namespace
