// The numbers behind the trackball camera: how the scene is fitted into the view, the
// model-view and projection it hands the renderer, how window pixels become trackball
// coordinates, how one drag step turns, pans or zooms the view transform, how a drag
// step is recorded for inertia, and which screen area is redrawn when only part of the
// picture changes. Pure functions over plain records: no window, renderer or clock.
//
// Spaces, from the scene outwards:
//   scene point p --F--> fit space (the fit sphere mapped onto the unit sphere at the
//   view centre v) --X--> view space (the eye at the origin looking down -z).
// F(p) = p x ir + o with ir = 1 / r and o = v - c x ir; X is the user's view transform
// (scale S, rotation q, translation t). E(p) = X(F(p)) is a point's view position.
#pragma once

#include <cstdint>

#include "core/math/fvector.h"
#include "core/math/matrix.h"
#include "core/math/quat.h"
#include "core/math/rect.h"

namespace kor {

// Single-precision pi and 1/180, so every build turns degrees into the same radians.
inline float DegreesToRadians(float degrees) noexcept { return 3.1415927f * degrees * 0.0055555557f; }

// a / (b + copysign(FLT_MIN, b)): finite for a zero divisor.
float SafeDivide(float a, float b) noexcept;

// The two coordinate forms of a window pixel (px, py) (client coordinates, y down) in a
// viewport of width x height pixels. Unit point: (px / w, 1 - py / h), 0..1 with y up;
// device point: (2 px / w - 1, 1 - 2 py / h), -1..1 with y up. Both give (0, 0) when
// the viewport has no area yet (before the first resize).
FPoint UnitPoint(int32_t px, int32_t py, int32_t width, int32_t height) noexcept;
FPoint DevicePoint(int32_t px, int32_t py, int32_t width, int32_t height) noexcept;

// The camera record of a trackball: the fit sphere and its derived mapping, the field
// of view, the view transform and the last computed matrices. The owner (the plug-in)
// may change fields directly and then calls UpdateDerived. A plain value; one thread
// (the window's). Divisions are safe ones: a viewport without area, a depth of zero or
// an eye inside the scene give huge finite values, never a division trap.
struct CenterScale {
  FVector fit_centre{0.5f, 0.5f, 0.5f};  // c: the centre of the sphere fitted to the view
  float fit_radius = 0.70710678f;         // r: 0.5 x sqrt(2)
  FVector fit_offset;                     // o = v - c x ir
  float inverse_radius = 0;               // ir = SafeReciprocal(r)
  float field_of_view = 45;               // degrees, across the smaller window dimension
  float cotangent = 0;                    // ct = 1 / tan(field of view / 2)
  FVector view_centre;                    // v: where the fitted sphere's centre sits
  FVector scene_centre{0.5f, 0.5f, 0.5f}; // stored only; the depth range uses c
  float scene_radius = 0.70710678f;       // sr: bounds the depth range
  float scale_2d = 1;                     // k: picture scale
  FVector rotation_centre{0.5f, 0.5f, 0.5f};  // rc: the scene point rotations turn about
  XForm view;                             // X: the user's view of the fitted scene
  float aspect_x = 1, aspect_y = 1;       // ax, ay from the viewport
  FMatrix34 view_matrix;                  // the model-view handed to the renderer
  FMatrix44 projection;
  float near_plane = 0.01f, far_plane = 1.0f;
  float depth_factor = 0;                 // nf = SafeReciprocal(n - f)

  // The record with a 45-degree field of view and everything derived.
  CenterScale() noexcept;

  // Stores the field of view; ct = 1 / tan(h), v = (0, 0, -1 / sin(h)) for half angle
  // h; then UpdateDerived. A zero angle gives huge finite values.
  void SetFieldOfView(float degrees) noexcept;
  // ir = SafeReciprocal(r); o = v - c x ir. Run after c, r or v change.
  void UpdateDerived() noexcept;
  void SetFitSphere(const FVector& centre, float radius) noexcept;
  void SetEyeDirection(const FVector& centre) noexcept;

  // F(p): the fit sphere onto the unit sphere at v.
  FVector FitPoint(const FVector& p) const noexcept { return p * inverse_radius + fit_offset; }
  // E(p) = X(F(p)): a scene point's view position.
  FVector ViewPoint(const FVector& p) const noexcept { return view.Apply(FitPoint(p)); }
  // G(e): a device or unit offset as an offset at unit depth, (e.x / (k ct ax),
  // e.y / (k ct ay)), by safe division. Reads the aspect of the last UpdateMatrices.
  FPoint ScreenToFit(const FPoint& offset) const noexcept;

  // Recomputes aspect, view matrix, depth range and projection for a viewport of
  // width x height pixels. The view matrix carries the rotation with unit scale and the
  // translation divided by K = S x ir; K moves into the projection, so normals stay
  // unit length.
  void UpdateMatrices(int32_t width, int32_t height) noexcept;

  // Turns transform y by dq about the rotation centre: in view space (dq acts after y;
  // the centre keeps its view position) or in model space (dq acts before y's rotation,
  // the centre keeps its view position too).
  void RotateInViewSpace(XForm& y, const Quat& dq) const noexcept;
  void RotateInModelSpace(XForm& y, const Quat& dq) const noexcept;
};

// One drag step's effect on the camera. Each recomputes the matrices for the viewport
// first (the aspect feeds G). Points are device points for rotations and pans, unit
// points for zooms, as the trackball's operations define them.

// Shift drag by device offset e: moves the view translation in x and y by G(e) times
// the fit centre's depth (at least 0.01), so the scene follows the pointer at that depth.
void PanDrag(CenterScale& camera, const FPoint& device_offset, int32_t width, int32_t height) noexcept;

// Ctrl drag from unit point a to b: moves in reciprocal depth, so equal drags zoom by
// equal factors at any distance. The reference point one fit radius behind the
// rotation centre stays between 0.1 and 1000 in front of the eye.
void ZoomDrag(CenterScale& camera, const FPoint& unit_from, const FPoint& unit_to, int32_t width,
              int32_t height) noexcept;

// The free trackball's rotation for a drag from device point a to b: the ball is centred
// on the fit centre's tangent position. Not applied; the caller may constrain it first.
Quat FreeDragRotation(CenterScale& camera, const FPoint& device_from, const FPoint& device_to,
                      float trackball_radius, int32_t width, int32_t height) noexcept;

// The align-axes drag by device offset e: turns by (pi / 2) e.y about axis1 in view space,
// then by -(pi / 2) e.x about axis2 in model space, both about the rotation centre.
// Returns the second (model-space) rotation, which is what inertia continues.
Quat AlignedDrag(CenterScale& camera, const FPoint& device_offset, const FVector& axis1,
                 const FVector& axis2, int32_t width, int32_t height) noexcept;

// Where scene point p moves when dragged by unit offset e, changing nothing but the
// matrices: along the line of sight when along_sight (Ctrl), else across it when
// pan_enabled, else nowhere.
FVector DragScenePoint(CenterScale& camera, const FVector& p, const FPoint& unit_offset, bool along_sight,
                       bool pan_enabled, int32_t width, int32_t height) noexcept;

// The trackball rotation between two window pixels with the ball at the window centre
// (radius 0.8), without any state.
Quat WindowDragRotation(int32_t from_x, int32_t from_y, int32_t to_x, int32_t to_y, int32_t width,
                        int32_t height) noexcept;

// Seconds from event time earlier to later, event times being the window's 32-bit
// millisecond message times: by unsigned subtraction, so the difference stays right
// when the counter wraps (every 49.7 days) between the two.
inline double EventSeconds(uint32_t later_ms, uint32_t earlier_ms) noexcept {
  return double(uint32_t(later_ms - earlier_ms)) * 0.001;
}

// The last drag step as inertia continues it: its rotation, its duration and whether it
// rotates in view space. Record is called with the drag counter after the step: the first
// step after a pause (the counter moved on by more than one since the last record)
// records no rotation, since its time step would span the pause.
struct DragStepRecord {
  Quat rotation;
  double time_step = 0;      // seconds
  bool view_space = true;
  uint32_t time_ms = 0;      // event time of the last recorded step
  int32_t drag_counter = -1; // drag counter at the last recorded step

  void Record(int32_t counter, const Quat& q, bool in_view_space, uint32_t now_ms) noexcept;
};

// The screen area of a region redraw, y-up rectangles (Rect read as left, bottom,
// right, top). redraw: what the owner drew last; dirty: everything older frames may
// still show; present: what reaches the window this frame.
struct RedrawRegion {
  Rect redraw, dirty, present;
  bool active = false;

  // The area to clear before drawing the new region: the last redraw region alone when
  // presents keep the back buffer, else also the dirty area, since the back buffer holds
  // an older frame.
  Rect ClearArea(bool back_buffer_kept) const noexcept;
  // Moves on to the new region (the box's screen rectangle already grown and kept in
  // the viewport): dirty takes in the old redraw region, present covers both.
  void Advance(const Rect& grown) noexcept;
};

// A box's inclusive screen rectangle {x0, y0, x1, y1} grown by 2 pixels on every side
// and kept inside the viewport (x, y, w, h).
Rect GrowIntoViewport(const Rect& box, int32_t x, int32_t y, int32_t w, int32_t h) noexcept;

// A y-up rectangle covers nothing: right <= left or top <= bottom.
inline bool IsEmptyYUp(const Rect& r) noexcept { return r.right <= r.left || r.bottom <= r.top; }

}  // namespace kor
