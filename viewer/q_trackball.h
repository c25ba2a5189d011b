// The trackball camera: the viewer's camera controller. It owns the view transform of the
// scene, turns drags and arrow keys on its window into rotations, pans and zooms, keeps
// the matrices, runs each frame (clear, set the view, let the owner draw, present), can
// redraw only the screen region of what moved, keeps a flicked scene spinning and flies
// the camera to a new transform. Its mathematics are in trackball_math.h, its two
// animations in trackball_clients.h.
#pragma once

#include <cstdint>

#include "core/base/ref_obj.h"
#include "core/math/fvector.h"
#include "core/math/quat.h"
#include "core/math/rect.h"
#include "core/object/virt_xform_owner.h"
#include "viewer/trackball_clients.h"
#include "viewer/trackball_math.h"

namespace kor {

class QWindow;
class QTrackball;
class VirtPeriodicEventHost;

// The owner's side of a trackball. Each operation's base body does nothing; the
// trackball's built-in default callbacks (QTrackball::GetDefaultCallbacks) give the
// behaviour named at each operation, and an owner's callbacks usually pass the calls it
// does not change on to them. Called on the window thread from inside the window's event
// handlers; an exception thrown here passes out of the handler to the window.
class QTrackballCallbacks {
 public:
  QTrackballCallbacks() = default;
  QTrackballCallbacks(const QTrackballCallbacks&) = delete;
  QTrackballCallbacks& operator=(const QTrackballCallbacks&) = delete;
  virtual ~QTrackballCallbacks() = default;

  // The window fired "destroy". Default: nothing.
  virtual void OnDestroy() {}
  // A drag changed the view. Default: the trackball's RequestRedraw(false).
  virtual void RequestRedraw() {}
  // Inside QTrackball::Draw with the viewport, projection and view set: draw the scene.
  // Default: the trackball's draw callback with (window, context) when one is set.
  virtual void Redraw() {}
  // Each mouse move of a drag: the drag's start, the previous and the current cursor
  // point. Default: the trackball's ApplyDrag(last, current); when that changed the
  // view, change count + 1 and the current callbacks' RequestRedraw.
  virtual void Drag(IPoint start, IPoint last, IPoint current) {
    (void)start, (void)last, (void)current;
  }
  // A drag begins at start or ends at end. Default: nothing.
  virtual void OnDragBegin(IPoint start) { (void)start; }
  virtual void OnDragEnd(IPoint end) { (void)end; }
  // Before a free-trackball rotation is applied; may change it (axis locks). Default:
  // nothing.
  virtual void ConstrainAxis(Quat* rotation) { (void)rotation; }
};

// What the trackball tells a listener: a counted interface object whose reference the
// trackball keeps (QTrackball::SetListener). Window thread.
class QTrackballListener : public irefobj {
 public:
  // At the end of every QTrackball::Draw that reached a renderer.
  virtual void OnFrameDone(QTrackball* trackball) { (void)trackball; }
  // When the trackball's window fired "destroy".
  virtual void OnWindowDestroyed(QTrackball* trackball) { (void)trackball; }
};

// The camera controller as its owner sees it. Made by QTrackballImpl::Create as a
// counted object (irefobj with a real count); the owner holds a reference and the
// attached window holds one until it fires "destroy". Everything runs on the window
// thread: the window's handlers, the owner's calls and the periodic host's ticks of the
// two animations. The declaration order is the slot order of the interface.
class QTrackball : public VirtXFormOwner, public irefobj {
 public:
  // The drawing function of the default Redraw callback.
  using DrawFunction = void (*)(QWindow* window, void* context);

  // Rotation modes (SetRotationMode): the free trackball, and turning about two fixed
  // axes. Any value other than kAlignAxes is the free trackball.
  static constexpr int kFreeTrackball = 0;
  static constexpr int kAlignAxes = 2;

  // Slot 0 and 1 (VirtXFormOwner): SetXForm sets the view transform (change count + 1);
  // GetXForm copies it out.

  // The current callbacks; null selects the built-in default callbacks. Not owned.
  virtual void SetCallbacks(QTrackballCallbacks* callbacks) = 0;
  // The built-in default callbacks, whatever is current. Owned by the trackball.
  virtual QTrackballCallbacks* GetDefaultCallbacks() = 0;
  // Keeps one reference to listener, replacing (and releasing) the old one; null drops it.
  virtual void SetListener(QTrackballListener* listener) = 0;
  // Adds a reference to itself for the window (dropped when the window fires
  // "destroy"), remembers the window and registers its handlers there: "redraw",
  // "m:ldown", "m:lup", "destroy", "resize", "home", "cancelmode", "left", "right",
  // "up", "down" ("m:move" only while a drag runs). Attach to one window, once.
  virtual void AttachWindow(QWindow* window) = 0;
  // The drawing function of the default Redraw callback; null function removes it.
  virtual void SetDrawCallback(DrawFunction function, void* context) = 0;
  // One frame: clear, view, the callbacks' Redraw, present; only a present again, or
  // nothing at all, when nothing changed. Nothing without a window renderer.
  virtual void Draw() = 0;
  // Change count + 1 and invalidation of the redraw region (region mode) or of the whole
  // window; update_now paints before returning. Without a window it only counts.
  virtual void RequestRedraw(bool update_now) = 0;
  // Change count + 1; the redraw region becomes the whole client area, and the whole
  // window is invalidated.
  virtual void RedrawAll(bool update_now) = 0;
  virtual void SetAutoPresent(bool on) = 0;  // default true
  virtual void SetAutoClear(bool on) = 0;    // default true
  virtual bool IsAutoPresent() = 0;
  virtual bool IsAutoClear() = 0;
  // Degrees across the smaller window dimension; 50 after construction.
  virtual void SetFieldOfView(float degrees) = 0;
  virtual float GetFieldOfView() = 0;
  // Seconds spent presenting in the last frame, in the Redraw callback, on the whole
  // last frame and clearing, as measured by the trackball's clock.
  virtual double GetPresentTime() = 0;
  virtual double GetDrawTime() = 0;
  virtual double GetFrameTime() = 0;
  virtual double GetClearTime() = 0;
  virtual int GetChangeCount() = 0;
  virtual int GetFrameCount() = 0;  // Draw calls
  // Mouse drags are ignored while interaction is disabled (enabled by default).
  virtual void DisableInteraction() = 0;
  virtual void EnableInteraction() = 0;
  virtual bool IsInteractionEnabled() = 0;
  virtual bool IsDragging() = 0;  // a left-button drag runs
  virtual void NoOp(uint32_t unused) = 0;
  virtual bool ReturnTrue() = 0;
  // Scale 1 and no translation with the rotation kept, about the fit centre; animated
  // through the fly-to when asked (and an event host is set).
  virtual void GoHome(bool animate) = 0;
  virtual void SetBackgroundColor(const float rgb[3]) = 0;  // default 0.4, 0.4, 0.4
  virtual const float* GetBackgroundColor() = 0;            // three floats, owned by the trackball
  // fixed_view: Draw leaves the renderer's matrices as the owner set them; show_box:
  // ApplyView draws the bounding box in white.
  virtual void SetFlags(bool fixed_view, bool show_box) = 0;
  // Fit sphere, scene sphere and rotation centre from the box (centre and half the
  // diagonal), stores the box, ApplyView.
  virtual void SetBoundingBox(const FVector& min, const FVector& max) = 0;
  // Recomputes the matrices and hands them to the window's renderer (with the box when
  // show_box is set); without a renderer only recomputes.
  virtual void ApplyView() = 0;
  virtual void SetFitSphere(const FVector& centre, float radius) = 0;
  virtual void GetFitSphere(FVector& centre, float& radius) = 0;
  // The sphere whose radius bounds the depth range.
  virtual void SetSceneSphere(const FVector& centre, float radius) = 0;
  // The camera record itself, for direct changes (then CenterScale::UpdateDerived).
  virtual CenterScale* GetCamera() = 0;
  virtual void SetRotationCentre(const FVector& centre) = 0;
  virtual const FVector* GetRotationCentre() = 0;
  // The view-space point where the fitted sphere's centre sits.
  virtual void SetEyeDirection(const FVector& centre) = 0;
  virtual FVector* GetEyeDirection() = 0;
  // The rotation a drag between two window points would give; no state changes.
  virtual Quat* DragRotation(Quat& out, IPoint from, IPoint to) = 0;
  // Where scene point p moves when dragged from one window point to another (Ctrl
  // along the view direction, else across it when pan is enabled).
  virtual FVector DragPoint(const FVector& p, IPoint from, IPoint to) = 0;
  // A view-space rotation step about the rotation centre, added to a running fly-to's
  // target; animated when asked.
  virtual void Rotate(const Quat& rotation, bool animate) = 0;
  // Applies a view-space rotation about the rotation centre to the given transform.
  virtual void RotateXForm(XForm& xform, const Quat& rotation) = 0;
  // One drag step from one window point to another (Ctrl zooms, Shift pans, else
  // rotates by the rotation mode); true when the view changed.
  virtual bool ApplyDrag(IPoint from, IPoint to) = 0;
  virtual void ZoomDrag(IPoint from, IPoint to) = 0;
  // kAlignAxes or the free trackball (default kFreeTrackball).
  virtual void SetRotationMode(int mode) = 0;
  // Stores both axes and selects kAlignAxes (defaults (1, 0, 0) and (0, 1, 0)).
  virtual void SetAlignAxes(const FVector& axis1, const FVector& axis2) = 0;
  virtual void SetScale2D(float scale) = 0;  // default 1
  // Region mode on or off; either forces the next frame to be drawn in full.
  virtual void EnableRegionRedraw() = 0;
  virtual void DisableRegionRedraw() = 0;
  virtual bool IsRegionRedraw() = 0;
  // Called by the owner while it draws, with the corners of the box of what moved:
  // clears the affected screen area and sets the redraw and present rectangles.
  virtual void UpdateRedrawRegion(const FVector& a, const FVector& b) = 0;
  // Copies of the last computed matrices (three rows of four, four rows of four).
  virtual void GetMatrices(float view12[12], float projection16[16]) = 0;
  virtual void SetPanEnabled(bool on) = 0;  // default true
  virtual bool IsPanEnabled() = 0;
  virtual void SetZoomEnabled(bool on) = 0;  // default true
  virtual bool IsZoomEnabled() = 0;
  // The cursor is hidden over the presented area while presenting (default off).
  virtual bool IsCursorHiding() = 0;
  virtual void DisableCursorHiding() = 0;
  virtual void EnableCursorHiding() = 0;
  // The host that ticks the inertia and the fly-to. Both leave the previous host, then
  // join the new one suspended; null leaves them detached. A host that ends first lets
  // them go; the trackball then animates nothing and seeks jump.
  virtual void SetEventHost(VirtPeriodicEventHost* host) = 0;
  virtual bool IsAnimating() = 0;  // inertia or fly-to active
  virtual QWindow* GetWindow() = 0;
  virtual bool IsSpinning() = 0;  // inertia active
  virtual void StopSpinning() = 0;
  virtual void SetInertiaEnabled(bool on) = 0;  // default true
  virtual bool IsInertiaEnabled() = 0;
  // Flies to target (the shorter way round, at least 180 degrees per second and no
  // slower than a spin it replaces, at most a second), or jumps there without animate.
  virtual void SeekTo(const XForm& target, bool animate) = 0;

 protected:
  QTrackball() = default;
  ~QTrackball() override = default;
};


// The trackball. Made only by Create as a counted object; it embeds its default callbacks
// and owns its two animation clients, which leave their host when it dies. Window thread.
class QTrackballImpl : public QTrackball {
 public:
  // A new trackball with count 0 (the caller adds its reference), attached to window
  // when one is given. clock: seconds for frame timing and the animations (null:
  // Clock::Seconds). Throws MemErrorX when the window's handler table cannot grow.
  static QTrackball* Create(QWindow* window, SecondsFunction clock = nullptr);

  void SetXForm(const XForm& x) override;
  XForm* GetXForm(XForm& out) override;
  void SetCallbacks(QTrackballCallbacks* callbacks) override;
  QTrackballCallbacks* GetDefaultCallbacks() override { return &default_callbacks_; }
  void SetListener(QTrackballListener* listener) override;
  void AttachWindow(QWindow* window) override;
  void SetDrawCallback(DrawFunction function, void* context) override;
  void Draw() override;
  void RequestRedraw(bool update_now) override;
  void RedrawAll(bool update_now) override;
  void SetAutoPresent(bool on) override { auto_present_ = on; }
  void SetAutoClear(bool on) override { auto_clear_ = on; }
  bool IsAutoPresent() override { return auto_present_; }
  bool IsAutoClear() override { return auto_clear_; }
  void SetFieldOfView(float degrees) override { camera_.SetFieldOfView(degrees); }
  float GetFieldOfView() override { return camera_.field_of_view; }
  double GetPresentTime() override { return present_time_; }
  double GetDrawTime() override { return draw_time_; }
  double GetFrameTime() override { return frame_time_; }
  double GetClearTime() override { return clear_time_; }
  int GetChangeCount() override { return change_count_; }
  int GetFrameCount() override { return frame_count_; }
  void DisableInteraction() override { interaction_enabled_ = false; }
  void EnableInteraction() override { interaction_enabled_ = true; }
  bool IsInteractionEnabled() override { return interaction_enabled_; }
  bool IsDragging() override { return dragging_; }
  void NoOp(uint32_t) override {}
  bool ReturnTrue() override { return true; }
  void GoHome(bool animate) override;
  void SetBackgroundColor(const float rgb[3]) override;
  const float* GetBackgroundColor() override { return background_; }
  void SetFlags(bool fixed_view, bool show_box) override;
  void SetBoundingBox(const FVector& min, const FVector& max) override;
  void ApplyView() override;
  void SetFitSphere(const FVector& centre, float radius) override { camera_.SetFitSphere(centre, radius); }
  void GetFitSphere(FVector& centre, float& radius) override;
  void SetSceneSphere(const FVector& centre, float radius) override;
  CenterScale* GetCamera() override { return &camera_; }
  void SetRotationCentre(const FVector& centre) override { camera_.rotation_centre = centre; }
  const FVector* GetRotationCentre() override { return &camera_.rotation_centre; }
  void SetEyeDirection(const FVector& centre) override { camera_.SetEyeDirection(centre); }
  FVector* GetEyeDirection() override { return &camera_.view_centre; }
  Quat* DragRotation(Quat& out, IPoint from, IPoint to) override;
  FVector DragPoint(const FVector& p, IPoint from, IPoint to) override;
  void Rotate(const Quat& rotation, bool animate) override;
  void RotateXForm(XForm& xform, const Quat& rotation) override { camera_.RotateInViewSpace(xform, rotation); }
  bool ApplyDrag(IPoint from, IPoint to) override;
  void ZoomDrag(IPoint from, IPoint to) override;
  void SetRotationMode(int mode) override { rotation_mode_ = mode; }
  void SetAlignAxes(const FVector& axis1, const FVector& axis2) override;
  void SetScale2D(float scale) override { camera_.scale_2d = scale; }
  void EnableRegionRedraw() override;
  void DisableRegionRedraw() override;
  bool IsRegionRedraw() override { return region_mode_; }
  void UpdateRedrawRegion(const FVector& a, const FVector& b) override;
  void GetMatrices(float view12[12], float projection16[16]) override;
  void SetPanEnabled(bool on) override { pan_enabled_ = on; }
  bool IsPanEnabled() override { return pan_enabled_; }
  void SetZoomEnabled(bool on) override { zoom_enabled_ = on; }
  bool IsZoomEnabled() override { return zoom_enabled_; }
  bool IsCursorHiding() override { return cursor_hiding_; }
  void DisableCursorHiding() override { cursor_hiding_ = false; }
  void EnableCursorHiding() override { cursor_hiding_ = true; }
  void SetEventHost(VirtPeriodicEventHost* host) override;
  bool IsAnimating() override;
  QWindow* GetWindow() override { return window_; }
  bool IsSpinning() override;
  void StopSpinning() override;
  void SetInertiaEnabled(bool on) override { inertia_enabled_ = on; }
  bool IsInertiaEnabled() override { return inertia_enabled_; }
  void SeekTo(const XForm& target, bool animate) override;
  virtual void Reserved() {}

  // For tests and diagnostics: the last recorded drag step, the redraw rectangles, the
  // animation clients and the viewport size the last "resize" stored.
  const DragStepRecord& LastStep() const noexcept { return step_; }
  const RedrawRegion& Region() const noexcept { return region_; }
  const QInertia& Inertia() const noexcept { return *inertia_; }
  const QTransformSeeker& Seeker() const noexcept { return *seeker_; }
  int32_t ViewportWidth() const noexcept { return viewport_width_; }
  int32_t ViewportHeight() const noexcept { return viewport_height_; }

 protected:
  explicit QTrackballImpl(SecondsFunction clock);
  ~QTrackballImpl() override;

 private:
  template <typename T>
  friend class irefobj_del;

  // The behaviour the owner gets unless it sets callbacks of its own.
  class DefaultCallbacks : public QTrackballCallbacks {
   public:
    explicit DefaultCallbacks(QTrackballImpl* trackball) noexcept : trackball_(trackball) {}
    void RequestRedraw() override;
    void Redraw() override;
    void Drag(IPoint start, IPoint last, IPoint current) override;

   private:
    QTrackballImpl* trackball_;
  };

  // The window's handlers, with the trackball as context.
  static void OnRedrawEvent(QWindow* window, void* context);
  static void OnResizeEvent(QWindow* window, void* context);
  static void OnButtonDown(QWindow* window, void* context);
  static void OnMouseMove(QWindow* window, void* context);
  static void OnButtonUp(QWindow* window, void* context);
  static void OnDestroyEvent(QWindow* window, void* context);
  static void OnHomeKey(QWindow* window, void* context);
  static void OnLeftKey(QWindow* window, void* context);
  static void OnRightKey(QWindow* window, void* context);
  static void OnUpKey(QWindow* window, void* context);
  static void OnDownKey(QWindow* window, void* context);

  void Resize();
  void EndDrag();
  void StartInertia();
  void RemoveHandlers(QWindow* window);
  void NotifyFrameDone();
  double Now() const { return clock_(); }

  CenterScale camera_;
  DefaultCallbacks default_callbacks_{this};
  QTrackballCallbacks* callbacks_ = &default_callbacks_;
  QWindow* window_ = nullptr;
  IRefPtr listener_;
  DrawFunction draw_function_ = nullptr;
  void* draw_context_ = nullptr;
  float background_[3] = {0.4f, 0.4f, 0.4f};
  bool auto_present_ = true, auto_clear_ = true;
  bool fixed_view_ = false, show_box_ = false;
  FBox box_;
  bool sized_ = false;
  bool interaction_enabled_ = true, dragging_ = false;
  bool pan_enabled_ = true, zoom_enabled_ = true, inertia_enabled_ = true;
  bool cursor_hiding_ = false;
  int rotation_mode_ = kFreeTrackball;
  FVector align_axis1_{1, 0, 0}, align_axis2_{0, 1, 0};
  float trackball_radius_ = 0.8f;
  IPoint drag_start_, last_drag_point_;
  int32_t drag_counter_ = -1;
  int32_t frame_count_ = 0, change_count_ = 0;
  int32_t last_drawn_change_count_ = -1;
  int32_t viewport_width_ = 0, viewport_height_ = 0;
  bool region_mode_ = false;
  RedrawRegion region_;
  double present_time_ = 0, frame_time_ = 0, draw_time_ = 0, clear_time_ = 0;
  DragStepRecord step_;
  SecondsFunction clock_;
  RefPtr<QInertia> inertia_;
  RefPtr<QTransformSeeker> seeker_;
  bool seek_speed_up_used_ = false;
};

}  // namespace kor
