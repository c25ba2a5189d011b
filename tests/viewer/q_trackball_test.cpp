// The trackball on a window over a fake backend, drawing into the recording renderer and
// animated by a periodic host ticked by hand under a fake clock: the frame's decision
// table, the window handlers, drags, inertia, fly-to, arrow keys and going home.
#include "viewer/q_trackball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/recording_renderer.h"
#include "viewer/q_periodic_event_host.h"
#include "viewer/q_window.h"

namespace {

using kor::FVector;
using kor::IPoint;
using kor::QTrackball;
using kor::QTrackballImpl;
using kor::QWindow;
using kor::Quat;
using kor::Rect;
using kor::XForm;
using kor::test::RecordingRenderer;
using Strings = std::vector<std::string>;

const float kPi = 3.14159265f;

// Stands in for the trackball's clock, which SetUp passes to Create. It outlives each test, so
// SetUp puts it back to 100. Drag steps are timed by FakeSystem::time_ms instead, so moving one
// clock leaves the other where it was.
double g_now = 100.0;
double FakeClock() { return g_now; }

// One recorded Invalidate call. When whole is true the backend was given null rows, and rows is
// just an empty Rect.
struct Invalidation {
  bool whole;
  Rect rows;
  bool update_now;
};

// Stands in for the native window. Tests write cursor and update_rows before they fire an event or
// paint, and read the invalidations and capture counts afterwards. SetUp hands it to the window
// and TearDown deletes the window alone, so backend_ must not be used after the window is gone.
class FakeBackend : public kor::QWindowBackend {
 public:
  IPoint cursor;
  Rect update_rows;
  std::vector<Invalidation> invalidations;
  int captures = 0, releases = 0;

  kor::NativeHandle Handle() override { return nullptr; }
  kor::NativeHandle DeviceContext() override { return nullptr; }
  bool PostWake(uint32_t) override { return false; }
  void Invalidate(const Rect* rows, bool update_now) override {
    invalidations.push_back({rows == nullptr, rows ? *rows : Rect(), update_now});
  }
  Rect UpdateRect() override { return update_rows; }
  // Emptying the rows means one dirty area serves one paint; a later paint must be given its rows
  // anew.
  void Validate() override { update_rows = Rect(); }
  void AddClipRect(const Rect&) override {}
  void ClearClipRect() override {}
  void BeginCapture() override { ++captures; }
  void EndCapture() override { ++releases; }
  IPoint CursorPos() override { return cursor; }
  void Destroy() override {}
  void Move(int32_t, int32_t, int32_t, int32_t) override {}
  void SetTitle(const char*) override {}
  void SetCursor(kor::NativeHandle) override {}
  uint32_t NearestColor(uint32_t color) override { return color; }
};

// Supplies the modifier keys and the event time. Drag timing and the release test work in these
// milliseconds, held in 32 bits that wrap, while flights and spins advance on g_now in seconds.
class FakeSystem : public kor::WindowSystem {
 public:
  uint32_t input = 0;
  uint32_t time_ms = 1000;
  Strings cursor_changes;

  uint32_t InputState() override { return input; }
  uint32_t MessageTimeMs() override { return time_ms; }
  IPoint CursorScreenPos() override { return IPoint(); }
  int32_t ScreenDepth() override { return 32; }
  void ShowCursor(bool show) override { cursor_changes.push_back(show ? "show" : "hide"); }
};

// Callbacks of an owner that keeps the defaults for redraws and drags, notes the rest,
// and can replace each free-trackball rotation by a rotation of its choice.
class NotingCallbacks : public kor::QTrackballCallbacks {
 public:
  // Fetches the defaults once. That is enough because GetDefaultCallbacks gives the same pointer
  // even while other callbacks are installed, which DefaultCallbacksComeBackWithNull checks.
  explicit NotingCallbacks(QTrackball* trackball) : defaults_(trackball->GetDefaultCallbacks()) {}

  Strings events;
  bool replace_rotation = false;
  Quat replacement;

  void OnDestroy() override { events.push_back("destroy"); }
  // Forwarded without a note, so the expected event lists hold no entry for redraw requests.
  void RequestRedraw() override { defaults_->RequestRedraw(); }
  void Redraw() override {
    events.push_back("redraw");
    defaults_->Redraw();
  }
  void Drag(IPoint start, IPoint last, IPoint current) override {
    // Notes the step from the last point to the current one and leaves out the start, giving for
    // example "drag 100,100 to 110,100".
    events.push_back("drag " + std::to_string(last.x) + "," + std::to_string(last.y) + " to " +
                     std::to_string(current.x) + "," + std::to_string(current.y));
    defaults_->Drag(start, last, current);
  }
  void OnDragBegin(IPoint start) override { events.push_back("begin " + std::to_string(start.x)); }
  void OnDragEnd(IPoint end) override { events.push_back("end " + std::to_string(end.x)); }
  // Overwrites the rotation in place before the trackball applies it. With replace_rotation off,
  // the rotation stays as the drag computed it.
  void ConstrainAxis(Quat* rotation) override {
    if (replace_rotation) *rotation = replacement;
  }

 private:
  kor::QTrackballCallbacks* defaults_;
};

// Counts what a listener is told. It is reference counted, so tests create it with new and hold it
// in an IRefPtr instead of placing it on the stack.
class CountingListener : public kor::irefobj_del<kor::QTrackballListener> {
 public:
  int frames = 0, destroyed = 0;
  void OnFrameDone(QTrackball*) override { ++frames; }
  void OnWindowDestroyed(QTrackball*) override { ++destroyed; }
};

// Degrees between two rotations; q and -q are one rotation.
float AngleBetween(const Quat& a, const Quat& b) {
  // The product is the rotation that leads from b to a. If the two quaternions have opposite signs
  // its angle can come out as, say, 350 degrees, and the smaller of 350 and 360 - 350 gives the
  // true 10.
  float degrees = (a * b.Conjugate()).AngleDegrees();
  return std::fmin(degrees, 360 - degrees);
}

// Sets up a 400 x 400 window with a trackball on it, but no paint and no event host: tests call
// Paint to get a sized viewport and UseHost to get animation. The window and holder_ each keep the
// trackball alive, so it can still be queried after the window has been destroyed.
class TrackballTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_now = 100.0;
    // The fake system goes in before the window and trackball exist and comes out again after both
    // are released in TearDown.
    kor::WindowSystem::SetCurrent(&system_);
    backend_ = new FakeBackend;
    window_ = new QWindow(backend_);
    renderer_ = new RecordingRenderer;
    window_->SetRenderer(renderer_);
    window_->OnSize(400, 400);
    trackball_ = static_cast<QTrackballImpl*>(QTrackballImpl::Create(window_, &FakeClock));
    holder_ = trackball_;
    // Needs the finished trackball, because the constructor asks it for its default callbacks.
    flick_callbacks_ = std::make_unique<NotingCallbacks>(trackball_);
    // Drops the calls made during setup, so the first paint of a test starts from an empty log.
    renderer_->ClearLog();
  }

  void TearDown() override {
    // Does nothing when a test has destroyed the window itself and set window_ to null, which such
    // a test must do. Window and trackball both go before the members host_ and flick_callbacks_
    // are destroyed.
    delete window_;
    window_ = nullptr;
    holder_.Release();
    kor::WindowSystem::SetCurrent(nullptr);
  }

  // A paint of the given rows (y down) through the window: the first one sizes.
  void Paint(const Rect& rows = Rect()) {
    // Empty rows mean that nothing is dirty, so whether the frame draws then depends on whether
    // the picture changed.
    backend_->update_rows = rows;
    window_->OnPaint();
  }
  void Fire(const char* name) { QWindow::FireEvent(window_, name); }
  void Press(int x, int y) {
    // The cursor is placed first because the event carries no position; the handler finds it
    // through the backend.
    backend_->cursor = IPoint(x, y);
    Fire("m:ldown");
  }
  void MoveTo(int x, int y, uint32_t time_ms) {
    backend_->cursor = IPoint(x, y);
    system_.time_ms = time_ms;
    Fire("m:move");
  }
  // Takes no point: the drag ends wherever the cursor was last put.
  void Lift(uint32_t time_ms) {
    system_.time_ms = time_ms;
    Fire("m:lup");
  }
  // Paints once and forgets what the renderer saw.
  void PaintAndForget() {
    Paint();
    renderer_->ClearLog();
  }
  void UseHost() { trackball_->SetEventHost(&host_); }
  void Tick(double seconds_later) {
    // The clock moves before the tick, so the host's clients see the new time during this tick.
    g_now += seconds_later;
    host_.Tick();
  }
  // A drag whose last step is the given rotation, taken in step_ms milliseconds, and a
  // release release_ms after it.
  // Every free-trackball step of the drags that follow becomes rotation.
  void ReplaceRotationsWith(const Quat& rotation) {
    // The replacement stays installed after this returns. Callers take it out with
    // SetCallbacks(nullptr), as Flick does at its end.
    flick_callbacks_->replace_rotation = true;
    flick_callbacks_->replacement = rotation;
    trackball_->SetCallbacks(flick_callbacks_.get());
  }
  // Two moves are needed because the first step of a drag records no speed. With step_ms 50 and
  // release_ms 50 the moves come at 5000 and 5050 and the release at 5100. The points just have to
  // differ, since the rotation is replaced by step whatever the distance.
  void Flick(const Quat& step, uint32_t step_ms, uint32_t release_ms) {
    ReplaceRotationsWith(step);
    Press(200, 200);
    MoveTo(210, 200, 5000);
    MoveTo(220, 200, 5000 + step_ms);
    Lift(5000 + step_ms + release_ms);
    trackball_->SetCallbacks(nullptr);
  }

  FakeSystem system_;
  FakeBackend* backend_ = nullptr;
  QWindow* window_ = nullptr;
  RecordingRenderer* renderer_ = nullptr;
  QTrackballImpl* trackball_ = nullptr;
  kor::IRefPtr holder_;
  // Attached to the trackball by UseHost alone. Until then seeks jump and releases do not spin.
  kor::QPeriodicEventHost host_;
  std::unique_ptr<NotingCallbacks> flick_callbacks_;
};

// ---- Construction and settings -----------------------------------------------------------

TEST(QTrackballDefaults, NewTrackballHasTheDocumentedSettings) {
  kor::IRefPtr holder(QTrackballImpl::Create(nullptr));
  QTrackball* trackball = holder.As<QTrackball>();
  EXPECT_FLOAT_EQ(trackball->GetFieldOfView(), 50);
  EXPECT_TRUE(trackball->IsAutoPresent());
  EXPECT_TRUE(trackball->IsAutoClear());
  EXPECT_TRUE(trackball->IsInteractionEnabled());
  EXPECT_TRUE(trackball->IsPanEnabled());
  EXPECT_TRUE(trackball->IsZoomEnabled());
  EXPECT_TRUE(trackball->IsInertiaEnabled());
  EXPECT_FALSE(trackball->IsCursorHiding());
  EXPECT_FALSE(trackball->IsRegionRedraw());
  EXPECT_FALSE(trackball->IsDragging());
  EXPECT_FALSE(trackball->IsAnimating());
  EXPECT_EQ(trackball->GetChangeCount(), 0);
  EXPECT_EQ(trackball->GetWindow(), nullptr);
  const float* background = trackball->GetBackgroundColor();
  EXPECT_FLOAT_EQ(background[0], 0.4f);
  EXPECT_FLOAT_EQ(background[2], 0.4f);
  EXPECT_TRUE(trackball->ReturnTrue());
  XForm view;
  EXPECT_TRUE(trackball->GetXForm(view)->IsIdentity());
  // Without a window: frames count, nothing else happens.
  trackball->Draw();
  EXPECT_EQ(trackball->GetFrameCount(), 1);
  trackball->RequestRedraw(true);
  EXPECT_EQ(trackball->GetChangeCount(), 1);
}

TEST(QTrackballDefaults, AnimatedSeekWithoutHostGoesThereAtOnce) {
  kor::IRefPtr holder(QTrackballImpl::Create(nullptr));
  QTrackball* trackball = holder.As<QTrackball>();
  XForm target;
  target.translation = FVector(1, 2, 3);
  // The flag asks for a flight, but with no event host there would be nothing to tick it, so the
  // view is set directly.
  trackball->SeekTo(target, true);
  XForm view;
  trackball->GetXForm(view);
  EXPECT_EQ(view.translation, FVector(1, 2, 3));
  EXPECT_FALSE(trackball->IsAnimating());
}

TEST_F(TrackballTest, BoundingBoxSetsTheSpheresAndHandsTheMatricesToTheRenderer) {
  Paint();
  // The box is 4 wide on each axis, so its centre is (1, 0, -1) and its diagonal is sqrt(48). Half
  // of that, about 3.46, is the radius expected of both the fit sphere and the camera's scene.
  trackball_->SetBoundingBox(FVector(-1, -2, -3), FVector(3, 2, 1));
  FVector centre;
  float radius = 0;
  trackball_->GetFitSphere(centre, radius);
  EXPECT_EQ(centre, FVector(1, 0, -1));
  EXPECT_FLOAT_EQ(radius, std::sqrt(48.0f) / 2);
  EXPECT_EQ(*trackball_->GetRotationCentre(), FVector(1, 0, -1));
  EXPECT_FLOAT_EQ(trackball_->GetCamera()->scene_radius, radius);

  float view[12], projection[16], given[16];
  trackball_->GetMatrices(view, projection);
  renderer_->GetProjection(given);
  // Compared exactly, without tolerance: the renderer must be given the very matrices that
  // GetMatrices reports. The view has 12 values because it is a 3 x 4 matrix.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(given[i], projection[i]);
  renderer_->GetModelView(given);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(given[i], view[i]);
  // With the identity view the fit centre sits at the view centre (the view matrix gives
  // view positions divided by K = 1 / r).
  kor::CenterScale* camera = trackball_->GetCamera();
  FVector at = camera->view_matrix.Apply(centre) * camera->inverse_radius;
  EXPECT_NEAR(at.x, 0, 1e-5f);
  EXPECT_NEAR(at.z, camera->view_centre.z, 1e-5f);
}

TEST_F(TrackballTest, ShowBoxDrawsTheBoundingBoxInWhite) {
  Paint();
  // The second flag shows the box. The first, left false here, would keep the owner's matrices in
  // place of the trackball's.
  trackball_->SetFlags(false, true);
  renderer_->ClearLog();
  trackball_->ApplyView();
  ASSERT_EQ(renderer_->Lines().size(), 12u);  // the software renderer's cage of lines
  EXPECT_FLOAT_EQ(renderer_->Lines()[0].v[0].color[0], 1.0f);
  EXPECT_FLOAT_EQ(renderer_->Lines()[0].v[0].color[1], 1.0f);
}

// ---- The frame ------------------------------------------------------------------------------

TEST_F(TrackballTest, FirstRedrawSizesTheViewportThenDrawsInOrder) {
  // Finish serves as a marker for the owner's drawing: its place in the log shows that the
  // callback runs after the matrices are set and before the present.
  trackball_->SetDrawCallback([](QWindow*, void* context) { static_cast<RecordingRenderer*>(context)->Finish(); },
                              renderer_);
  Paint();
  EXPECT_EQ(trackball_->ViewportWidth(), 400);
  EXPECT_EQ(trackball_->Region().redraw, Rect(0, 0, 400, 400));
  EXPECT_EQ(renderer_->StateCalls(),
            (Strings{"MakeCurrent", "SetViewport", "SetViewport", "SetColor3fv", "ClearAll", "SetModelView",
                     "SetProjection", "Finish", "Present"}));
  EXPECT_EQ(renderer_->CallsNamed("SetColor3fv"), (Strings{"SetColor3fv(0.4, 0.4, 0.4)"}));
  EXPECT_EQ(trackball_->GetFrameCount(), 1);
}

// The decision table of a frame: what reaches the renderer when nothing changed, when
// only the window's dirty area needs showing, and when the picture changed.
TEST_F(TrackballTest, FrameDecisionTable) {
  struct Case {
    const char* name;
    // The cases use 1 for a back buffer that survives a present and -1 for one that is swapped
    // away. A kept buffer can simply be presented again for a dirty area; a swapped one has to be
    // drawn anew.
    int back_buffer_kept;  // GetCapability(2)
    bool region_mode;
    bool changed;
    // Clip rectangles count y upwards and take a width and height. Rows 20 to 60 of a 400-row
    // window therefore start at 400 - 60 = 340, and Rect(10, 20, 50, 60) becomes SetClipRect(10,
    // 340, 40, 40).
    Rect dirty_rows;  // y down, in a 400-row window
    Strings calls;
  };
  const Strings full = {"SetColor3fv", "ClearAll", "SetModelView", "SetProjection", "Present"};
  const Case cases[] = {
      {"nothing changed, nothing dirty", -1, false, false, Rect(), {}},
      {"nothing changed, nothing dirty, kept", 1, true, false, Rect(), {}},
      {"dirty area, kept back buffer: present again", 1, false, false, Rect(10, 20, 50, 60), {"Present"}},
      {"dirty area, kept back buffer, region mode: present the dirty area",
       1,
       true,
       false,
       Rect(10, 20, 50, 60),
       {"SetClipRect(10, 340, 40, 40)", "Present", "ClearClipRect"}},
      {"dirty area, swapped back buffer: draw in full", -1, false, false, Rect(10, 20, 50, 60), full},
      {"changed", -1, false, true, Rect(), full},
      {"changed, kept back buffer", 1, false, true, Rect(), full},
      {"changed, region mode: nothing cleared by the frame",
       1,
       true,
       true,
       Rect(),
       {"SetModelView", "SetProjection", "Present"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    renderer_->SetCapability(2, c.back_buffer_kept);
    if (c.region_mode) {
      trackball_->EnableRegionRedraw();
    } else {
      trackball_->DisableRegionRedraw();
    }
    PaintAndForget();  // draws in full after the mode switch
    // The paint before it used up the change of the mode switch, so this request is what sets the
    // changed cases apart from the unchanged ones.
    if (c.changed) trackball_->RequestRedraw(false);
    Paint(c.dirty_rows);
    Strings calls;
    for (const std::string& call : renderer_->CallsWith()) {
      std::string name = call.substr(0, call.find('('));
      // rfind with position 0 tests for a prefix. Queries and MakeCurrent are left out, so the
      // expected lists hold just the calls that affect the picture.
      if (name == "MakeCurrent" || name.rfind("Get", 0) == 0 || name.rfind("Is", 0) == 0 ||
          name.rfind("Has", 0) == 0)
        continue;
      // SetClipRect keeps its arguments because the table checks which area is presented; the
      // other calls are compared by name.
      calls.push_back(name == "SetClipRect" ? call : name);
    }
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(TrackballTest, UnchangedFrameCallsNothingOfTheRenderer) {
  PaintAndForget();
  trackball_->Draw();
  // Not even MakeCurrent is issued when nothing changed, yet the frame is still counted.
  EXPECT_TRUE(renderer_->Log().empty());
  EXPECT_EQ(trackball_->GetFrameCount(), 2);
}

TEST_F(TrackballTest, SwitchesLeaveOutClearPresentOrView) {
  PaintAndForget();
  trackball_->SetAutoClear(false);
  trackball_->SetAutoPresent(false);
  trackball_->RequestRedraw(false);
  Paint();
  EXPECT_EQ(renderer_->StateCalls(), (Strings{"MakeCurrent", "SetModelView", "SetProjection"}));

  renderer_->ClearLog();
  // Clearing and presenting are still switched off from above, so once the view is fixed as well,
  // MakeCurrent is all that remains.
  trackball_->SetFlags(true, false);  // fixed view: the owner's matrices stay
  trackball_->RequestRedraw(false);
  Paint();
  EXPECT_EQ(renderer_->StateCalls(), (Strings{"MakeCurrent"}));
}

TEST_F(TrackballTest, ModeSwitchForcesTheNextFrameInFull) {
  PaintAndForget();
  int changes = trackball_->GetChangeCount();
  trackball_->EnableRegionRedraw();
  // The switch does not touch the change count, so the next frame has to be forced in some other
  // way; no RequestRedraw is made before either paint.
  EXPECT_EQ(trackball_->GetChangeCount(), changes);
  Paint();
  EXPECT_EQ(renderer_->CountCalls("Present"), 1);
  renderer_->ClearLog();
  trackball_->DisableRegionRedraw();
  Paint();
  EXPECT_EQ(renderer_->CountCalls("ClearAll"), 1);
}

TEST_F(TrackballTest, ListenerHearsEveryFrameThatReachesARenderer) {
  CountingListener* listener = new CountingListener;
  // A reference of the test's own, so the counters can be read whatever the trackball does with
  // its reference.
  kor::IRefPtr hold(listener);
  trackball_->SetListener(listener);
  Paint();
  Paint();  // nothing changed: still a frame
  EXPECT_EQ(listener->frames, 2);
  window_->SetRenderer(nullptr);
  // With no renderer the frame has nothing to reach, and the listener is not told of it.
  trackball_->Draw();
  EXPECT_EQ(listener->frames, 2);
  delete window_;
  // Keeps TearDown from deleting the window a second time. The trackball itself lives on through
  // holder_, which is why SetListener below is still allowed.
  window_ = nullptr;
  EXPECT_EQ(listener->destroyed, 1);
  trackball_->SetListener(nullptr);
}

TEST_F(TrackballTest, CursorIsHiddenAroundThePresentWhenAsked) {
  backend_->cursor = IPoint(100, 100);
  PaintAndForget();
  trackball_->EnableCursorHiding();
  trackball_->RequestRedraw(false);
  Paint();
  // One pair for the one present, in this order. A hide without its show would leave the user with
  // no cursor.
  EXPECT_EQ(system_.cursor_changes, (Strings{"hide", "show"}));
  backend_->cursor = IPoint(-5, 100);  // outside the window
  trackball_->RequestRedraw(false);
  Paint();
  EXPECT_EQ(system_.cursor_changes.size(), 2u);
}

TEST_F(TrackballTest, TimesAreMeasuredOnTheTrackballsClock) {
  // The clock moves inside the callback alone, so the whole 0.25 s belongs to drawing and the
  // clear takes 0. A quarter is exact in binary, so the sums carry no rounding.
  trackball_->SetDrawCallback([](QWindow*, void*) { g_now += 0.25; }, nullptr);
  Paint();
  EXPECT_DOUBLE_EQ(trackball_->GetDrawTime(), 0.25);
  EXPECT_DOUBLE_EQ(trackball_->GetFrameTime(), 0.25);
  EXPECT_DOUBLE_EQ(trackball_->GetClearTime(), 0);
  trackball_->SetDrawCallback([](QWindow*, void*) { g_now -= 1; }, nullptr);  // a clock that went back
  trackball_->RequestRedraw(false);
  Paint();
  // The measured difference would be -1 s; a negative time is reported as 0.
  EXPECT_DOUBLE_EQ(trackball_->GetDrawTime(), 0);
}

// In region mode the owner's UpdateRedrawRegion clears only what moved and the present
// is clipped to the old and new areas; a box over (100.5 .. 150.5) pixels of a 640 x 480
// viewport becomes the region (98, 98, 152, 152).
TEST_F(TrackballTest, RegionRedrawClearsAndPresentsOnlyWhatMoved) {
  window_->OnSize(640, 480);
  // Starts with a kept back buffer, so a frame can clear just the area drawn last. The second half
  // of the test changes this to a swapped one.
  renderer_->SetCapability(2, 1);
  trackball_->EnableRegionRedraw();
  struct Owner {
    QTrackball* trackball;
    RecordingRenderer* renderer;
  } owner{trackball_, renderer_};
  trackball_->SetDrawCallback(
      [](QWindow*, void* context) {
        auto* o = static_cast<Owner*>(context);
        // Pixel coordinates for the box: an orthographic view of the viewport.
        kor::FMatrix44 ortho;
        // One unit becomes one pixel of the 640 x 480 viewport, so the corners of the box can be
        // given directly in pixels.
        ortho.SetOrtho(0, 640, 0, 480, -1, 1);
        kor::FMatrix34 identity;
        o->renderer->SetProjection(ortho.m);
        o->renderer->SetModelView(identity.m);
        // Has to follow both matrix calls, because the box is measured in the projection they set
        // up.
        o->trackball->UpdateRedrawRegion(FVector(100.5f, 100.5f, 0), FVector(150.5f, 150.5f, 0));
      },
      &owner);
  Paint();  // the first region: the whole viewport was the last redraw region
  EXPECT_EQ(trackball_->Region().redraw, Rect(98, 98, 152, 152));
  // The first clip is for the clear and the second for the present. Both cover the whole viewport,
  // since that was the region before the box narrowed it.
  EXPECT_EQ(renderer_->CallsNamed("SetClipRect"),
            (Strings{"SetClipRect(0, 0, 640, 480)", "SetClipRect(0, 0, 640, 480)"}));

  renderer_->ClearLog();
  trackball_->RequestRedraw(false);
  // Window rows count downwards while the region counts upwards, so 98 to 152 becomes 480 - 152 =
  // 328 to 480 - 98 = 382.
  EXPECT_EQ(backend_->invalidations.back().rows, Rect(98, 480 - 152, 152, 480 - 98));
  Paint();
  // Clear the last region (kept back buffer), present the union with everything older.
  Strings calls = renderer_->StateCalls();
  // The clip takes a size and not a far corner: 152 - 98 = 54 on each side.
  EXPECT_EQ(renderer_->CallsNamed("SetClipRect").front(), "SetClipRect(98, 98, 54, 54)");
  EXPECT_EQ(renderer_->CountCalls("ClearAll"), 1);
  // One lifts the clip of the clear and one that of the present. The frame must end with the clip
  // lifted, or it would cut off later drawing.
  EXPECT_EQ(renderer_->CountCalls("ClearClipRect"), 2);
  EXPECT_EQ(calls.back(), "ClearClipRect");
  EXPECT_TRUE(trackball_->Region().active);

  // A renderer whose presents swap clears the older area too.
  renderer_->SetCapability(2, -1);
  renderer_->ClearLog();
  trackball_->RequestRedraw(false);
  Paint();
  EXPECT_EQ(renderer_->CallsNamed("SetClipRect").front(), "SetClipRect(0, 0, 640, 480)");
}

TEST_F(TrackballTest, RedrawAllMakesTheWholeClientAreaTheRegion) {
  Paint();
  trackball_->EnableRegionRedraw();
  int changes = trackball_->GetChangeCount();
  trackball_->RedrawAll(true);
  EXPECT_EQ(trackball_->GetChangeCount(), changes + 1);
  EXPECT_EQ(trackball_->Region().redraw, Rect(0, 0, 400, 400));
  // The backend gets null rows, meaning the whole client area, and the true passed to RedrawAll
  // arrives as the request to update at once.
  EXPECT_TRUE(backend_->invalidations.back().whole);
  EXPECT_TRUE(backend_->invalidations.back().update_now);
}

TEST_F(TrackballTest, ResizeSetsViewportRegionAndCountsAChange) {
  Paint();
  int changes = trackball_->GetChangeCount();
  renderer_->ClearLog();
  window_->OnSize(300, 150);
  // Once a first paint has sized the viewport, a resize sets it straight away without waiting for
  // the next frame.
  EXPECT_EQ(renderer_->CallsNamed("SetViewport"), (Strings{"SetViewport(0, 0, 300, 150)"}));
  EXPECT_EQ(trackball_->GetChangeCount(), changes + 1);
  EXPECT_EQ(trackball_->Region().redraw, Rect(0, 0, 300, 150));
  trackball_->ApplyView();
  // The shorter side over the longer here: 150 / 300 = 0.5. It is read after ApplyView has brought
  // the camera up to the new size.
  EXPECT_FLOAT_EQ(trackball_->GetCamera()->aspect_x, 0.5f);
}

// ---- Callbacks and drags --------------------------------------------------------------------

TEST_F(TrackballTest, DefaultCallbacksComeBackWithNull) {
  kor::QTrackballCallbacks* defaults = trackball_->GetDefaultCallbacks();
  NotingCallbacks mine(trackball_);
  trackball_->SetCallbacks(&mine);
  // The defaults must remain reachable while others are installed, because NotingCallbacks passes
  // its work on to them.
  EXPECT_EQ(trackball_->GetDefaultCallbacks(), defaults);
  Paint();
  EXPECT_EQ(mine.events, (Strings{"redraw"}));
  trackball_->SetCallbacks(nullptr);
  trackball_->RequestRedraw(false);
  Paint();
  EXPECT_EQ(mine.events.size(), 1u);
}

TEST_F(TrackballTest, DragWithoutMovementBeginsAndEndsOnly) {
  Paint();
  NotingCallbacks mine(trackball_);
  trackball_->SetCallbacks(&mine);
  // The move handler exists just for the length of a drag; the press adds it and the release takes
  // it out again.
  EXPECT_FALSE(QWindow::HasHandlers(window_, "m:move"));
  Press(120, 80);
  EXPECT_TRUE(trackball_->IsDragging());
  EXPECT_TRUE(QWindow::HasHandlers(window_, "m:move"));
  EXPECT_EQ(backend_->captures, 1);
  MoveTo(120, 80, 2000);  // the same point: no drag step
  Press(130, 80);         // a second press during the drag is ignored
  Lift(2010);
  // The ignored press still moved the cursor to 130, and the end is reported at the cursor, hence
  // "end 130" after "begin 120".
  EXPECT_EQ(mine.events, (Strings{"begin 120", "end 130"}));
  EXPECT_FALSE(trackball_->IsDragging());
  EXPECT_FALSE(QWindow::HasHandlers(window_, "m:move"));
  EXPECT_EQ(backend_->releases, 1);
  // mine is a local, while the window is deleted later in TearDown, and that calls OnDestroy on
  // the installed callbacks. They must be taken out before mine goes out of scope.
  trackball_->SetCallbacks(nullptr);
}

TEST_F(TrackballTest, CancelModeEndsADragAsTheButtonDoes) {
  Paint();
  NotingCallbacks mine(trackball_);
  trackball_->SetCallbacks(&mine);
  Press(100, 100);
  MoveTo(110, 100, 2000);
  backend_->cursor = IPoint(111, 100);
  Fire("cancelmode");
  // The cursor went on to 111 without a move event, so the end is reported there with no drag step
  // from 110 to 111.
  EXPECT_EQ(mine.events, (Strings{"begin 100", "drag 100,100 to 110,100", "end 111"}));
  EXPECT_FALSE(trackball_->IsDragging());
  EXPECT_EQ(window_->CaptureCount(), 0);
  trackball_->SetCallbacks(nullptr);
}

TEST_F(TrackballTest, DisabledInteractionIgnoresDrags) {
  Paint();
  trackball_->DisableInteraction();
  Press(100, 100);
  EXPECT_FALSE(trackball_->IsDragging());
  EXPECT_FALSE(QWindow::HasHandlers(window_, "m:move"));
}

TEST_F(TrackballTest, RotatingDragTurnsTheViewCountsAndInvalidates) {
  Paint();
  int changes = trackball_->GetChangeCount();
  size_t invalidations = backend_->invalidations.size();
  Press(200, 200);
  MoveTo(260, 200, 2000);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_GT(view.rotation.AngleDegrees(), 5);
  EXPECT_NEAR(view.rotation.x, 0, 1e-6f);  // a drag to the right turns about y
  EXPECT_EQ(trackball_->GetChangeCount(), changes + 2);  // the drag step and its redraw request
  EXPECT_EQ(backend_->invalidations.size(), invalidations + 1);
  // The rotation centre keeps its view position.
  kor::CenterScale* camera = trackball_->GetCamera();
  FVector centre = camera->ViewPoint(camera->rotation_centre);
  EXPECT_NEAR(centre.x, camera->view_centre.x, 1e-5f);
  EXPECT_NEAR(centre.z, camera->view_centre.z, 1e-5f);
}

TEST_F(TrackballTest, ConstrainAxisChangesTheRotationBeforeItIsApplied) {
  NotingCallbacks mine(trackball_);
  mine.replace_rotation = true;
  // A turn about the view direction, which the drag below would not give by itself. The view
  // starts at identity, so after one step it must equal this rotation.
  mine.replacement = Quat(FVector(0, 0, 1), 0.5f);
  trackball_->SetCallbacks(&mine);
  Paint();
  Press(200, 200);
  MoveTo(260, 230, 2000);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_NEAR(AngleBetween(view.rotation, mine.replacement), 0, 1e-3f);
  trackball_->SetCallbacks(nullptr);
}

// Modifier drags: Ctrl zooms and Shift pans when allowed; a disallowed one changes
// nothing and reports false.
TEST_F(TrackballTest, ModifierDragsFollowTheirSwitches) {
  struct Case {
    uint32_t input;
    bool pan, zoom;
    bool changed;
    // A pan is listed as axis 0, though the diagonal drag below moves y as well; the check allows
    // for that.
    int moved_axis;  // translation component that moves: 0 x, 1 y, 2 z, -1 none
  };
  // In the last row both keys are down and panning is off, and the drag still zooms: Ctrl takes
  // precedence over Shift.
  const Case cases[] = {
      {kor::kInputCtrl, true, true, true, 2},   {kor::kInputCtrl, true, false, false, -1},
      {kor::kInputShift, true, true, true, 0},  {kor::kInputShift, false, true, false, -1},
      {kor::kInputShift | kor::kInputCtrl, false, true, true, 2},
  };
  Paint();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "input " << c.input << " pan " << c.pan << " zoom " << c.zoom);
    // Resets the view before the change count is read, so that neither the previous case nor the
    // reset enters the difference.
    trackball_->SetXForm(XForm());
    trackball_->SetPanEnabled(c.pan);
    trackball_->SetZoomEnabled(c.zoom);
    system_.input = c.input;
    int changes = trackball_->GetChangeCount();
    // ApplyDrag is called directly, with no press. It reads the modifier keys from system_.input
    // and returns whether the view changed.
    EXPECT_EQ(trackball_->ApplyDrag(IPoint(200, 200), IPoint(260, 140)), c.changed);
    XForm view;
    trackball_->GetXForm(view);
    EXPECT_TRUE(view.rotation.IsIdentity());
    const float moved[3] = {view.translation.x, view.translation.y, view.translation.z};
    for (int axis = 0; axis < 3; ++axis) {
      if (axis == c.moved_axis || (c.moved_axis == 0 && axis == 1)) {
        EXPECT_NE(moved[axis], 0) << axis;
      } else {
        EXPECT_EQ(moved[axis], 0) << axis;
      }
    }
    // Reads as ((input & Ctrl) && zoom) ? 1 : 0. A zoom counts one change of its own, whereas a
    // pan returns true but leaves the count alone.
    EXPECT_EQ(trackball_->GetChangeCount() - changes, c.input & kor::kInputCtrl && c.zoom ? 1 : 0);
  }
  system_.input = 0;
}

TEST_F(TrackballTest, AlignAxesModeTurnsAboutTheAxesAndNumbersTwo) {
  Paint();
  trackball_->SetRotationMode(1);  // not the align mode: the free trackball
  EXPECT_TRUE(trackball_->ApplyDrag(IPoint(200, 200), IPoint(200, 300)));
  XForm free_view;
  trackball_->GetXForm(free_view);

  trackball_->SetXForm(XForm());
  // Giving the axes is enough to turn the align mode on; no SetRotationMode call is needed.
  trackball_->SetAlignAxes(FVector(1, 0, 0), FVector(0, 1, 0));
  // Half the window's height down: e.y = -1, a quarter turn about x.
  EXPECT_TRUE(trackball_->ApplyDrag(IPoint(200, 200), IPoint(200, 400)));
  XForm aligned;
  trackball_->GetXForm(aligned);
  EXPECT_NEAR(aligned.rotation.AngleDegrees(), 90, 1e-3f);
  // A quarter turn has the half angle 45 degrees, so the x component is sin(45) = 0.707. The sign
  // is left open, because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(aligned.rotation.x), std::sin(kPi / 4), 1e-5f);
  EXPECT_GT(std::fabs(aligned.rotation.AngleDegrees() - free_view.rotation.AngleDegrees()), 1);
  EXPECT_FALSE(trackball_->LastStep().view_space);
}

TEST_F(TrackballTest, DragQueriesChangeNothing) {
  Paint();
  Quat rotation;
  trackball_->DragRotation(rotation, IPoint(200, 200), IPoint(300, 200));
  EXPECT_GT(rotation.AngleDegrees(), 5);
  XForm view;
  EXPECT_TRUE(trackball_->GetXForm(view)->IsIdentity());
  FVector point = trackball_->DragPoint(FVector(0.5f, 0.5f, 0.5f), IPoint(200, 200), IPoint(300, 200));
  EXPECT_GT(point.x, 0.5f);
  EXPECT_TRUE(trackball_->GetXForm(view)->IsIdentity());
  trackball_->SetPanEnabled(false);
  point = trackball_->DragPoint(FVector(0.5f, 0.5f, 0.5f), IPoint(200, 200), IPoint(300, 200));
  // DragPoint obeys the pan switch: with panning off, the same drag returns the point where it
  // was.
  EXPECT_NEAR(point.x, 0.5f, 1e-6f);
}

// ---- Inertia ---------------------------------------------------------------------------------

TEST_F(TrackballTest, ReleaseSoonAfterTheLastStepSpinsLateReleaseDoesNot) {
  Paint();
  UseHost();
  // The release comes 50 ms after the last step and still spins, while the 200 ms used further
  // down is too late, so the limit lies between the two.
  Flick(Quat(FVector(0, 1, 0), 10 * kPi / 180), 50, 50);
  EXPECT_TRUE(trackball_->IsSpinning());
  EXPECT_TRUE(trackball_->IsAnimating());

  Press(200, 200);  // a new press stops it
  EXPECT_FALSE(trackball_->IsSpinning());
  // Ends the drag, since a press during a drag is ignored and the next Flick would not begin. At
  // 9000 the release is long after any step, so it starts no spin.
  Lift(9000);

  Flick(Quat(FVector(0, 1, 0), 10 * kPi / 180), 50, 200);
  EXPECT_FALSE(trackball_->IsSpinning());
}

TEST_F(TrackballTest, FirstStepRecordsNothingReleaseAfterTheSecondSpinsWithIt) {
  Paint();
  UseHost();
  ReplaceRotationsWith(Quat(FVector(0, 1, 0), 0.2f));
  Press(200, 200);
  MoveTo(210, 200, 5000);
  // A step's duration is measured from the step before it, and the first has none. So nothing is
  // recorded, and the release 10 ms later has no speed to spin with.
  EXPECT_TRUE(trackball_->LastStep().rotation.IsIdentity());
  Lift(5010);
  EXPECT_FALSE(trackball_->IsSpinning());

  Press(200, 200);
  MoveTo(210, 200, 6000);
  MoveTo(220, 200, 6040);
  EXPECT_NEAR(trackball_->LastStep().rotation.Angle(), 0.2f, 1e-6f);
  EXPECT_DOUBLE_EQ(trackball_->LastStep().time_step, 0.04);
  Lift(6050);
  EXPECT_TRUE(trackball_->IsSpinning());
  // 0.2 radians in 6040 - 6000 = 40 ms is 5 radians per second, below the cap of one turn (about
  // 6.28), so the speed is kept as it is.
  EXPECT_NEAR(trackball_->Inertia().Speed(), 0.2 / 0.04, 1e-5);
  trackball_->SetCallbacks(nullptr);
}

// 10 degrees in 0.05 s spins at 200 degrees per second, 0.1 degree in 0.05 s (2 per
// second) does not spin, and 40 degrees in 0.05 s is held to one turn per second.
TEST_F(TrackballTest, SpinSpeedThresholdAndCap) {
  struct Case {
    float step_degrees;
    bool spins;
    double degrees_per_second;
  };
  for (const Case& c : {Case{10, true, 200}, Case{0.1f, false, 0}, Case{40, true, 360}}) {
    SCOPED_TRACE(c.step_degrees);
    trackball_->SetXForm(XForm());
    Paint();
    UseHost();
    Flick(Quat(FVector(0, 1, 0), c.step_degrees * kPi / 180), 50, 20);
    EXPECT_EQ(trackball_->IsSpinning(), c.spins);
    if (!c.spins) continue;
    XForm before;
    trackball_->GetXForm(before);
    Tick(0.01);  // the first tick only takes the time
    XForm after_first;
    trackball_->GetXForm(after_first);
    EXPECT_NEAR(AngleBetween(after_first.rotation, before.rotation), 0, 1e-4f);
    Tick(0.1);
    XForm after;
    trackball_->GetXForm(after);
    // 200 degrees per second gives 20 degrees in 0.1 s and the capped 360 gives 36. Both stay
    // below 180, beyond which AngleBetween would fold the angle back.
    EXPECT_NEAR(AngleBetween(after.rotation, before.rotation), c.degrees_per_second * 0.1, 0.05);
    // The spin turns about the rotation centre, which keeps its view position.
    kor::CenterScale* camera = trackball_->GetCamera();
    FVector centre = camera->ViewPoint(camera->rotation_centre);
    EXPECT_NEAR(centre.z, camera->view_centre.z, 1e-4f);
    trackball_->StopSpinning();
    EXPECT_FALSE(trackball_->IsSpinning());
  }
}

// Two drag steps with one event time give a step of 0 s: no speed, no spin, no NaN.
TEST_F(TrackballTest, ZeroTimeStepGivesNoInertia) {
  Paint();
  UseHost();
  Flick(Quat(FVector(0, 1, 0), 0.3f), 0, 10);
  EXPECT_FALSE(trackball_->IsSpinning());
  Tick(0.1);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_FALSE(std::isnan(view.rotation.w));
  EXPECT_FALSE(std::isnan(view.translation.x));
}

TEST_F(TrackballTest, ReleaseTimeWrapsWithTheEventCounter) {
  Paint();
  UseHost();
  ReplaceRotationsWith(Quat(FVector(0, 1, 0), 0.2f));
  Press(200, 200);
  MoveTo(210, 200, 0xFFFFFFC0u);
  // The step itself lasts 0xF0 - 0xC0 = 48 ms, with both times before the wrap. The release then
  // lies 0x20 ms later in unsigned 32-bit arithmetic; compared as plain numbers it would seem to
  // come before the step.
  MoveTo(220, 200, 0xFFFFFFF0u);
  Lift(0x00000010u);  // 32 ms after the last step, across the wrap
  EXPECT_TRUE(trackball_->IsSpinning());
  trackball_->SetCallbacks(nullptr);
}

TEST_F(TrackballTest, DisabledInertiaOrNoHostDoesNotSpin) {
  Paint();
  Flick(Quat(FVector(0, 1, 0), 0.3f), 50, 10);  // no host
  EXPECT_FALSE(trackball_->IsSpinning());
  // With a host attached, the inertia switch is the one thing left that can prevent the spin in
  // the next flick.
  UseHost();
  trackball_->SetInertiaEnabled(false);
  Flick(Quat(FVector(0, 1, 0), 0.3f), 50, 10);
  EXPECT_FALSE(trackball_->IsSpinning());
}

TEST_F(TrackballTest, NewHostTakesBothClientsFromTheOld) {
  kor::QPeriodicEventHost other;
  trackball_->SetEventHost(&other);
  // The two clients are the spin and the flight. Both join the host as soon as it is set and stay
  // suspended while there is nothing to animate.
  EXPECT_EQ(other.GetSuspendedCount(), 2);
  UseHost();
  // A client belongs to one host at a time. Were it left in the old one as well, both hosts would
  // tick the same view.
  EXPECT_EQ(other.GetSuspendedCount() + other.GetActiveCount(), 0);
  EXPECT_EQ(host_.GetSuspendedCount(), 2);
  trackball_->SetEventHost(nullptr);
  EXPECT_EQ(host_.GetSuspendedCount(), 0);
}

// The host ends first: it lets the clients go, and the trackball then jumps instead of
// flying and never reaches the freed host.
TEST_F(TrackballTest, HostThatEndsFirstLeavesSeeksJumping) {
  Paint();
  {
    kor::QPeriodicEventHost short_lived;
    trackball_->SetEventHost(&short_lived);
    Fire("left");
    EXPECT_TRUE(trackball_->IsAnimating());
  }
  EXPECT_FALSE(trackball_->IsAnimating());
  // Puts the view back to identity, so the 30 degrees below are those of the second key press
  // alone.
  trackball_->SetXForm(XForm());
  Fire("left");
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_NEAR(view.rotation.AngleDegrees(), 30, 1e-3f);
  Flick(Quat(FVector(0, 1, 0), 0.3f), 50, 10);
  EXPECT_FALSE(trackball_->IsSpinning());
}

// The trackball dies while it spins: the host must not tick into its freed camera.
TEST_F(TrackballTest, DyingWhileSpinningLeavesTheHost) {
  Paint();
  UseHost();
  Flick(Quat(FVector(0, 1, 0), 0.3f), 50, 10);
  ASSERT_TRUE(trackball_->IsSpinning());
  delete window_;
  // TearDown's delete then does nothing. The window's reference has to go first, so that releasing
  // holder_ really destroys the trackball.
  window_ = nullptr;
  holder_.Release();  // the last reference
  trackball_ = nullptr;
  EXPECT_EQ(host_.GetActiveCount() + host_.GetSuspendedCount(), 0);
  Tick(0.1);
}

TEST_F(TrackballTest, WindowDestructionDropsTheWindowsReferenceAndHandlers) {
  NotingCallbacks mine(trackball_);
  trackball_->SetCallbacks(&mine);
  QWindow::AddHandler(window_, "m:ldown", [](QWindow*, void*) {}, nullptr);
  QWindow* window = window_;
  window_ = nullptr;
  // Called directly instead of deleting the window, so that the window can still be asked about
  // its handlers afterwards. window_ is already null, which keeps TearDown away from it.
  window->OnDestroy();
  EXPECT_EQ(mine.events, (Strings{"destroy"}));
  EXPECT_EQ(trackball_->GetWindow(), nullptr);
  EXPECT_FALSE(QWindow::HasHandlers(window, "redraw"));
  EXPECT_TRUE(QWindow::HasHandlers(window, "m:ldown"));  // the owner's own stays
  window->Release();
  trackball_->SetCallbacks(nullptr);
  // Only our reference is left.
  EXPECT_EQ(trackball_->AddRef(), 2);
  trackball_->Release();
}

// ---- Fly-to, arrow keys, home ----------------------------------------------------------------

TEST_F(TrackballTest, ArrowKeysTurnByThirtyDegrees) {
  struct Case {
    const char* key;
    FVector axis;
    float degrees;
  };
  // A turn the other way is written either with a reversed axis ("right") or with a negative angle
  // ("down"); both are the same kind of rotation.
  const Case cases[] = {{"left", {0, 1, 0}, 30}, {"right", {0, -1, 0}, 30}, {"up", {1, 0, 0}, 30},
                        {"down", {1, 0, 0}, -30}};
  Paint();
  UseHost();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    trackball_->SetXForm(XForm());
    Fire(c.key);
    EXPECT_TRUE(trackball_->IsAnimating());
    // A flight goes at half a turn per second, so 30 degrees take 1/6 s and one second is more
    // than enough to end it.
    Tick(1.0);
    XForm view;
    trackball_->GetXForm(view);
    Quat want(c.axis, c.degrees * kPi / 180);
    EXPECT_NEAR(AngleBetween(view.rotation, want), 0, 1e-3f);
    EXPECT_FALSE(trackball_->IsAnimating());
  }
}

TEST_F(TrackballTest, TwoQuickArrowPressesTurnBySixtyDegrees) {
  Paint();
  UseHost();
  Fire("left");
  Tick(0.02);
  Fire("left");
  // The second press adds its 30 degrees to the target of the running flight and not to the view,
  // which has barely left its start. Otherwise quick presses would lose part of their turn.
  EXPECT_NEAR(trackball_->Seeker().Target().rotation.AngleDegrees(), 60, 1e-3f);
  Tick(1.0);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_NEAR(view.rotation.AngleDegrees(), 60, 1e-3f);
  // The half angle is 30 degrees, so y is 0.5. Its positive sign shows that both presses turned
  // the same way.
  EXPECT_NEAR(view.rotation.y, std::sin(kPi / 6), 1e-5f);
  EXPECT_FALSE(trackball_->IsAnimating());
}

// The first seek that interrupts a running one goes at twice the speed; the next
// interruption of that chain at the normal speed again.
TEST_F(TrackballTest, FirstInterruptingSeekGoesTwiceAsFast) {
  Paint();
  UseHost();
  Fire("left");
  // 30 degrees is pi / 6 radians; at pi radians per second the flight takes 1/6 s.
  EXPECT_NEAR(trackball_->Seeker().Duration(), (kPi / 6) / kPi, 1e-6);
  Tick(0.02);
  Fire("left");
  XForm view;
  trackball_->GetXForm(view);
  // The duration is worked out from where the view stands now to the new target, not from the 30
  // degrees added by the key.
  double remaining = AngleBetween(trackball_->Seeker().Target().rotation, view.rotation) * kPi / 180;
  EXPECT_NEAR(trackball_->Seeker().Duration(), remaining / (2 * kPi), 1e-5);
  Fire("left");
  // view is still current, because no tick has come since it was read; only the target has moved
  // on.
  remaining = AngleBetween(trackball_->Seeker().Target().rotation, view.rotation) * kPi / 180;
  EXPECT_NEAR(trackball_->Seeker().Duration(), remaining / kPi, 1e-5);
  Tick(1.0);
  // A new chain after the flight ended: its first interruption is fast again.
  Fire("up");
  Fire("up");
  // With no tick between the presses the whole 60 degrees lie ahead: pi / 3 at twice the speed, 2
  // * pi, is 1/6 s.
  EXPECT_NEAR(trackball_->Seeker().Duration(), (kPi / 3) / (2 * kPi), 1e-5);
}

TEST_F(TrackballTest, SeekTicksApproachTheTargetAndEndOnIt) {
  Paint();
  UseHost();
  XForm target;
  target.rotation = Quat(FVector(0, 1, 0), kPi / 2);
  trackball_->SeekTo(target, true);
  EXPECT_NEAR(trackball_->Seeker().Duration(), 0.5, 1e-6);
  // Half of the 0.5 s flight, hence 45 degrees. A flight counts from the SeekTo call, so its first
  // tick already moves the view, unlike that of a spin.
  Tick(0.25);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_NEAR(view.rotation.AngleDegrees(), 45, 1e-3f);
  Tick(0.3);
  trackball_->GetXForm(view);
  // Exact equality: the ticks add up to 0.55 s, past the end, and the last one must set the target
  // itself and not a value interpolated close to it.
  EXPECT_EQ(view.rotation.y, target.rotation.y);
  EXPECT_EQ(view.rotation.w, target.rotation.w);
  EXPECT_FALSE(trackball_->IsAnimating());
  EXPECT_FALSE(trackball_->Seeker().IsActive());
}

TEST_F(TrackballTest, SeekWithoutAnimationJumpsAndRedraws) {
  Paint();
  UseHost();
  XForm target;
  target.scale = 2;
  int changes = trackball_->GetChangeCount();
  // A host is attached, so it is the false flag that makes the view jump here.
  trackball_->SeekTo(target, false);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_EQ(view.scale, 2);
  // The same count as for a rotating drag step: the change of the view and the redraw request that
  // follows it.
  EXPECT_EQ(trackball_->GetChangeCount(), changes + 2);
  EXPECT_FALSE(trackball_->IsAnimating());
}

// "home" during a spin stops the spin and flies to the identity at no less than the
// spin's speed (here one turn per second, faster than the seek's own half turn).
TEST_F(TrackballTest, HomeDuringASpinFliesHomeAtTheSpinsSpeed) {
  Paint();
  UseHost();
  trackball_->SetRotationCentre(FVector(0, 0, 0));
  // 40 degrees in 50 ms would be 800 per second and is held to 360, one turn per second.
  Flick(Quat(FVector(0, 1, 0), 40 * kPi / 180), 50, 10);
  ASSERT_TRUE(trackball_->IsSpinning());
  // The spin's first tick just takes the time. The turning comes from the next one: 0.3 s at 360
  // degrees per second.
  Tick(0.01);
  Tick(0.3);  // about 108 degrees of spin
  XForm spun;
  trackball_->GetXForm(spun);
  Fire("home");
  EXPECT_FALSE(trackball_->IsSpinning());
  EXPECT_TRUE(trackball_->IsAnimating());
  EXPECT_EQ(*trackball_->GetRotationCentre(), trackball_->GetCamera()->fit_centre);
  double angle = trackball_->Seeker().RotationChange().Angle();
  // About 108 degrees remain, which take 0.3 s at the spin's speed. At the seek's own half turn
  // per second they would take 0.6 s, and the view would visibly slow down.
  EXPECT_NEAR(trackball_->Seeker().Duration(), angle / (2 * kPi), 1e-5);
  Tick(1.0);
  XForm view;
  EXPECT_TRUE(trackball_->GetXForm(view)->IsIdentity());
}

TEST_F(TrackballTest, GoHomeKeepsTheRotation) {
  Paint();
  XForm away;
  away.scale = 3;
  away.rotation = Quat(FVector(1, 1, 0), 0.7f);
  away.translation = FVector(1, 2, 3);
  trackball_->SetXForm(away);
  trackball_->SetRotationCentre(FVector(9, 9, 9));
  // Unlike the "home" key, which flies to the full identity, this resets scale, translation and
  // rotation centre and leaves the rotation alone. The false makes it jump.
  trackball_->GoHome(false);
  XForm view;
  trackball_->GetXForm(view);
  EXPECT_EQ(view.scale, 1);
  EXPECT_EQ(view.translation, FVector(0, 0, 0));
  EXPECT_EQ(view.rotation.x, away.rotation.x);
  EXPECT_EQ(*trackball_->GetRotationCentre(), trackball_->GetCamera()->fit_centre);
}

TEST_F(TrackballTest, DragStopsAFlight) {
  Paint();
  UseHost();
  Fire("left");
  ASSERT_TRUE(trackball_->IsAnimating());
  // The press alone ends the flight, before any movement, so the drag and the flight never both
  // move the view.
  Press(200, 200);
  EXPECT_FALSE(trackball_->IsAnimating());
  Lift(9000);
}

}  // namespace
