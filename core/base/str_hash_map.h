// String-keyed chained hash table whose nodes come from a block pool.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

#include "core/base/array.h"
#include "core/base/block_pool.h"
#include "core/base/error.h"
#include "core/base/primes.h"

namespace kor {

// Maps C-string keys (copied into the table) to values V of one or two words. The bucket
// count is always a table prime; with auto-grow on (the default) the table rehashes to
// keep at most two entries per bucket on average. Nodes stay where they are for the
// table's life, so a returned node may be kept until Clear. Not thread-safe: the owner
// locks around it. Allocation failures throw MemErrorX and leave the table unchanged.
template <typename V>
class StrHashMap {
 public:
  struct Node {
    char* key;  // private copy, freed with the node
    V value;
    Node* next;  // next node of the same bucket
  };

  // Bucket count = the smallest table prime not below the hint (31 for 0).
  explicit StrHashMap(int32_t size_hint = 0) : pool_(sizeof(Node), 32) {
    int32_t n = BucketCountFor(size_hint);
    buckets_.SetSize(n);
    ZeroBuckets();
  }
  StrHashMap(const StrHashMap&) = delete;
  StrHashMap& operator=(const StrHashMap&) = delete;
  ~StrHashMap() { Clear(); }

  // h = h x 33 + c over the key's bytes, each taken as a signed 8-bit value, modulo 2^32.
  static uint32_t Hash(const char* key) noexcept {
    uint32_t h = 0;
    for (const char* p = key; *p; ++p) h = h * 33u + uint32_t(int32_t(static_cast<signed char>(*p)));
    return h;
  }

  // Sets the value of key, adding a node when the key is new; inserted (when given) says
  // which. Returns the key's node. A null key is taken as "".
  Node* Insert(const char* key, const V& value, bool* inserted = nullptr) {
    if (!key) key = "";
    if (buckets_.Count() == 0) {
      Rehash(int64_t(count_) + 1);  // emptied by Clear
    } else if (auto_grow_ && int64_t(count_) + 1 > 2 * int64_t(buckets_.Count())) {
      Rehash(int64_t(count_) + 1);
    }
    Node** bucket = &buckets_[int32_t(Hash(key) % uint32_t(buckets_.Count()))];
    for (Node* n = *bucket; n; n = n->next) {
      if (std::strcmp(n->key, key) == 0) {
        n->value = value;
        if (inserted) *inserted = false;
        return n;
      }
    }
    if (count_ == std::numeric_limits<int32_t>::max()) throw MemErrorX("malloc failed", sizeof(Node));
    std::size_t length = std::strlen(key) + 1;
    char* copy = static_cast<char*>(MallocOrThrow(length));
    std::memcpy(copy, key, length);
    void* memory;
    try {
      memory = pool_.Alloc();
    } catch (...) {
      std::free(copy);
      throw;
    }
    Node* node = new (memory) Node{copy, value, *bucket};
    *bucket = node;
    ++count_;
    if (inserted) *inserted = true;
    return node;
  }

  // The node with an equal key, or null. A null key is taken as "".
  Node* Find(const char* key) noexcept {
    if (buckets_.Count() == 0) return nullptr;
    if (!key) key = "";
    for (Node* n = buckets_[int32_t(Hash(key) % uint32_t(buckets_.Count()))]; n; n = n->next) {
      if (std::strcmp(n->key, key) == 0) return n;
    }
    return nullptr;
  }
  const Node* Find(const char* key) const noexcept { return const_cast<StrHashMap*>(this)->Find(key); }

  // Removes key's node: frees its key copy and returns the node to the pool; false when
  // the key is not in the table. Other nodes stay where they are. A null key is taken as "".
  bool Erase(const char* key) noexcept {
    if (buckets_.Count() == 0) return false;
    if (!key) key = "";
    for (Node** link = &buckets_[int32_t(Hash(key) % uint32_t(buckets_.Count()))]; *link; link = &(*link)->next) {
      Node* node = *link;
      if (std::strcmp(node->key, key) != 0) continue;
      *link = node->next;
      std::free(node->key);
      if constexpr (!std::is_trivially_destructible_v<V>) node->value.~V();
      pool_.Free(node);
      --count_;
      return true;
    }
    return false;
  }

  // Redistributes the nodes over the smallest table prime not below n buckets; only the
  // bucket array is reallocated (before anything moves, so a failure changes nothing).
  void Rehash(int64_t n) {
    int32_t new_count = BucketCountFor(n);
    if (new_count > buckets_.Capacity()) buckets_.SetCapacity(new_count);
    Node* all = nullptr;
    for (int32_t i = 0; i < buckets_.Count(); ++i) {
      Node* node = buckets_[i];
      while (node) {
        Node* next = node->next;
        node->next = all;
        all = node;
        node = next;
      }
    }
    buckets_.SetSize(new_count);
    ZeroBuckets();
    while (all) {
      Node* next = all->next;
      Node** bucket = &buckets_[int32_t(Hash(all->key) % uint32_t(new_count))];
      all->next = *bucket;
      *bucket = all;
      all = next;
    }
  }

  // Frees every key and node and the bucket array; the table is empty afterwards (the next
  // Insert sets up 31 buckets again).
  void Clear() noexcept {
    for (int32_t i = 0; i < buckets_.Count(); ++i) {
      for (Node* node = buckets_[i]; node; node = node->next) {
        std::free(node->key);
        if constexpr (!std::is_trivially_destructible_v<V>) node->value.~V();
      }
    }
    buckets_.Free();
    count_ = 0;
    pool_.FreeAll();
  }

  // Calls f(key, value) for every entry, in no particular order. f must not insert.
  template <typename F>
  void ForEach(F&& f) {
    for (int32_t i = 0; i < buckets_.Count(); ++i) {
      for (Node* node = buckets_[i]; node; node = node->next) f(static_cast<const char*>(node->key), node->value);
    }
  }

  int32_t Count() const noexcept { return count_; }
  int32_t BucketCount() const noexcept { return buckets_.Count(); }
  bool AutoGrow() const noexcept { return auto_grow_; }
  void SetAutoGrow(bool on) noexcept { auto_grow_ = on; }

 private:
  static int32_t BucketCountFor(int64_t n) noexcept {
    uint32_t p = PrimeNotBelow(n < 0 ? 0 : uint64_t(n));
    // The bucket array counts in 32-bit signed integers; 2^31 - 1 is itself a table prime.
    if (p > uint32_t(std::numeric_limits<int32_t>::max())) p = uint32_t(std::numeric_limits<int32_t>::max());
    return int32_t(p);
  }
  void ZeroBuckets() noexcept {
    if (buckets_.Count()) std::memset(static_cast<void*>(buckets_.Data()), 0, sizeof(Node*) * std::size_t(buckets_.Count()));
  }

  BlockPool pool_;
  int32_t count_ = 0;
  bool auto_grow_ = true;
  Array<Node*> buckets_;
};

}  // namespace kor
