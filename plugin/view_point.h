// The page's starting view: a shared view point that puts its transform on a trackball
// when the window is made and when the user goes home.
#pragma once

#include "core/base/ref_obj.h"
#include "core/math/fvector.h"
#include "core/math/quat.h"

namespace kor {

class QTrackball;

// A view that can be put on a trackball. A counted interface object: the kinds that live
// by a count are made through irefobj_del<T> and held with an IRefPtr. Window thread.
class VirtViewPoint : public irefobj {
 public:
  // Puts the view on trackball, flying there when animate is set (Home) or at once
  // (window creation). A null trackball does nothing.
  virtual void Apply(QTrackball* trackball, bool animate) = 0;
};

// The view as centre, rotation, translation and scale: the scene turns and scales about
// the centre, then shifts by the translation. Make it as irefobj_del<QOldStyleViewPoint>.
class QOldStyleViewPoint : public VirtViewPoint {
 public:
  // The number of values in a camera text, in this order: centre x, y, z; rotation axis
  // x, y, z; angle in degrees; translation x, y, z; scale.
  static constexpr int kCameraValues = 11;

  QOldStyleViewPoint() = default;

  // The view of the camera text's eleven values: the rotation is (360 - angle) degrees
  // about the axis. Refuses (false, nothing changed) an axis that is zero or not finite,
  // which would give a transform that shrinks instead of turning.
  bool SetFromCamera(const float values[kCameraValues]) noexcept;

  // Gives the trackball the centre (SetEyeDirection), then seeks to
  // {scale, rotation, translation + centre - scale R(rotation) centre}.
  void Apply(QTrackball* trackball, bool animate) override;
  // The transform Apply seeks to.
  XForm Transform() const noexcept;

  Quat rotation;
  FVector centre;
  FVector translation;
  float scale = 1.0f;
};

}  // namespace kor
