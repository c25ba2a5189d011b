// The current view as the eleven numbers the "Camera" parameter reads: the text the
// clipboard copy writes, so that pasting it into a page restores the view.
#pragma once

#include "core/base/string.h"
#include "core/math/fvector.h"
#include "core/math/quat.h"

namespace kor {

// The trackball's transform {scale s, rotation q, translation t} and its eye direction e
// as "%.3f" numbers separated by single blanks: e; the vector part of q; 360 - a (a the
// angle of q in degrees); t - e + s q(e); s. A rotation whose vector part prints as
// three zeros (the identity, or an angle below the print precision) is written about
// the y axis, since the camera text refuses an axis of zero length.
String FormatViewText(const XForm& xform, const FVector& eye);

}  // namespace kor
