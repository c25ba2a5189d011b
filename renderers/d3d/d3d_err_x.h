// The start-up errors of the hardware renderers.
#pragma once

#include "core/base/error.h"

namespace kor {

// A renderer that is loaded at run time could not start. Adds nothing to ErrorX; the
// type tells the renderer switch that another kind may still start.
class DynErrorX : public ErrorX {
 public:
  DynErrorX(const char* where, const char* what, bool copy) noexcept : ErrorX(where, what, copy) {}
};

// A Direct3D start-up failure: where-text "Direct3D", the message as what-text, both
// owned copies. A message "#E<number> ..." or "#W<number> ..." is shown by the plug-in
// with the long text of that number. Thrown by value, caught as ErrorX&.
class D3dErrX : public DynErrorX {
 public:
  explicit D3dErrX(const char* message) noexcept : DynErrorX("Direct3D", message, true) {}
};

}  // namespace kor
