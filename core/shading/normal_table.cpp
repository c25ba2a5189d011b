#include "core/shading/normal_table.h"

#include <cmath>
#include <cstring>

#include "core/shading/crease_norm_set.h"
#include "core/base/primes.h"

namespace kor {

namespace {

constexpr float kMaxResolution = 512.0f;

// trunc((c + 1) x resolution) clamped to 0 .. 1023, without ever converting a value
// that does not fit an int (NaN and huge components land in the edge cells).
uint32_t Quantise(float c, float resolution) noexcept {
  float q = (c + 1.0f) * resolution;
  if (!(q >= 1.0f)) return 0;  // also NaN
  if (q >= 1023.0f) return 1023;
  return uint32_t(q);
}

}  // namespace

NormalTable::NormalTable(CreaseNormSet* set)
    : set_(set), resolution_(kMaxResolution), pool_(sizeof(Node), 32), count_(0) {}

NormalTable::~NormalTable() { Clear(); }

void NormalTable::Bind(CreaseNormSet* set) {
  Clear();
  set_ = set;
}

void NormalTable::SetTolerance(float radians) {
  // The sine in double precision, rounded once: the float forms of the C libraries of
  // the native and the Windows builds need not agree in the last bit.
  const float half_sine = float(std::sin(double(radians) / 2.0));
  float r = kMaxResolution;
  if (half_sine > 0.0f) {
    r = 1.73205f / (2.0f * half_sine);
    if (!(r > 0.0f) || r > kMaxResolution) r = kMaxResolution;
  }
  if (r != resolution_) Clear();
  resolution_ = r;
}

uint32_t NormalTable::CellKey(const FVector& n) const noexcept {
  return (Quantise(n.x, resolution_) << 20) | (Quantise(n.y, resolution_) << 10) | Quantise(n.z, resolution_);
}

int32_t NormalTable::Add(const FVector& n) {
  Array<FVector>& normals = set_->Normals();
  const uint32_t key = CellKey(n);
  if (buckets_.Count() > 0) {
    for (Node* node = buckets_[int32_t(key % uint32_t(buckets_.Count()))]; node; node = node->next) {
      if (node->key != key) continue;
      if (node->index >= 0 && node->index < normals.Count() && CellKey(normals[node->index]) == key) return node->index;
      // The set's table was rebuilt since: give the cell a fresh entry.
      int32_t index = normals.Count();
      normals.PushBack(n);
      node->index = index;
      return index;
    }
  }
  if (buckets_.Count() == 0 || int64_t(count_) + 1 > 2 * int64_t(buckets_.Count())) Grow(int64_t(count_) + 1);
  // Both allocations happen before the set changes, so a failure leaves both as they were.
  normals.Reserve(int64_t(normals.Count()) + 1);
  Node* node = static_cast<Node*>(pool_.Alloc());
  const int32_t index = normals.Count();
  normals.PushBack(n);
  Node** bucket = &buckets_[int32_t(key % uint32_t(buckets_.Count()))];
  node->key = key;
  node->index = index;
  node->next = *bucket;
  *bucket = node;
  ++count_;
  return index;
}

void NormalTable::Grow(int64_t n) {
  uint32_t prime = PrimeNotBelow(uint64_t(n < 0 ? 0 : n));
  if (prime > 0x7FFFFFFFu) prime = 0x7FFFFFFFu;
  const int32_t new_count = int32_t(prime);
  if (new_count <= buckets_.Count()) return;
  Array<Node*> fresh(new_count, true);
  std::memset(static_cast<void*>(fresh.Data()), 0, sizeof(Node*) * size_t(new_count));
  for (int32_t i = 0; i < buckets_.Count(); ++i) {
    Node* node = buckets_[i];
    while (node) {
      Node* next = node->next;
      Node** bucket = &fresh[int32_t(node->key % uint32_t(new_count))];
      node->next = *bucket;
      *bucket = node;
      node = next;
    }
  }
  buckets_.Swap(fresh);
}

void NormalTable::Clear() noexcept {
  buckets_.Free();
  pool_.FreeAll();
  count_ = 0;
}

}  // namespace kor
