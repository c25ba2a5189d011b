// The heap of a benchmark program, counted: including this header in one source of a
// program replaces malloc and its kin (glibc) with versions that keep the bytes live now
// and the most that were live at once. Native release builds only (the sanitizers bring
// their own allocators).
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "core/base/record_space.h"

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t n, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace kor::bench {

inline std::atomic<int64_t> g_heap_live{0};
inline std::atomic<int64_t> g_heap_peak{0};

inline void CountBlock(void* p) {
  if (!p) return;
  const int64_t size = int64_t(malloc_usable_size(p));
  const int64_t now = g_heap_live.fetch_add(size) + size;
  int64_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}

inline void UncountBlock(void* p) {
  if (p) g_heap_live.fetch_sub(int64_t(malloc_usable_size(p)));
}

// The mesh records' blocks come from the record space, past the heap: counted alike.
inline void CountRecordSpace(long long delta) {
  const int64_t now = g_heap_live.fetch_add(delta) + delta;
  int64_t peak = g_heap_peak.load();
  while (now > peak && !g_heap_peak.compare_exchange_weak(peak, now)) {
  }
}
inline const bool g_counts_record_space = (record_space::SetUseObserver(CountRecordSpace), true);

// Starts a measurement: the peak is reset to what is live now, which is returned.
inline int64_t StartHeapPeak() {
  const int64_t live = g_heap_live.load();
  g_heap_peak.store(live);
  return live;
}

inline int64_t HeapPeak() { return g_heap_peak.load(); }

}  // namespace kor::bench

extern "C" {
void* malloc(size_t size) {
  void* p = __libc_malloc(size);
  kor::bench::CountBlock(p);
  return p;
}
void* calloc(size_t n, size_t size) {
  void* p = __libc_calloc(n, size);
  kor::bench::CountBlock(p);
  return p;
}
void* realloc(void* old, size_t size) {
  kor::bench::UncountBlock(old);
  void* p = __libc_realloc(old, size);
  // A failed realloc keeps the old block.
  kor::bench::CountBlock(p ? p : (size ? old : nullptr));
  return p;
}
void free(void* p) {
  kor::bench::UncountBlock(p);
  __libc_free(p);
}
void* memalign(size_t alignment, size_t size) {
  void* p = __libc_memalign(alignment, size);
  kor::bench::CountBlock(p);
  return p;
}
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
int posix_memalign(void** out, size_t alignment, size_t size) {
  *out = memalign(alignment, size);
  return *out ? 0 : 12;  // ENOMEM
}
}
