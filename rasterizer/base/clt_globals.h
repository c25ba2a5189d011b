// The rasterizer's per-thread globals (allocation hooks, byte accounting, OS data) in a
// process-wide table of attached threads, and the accounted memory functions on them.
#pragma once

#include <cstdint>

// A thread's OS data: reference count (attaches that asked for it), the cursor-hidden flag
// of a DirectDraw present and the thread's DrawDib handle (null when none was opened).
// Used only by its own thread.
class CLT_GlobalsOSData {
 public:
  virtual ~CLT_GlobalsOSData() = default;

  uint32_t reference_count = 0;
  int32_t cursor_hidden = 0;  // -1 while the rasterizer keeps the cursor hidden
  void* draw_dib = nullptr;
};

// Allocation hooks that replace the default heap for one thread. allocate and reallocate
// return null on failure (reallocate leaves the old block valid); size answers the
// block's usable bytes.
struct CLT_AllocHooks {
  void* (*allocate)(uint32_t size, bool zero_fill) = nullptr;
  void (*free)(void* block) = nullptr;
  void* (*reallocate)(void* block, uint32_t size, bool zero_fill) = nullptr;
  uint32_t (*size)(const void* block) = nullptr;
};

// One attached thread's globals, used only by that thread. The hooks, the limit and the
// low-memory callback are never set by the viewer itself (allocations then use the
// default heap and are counted without a limit); tests set them to reach the failure
// paths. The callback is asked to free excess bytes and answers whether it did.
class CLT_GlobalsData {
 public:
  virtual ~CLT_GlobalsData() = default;

  CLT_GlobalsOSData* os_data = nullptr;
  CLT_AllocHooks hooks;
  bool hooks_installed = false;
  uint32_t current_bytes = 0;
  uint32_t peak_bytes = 0;
  uint32_t byte_limit = 0;  // 0: no limit
  bool (*low_memory)(uint32_t excess) = nullptr;
  bool in_callback = false;
  uint32_t attach_count = 0;
};

// At most this many threads are attached at once.
constexpr int kCLT_MaxThreads = 16;

// Attaches the calling thread: its globals are created by the first attach and counted
// by the later ones, and so are its OS data; a non-zero flags value (callers pass
// 0x10000) opens a DrawDib handle with the first reference. owner is unused (0).
// False when all 16 slots belong to other threads, or the table lock or memory for the
// globals or the OS data cannot be had; a failed attach undoes all it did, so the caller
// is exactly as attached as before and must not detach for it. Any thread.
bool CLT_Attach(uint32_t owner, uint32_t flags) noexcept;
// Undoes one successful attach of the calling thread; the last one frees its globals and
// OS data (closing the DrawDib handle). False, changing nothing, on a thread that is not
// attached. Any thread.
bool CLT_Detach() noexcept;
// The calling thread's globals, or null when it is not attached. Lock-free: a slot
// changes only by its own thread's attach or detach.
CLT_GlobalsData* CLT_GetGlobals() noexcept;
// The calling thread's OS data, or null.
CLT_GlobalsOSData* CLT_GetOSData() noexcept;
// The calling thread's DrawDib handle, or null.
void* CLT_GetDrawDib() noexcept;
// Threads attached now (for tests and diagnostics).
int CLT_AttachedThreadCount() noexcept;

// Accounted memory of the calling thread. On a thread that is not attached every
// allocation fails (null or false) and the other functions do nothing. Blocks are
// 16-byte aligned and must be freed on the thread that allocated them.
//
// A block of size bytes, zeroed when asked. When a limit is set and the block would pass
// it, the low-memory callback is asked for the excess first; the allocation is tried
// whatever it answers. The block's actual size is added to the thread's count.
void* CLT_Alloc(uint32_t size, bool zero_fill) noexcept;
// Frees a block of CLT_Alloc or CLT_Realloc and takes its size off the count; null is
// ignored.
void CLT_Free(void* block) noexcept;
// Resizes a block (the new part is zeroed when asked). Null for a null block, and on
// failure, which leaves the old block valid and counted.
void* CLT_Realloc(void* block, uint32_t size, bool zero_fill) noexcept;
// Usable bytes of a block; 0 for null.
uint32_t CLT_BlockSize(const void* block) noexcept;
// Adds delta to the thread's current bytes, never below 0 (the peak then stays); raises
// the peak.
void CLT_AccountBytes(int64_t delta) noexcept;
// True when n more bytes stay within the limit. With no limit that is only n = 0 at a
// count of 0. Over a limit the low-memory callback is asked for the excess, and the
// answer is true only when it says it freed memory and the count fell by the excess.
// Callers allocate whatever it answers.
bool CLT_ReserveBytes(uint32_t n) noexcept;
// Asks the low-memory callback to free excess bytes: false without a limit, while the
// callback runs, or when the count did not fall by the excess.
bool CLT_LowMemory(uint32_t excess) noexcept;

// Test seams, for the calling thread: the next allocation of globals or of OS data by
// CLT_Attach fails as if the heap were exhausted.
void CLT_FailNextGlobalsAllocationForTesting() noexcept;
void CLT_FailNextOSDataAllocationForTesting() noexcept;
// The next creation of the table lock (by the first attach while no thread is attached)
// fails.
void CLT_FailNextTableLockForTesting() noexcept;
