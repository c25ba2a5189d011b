#include "viewer/trackball_math.h"

#include <algorithm>
#include <cmath>

namespace kor {

namespace {

constexpr float kPi = 3.1415927f;
// The trackball radius of rotations between two window points (a ball at the window
// centre reaching 80% of the way to the nearer edge).
constexpr float kWindowBallRadius = 0.8f;
// Nothing comes nearer to the eye than this; the far plane keeps this much more.
constexpr float kMinDepth = 0.01f;
constexpr float kMinFar = 0.02f;

}  // namespace

float SafeDivide(float a, float b) noexcept { return a / (b + std::copysign(kFloatTiny, b)); }

FPoint UnitPoint(int32_t px, int32_t py, int32_t width, int32_t height) noexcept {
  if (width == 0 || height == 0) return FPoint(0, 0);
  return FPoint(float(px) / float(width), 1.0f - float(py) / float(height));
}

FPoint DevicePoint(int32_t px, int32_t py, int32_t width, int32_t height) noexcept {
  if (width == 0 || height == 0) return FPoint(0, 0);
  return FPoint(2.0f * float(px) / float(width) - 1.0f, 1.0f - 2.0f * float(py) / float(height));
}

CenterScale::CenterScale() noexcept {
  depth_factor = SafeReciprocal(near_plane - far_plane);
  SetFieldOfView(45);
}

void CenterScale::SetFieldOfView(float degrees) noexcept {
  field_of_view = degrees;
  float half = DegreesToRadians(degrees * 0.5f);
  cotangent = SafeReciprocal(std::tan(half));
  view_centre.Set(0, 0, -SafeReciprocal(std::sin(half)));
  UpdateDerived();
}

void CenterScale::UpdateDerived() noexcept {
  inverse_radius = SafeReciprocal(fit_radius);
  fit_offset = view_centre - fit_centre * inverse_radius;
}

void CenterScale::SetFitSphere(const FVector& centre, float radius) noexcept {
  fit_centre = centre;
  fit_radius = radius;
  UpdateDerived();
}

void CenterScale::SetEyeDirection(const FVector& centre) noexcept {
  view_centre = centre;
  UpdateDerived();
}

FPoint CenterScale::ScreenToFit(const FPoint& offset) const noexcept {
  float kct = scale_2d * cotangent;
  return FPoint(SafeDivide(offset.x, kct * aspect_x), SafeDivide(offset.y, kct * aspect_y));
}

void CenterScale::UpdateMatrices(int32_t width, int32_t height) noexcept {
  // The field of view spans the smaller dimension.
  if (width > height) {
    aspect_x = SafeDivide(float(height), float(width));
    aspect_y = 1;
  } else {
    aspect_x = 1;
    aspect_y = SafeDivide(float(width), float(height));
  }
  const float k_scale = view.scale * inverse_radius;
  FVector rows[3];
  view.rotation.ToColumns(rows[0], rows[1], rows[2], 1.0f);
  const FVector translation = view.translation + view.rotation.Rotate(fit_offset) * view.scale;
  const float translations[3] = {translation.x, translation.y, translation.z};
  const float inverse_k = SafeReciprocal(k_scale);
  for (int i = 0; i < 3; ++i) {
    view_matrix(i, 0) = rows[i].x;
    view_matrix(i, 1) = rows[i].y;
    view_matrix(i, 2) = rows[i].z;
    view_matrix(i, 3) = translations[i] * inverse_k;
  }

  // The depth range holds the scene sphere (scaled like the view) with a margin; the
  // sphere centre's distance in front of the eye is d.
  const float margin = k_scale * scene_radius + kMinDepth;
  const float distance = -(k_scale * rows[2].Dot(fit_centre) + translation.z);
  near_plane = std::max(distance - margin, kMinDepth);
  far_plane = std::max(distance + margin, kMinFar);
  depth_factor = SafeReciprocal(near_plane - far_plane);

  const float kct = scale_2d * cotangent * k_scale;
  for (float& value : projection.m) value = 0;
  projection(0, 0) = kct * aspect_x;
  projection(1, 1) = kct * aspect_y;
  projection(2, 2) = k_scale * (far_plane + near_plane) * depth_factor;
  projection(2, 3) = 2.0f * far_plane * near_plane * depth_factor;
  projection(3, 2) = -k_scale;
}

void CenterScale::RotateInViewSpace(XForm& y, const Quat& dq) const noexcept {
  FVector w = y.rotation.Rotate(FitPoint(rotation_centre)) * y.scale;
  y.translation += w - dq.Rotate(w);
  y.rotation = dq * y.rotation;
}

void CenterScale::RotateInModelSpace(XForm& y, const Quat& dq) const noexcept {
  FVector centre = FitPoint(rotation_centre);
  y.translation += (y.rotation.Rotate(centre) - y.rotation.Rotate(dq.Rotate(centre))) * y.scale;
  y.rotation *= dq;
}

void PanDrag(CenterScale& camera, const FPoint& device_offset, int32_t width, int32_t height) noexcept {
  camera.UpdateMatrices(width, height);
  FVector centre = camera.ViewPoint(camera.fit_centre);
  float depth = std::max(-centre.z, kMinDepth);
  FPoint shift = camera.ScreenToFit(device_offset);
  camera.view.translation.x += shift.x * depth;
  camera.view.translation.y += shift.y * depth;
}

void ZoomDrag(CenterScale& camera, const FPoint& unit_from, const FPoint& unit_to, int32_t width,
              int32_t height) noexcept {
  camera.UpdateMatrices(width, height);
  FPoint shift = camera.ScreenToFit(unit_to - unit_from);
  // The reference point one fit radius behind the rotation centre.
  float reference = camera.ViewPoint(camera.rotation_centre).z - 1.0f;
  if (reference > -kMinDepth) {
    // Level with or behind the eye there is no reciprocal depth to move in.
    camera.view.translation.z += shift.y;
    return;
  }
  float reciprocal = std::clamp(1.0f / reference + shift.y, -10.0f, -0.001f);
  camera.view.translation.z += 1.0f / reciprocal - reference;
}

Quat FreeDragRotation(CenterScale& camera, const FPoint& device_from, const FPoint& device_to,
                      float trackball_radius, int32_t width, int32_t height) noexcept {
  camera.UpdateMatrices(width, height);
  FVector centre = camera.ViewPoint(camera.fit_centre);
  // The centre's tangent position (not scaled by the projection's k ct ax, ay).
  FPoint tangent(SafeDivide(centre.x, -centre.z), SafeDivide(centre.y, -centre.z));
  return Quat::FromTrackballPoints(device_from - tangent, device_to - tangent, trackball_radius);
}

Quat AlignedDrag(CenterScale& camera, const FPoint& device_offset, const FVector& axis1,
                 const FVector& axis2, int32_t width, int32_t height) noexcept {
  camera.UpdateMatrices(width, height);
  Quat first(axis1, kPi * 0.5f * device_offset.y);
  camera.RotateInViewSpace(camera.view, first);
  Quat second(axis2, -kPi * 0.5f * device_offset.x);
  camera.RotateInModelSpace(camera.view, second);
  return second;
}

namespace {

// x and y of projection x (p, 1) divided by its w.
FPoint Project(const FMatrix44& projection, const FVector& p) noexcept {
  float x = projection(0, 0) * p.x + projection(0, 1) * p.y + projection(0, 2) * p.z + projection(0, 3);
  float y = projection(1, 0) * p.x + projection(1, 1) * p.y + projection(1, 2) * p.z + projection(1, 3);
  float w = projection(3, 0) * p.x + projection(3, 1) * p.y + projection(3, 2) * p.z + projection(3, 3);
  float inverse_w = SafeReciprocal(w);
  return FPoint(x * inverse_w, y * inverse_w);
}

}  // namespace

FVector DragScenePoint(CenterScale& camera, const FVector& p, const FPoint& unit_offset, bool along_sight,
                       bool pan_enabled, int32_t width, int32_t height) noexcept {
  camera.UpdateMatrices(width, height);
  FVector in_view = camera.view_matrix.Apply(p);
  FPoint near_corner = Project(camera.projection, in_view);
  FPoint far_corner = Project(camera.projection, in_view + FVector(1, 1, 0));
  // The view-space width and height of the whole viewport (2 device units) at the point's
  // depth.
  float width_at_depth = SafeDivide(2.0f, far_corner.x - near_corner.x);
  float height_at_depth = SafeDivide(2.0f, far_corner.y - near_corner.y);
  if (along_sight) {
    in_view.z += -unit_offset.y * height_at_depth;
  } else if (pan_enabled) {
    in_view.x += unit_offset.x * width_at_depth;
    in_view.y += unit_offset.y * height_at_depth;
  }
  FMatrix34 inverse;
  InvertMatrix34(camera.view_matrix, inverse, true);
  return inverse.Apply(in_view);
}

Quat WindowDragRotation(int32_t from_x, int32_t from_y, int32_t to_x, int32_t to_y, int32_t width,
                        int32_t height) noexcept {
  // 2 u(p) - (1, 1); (-1, -1) for both points of a viewport without area, which gives
  // the identity.
  FPoint from = UnitPoint(from_x, from_y, width, height);
  FPoint to = UnitPoint(to_x, to_y, width, height);
  return Quat::FromTrackballPoints(FPoint(2 * from.x - 1, 2 * from.y - 1), FPoint(2 * to.x - 1, 2 * to.y - 1),
                                   kWindowBallRadius);
}

void DragStepRecord::Record(int32_t counter, const Quat& q, bool in_view_space, uint32_t now_ms) noexcept {
  if (drag_counter < counter - 1) {
    // The first step after a pause: its time step would span the pause.
    rotation.SetIdentity();
  } else {
    time_step = EventSeconds(now_ms, time_ms);
    rotation = q;
  }
  drag_counter = counter;
  view_space = in_view_space;
  time_ms = now_ms;
}

Rect RedrawRegion::ClearArea(bool back_buffer_kept) const noexcept {
  return back_buffer_kept ? redraw : redraw.Union(dirty);
}

void RedrawRegion::Advance(const Rect& grown) noexcept {
  dirty = dirty.Union(redraw);
  present = grown.Union(dirty);
  redraw = grown;
}

Rect GrowIntoViewport(const Rect& box, int32_t x, int32_t y, int32_t w, int32_t h) noexcept {
  // Rect fields read y-up: top holds the bottom row, bottom the top row.
  return Rect(std::max(box.left - 2, x), std::max(box.top - 2, y), std::min(box.right + 2, x + w),
              std::min(box.bottom + 2, y + h));
}

}  // namespace kor
