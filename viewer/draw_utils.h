// Small drawing helpers over the renderer interface for the window and the trackball:
// the screen rectangle a box covers, the 2-D and 3-D state set-ups, and a box drawn as a
// wire cage. They keep no state; each runs on the renderer's thread.
#pragma once

#include <cstdint>

#include "core/math/fvector.h"
#include "core/math/rect.h"

namespace kor {

class VirtRenderer;

// The pixel rectangle {x0, y0, x1, y1} (in out's left, top, right, bottom; inclusive, in
// viewport pixels counted up from the bottom) that covers the eight corners of the box
// spanned by a and b (in either order) through the renderer's model-view, projection and
// viewport, clamped into the viewport. A corner level with or behind the eye opens the
// rectangle to the viewport's edge on its side, so a box around the eye covers the whole
// viewport. Returns out. Finite or not, every input gives a rectangle inside the
// viewport (an empty viewport gives its corner).
Rect* BoxScreenRect(Rect* out, VirtRenderer* renderer, const FVector& a, const FVector& b);

// Lighting and depth test off, then an orthographic projection that maps (0, 0) to the
// viewport's lower left and (w, h) to its upper right corner; the model-view is kept.
void Setup2D(VirtRenderer* renderer);
// Lighting on, then depth test on.
void Setup3D(VirtRenderer* renderer);

// The box's twelve edges in the colour rgb (three floats), the current colour restored
// afterwards. The last argument is not read.
void DrawBoundingBox(VirtRenderer* renderer, const FBox& box, const float* rgb, uint32_t unused = 0);

// The twelve edges of the box from minimum to maximum, unlit and filled; lighting and
// fill mode are restored afterwards. The software renderer ('lttr') gets lines: a strip
// of ten vertices round the bottom, up and round the top, and three vertical pairs.
// Other renderers, whose lines may be too thin or unavailable, get each edge as a closed
// tube of four quads, 0.002 of the box's largest extent wide: twelve strips of ten
// vertices. A box of zero size draws tubes of width 0.
void DrawBoxEdges(VirtRenderer* renderer, const FVector& minimum, const FVector& maximum);

}  // namespace kor
