// The record space: where the blocks of mesh records live, so that a record is named by a
// 32-bit reference in every build. A 32-bit build's references are the addresses
// themselves and its blocks come from the C heap. A 64-bit build reserves one range of
// address space (at most 4 GB) at its first block and hands out page-rounded blocks
// from it; a reference is the record's distance from the start of the range, whose first
// pages are never handed out, so that 0 names no record in both builds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kor {
namespace record_space {

#if UINTPTR_MAX > 0xFFFFFFFFu
constexpr bool kReserved = true;
// The start of the range (its low 32 bits are 0): set once, when the first block is
// asked for, and never changed. Only records from the space are converted, and every
// block is handed out after the range was set, so every conversion follows the setting.
extern char* g_base;
inline char* Base() noexcept { return g_base; }
#else
constexpr bool kReserved = false;
constexpr char* Base() noexcept { return nullptr; }
#endif

// The reference of a record in the space (0 for null, since the range starts on a
// multiple of 4 GB).
inline uint32_t RefOf(const void* record) noexcept { return uint32_t(reinterpret_cast<uintptr_t>(record)); }
// A reference's record when the reference is known not to be 0: one add (none in a
// 32-bit build, where the reference is the address).
inline void* AtNonNull(uint32_t ref) noexcept {
#if UINTPTR_MAX > 0xFFFFFFFFu
  return Base() + ref;
#else
  return reinterpret_cast<void*>(uintptr_t(ref));
#endif
}
// A reference's record, null for 0.
inline void* At(uint32_t ref) noexcept { return ref ? AtNonNull(ref) : nullptr; }

// A block of at least bytes bytes, not initialised; in a 64-bit build it starts on a page
// and takes whole pages. Any thread. Throws MemErrorX("malloc failed")
// when the space (or, in a 32-bit build, the heap) has no room.
void* AllocBlock(std::size_t bytes);
// The bytes a block asked for with bytes actually has (whole pages in a 64-bit build),
// so that a pool can use them all.
std::size_t BlockRoom(std::size_t bytes) noexcept;
// Gives back a block from AllocBlock with the size it was asked for; its pages go back to
// the system. Null is ignored. Any thread.
void FreeBlock(void* block, std::size_t bytes) noexcept;

// The bytes of the blocks handed out and not yet given back (page-rounded), for the
// benchmarks' memory figures, which cannot see these pages among the heap's.
std::size_t BytesInUse() noexcept;
// Called with every change of BytesInUse (positive when a block is handed out) while set,
// in a 64-bit build; for the benchmarks' peak counters. Set before any block exists.
using UseObserver = void (*)(long long delta);
void SetUseObserver(UseObserver observer) noexcept;

}  // namespace record_space
}  // namespace kor
