// The interface of anything that carries a model transform: a mesh object, the
// trackball's camera.
#pragma once

#include "core/math/quat.h"

namespace kor {

// Reads and writes one object's transform (scale, rotation, translation). Copies in
// and out, so the caller never holds a reference into the owner. Same thread rules as
// the owner; no failure modes. Not deleted through this interface.
class VirtXFormOwner {
 public:
  // Copies x into the owner.
  virtual void SetXForm(const XForm& x) = 0;
  // Copies the owner's transform into out and returns &out.
  virtual XForm* GetXForm(XForm& out) = 0;

 protected:
  VirtXFormOwner() = default;
  VirtXFormOwner(const VirtXFormOwner&) = default;
  VirtXFormOwner& operator=(const VirtXFormOwner&) = default;
  ~VirtXFormOwner() = default;
};

}  // namespace kor
