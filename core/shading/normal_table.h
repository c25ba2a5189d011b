// The quantising table that lets corners with nearly equal normals share one entry.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/block_pool.h"
#include "core/math/fvector.h"

namespace kor {

class CreaseNormSet;

// Maps unit normals to entries of a crease-normal set's table: the cube [-1, 1]^3 is cut
// into cells of 1 / resolution per side, and the first normal that reaches a cell becomes
// that cell's entry. The set is not owned; the table appends to its normals. Same thread
// rules as the set. Allocation failures throw MemErrorX and leave table and set as they
// were. Any float input is safe: components outside [-1, 1] and NaN fall into edge cells.
class NormalTable {
 public:
  // Bucket counts start at the first table prime; nodes come from blocks of 32.
  explicit NormalTable(CreaseNormSet* set = nullptr);
  NormalTable(const NormalTable&) = delete;
  NormalTable& operator=(const NormalTable&) = delete;
  ~NormalTable();

  // Fills set from now on; the cells found so far are forgotten.
  void Bind(CreaseNormSet* set);
  CreaseNormSet* Set() const noexcept { return set_; }

  // resolution = 1.73205 / (2 sin(angle / 2)), at most 512, so that a cell's diagonal is
  // the chord of the angle. An angle whose resolution would not be a positive number
  // (0, negative, NaN) gives 512, the finest grid. A change forgets the cells. Until the
  // first call the grid is the finest.
  void SetTolerance(float radians);
  float Resolution() const noexcept { return resolution_; }

  // The set's table index for n: the index of the cell's entry when the cell has one,
  // else n is appended to the set's normals and becomes the entry. An entry that no
  // longer matches its cell (the set's table was rebuilt behind the table's back) is
  // appended again rather than handed out.
  int32_t Add(const FVector& n);

  // The cell of n: (qx << 20) | (qy << 10) | qz, each q = trunc((c + 1) x resolution)
  // clamped to 0 .. 1023.
  uint32_t CellKey(const FVector& n) const noexcept;

  // Number of cells in use.
  int32_t CellCount() const noexcept { return count_; }
  int32_t BucketCount() const noexcept { return buckets_.Count(); }

  // Forgets every cell (the set's normals stay).
  void Clear() noexcept;

 private:
  struct Node {
    uint32_t key;
    int32_t index;
    Node* next;
  };

  void Grow(int64_t n);

  CreaseNormSet* set_;
  float resolution_;
  BlockPool pool_;
  Array<Node*> buckets_;
  int32_t count_;
};

}  // namespace kor
