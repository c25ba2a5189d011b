// The instance with its chrome on a real window: the fancy chrome made for the window,
// its slider disabled while the scene streams and, once the stream has ended, a drag of
// the slider changing the faces drawn; the black chrome resized with the host and
// replaced when the style changes.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "plugin/fslider.h"
#include "plugin/plug_inst.h"
#include "plugin/renderer_registration.h"
#include "plugin/user_interface.h"
#include "tests/support/progressive_encoder.h"
#include "tests/support/tri_mesh.h"
#include "tests/support/win32/win32_test_window.h"
#include "viewer/q_window.h"

namespace {

// Runs a plugin instance against a real parent window whose messages pass through HostProc to the
// instance, as they would in a browser. SetUp replaces the window's procedure, and Open gives the
// parameters before the window, so the chrome made for it follows the requested style. The tests
// then write stream data, force frames, send mouse messages and compare the chrome's state with
// the faces drawn. TearDown detaches the window first, while both the window and the instance
// still exist.
kor::PlugInst* g_instance = nullptr;
// The procedure the window had before SetUp replaced it. It gets the messages while g_instance is
// null, including those DestroyWindow sends in TearDown.
WNDPROC g_default_proc = nullptr;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (g_instance) {
    // An exception must not unwind through the system's message dispatch, so it ends here as a
    // test failure with a result of 0.
    try {
      return LRESULT(g_instance->HostWndProc(window, message, uintptr_t(wparam), intptr_t(lparam)));
    } catch (...) {
      ADD_FAILURE() << "the host window procedure threw for message " << message;
      return 0;
    }
  }
  // CallWindowProcA is needed because SetWindowLongPtrA may return a handle instead of a callable
  // address.
  return CallWindowProcA(g_default_proc, window, message, wparam, lparam);
}

class FakeHost final : public kor::PluginHost {
 public:
  int32_t GetURL(const char*, const char*, bool) override { return 0; }
  void ShowStatus(const char*) override {}
  int32_t BeforeFrame() override { return 0; }
  bool IsNonMicrosoftBrowser() override { return true; }
};

class PlugInstChrome : public ::testing::Test {
 protected:
  void SetUp() override {
    kor::RegisterRenderers();
    host_window_ = kor::test::MakeParentWindow(kWidth, kHeight);
    ASSERT_NE(host_window_, nullptr);
    g_default_proc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(host_window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HostProc)));
    instance_.SetHost(&host_);
    g_instance = &instance_;
  }
  void TearDown() override {
    // Detaching comes before g_instance is cleared, so messages this causes still reach the
    // instance. Clearing it before DestroyWindow keeps the destruction messages away from it.
    instance_.SetWindow(nullptr, 0, 0);
    g_instance = nullptr;
    DestroyWindow(host_window_);
  }
  void Open(std::vector<const char*> names, std::vector<const char*> values) {
    // Added to the test's own pairs, so both tests draw with the same renderer.
    names.push_back("Renderer");
    values.push_back("lttr");
    instance_.SetParams(int32_t(names.size()), names.data(), values.data());
    instance_.SetWindow(host_window_, kWidth, kHeight);
    ASSERT_NE(instance_.Window(), nullptr);
    ASSERT_NE(instance_.UI(), nullptr);
  }
  // Repaints the 3D window (one frame) and handles what that posted, until done holds.
  template <typename Done>
  bool FramesUntil(Done done, double seconds = 60.0) {
    // The condition is tested before the clock, so one that already holds succeeds without drawing
    // a frame.
    const double end = kor::test::NowSeconds() + seconds;
    while (!done()) {
      if (kor::test::NowSeconds() > end) return false;
      kor::QWindow::Invalidate(instance_.Window(), true);
      kor::test::PumpMessagesUntil([&] { return done(); }, 0.01);
    }
    return true;
  }
  HWND Slider() { return FindWindowExA(host_window_, nullptr, "NPKOR_slider_class", nullptr); }
  // The messages are sent, not posted, so all three have been handled when this returns and the
  // position can be read at once.
  void Drag(HWND slider, int from, int to) {
    SendMessageA(slider, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from, 8));
    SendMessageA(slider, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to, 8));
    SendMessageA(slider, WM_LBUTTONUP, 0, MAKELPARAM(to, 8));
  }

  static constexpr int kWidth = 320;
  static constexpr int kHeight = 240;
  HWND host_window_ = nullptr;
  FakeHost host_;
  kor::PlugInst instance_;
};

TEST_F(PlugInstChrome, SliderWaitsForTheStreamThenDraggingItChangesTheFaceCount) {
  Open({"UI"}, {"Fancy"});
  kor::UserInterface* ui = instance_.UI();
  ASSERT_EQ(ui->GetKind(), kor::UserInterface::kFancy);
  HWND slider = Slider();
  ASSERT_NE(slider, nullptr);
  kor::Fslider* model = ui->GetSlider();
  ASSERT_NE(model, nullptr);

  const std::vector<uint8_t> scene = kor::test::EncodeProgressiveScene(kor::test::IcoSphere(4), 40);
  kor::RefPtr<kor::PlugDataEater> stream(instance_.StartSceneStream());
  EXPECT_NE(ui->Flags() & kor::UserInterface::kStreaming, 0u);
  EXPECT_FALSE(model->IsEnabled());
  EXPECT_EQ(ui->GetSliderPos(), -1);
  // Two writes give a period in which faces are already drawn but the stream is still open.
  const int32_t half = int32_t(scene.size() / 2);
  ASSERT_EQ(stream->Write(scene.data(), half), half);
  ASSERT_TRUE(FramesUntil([&] { return instance_.FacesDrawn() > 0; }));
  // While streaming the slider is a progress bar: a drag moves nothing.
  const int32_t position = model->Position();
  Drag(slider, model->ThumbX() + 2, model->ThumbX() + 60);
  EXPECT_EQ(model->Position(), position);

  ASSERT_EQ(stream->Write(scene.data() + half, int32_t(scene.size()) - half), int32_t(scene.size()) - half);
  stream->EndOfData();
  ASSERT_TRUE(FramesUntil([&] { return (ui->Flags() & kor::UserInterface::kStreaming) == 0; }));
  // The streaming flag can clear before the counter has caught up. Without this second wait,
  // full_faces might be compared with an old count.
  ASSERT_TRUE(FramesUntil([&] { return ui->FaceCount() == instance_.FacesDrawn(); }));
  EXPECT_TRUE(model->IsEnabled());
  const int32_t full_faces = instance_.FacesDrawn();
  const int32_t top = ui->GetSliderPos();
  EXPECT_EQ(top, model->Max());
  EXPECT_EQ(ui->FaceCount(), full_faces);

  // Half-way down the track: fewer records, fewer faces, and the counter follows.
  const int grab = model->ThumbX() + 2;
  // Moves left by half the distance between the end piece and the thumb. With the thumb at 200 and
  // an end piece 20 wide, the drag goes from 202 to 202 - 90 = 112.
  Drag(slider, grab, grab - (model->ThumbX() - model->PieceWidth(kor::Fslider::kLeftEnd)) / 2);
  const int32_t wanted = ui->GetSliderPos();
  EXPECT_LT(wanted, top);
  ASSERT_TRUE(FramesUntil([&] { return instance_.FacesDrawn() < full_faces && ui->FaceCount() == instance_.FacesDrawn(); }));
  EXPECT_GT(instance_.FacesDrawn(), 0);
  stream = nullptr;
}

TEST_F(PlugInstChrome, BlackChromeFollowsTheHostsSizeAndGivesWayToTheFancyStyle) {
  Open({"UI"}, {"Black"});
  kor::UserInterface* ui = instance_.UI();
  EXPECT_EQ(ui->GetKind(), kor::UserInterface::kBlack);
  EXPECT_TRUE(ui->HasLogoButton());
  EXPECT_EQ(ui->Width(), kWidth);
  // SetWindowPos delivers its size messages before it returns, so the new width can be checked
  // without pumping.
  SetWindowPos(host_window_, nullptr, 0, 0, 30, 200, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
  EXPECT_EQ(ui->Width(), 30);
  EXPECT_FALSE(ui->HasLogoButton());
  // The style changes the chrome that the window has, keeping its size.
  instance_.SetUIStyle(true);
  // The chrome is fetched again because the style change replaces it; ui must not be used from
  // here on.
  ASSERT_NE(instance_.UI(), nullptr);
  EXPECT_EQ(instance_.UI()->GetKind(), kor::UserInterface::kFancy);
  EXPECT_EQ(instance_.UI()->Width(), 30);
}

}  // namespace
