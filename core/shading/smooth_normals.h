// One normal per vertex for objects without crease normals.
#pragma once

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/math/fvector.h"

namespace kor {

// normals becomes one unit normal per entry of positions (both indexed by vertex id):
// the sum over the faces of the current level of each face's unit normal weighted by
// its angle at the vertex, normalised; a vertex that no face touches gets (0, 0, 0).
// A mesh without faces leaves normals empty. Faces with zero area, an angle of at most
// 1e-5 or a vertex without a position (null, negative id, id past positions) are
// skipped. normals is the caller's; MemErrorX leaves it empty. Same thread as the mesh.
void ComputeSmoothNormals(const DuTriang& mesh, const Array<FVector>& positions, Array<FVector>& normals);

}  // namespace kor
