#include "core/shading/smooth_normals.h"

#include "core/math/rational_atan2.h"

namespace kor {

void ComputeSmoothNormals(const DuTriang& mesh, const Array<FVector>& positions, Array<FVector>& normals) {
  normals.Clear();
  if (mesh.FaceCount() == 0 || !mesh.FirstFace()) return;
  const int32_t count = positions.Count();
  normals.SetSize(count);
  for (FVector& n : normals) n = FVector();

  int32_t listed = 0;
  for (const DuTriang::Face* f = mesh.FirstFace(); f && listed < mesh.FaceCount(); f = f->next, ++listed) {
    const DuTriang::Vertex* v0 = f->vtx[0];
    const DuTriang::Vertex* v1 = f->vtx[1];
    const DuTriang::Vertex* v2 = f->vtx[2];
    // A stream may describe fewer positions than it has vertices: such faces add nothing.
    if (!v0 || !v1 || !v2) continue;
    if (v0->id < 0 || v1->id < 0 || v2->id < 0) continue;
    if (v0->id >= count || v1->id >= count || v2->id >= count) continue;
    const FVector& p0 = positions[v0->id];
    const FVector e1 = positions[v1->id] - p0;
    const FVector e2 = positions[v2->id] - p0;
    const FVector n = e1.Cross(e2);
    const float len = n.Length();
    if (len == 0.0f) continue;
    const float d12 = e1.Dot(e2);
    const float a0 = RationalAtan2(len, d12);
    const float a2 = RationalAtan2(len, e2.Dot(e2) - d12);
    const float a1 = float(3.141592653589793 - double(a0) - double(a2));
    // Also skips NaN angles (positions with infinities), which would spread to every
    // vertex of the face.
    if (!(a0 > 1e-5f) || !(a1 > 1e-5f) || !(a2 > 1e-5f)) continue;
    const FVector u = n / len;
    normals[v0->id] += u * a0;
    normals[v1->id] += u * a1;
    normals[v2->id] += u * a2;
  }
  for (FVector& n : normals) n.Normalize();
}

}  // namespace kor
