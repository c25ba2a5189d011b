/*
 * Turns window events into changes of one camera record, and redraws the scene only as far as a
 * change calls for. The window's handlers arrive with the trackball as context; a mouse move goes
 * through the current callbacks to ApplyDrag, which changes the camera and records the step, and a
 * release soon afterwards hands that step to the inertia client. Arrow keys, Home and the owner's
 * seeks all end in SeekTo, which starts the fly-to client or jumps. The two clients write into the
 * same camera, so each path that starts one suspends both first. Draw compares change_count_ with
 * the count of the last drawn frame to choose between drawing, presenting again and doing nothing,
 * so a change that skips the count may not be shown.
 */
#include "viewer/q_trackball.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/threads/clock.h"
#include "viewer/draw_utils.h"
#include "viewer/q_window.h"
#include "viewer/virt_renderer.h"

namespace kor {

namespace {

constexpr float kPi = 3.1415927f;
// A release this soon after the last drag step continues the step as a spin.
constexpr double kFlickWindow = 0.1;
// Slower spins than this are not worth continuing; faster ones are held to one turn
// per second.
const float kSlowestSpin = DegreesToRadians(5);
constexpr double kFastestSpin = 2 * 3.14159265358979323846;
// One arrow key turns by 30 degrees.
constexpr float kArrowStep = kPi * (1.0f / 6.0f);

const char* const kRedraw = "redraw";
const char* const kLButtonDown = "m:ldown";
const char* const kLButtonUp = "m:lup";
const char* const kMouseMove = "m:move";
const char* const kDestroy = "destroy";
const char* const kResize = "resize";
const char* const kHome = "home";
const char* const kCancelMode = "cancelmode";
const char* const kLeft = "left";
const char* const kRight = "right";
const char* const kUp = "up";
const char* const kDown = "down";

double ClockSeconds() { return Clock::Seconds(); }

// y-up rectangle (left, bottom, right, top) as the renderer's clip rectangle.
void SetClip(VirtRenderer* renderer, const Rect& rect) {
  // In this y-up layout the field named top holds the lower edge, so bottom - top is a positive
  // height: Rect(0, 0, 800, 600) gives origin (0, 0) and size 800 by 600.
  renderer->SetClipRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// Valid only for a context that was registered as a QTrackballImpl pointer. The class has two
// bases, so a pointer to one of them passed through void* could come back with the wrong address.
QTrackballImpl* Self(void* context) { return static_cast<QTrackballImpl*>(context); }

}  // namespace

// With a window, the returned object already carries the reference AttachWindow takes for it;
// without one it carries none until the caller adds its own.
QTrackball* QTrackballImpl::Create(QWindow* window, SecondsFunction clock) {
  auto* trackball = new irefobj_del<QTrackballImpl>(clock);
  if (window) {
    try {
      trackball->AttachWindow(window);
    } catch (...) {
      delete trackball;
      throw;
    }
  }
  return trackball;
}

// clock_ is declared before inertia_ and seeker_ in the class, so it is set by the time they are
// built from it. Moving the members would hand them an unset function pointer. Sharing one clock
// keeps frame times and animations on the same time base.
QTrackballImpl::QTrackballImpl(SecondsFunction clock)
    : clock_(clock ? clock : &ClockSeconds),
      inertia_(new QInertia(clock_)),
      seeker_(new QTransformSeeker(clock_)) {
  camera_.SetFieldOfView(50);
  box_.min.Set(0, 0, 0);
  box_.max.Set(1, 1, 1);
}

QTrackballImpl::~QTrackballImpl() {
  // A client still registered would keep ticking into this trackball's camera through
  // the host's reference.
  inertia_->Unregister();
  seeker_->Unregister();
}

// ---- Default callbacks ---------------------------------------------------------------

void QTrackballImpl::DefaultCallbacks::RequestRedraw() { trackball_->RequestRedraw(false); }

void QTrackballImpl::DefaultCallbacks::Redraw() {
  if (trackball_->draw_function_) trackball_->draw_function_(trackball_->window_, trackball_->draw_context_);
}

// Asks callbacks_ for the redraw, not this object, so an owner that overrides only RequestRedraw
// still gets it after forwarding Drag here. With the default RequestRedraw the count rises more
// than once per step, which Draw does not mind: it tests only whether the counts differ.
void QTrackballImpl::DefaultCallbacks::Drag(IPoint, IPoint last, IPoint current) {
  if (trackball_->ApplyDrag(last, current)) {
    ++trackball_->change_count_;
    trackball_->callbacks_->RequestRedraw();
  }
}

// ---- Owner's settings ------------------------------------------------------------------

void QTrackballImpl::SetXForm(const XForm& x) {
  camera_.view = x;
  ++change_count_;
}

XForm* QTrackballImpl::GetXForm(XForm& out) {
  out = camera_.view;
  return &out;
}

void QTrackballImpl::SetCallbacks(QTrackballCallbacks* callbacks) {
  // callbacks_ is never null, so the handlers call it without a test. The object is not owned and
  // must stay alive while it is set.
  callbacks_ = callbacks ? callbacks : &default_callbacks_;
}

void QTrackballImpl::SetListener(QTrackballListener* listener) { listener_.Assign(listener); }

void QTrackballImpl::SetDrawCallback(DrawFunction function, void* context) {
  draw_function_ = function;
  draw_context_ = context;
}

void QTrackballImpl::SetBackgroundColor(const float rgb[3]) { std::memcpy(background_, rgb, sizeof background_); }

void QTrackballImpl::SetFlags(bool fixed_view, bool show_box) {
  fixed_view_ = fixed_view;
  show_box_ = show_box;
}

// The sphere encloses the box: corners (0, 0, 0) and (2, 4, 4) give centre (1, 2, 2), diagonal 6
// and radius 3. ApplyView comes last because the matrices and the drawn box depend on everything
// set before it.
void QTrackballImpl::SetBoundingBox(const FVector& min, const FVector& max) {
  FVector centre = (min + max) * 0.5f;
  float radius = (max - min).Length() * 0.5f;
  SetFitSphere(centre, radius);
  SetSceneSphere(centre, radius);
  SetRotationCentre(centre);
  box_.min = min;
  box_.max = max;
  ApplyView();
}

void QTrackballImpl::GetFitSphere(FVector& centre, float& radius) {
  centre = camera_.fit_centre;
  radius = camera_.fit_radius;
}

void QTrackballImpl::SetSceneSphere(const FVector& centre, float radius) {
  camera_.scene_centre = centre;
  camera_.scene_radius = radius;
}

void QTrackballImpl::SetAlignAxes(const FVector& axis1, const FVector& axis2) {
  align_axis1_ = axis1;
  align_axis2_ = axis2;
  rotation_mode_ = kAlignAxes;
}

void QTrackballImpl::EnableRegionRedraw() {
  region_mode_ = true;
  // Any value unlike change_count_ would do: it keeps Draw from taking the next frame for
  // unchanged and presenting a buffer drawn under the other mode.
  last_drawn_change_count_ = change_count_ - 1;
}

void QTrackballImpl::DisableRegionRedraw() {
  region_mode_ = false;
  last_drawn_change_count_ = change_count_ - 1;
}

// Copies what the last matrix update left in the camera; after SetXForm alone they still describe
// the earlier view.
void QTrackballImpl::GetMatrices(float view12[12], float projection16[16]) {
  std::memcpy(view12, camera_.view_matrix.m, sizeof camera_.view_matrix.m);
  std::memcpy(projection16, camera_.projection.m, sizeof camera_.projection.m);
}

// ---- Window ------------------------------------------------------------------------------

void QTrackballImpl::AttachWindow(QWindow* window) {
  // Attaching the current window again does nothing, so its handlers are not registered twice and
  // no second reference is taken.
  if (!window || window == window_) return;
  // The window's reference first, so leaving an old window cannot end this object.
  AddRef();
  QWindow* old = window_;
  window_ = window;
  try {
    QWindow::AddHandler(window, kRedraw, &OnRedrawEvent, this);
    QWindow::AddHandler(window, kLButtonDown, &OnButtonDown, this);
    QWindow::AddHandler(window, kLButtonUp, &OnButtonUp, this);
    QWindow::AddHandler(window, kDestroy, &OnDestroyEvent, this);
    QWindow::AddHandler(window, kResize, &OnResizeEvent, this);
    QWindow::AddHandler(window, kHome, &OnHomeKey, this);
    QWindow::AddHandler(window, kCancelMode, &OnButtonUp, this);
    QWindow::AddHandler(window, kLeft, &OnLeftKey, this);
    QWindow::AddHandler(window, kRight, &OnRightKey, this);
    QWindow::AddHandler(window, kUp, &OnUpKey, this);
    QWindow::AddHandler(window, kDown, &OnDownKey, this);
  } catch (...) {
    RemoveHandlers(window);
    // The old window's handlers are removed only after every registration has succeeded, so
    // putting the pointer back is enough to go on with that window.
    window_ = old;
    Release();
    throw;
  }
  // A move between windows leaves the count as it was: the AddRef above stands for the new window,
  // and this Release gives back the old one's reference.
  if (old) {
    dragging_ = false;
    RemoveHandlers(old);
    Release();
  }
  // Makes the next redraw event call Resize, so the viewport takes the new window's size even when
  // no resize event comes first.
  sized_ = false;
}

// The table must cover every name registered in AttachWindow, plus the mouse move that
// OnButtonDown adds. A missing entry would leave the window holding a pointer to a trackball that
// may be gone.
void QTrackballImpl::RemoveHandlers(QWindow* window) {
  const struct {
    const char* name;
    QWindow::HandlerFunction function;
  } handlers[] = {
      {kRedraw, &OnRedrawEvent}, {kLButtonDown, &OnButtonDown}, {kLButtonUp, &OnButtonUp},
      {kMouseMove, &OnMouseMove}, {kDestroy, &OnDestroyEvent}, {kResize, &OnResizeEvent},
      {kHome, &OnHomeKey},       {kCancelMode, &OnButtonUp},  {kLeft, &OnLeftKey},
      {kRight, &OnRightKey},     {kUp, &OnUpKey},             {kDown, &OnDownKey},
  };
  // By function and context: the owner's handlers of the same names stay.
  for (const auto& handler : handlers) QWindow::RemoveHandler(window, handler.name, handler.function, this);
}

void QTrackballImpl::NotifyFrameDone() {
  if (listener_) listener_.As<QTrackballListener>()->OnFrameDone(this);
}

// The count rises because the old picture no longer fits, so the next Draw cannot simply present
// it again. The redraw rectangle starts over as the whole client area.
void QTrackballImpl::Resize() {
  int32_t width = 0, height = 0;
  QWindow::GetSize(window_, &width, &height);
  if (VirtRenderer* renderer = QWindow::GetRenderer(window_)) renderer->SetViewport(0, 0, width, height);
  viewport_width_ = width;
  viewport_height_ = height;
  region_.redraw = Rect(0, 0, width, height);
  ++change_count_;
  sized_ = true;
}

void QTrackballImpl::OnRedrawEvent(QWindow*, void* context) {
  QTrackballImpl* self = Self(context);
  if (!self->sized_) self->Resize();
  self->Draw();
}

void QTrackballImpl::OnResizeEvent(QWindow*, void* context) { Self(context)->Resize(); }

// A press stops a spin or flight even while interaction is disabled; only the drag itself depends
// on that flag. A second press during a drag is ignored, so the move handler is added once.
void QTrackballImpl::OnButtonDown(QWindow* window, void* context) {
  QTrackballImpl* self = Self(context);
  self->inertia_->Suspend();
  self->seeker_->Suspend();
  if (!self->interaction_enabled_ || self->dragging_) return;
  IPoint start = QWindow::GetCursorPos(window);
  QWindow::AddHandler(window, kMouseMove, &OnMouseMove, self);
  // Set only after AddHandler has returned: if that throws, no drag is left marked as running
  // without a move handler.
  self->dragging_ = true;
  self->drag_start_ = start;
  self->last_drag_point_ = start;
  QWindow::CaptureMouse(window);
  // The press uses up a number too, so the first step of a drag never directly follows the last
  // step of the previous drag in the count.
  ++self->drag_counter_;
  self->callbacks_->OnDragBegin(start);
}

void QTrackballImpl::OnMouseMove(QWindow* window, void* context) {
  QTrackballImpl* self = Self(context);
  IPoint point = QWindow::GetCursorPos(window);
  // An event without movement is dropped: cursor points (10, 10), (15, 10), (15, 10) after a press
  // at (10, 10) give one Drag call. This also keeps an empty step from replacing the recorded one
  // that a flick needs.
  if (!self->interaction_enabled_ || !self->dragging_ || point == self->last_drag_point_) return;
  self->callbacks_->Drag(self->drag_start_, self->last_drag_point_, point);
  self->last_drag_point_ = point;
}

// Also registered for "cancelmode", so a drag the system breaks off ends like a released one.
void QTrackballImpl::OnButtonUp(QWindow*, void* context) { Self(context)->EndDrag(); }

void QTrackballImpl::EndDrag() {
  if (!dragging_) return;
  // Called while dragging_ is still true, so IsDragging answers true inside the callback.
  callbacks_->OnDragEnd(QWindow::GetCursorPos(window_));
  dragging_ = false;
  QWindow::ReleaseMouse(window_);
  QWindow::RemoveHandler(window_, kMouseMove, &OnMouseMove, this);
  // Pans and zooms leave the step's rotation at identity, so only a rotation can go on as a spin.
  // With the last step at 1000 ms, a release at 1060 ms spins on (0.06 s), while one at 1150 ms
  // does not.
  if (inertia_->Host() && !step_.rotation.IsIdentity() && EventSeconds(GetEventTimeMs(), step_.time_ms) < kFlickWindow) {
    StartInertia();
  }
}

void QTrackballImpl::OnDestroyEvent(QWindow* window, void* context) {
  QTrackballImpl* self = Self(context);
  // The listener and the callbacks hear of the end while window_ is still set, so GetWindow still
  // answers them. Release stays the last statement, as nothing may touch self after it.
  if (self->listener_) self->listener_.As<QTrackballListener>()->OnWindowDestroyed(self);
  self->callbacks_->OnDestroy();
  self->dragging_ = false;
  // The trackball may end with the window's reference below: no handler of this window
  // may reach it afterwards.
  self->RemoveHandlers(window);
  self->window_ = nullptr;
  self->Release();
}

// Flies to a default XForm, so the rotation is reset as well, whereas GoHome keeps it.
void QTrackballImpl::OnHomeKey(QWindow*, void* context) {
  QTrackballImpl* self = Self(context);
  self->camera_.rotation_centre = self->camera_.fit_centre;
  self->SeekTo(XForm(), true);
}

void QTrackballImpl::OnLeftKey(QWindow*, void* context) {
  Self(context)->Rotate(Quat(FVector(0, 1, 0), kArrowStep), true);
}

void QTrackballImpl::OnRightKey(QWindow*, void* context) {
  Self(context)->Rotate(Quat(FVector(0, -1, 0), kArrowStep), true);
}

void QTrackballImpl::OnUpKey(QWindow*, void* context) {
  Self(context)->Rotate(Quat(FVector(1, 0, 0), kArrowStep), true);
}

void QTrackballImpl::OnDownKey(QWindow*, void* context) {
  Self(context)->Rotate(Quat(FVector(1, 0, 0), -kArrowStep), true);
}

// ---- Frame -------------------------------------------------------------------------------

void QTrackballImpl::Draw() {
  const double start = Now();
  ++frame_count_;
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (!renderer) return;
  const Rect dirty = window_->GetDirtyRect();
  const bool unchanged = change_count_ == last_drawn_change_count_;
  if (unchanged && IsEmptyYUp(dirty)) {
    // Nothing to show: not even a query reaches the renderer.
    NotifyFrameDone();
    return;
  }
  // A window that is dirty but unchanged is still drawn anew when auto present is off or the
  // renderer does not report this capability.
  if (unchanged && auto_present_ && renderer->GetCapability(2) == 1) {
    // The back buffer still holds the last frame: show it again.
    if (region_mode_) {
      SetClip(renderer, dirty);
      {
        CursorHider hider(window_, cursor_hiding_);
        QWindow::Present(window_);
      }
      renderer->ClearClipRect();
    } else {
      QWindow::Present(window_);
    }
  } else {
    // Stored before drawing, so a change the owner makes inside Redraw leaves the counts unequal
    // and gets a frame of its own.
    last_drawn_change_count_ = change_count_;
    if (!region_mode_) {
      const double clear_start = Now();
      if (auto_clear_) {
        renderer->SetColor3fv(background_);
        renderer->ClearAll();
      }
      clear_time_ = Now() - clear_start;
    } else {
      // The owner's UpdateRedrawRegion clears what moved and marks the region active.
      region_.active = false;
    }
    if (!fixed_view_) ApplyView();

    const double draw_start = Now();
    callbacks_->Redraw();
    // Held at 0 in case the clock steps back between the two readings.
    draw_time_ = std::max(0.0, Now() - draw_start);

    // Read after Redraw, because it is UpdateRedrawRegion, called from there, that sets active and
    // the present rectangle.
    const bool clipped = region_mode_ && region_.active;
    if (clipped) SetClip(renderer, region_.present);
    if (auto_present_) {
      const double present_start = Now();
      {
        CursorHider hider(window_, cursor_hiding_);
        QWindow::Present(window_);
      }
      present_time_ = Now() - present_start;
    }
    if (clipped) renderer->ClearClipRect();
  }
  // Frames that return early keep the previous time. Likewise clear_time_ keeps its value in
  // region mode, and present_time_ when the last frame is only shown again or auto present is off.
  frame_time_ = Now() - start;
  NotifyFrameDone();
}

// The count rises even without a window, so a change made before attaching is not taken for a
// drawn one later.
void QTrackballImpl::RequestRedraw(bool update_now) {
  ++change_count_;
  if (!window_) return;
  if (region_mode_) {
    QWindow::InvalidateRect(window_, region_.redraw, update_now);
  } else {
    QWindow::Invalidate(window_, update_now);
  }
}

void QTrackballImpl::RedrawAll(bool update_now) {
  ++change_count_;
  int32_t width = viewport_width_, height = viewport_height_;
  if (window_) QWindow::GetSize(window_, &width, &height);
  // Later requests in region mode then invalidate the whole client area, not just the last moved
  // box.
  region_.redraw = Rect(0, 0, width, height);
  QWindow::Invalidate(window_, update_now);
}

// The matrices are computed before the renderer is looked up, so GetMatrices is current even
// without one. The box is drawn here, after the matrices are set, which means Draw omits it when
// fixed_view_ is on.
void QTrackballImpl::ApplyView() {
  camera_.UpdateMatrices(viewport_width_, viewport_height_);
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (!renderer) return;
  renderer->SetModelView(camera_.view_matrix.m);
  renderer->SetProjection(camera_.projection.m);
  if (show_box_) {
    const float white[3] = {1, 1, 1};
    DrawBoundingBox(renderer, box_, white);
  }
}

void QTrackballImpl::UpdateRedrawRegion(const FVector& a, const FVector& b) {
  region_.active = true;
  VirtRenderer* renderer = QWindow::GetRenderer(window_);
  if (!renderer) return;
  // The area to clear must be taken before Advance below, which moves the rectangles on to the new
  // box. The clip confines ClearAll to that area.
  SetClip(renderer, region_.ClearArea(renderer->GetCapability(2) == 1));
  renderer->SetColor3fv(background_);
  renderer->ClearAll();
  Rect box;
  BoxScreenRect(&box, renderer, a, b);
  int x = 0, y = 0, w = 0, h = 0;
  renderer->GetViewport(&x, &y, &w, &h);
  region_.Advance(GrowIntoViewport(box, x, y, w, h));
  // Lifts the clip again, so the owner's drawing after this call is not cut to the cleared area.
  renderer->ClearClipRect();
}

// ---- Drags -------------------------------------------------------------------------------

Quat* QTrackballImpl::DragRotation(Quat& out, IPoint from, IPoint to) {
  out = WindowDragRotation(from.x, from.y, to.x, to.y, viewport_width_, viewport_height_);
  return &out;
}

FVector QTrackballImpl::DragPoint(const FVector& p, IPoint from, IPoint to) {
  FPoint offset = UnitPoint(to.x, to.y, viewport_width_, viewport_height_) -
                  UnitPoint(from.x, from.y, viewport_width_, viewport_height_);
  bool along_sight = (GetInputState() & kInputCtrl) != 0;
  return DragScenePoint(camera_, p, offset, along_sight, pan_enabled_, viewport_width_, viewport_height_);
}

// Ctrl is tested before Shift, so holding both zooms. A false return tells the default Drag that
// nothing changed and no redraw is needed.
bool QTrackballImpl::ApplyDrag(IPoint from, IPoint to) {
  ++drag_counter_;
  // Cleared before any branch, so a pan, a zoom or a refused step cannot leave an older rotation
  // for EndDrag to continue.
  step_.rotation.SetIdentity();
  const FPoint a = DevicePoint(from.x, from.y, viewport_width_, viewport_height_);
  const FPoint b = DevicePoint(to.x, to.y, viewport_width_, viewport_height_);
  const FPoint offset = b - a;
  const uint32_t input = GetInputState();
  if (input & kInputCtrl) {
    if (!zoom_enabled_) return false;
    ++change_count_;
    ZoomDrag(from, to);
    return true;
  }
  if (input & kInputShift) {
    if (!pan_enabled_) return false;
    PanDrag(camera_, offset, viewport_width_, viewport_height_);
    return true;
  }
  if (rotation_mode_ == kAlignAxes) {
    Quat model_step = AlignedDrag(camera_, offset, align_axis1_, align_axis2_, viewport_width_, viewport_height_);
    // The flag tells which space the step belongs to: false for this model-space step, true for
    // the free trackball's view-space one. StartInertia passes it on, so the spin turns about the
    // same axis as the drag did.
    step_.Record(drag_counter_, model_step, false, GetEventTimeMs());
    return true;
  }
  Quat rotation = FreeDragRotation(camera_, a, b, trackball_radius_, viewport_width_, viewport_height_);
  // Runs before the rotation is applied and recorded, so an axis lock holds for the drag and for
  // the spin that continues it.
  callbacks_->ConstrainAxis(&rotation);
  camera_.RotateInViewSpace(camera_.view, rotation);
  step_.Record(drag_counter_, rotation, true, GetEventTimeMs());
  return true;
}

// Resets the step itself because an owner may call it directly, without ApplyDrag. The kor::
// prefix below is needed, as this member hides the free function of the same name.
void QTrackballImpl::ZoomDrag(IPoint from, IPoint to) {
  ++drag_counter_;
  step_.rotation.SetIdentity();
  kor::ZoomDrag(camera_, UnitPoint(from.x, from.y, viewport_width_, viewport_height_),
                UnitPoint(to.x, to.y, viewport_width_, viewport_height_), viewport_width_, viewport_height_);
}

// ---- Animations --------------------------------------------------------------------------

void QTrackballImpl::SetEventHost(VirtPeriodicEventHost* host) {
  inertia_->Suspend();
  seeker_->Suspend();
  // Leave the old host, so it holds no client that writes into this camera.
  inertia_->Unregister();
  seeker_->Unregister();
  if (host) {
    // Both join suspended, so registering moves nothing; StartInertia and SeekTo resume them. A
    // spin or flight that was running is not carried over to the new host.
    inertia_->Attach(host, true);
    seeker_->Attach(host, true);
  }
}

bool QTrackballImpl::IsAnimating() { return inertia_->IsRunning() || seeker_->IsRunning(); }

bool QTrackballImpl::IsSpinning() { return inertia_->IsRunning(); }

// The client stays registered with its host, so a later flick can resume it.
void QTrackballImpl::StopSpinning() { inertia_->Suspend(); }

void QTrackballImpl::StartInertia() {
  if (!inertia_enabled_) return;
  inertia_->Suspend();
  seeker_->Suspend();
  const double time_step = step_.time_step;
  // Two steps with one event time (whole milliseconds) give no speed to continue.
  if (!inertia_->Host() || !(time_step > 0)) return;
  // In radians per second: 0.001 over 0.02 s is 0.05, below the slowest spin of about 0.087, and
  // stops here. A step of 0.2 over 0.02 s is 10, above the limit of about 6.28, so its angle is
  // cut to about 0.126 for the same time step.
  const double speed = step_.rotation.Angle() / time_step;
  if (!(std::fabs(speed) > kSlowestSpin)) return;
  inertia_->Setup(&camera_, step_.rotation, time_step, step_.view_space);
  if (speed > kFastestSpin) inertia_->SetStepAngle(float(kFastestSpin * time_step));
  inertia_->Resume();
}

// The first seek that interrupts a flight runs at twice the speed, and further interruptions of
// the same chain at the normal one: three quick seeks from rest get pi, 2 pi and pi radians per
// second. A seek that starts with no flight running begins a new chain.
void QTrackballImpl::SeekTo(const XForm& target, bool animate) {
  float factor = 1;
  if (!seeker_->IsRunning()) {
    // A new chain of seeks: its first interruption may go faster again.
    seek_speed_up_used_ = false;
  } else if (!seek_speed_up_used_) {
    seek_speed_up_used_ = true;
    factor = 2;
  }
  double speed = kPi;
  // Must come before the Suspend calls, after which the spin no longer counts as running. A spin
  // at 4 radians per second makes the flight start from 4 instead of pi.
  if (inertia_->IsRunning()) speed = std::max(speed, inertia_->Speed());
  inertia_->Suspend();
  seeker_->Suspend();
  // The clients' own host: a host that ended has let them go.
  if (animate && seeker_->Host()) {
    // Starts from the view as it stands, so an interrupted flight turns towards the new target
    // from where it is, without a jump.
    seeker_->Start(&camera_, camera_.view, target, true, Now(), float(speed * factor));
    seeker_->Resume();
  } else {
    // Without a host nothing would tick the flight: go there at once.
    SetXForm(target);
    RequestRedraw(false);
  }
}

void QTrackballImpl::Rotate(const Quat& rotation, bool animate) {
  // Steps that come faster than the flights end add up on the running flight's target.
  XForm target = seeker_->IsRunning() ? seeker_->Target() : camera_.view;
  RotateXForm(target, rotation);
  SeekTo(target, animate);
}

// Builds on the current view, not on a running flight's target, so the rotation reached at this
// moment is the one kept.
void QTrackballImpl::GoHome(bool animate) {
  XForm target = camera_.view;
  target.scale = 1;
  target.translation.Set(0, 0, 0);
  camera_.rotation_centre = camera_.fit_centre;
  SeekTo(target, animate);
}

}  // namespace kor
