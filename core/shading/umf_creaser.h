// The creasers that keep a crease-normal set in step with a UMF mesh while it is read:
// all corner indices once for the base mesh, then a swap list after every record.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/mesh/du_triang.h"
#include "core/mesh/umf_record_ops.h"
#include "core/math/fvector.h"
#include "core/shading/normal_table.h"

namespace kor {

class CreaseNormSet;

// Computes the per-corner normal indices of a crease-normal set on a UMF mesh and, after
// each refinement record, turns the changes around the new vertex into a swap list that
// is applied at once and kept in the record by the UMF history, so that later level
// moves keep the normals right without recomputing them. The positions of a record's new
// vertices must be in the array before its update runs. The derived classes decide
// where the faces around a vertex split into groups. Set, positions and mesh are not
// owned and must outlive the creaser. Runs on the reader thread under the mesh lock.
// Vertices without a position count as zero-area faces; walks are bounded by the face
// count, so a corrupt ring ends a walk instead of looping.
class UMFCreaser {
 public:
  // Per face id: unit normal, then the angles at corners 0, 1, 2 (the weights).
  struct FaceRecord {
    float normal[3];
    float angle[3];
    const DuTriang::Face* face;  // the face the record was computed for; null when none
  };

  UMFCreaser();
  UMFCreaser(const UMFCreaser&) = delete;
  UMFCreaser& operator=(const UMFCreaser&) = delete;
  virtual ~UMFCreaser();

  // Remembers the three objects and the set's index offset and binds the normal table to
  // the set with the given tolerance (radians). Positions are read at each call, so the
  // array may grow between records.
  void Setup(const Array<FVector>* positions, CreaseNormSet* set, DuTriang* mesh, float tolerance_radians);

  // Room for n more face records, as a hint: at most kMaxReserveHint are reserved up
  // front (the count comes from the stream), the rest grows as faces arrive.
  void ReserveFaces(int64_t n);
  static constexpr int32_t kMaxReserveHint = 1 << 18;
  // The face records there is room for now, without growing.
  int32_t FaceRecordCapacity() const noexcept { return face_records_.Capacity(); }

  // Computes every corner index of the faces on the mesh's face list. MemErrorX may pass.
  void ComputeAll();

  // After a record whose new vertex v has lead corner lead: recomputes the groups of v,
  // of its neighbours and (angle creaser) of the vertices one edge further out, writes
  // the indices of the record's new faces (ids at or above face_id_limit) directly,
  // appends one swap list for the old corners to swaps (length word first) and applies
  // it with ApplySwapList, bounded by swaps' own length. Returns whether the list is not
  // empty. A list that does not fit the mesh (a corrupt mesh) throws ErrorX ("UMF
  // Reader", "File is corrupt") with swaps as before the call. Before Setup, or with a
  // null lead, it appends an empty list (one 0 word) and returns false.
  bool UpdateAroundVertex(Array<UMFRecordWord>& swaps, DuTriang::CornerRef lead, int32_t face_id_limit);

  // Fills Bounds() and GroupNormals() for the vertex of corner (a corner at the
  // vertex): group i covers the lead corners from Bounds()[i] up to, not including,
  // Bounds()[i + 1], walking successors; the last entry equals the first.
  virtual void Crease(DuTriang::CornerRef corner) = 0;

  const Array<DuTriang::CornerRef>& Bounds() const noexcept { return bounds_; }
  const Array<FVector>& GroupNormals() const noexcept { return group_normals_; }
  NormalTable& Table() noexcept { return normal_table_; }
  // The face's record, computed now when it is missing or was made for another face.
  const FaceRecord& Record(const DuTriang::Face* face);

 protected:
  // What the derived classes test while Crease walks: does a new group start at lead
  // corner x, whose face follows the face of lead corner previous? wrap says the test
  // runs between the last face and the first one, to decide whether the ring closes.
  virtual bool Splits(DuTriang::CornerRef previous, DuTriang::CornerRef x, bool wrap) = 0;
  // The walk shared by both creasers.
  void CreaseBySplits(DuTriang::CornerRef corner);
  // Whether Splits looks at one-way links, which a record can turn on or off for the
  // vertices one edge beyond the new vertex's neighbours.
  virtual bool TestsOneWayLinks() const noexcept { return false; }

  CreaseNormSet* set_ = nullptr;
  const Array<FVector>* positions_ = nullptr;
  DuTriang* mesh_ = nullptr;
  int32_t corner_offset_ = 0;

 private:
  void ComputeRecord(const DuTriang::Face* face, FaceRecord& record) const noexcept;
  FaceRecord& Recompute(const DuTriang::Face* face);
  void MatchFaceCount();
  void CreaseVertex(Array<UMFRecordWord>& swaps, DuTriang::CornerRef corner, int32_t face_id_limit);
  void AddNeighbours(DuTriang::CornerRef lead, const DuTriang::Vertex* v, VertexMarkBit& mark);
  int32_t WalkLimit() const noexcept;
  // Group i of the last Crease as positions in walk_: from GroupBegin(i) cyclically up
  // to GroupBegin(i + 1); equal ends mean the whole ring.
  int32_t GroupBegin(int32_t i) const noexcept { return starts_[i]; }

  Array<FaceRecord> face_records_;
  Array<DuTriang::CornerRef> walk_;  // the lead corners Crease visited, in walk order
  Array<int32_t> starts_;            // bounds_ as positions in walk_
  Array<DuTriang::CornerRef> bounds_;
  Array<DuTriang::CornerRef> run_corners_;
  Array<FVector> group_normals_;
  Array<uint32_t> run_values_;
  Array<DuTriang::CornerRef> ring_;
  NormalTable normal_table_;
  FaceRecord scratch_;
};

// Splits the faces around a vertex where neighbouring face normals enclose more than
// the crease angle, and at one-way links (open edges of UMF meshes).
class UMFAngleCreaser : public UMFCreaser {
 public:
  UMFAngleCreaser() = default;
  void Crease(DuTriang::CornerRef corner) override { CreaseBySplits(corner); }
  // The cosine of the crease angle: neighbours whose normals' dot product is below it
  // are creased apart. Set by the reader after construction; 0.5 (60 degrees) until then.
  void SetCosCrease(float c) noexcept { cos_crease_ = c; }
  float CosCrease() const noexcept { return cos_crease_; }

 protected:
  bool Splits(DuTriang::CornerRef previous, DuTriang::CornerRef x, bool wrap) override;
  bool TestsOneWayLinks() const noexcept override { return true; }

 private:
  float cos_crease_ = 0.5f;
};

// Splits the faces around a vertex between neighbours whose smoothing-group masks share
// no bit. The masks are read from the face records at group_offset.
class UMFSmoothGroupCreaser : public UMFCreaser {
 public:
  explicit UMFSmoothGroupCreaser(int32_t group_offset) noexcept : group_offset_(group_offset) {}
  void Crease(DuTriang::CornerRef corner) override { CreaseBySplits(corner); }
  int32_t GroupOffset() const noexcept { return group_offset_; }

 protected:
  bool Splits(DuTriang::CornerRef previous, DuTriang::CornerRef x, bool wrap) override;

 private:
  int32_t group_offset_;
};

}  // namespace kor
