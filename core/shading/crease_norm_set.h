// Per-corner normals with creases: a table of distinct unit normals and, inside every
// face record of the mesh, one index into that table for each of the three corners.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/math/fvector.h"

namespace kor {

// The crease normals of one mesh. The faces around a vertex fall into smooth groups
// split at crease edges, decided either by the angle between face normals (angle mode)
// or by per-face smoothing-group masks that share no bit (smoothing-group mode); each
// group's corners name one table entry. The mesh is not owned and must outlive the
// binding (Unbind or destroy the set before the mesh); the mesh object owns the set.
// No lock of its own: it follows the mesh's thread and lock rules.
class CreaseNormSet {
 public:
  // The index of a corner that ComputeNormals has not assigned yet.
  static constexpr uint32_t kUnassigned = 0xFFFFFFFFu;

  // Empty table, unbound, crease angle 60 and tolerance 2 degrees, angle mode.
  CreaseNormSet() noexcept = default;
  CreaseNormSet(const CreaseNormSet&) = delete;
  CreaseNormSet& operator=(const CreaseNormSet&) = delete;
  // Unbind, then frees the table.
  ~CreaseNormSet();

  // The mode must be chosen before BindMesh, which reserves the mask word only in
  // smoothing-group mode.
  void SetAngleMode(bool on) noexcept { angle_mode_ = on; }
  void SetSmoothGroupMode() noexcept { angle_mode_ = false; smooth_group_mode_ = true; }
  bool IsAngleMode() const noexcept { return angle_mode_; }
  bool IsSmoothGroupMode() const noexcept { return smooth_group_mode_; }

  // Degrees. Faces whose normals enclose more than the crease angle meet at a crease;
  // normals closer than about the tolerance share a table entry.
  void SetCreaseAngle(float degrees) noexcept { crease_angle_ = degrees; }
  float CreaseAngle() const noexcept { return crease_angle_; }
  void SetTolerance(float degrees) noexcept { tolerance_ = degrees; }
  float Tolerance() const noexcept { return tolerance_; }

  // Unbinds, then reserves three index words (and, in smoothing-group mode, a mask
  // word) in every face record of mesh and remembers it; returns the last offset
  // reserved. Must run before the mesh's pools exist: otherwise the mesh's ErrorX
  // ("DuTriang", ...) passes and the set stays unbound (offsets 0). A null mesh only
  // unbinds and returns 0.
  int32_t BindMesh(DuTriang* mesh);
  // Makes the mesh's history (if any) forget the set and drop the normal swaps of its
  // records, then empties the table and forgets the mesh.
  void Unbind();
  DuTriang* Mesh() const noexcept { return mesh_; }
  bool IsBound() const noexcept { return mesh_ != nullptr && corner_offset_ > 0; }
  int32_t CornerOffset() const noexcept { return corner_offset_; }
  int32_t GroupOffset() const noexcept { return group_offset_; }

  // Rebuilds the table and every corner index of the faces on the mesh's face list from
  // positions (indexed by vertex id). Faces that the history keeps off the mesh keep
  // their indices. Vertices without a position (a negative id, an id past the array, a
  // null vertex) make their faces count as zero-area faces. Does nothing when unbound.
  // Throws MemErrorX (the table and indices are then incomplete: run it again).
  void ComputeNormals(const Array<FVector>& positions);

  // The table; corner indices point into it. The readers of explicit normals append to
  // it directly.
  Array<FVector>& Normals() noexcept { return normals_; }
  const Array<FVector>& Normals() const noexcept { return normals_; }

  // The index word of corner k (0..2) of face; callers pass faces of the bound mesh
  // only. Reading an unbound set gives kUnassigned, writing it does nothing.
  uint32_t CornerIndex(const DuTriang::Face* face, int32_t k) const noexcept;
  void SetCornerIndex(DuTriang::Face* face, int32_t k, uint32_t index) noexcept;
  // The normal of corner k: the table entry, or (0, 0, 0) for an index outside the table.
  FVector CornerNormal(const DuTriang::Face* face, int32_t k) const noexcept;
  // The face's smoothing-group mask; 0 (and nothing written) outside smoothing-group mode.
  uint32_t GroupMask(const DuTriang::Face* face) const noexcept;
  void SetGroupMask(DuTriang::Face* face, uint32_t mask) noexcept;

 private:
  Array<FVector> normals_;
  DuTriang* mesh_ = nullptr;
  float crease_angle_ = 60.0f;
  float tolerance_ = 2.0f;
  int32_t corner_offset_ = 0;
  int32_t group_offset_ = 0;
  bool smooth_group_mode_ = false;
  bool angle_mode_ = true;
};

}  // namespace kor
