#include "core/base/record_space.h"

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/base/error.h"
#include "core/base/record_space_platform.h"

#if !defined(_WIN32)
#include <sys/mman.h>
#endif

namespace kor {
namespace record_space {

#if !defined(_WIN32)
// POSIX: the range is mapped readable and writable without reserving swap for it, so
// untouched pages cost nothing; a block given back drops its pages.
namespace platform {

void* Reserve(std::size_t bytes, std::size_t alignment) noexcept {
  // Mapped with room to spare, then cut to the aligned range.
  const std::size_t mapped = bytes + alignment;
  void* range = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (range == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(range);
  const uintptr_t aligned = (start + alignment - 1) & ~uintptr_t(alignment - 1);
  if (aligned > start) munmap(range, aligned - start);
  const uintptr_t end = start + mapped;
  if (end > aligned + bytes) munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
  return reinterpret_cast<void*>(aligned);
}

bool Commit(void*, std::size_t) noexcept { return true; }

void Decommit(void* pages, std::size_t bytes) noexcept { madvise(pages, bytes, MADV_DONTNEED); }

}  // namespace platform
#endif

namespace {

std::atomic<std::size_t> g_in_use{0};
std::atomic<UseObserver> g_observer{nullptr};

[[maybe_unused]] void Observe(long long delta) noexcept {
  if (UseObserver observer = g_observer.load(std::memory_order_relaxed)) observer(delta);
}

}  // namespace

#if UINTPTR_MAX > 0xFFFFFFFFu

char* g_base = nullptr;

namespace {

constexpr std::size_t kPage = 4096;
// The first pages are never handed out: reference 0 must name no record.
constexpr std::size_t kUnusedHead = 1 << 16;
// Tried first, then halves down to the smallest, for systems that limit address space.
constexpr std::size_t kLargestRange = std::size_t(1) << 32;
constexpr std::size_t kSmallestRange = std::size_t(1) << 26;

// Free extents by start (to merge neighbours) and by size (best fit).
struct Extents {
  std::map<std::size_t, std::size_t> by_start;
  std::multimap<std::size_t, std::size_t> by_size;

  // Adds an extent, merged with the free ones it touches; returns the merged extent.
  std::pair<std::size_t, std::size_t> Add(std::size_t start, std::size_t length) {
    auto after = by_start.lower_bound(start);
    if (after != by_start.begin()) {
      auto before = std::prev(after);
      if (before->first + before->second == start) {
        start = before->first;
        length += before->second;
        Remove(before);
      }
    }
    after = by_start.lower_bound(start);
    if (after != by_start.end() && start + length == after->first) {
      length += after->second;
      Remove(after);
    }
    by_start.emplace(start, length);
    by_size.emplace(length, start);
    return {start, length};
  }

  void Remove(std::map<std::size_t, std::size_t>::iterator at) {
    auto range = by_size.equal_range(at->second);
    for (auto i = range.first; i != range.second; ++i) {
      if (i->second == at->first) {
        by_size.erase(i);
        break;
      }
    }
    by_start.erase(at);
  }

  // The start of length bytes from the best-fitting extent (the rest stays free), or
  // none when no extent is large enough.
  bool Take(std::size_t length, std::size_t& start) {
    auto fit = by_size.lower_bound(length);
    if (fit == by_size.end()) return false;
    start = fit->second;
    const std::size_t rest = fit->first - length;
    by_size.erase(fit);
    by_start.erase(start);
    if (rest) {
      by_start.emplace(start + length, rest);
      by_size.emplace(rest, start + length);
    }
    return true;
  }
};

// Blocks given back keep their pages, up to this many bytes in all, for the next meshes
// (as the C heap keeps what is freed); past it their pages go back to the system.
constexpr std::size_t kKeptBytes = std::size_t(32) << 20;

// The range's free parts: warm ones (pages kept), cold ones (pages given back) and all
// above top, which was never handed out or went back. One lock for all threads: blocks
// are large and few.
struct Space {
  std::mutex lock;
  std::size_t size = 0;
  std::size_t top = kUnusedHead;
  Extents warm;
  Extents cold;
  std::size_t warm_bytes = 0;

  // The start of length bytes and whether their pages must be made usable; size when
  // there is no room.
  std::size_t Take(std::size_t length, bool& commit) {
    std::size_t start = 0;
    commit = false;
    if (warm.Take(length, start)) {
      warm_bytes -= length;
      return start;
    }
    commit = true;
    if (cold.Take(length, start)) return start;
    if (length > size - top) return size;
    top += length;
    return top - length;
  }

  // Takes an extent back: warm while there is room for it and its pages are usable,
  // else its pages go back.
  void Give(char* base, std::size_t start, std::size_t length, bool usable = true) {
    if (usable && warm_bytes + length <= kKeptBytes) {
      warm.Add(start, length);
      warm_bytes += length;
      return;
    }
    platform::Decommit(base + start, length);
    const auto merged = cold.Add(start, length);
    if (merged.first + merged.second == top) {
      cold.Remove(cold.by_start.find(merged.first));
      top = merged.first;
    }
  }
};

struct Range {
  char* start = nullptr;
  std::size_t size = 0;
};

Range ReserveRange() noexcept {
  Range range;
  for (std::size_t size = kLargestRange; size >= kSmallestRange && !range.start; size /= 2) {
    range.start = static_cast<char*>(platform::Reserve(size, kLargestRange));
    if (range.start) range.size = size;
  }
  g_base = range.start;
  return range;
}

const Range& TheRange() noexcept {
  static const Range range = ReserveRange();
  return range;
}

// The range's bookkeeping, made with the range.
Space& TheSpace() {
  // Never destroyed: meshes may be freed while static objects are torn down.
  static Space* space = [] {
    Space* made = new Space;
    made->size = TheRange().size;
    return made;
  }();
  return *space;
}

}  // namespace

std::size_t BlockRoom(std::size_t bytes) noexcept { return (bytes + kPage - 1) / kPage * kPage; }

void* AllocBlock(std::size_t bytes) {
  if (bytes == 0 || bytes > kLargestRange) throw MemErrorX("malloc failed", bytes);
  const std::size_t length = BlockRoom(bytes);
  const Range& range = TheRange();
  if (!range.start) throw MemErrorX("malloc failed", bytes);
  Space& space = TheSpace();
  char* block = nullptr;
  {
    std::lock_guard<std::mutex> hold(space.lock);
    bool commit = false;
    const std::size_t start = space.Take(length, commit);
    if (start == space.size) throw MemErrorX("malloc failed", bytes);
    block = range.start + start;
    if (commit && !platform::Commit(block, length)) {
      space.Give(range.start, start, length, false);
      throw MemErrorX("malloc failed", bytes);
    }
  }
  g_in_use.fetch_add(length, std::memory_order_relaxed);
  Observe((long long)length);
  return block;
}

void FreeBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  const std::size_t length = BlockRoom(bytes);
  Space& space = TheSpace();
  {
    std::lock_guard<std::mutex> hold(space.lock);
    char* const base = TheRange().start;
    try {
      space.Give(base, std::size_t(static_cast<char*>(block) - base), length);
    } catch (...) {
      // No room to note the extent: its pages go back to the system and the address
      // range stays unused.
      platform::Decommit(block, length);
    }
  }
  g_in_use.fetch_sub(length, std::memory_order_relaxed);
  Observe(-(long long)length);
}

#else

// The blocks are the heap's own here, which the heap's counters see already.
std::size_t BlockRoom(std::size_t bytes) noexcept { return bytes; }

void* AllocBlock(std::size_t bytes) {
  void* block = MallocOrThrow(bytes);
  g_in_use.fetch_add(bytes, std::memory_order_relaxed);
  return block;
}

void FreeBlock(void* block, std::size_t bytes) noexcept {
  if (!block) return;
  std::free(block);
  g_in_use.fetch_sub(bytes, std::memory_order_relaxed);
}

#endif

std::size_t BytesInUse() noexcept { return g_in_use.load(std::memory_order_relaxed); }

void SetUseObserver(UseObserver observer) noexcept { g_observer.store(observer, std::memory_order_relaxed); }

}  // namespace record_space
}  // namespace kor
