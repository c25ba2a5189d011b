#include "rasterizer/base/clt_globals.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "core/threads/event.h"
#include "rasterizer/base/clt_os_backend.h"

namespace {

// ---- The default heap: 16-byte aligned blocks that know their size. ----

// Sits in the 16 bytes before every default-heap block.
struct BlockHeader {
  void* raw;      // what malloc returned
  uint32_t size;  // bytes asked for
};
static_assert(sizeof(BlockHeader) <= 16, "the header must fit before the aligned block");

constexpr uint32_t kMaxBlock = 0x7FFFFF00u;  // leaves room for the header on 32-bit hosts

BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(static_cast<unsigned char*>(const_cast<void*>(block)) - 16);
}

void* HeapAlloc(uint32_t size, bool zero_fill) {
  if (size > kMaxBlock) return nullptr;
  void* raw = std::malloc(size_t(size) + 32);
  if (!raw) return nullptr;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(raw) + 16 + 15) & ~uintptr_t(15);
  void* block = reinterpret_cast<void*>(start);
  BlockHeader* header = HeaderOf(block);
  header->raw = raw;
  header->size = size;
  if (zero_fill) std::memset(block, 0, size);
  return block;
}

void HeapFree(void* block) {
  if (block) std::free(HeaderOf(block)->raw);
}

uint32_t HeapSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

// Moves into a new block: realloc could hand back a block that is not 16-byte aligned.
void* HeapRealloc(void* block, uint32_t size, bool zero_fill) {
  const uint32_t old_size = HeapSize(block);
  void* grown = HeapAlloc(size, false);
  if (!grown) return nullptr;
  const uint32_t kept = old_size < size ? old_size : size;
  std::memcpy(grown, block, kept);
  if (zero_fill && size > kept) std::memset(static_cast<unsigned char*>(grown) + kept, 0, size - kept);
  HeapFree(block);
  return grown;
}

// ---- The thread table. ----

// A slot belongs to one thread while its id is set. Other threads scan the ids without
// the table lock, so both words are atomic; a slot is written only by its own thread,
// under the lock.
struct Slot {
  std::atomic<uint32_t> thread_id{0};
  std::atomic<CLT_GlobalsData*> globals{nullptr};
};
Slot g_slots[kCLT_MaxThreads];

// The table lock, an auto-reset event used as a mutex, exists while any attach is
// outstanding: the attach that raises the use count to 0 creates it and the detach that
// lowers it below 0 deletes it. g_lifecycle serialises those two steps, so no thread can
// see the event half made or wait on one that is being deleted.
std::mutex g_lifecycle;
int32_t g_use_count = -1;
kor::Event* g_table_lock = nullptr;
bool g_fail_next_lock = false;

std::atomic<uint32_t> g_next_thread_id{1};
thread_local uint32_t t_thread_id = 0;
thread_local bool t_fail_globals = false;
thread_local bool t_fail_os_data = false;

uint32_t CurrentThreadId() {
  if (t_thread_id == 0) {
    uint32_t id;
    do {
      id = g_next_thread_id.fetch_add(1, std::memory_order_relaxed);
    } while (id == 0);
    t_thread_id = id;
  }
  return t_thread_id;
}

// Raises the use count and returns the table lock, creating it with the first use;
// null (the count back where it was) when it cannot be created.
kor::Event* TakeUse() {
  std::lock_guard<std::mutex> guard(g_lifecycle);
  if (++g_use_count == 0 && !g_table_lock) {
    if (!g_fail_next_lock) g_table_lock = new (std::nothrow) kor::Event(false, true);
    g_fail_next_lock = false;
    if (!g_table_lock) {
      --g_use_count;
      return nullptr;
    }
  }
  return g_table_lock;
}

void DropUse() {
  std::lock_guard<std::mutex> guard(g_lifecycle);
  if (--g_use_count < 0) {
    delete g_table_lock;
    g_table_lock = nullptr;
    g_use_count = -1;
  }
}

// The lock of a thread that holds a use.
kor::Event* TableLock() {
  std::lock_guard<std::mutex> guard(g_lifecycle);
  return g_table_lock;
}

Slot* FindSlot(uint32_t id) {
  for (Slot& slot : g_slots) {
    if (slot.thread_id.load(std::memory_order_acquire) == id) return &slot;
  }
  return nullptr;
}

// One attach of the calling thread's globals taken back, under the table lock.
void DropGlobals(kor::Event* lock, Slot* slot) {
  lock->Wait();
  CLT_GlobalsData* globals = slot->globals.load(std::memory_order_relaxed);
  if (--globals->attach_count == 0) {
    slot->thread_id.store(0, std::memory_order_release);
    slot->globals.store(nullptr, std::memory_order_relaxed);
    delete globals;
  }
  lock->Set();
}

// ---- Accounting helpers. ----

void* BlockAlloc(CLT_GlobalsData* globals, uint32_t size, bool zero_fill) {
  if (globals->hooks_installed && globals->hooks.allocate) return globals->hooks.allocate(size, zero_fill);
  return HeapAlloc(size, zero_fill);
}

void BlockFree(CLT_GlobalsData* globals, void* block) {
  if (globals->hooks_installed && globals->hooks.free) {
    globals->hooks.free(block);
  } else {
    HeapFree(block);
  }
}

void* BlockRealloc(CLT_GlobalsData* globals, void* block, uint32_t size, bool zero_fill) {
  if (globals->hooks_installed && globals->hooks.reallocate) return globals->hooks.reallocate(block, size, zero_fill);
  return HeapRealloc(block, size, zero_fill);
}

uint32_t BlockSize(CLT_GlobalsData* globals, const void* block) {
  if (!block) return 0;
  if (globals->hooks_installed && globals->hooks.size) return globals->hooks.size(block);
  return HeapSize(block);
}

void Account(CLT_GlobalsData* globals, int64_t delta) {
  int64_t now = int64_t(globals->current_bytes) + delta;
  if (now < 0) {
    globals->current_bytes = 0;
    return;
  }
  if (now > int64_t(UINT32_MAX)) now = UINT32_MAX;
  globals->current_bytes = uint32_t(now);
  if (globals->current_bytes > globals->peak_bytes) globals->peak_bytes = globals->current_bytes;
}

// Runs the low-memory callback for excess bytes, never re-entered; true when it says it
// freed memory and the count fell by at least the excess.
bool AskToFree(CLT_GlobalsData* globals, uint32_t excess) {
  if (!globals->low_memory || globals->in_callback) return false;
  const uint32_t before = globals->current_bytes;
  globals->in_callback = true;
  const bool answered = globals->low_memory(excess);
  globals->in_callback = false;
  const uint32_t after = globals->current_bytes;
  return answered && after <= before && before - after >= excess;
}

// The bytes by which current + more passes the limit; 0 without a limit or within it.
uint32_t Excess(const CLT_GlobalsData* globals, uint64_t more) {
  if (globals->byte_limit == 0) return 0;
  const uint64_t wanted = uint64_t(globals->current_bytes) + more;
  if (wanted <= globals->byte_limit) return 0;
  const uint64_t excess = wanted - globals->byte_limit;
  return excess > UINT32_MAX ? UINT32_MAX : uint32_t(excess);
}

}  // namespace

bool CLT_Attach(uint32_t /*owner*/, uint32_t flags) noexcept {
  kor::Event* lock = TakeUse();
  if (!lock) return false;
  const uint32_t id = CurrentThreadId();

  lock->Wait();
  Slot* slot = FindSlot(id);
  if (slot) {
    ++slot->globals.load(std::memory_order_relaxed)->attach_count;
  } else {
    slot = FindSlot(0);
    CLT_GlobalsData* globals = nullptr;
    if (slot) {
      if (!t_fail_globals) globals = new (std::nothrow) CLT_GlobalsData;
      t_fail_globals = false;
    }
    if (!globals) {
      lock->Set();
      DropUse();
      return false;
    }
    globals->attach_count = 1;
    slot->globals.store(globals, std::memory_order_relaxed);
    slot->thread_id.store(id, std::memory_order_release);
  }
  lock->Set();

  CLT_GlobalsData* globals = slot->globals.load(std::memory_order_relaxed);
  if (globals->os_data) {
    ++globals->os_data->reference_count;
    return true;
  }
  if (!t_fail_os_data) globals->os_data = new (std::nothrow) CLT_GlobalsOSData;
  t_fail_os_data = false;
  if (!globals->os_data) {
    // Without its OS data the thread is not usable: take this attach back entirely.
    DropGlobals(lock, slot);
    DropUse();
    return false;
  }
  globals->os_data->reference_count = 1;
  if (flags != 0) globals->os_data->draw_dib = CLT_GetOSBackend()->OpenDrawDib();
  return true;
}

bool CLT_Detach() noexcept {
  Slot* slot = FindSlot(CurrentThreadId());
  if (!slot) return false;
  CLT_GlobalsData* globals = slot->globals.load(std::memory_order_relaxed);
  if (CLT_GlobalsOSData* os_data = globals->os_data) {
    if (os_data->reference_count < 2 && os_data->draw_dib) {
      CLT_GetOSBackend()->CloseDrawDib(os_data->draw_dib);
      os_data->draw_dib = nullptr;
    }
    if (os_data->reference_count > 0) --os_data->reference_count;
    if (os_data->reference_count == 0) {
      delete os_data;
      globals->os_data = nullptr;
    }
  }
  DropGlobals(TableLock(), slot);
  DropUse();
  return true;
}

CLT_GlobalsData* CLT_GetGlobals() noexcept {
  Slot* slot = FindSlot(CurrentThreadId());
  return slot ? slot->globals.load(std::memory_order_relaxed) : nullptr;
}

CLT_GlobalsOSData* CLT_GetOSData() noexcept {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  return globals ? globals->os_data : nullptr;
}

void* CLT_GetDrawDib() noexcept {
  CLT_GlobalsOSData* os_data = CLT_GetOSData();
  return os_data ? os_data->draw_dib : nullptr;
}

int CLT_AttachedThreadCount() noexcept {
  int count = 0;
  for (const Slot& slot : g_slots) {
    if (slot.thread_id.load(std::memory_order_acquire) != 0) ++count;
  }
  return count;
}

void* CLT_Alloc(uint32_t size, bool zero_fill) noexcept {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  if (!globals) return nullptr;
  if (const uint32_t excess = Excess(globals, size)) AskToFree(globals, excess);
  void* block = BlockAlloc(globals, size, zero_fill);
  if (block) Account(globals, BlockSize(globals, block));
  return block;
}

void CLT_Free(void* block) noexcept {
  if (!block) return;
  CLT_GlobalsData* globals = CLT_GetGlobals();
  if (!globals) return;  // not this thread's block: freeing it here would corrupt its owner's count
  const uint32_t size = BlockSize(globals, block);
  BlockFree(globals, block);
  Account(globals, -int64_t(size));
}

void* CLT_Realloc(void* block, uint32_t size, bool zero_fill) noexcept {
  if (!block) return nullptr;
  CLT_GlobalsData* globals = CLT_GetGlobals();
  if (!globals) return nullptr;
  const uint32_t old_size = BlockSize(globals, block);
  if (size > old_size) {
    if (const uint32_t excess = Excess(globals, size - old_size)) CLT_LowMemory(excess);
  }
  void* moved = BlockRealloc(globals, block, size, zero_fill);
  if (!moved) return nullptr;
  Account(globals, int64_t(BlockSize(globals, moved)) - int64_t(old_size));
  return moved;
}

uint32_t CLT_BlockSize(const void* block) noexcept {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  return globals ? BlockSize(globals, block) : 0;
}

void CLT_AccountBytes(int64_t delta) noexcept {
  if (CLT_GlobalsData* globals = CLT_GetGlobals()) Account(globals, delta);
}

bool CLT_ReserveBytes(uint32_t n) noexcept {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  if (!globals) return false;
  if (uint64_t(globals->current_bytes) + n <= globals->byte_limit) return true;
  if (globals->byte_limit == 0) return false;
  return AskToFree(globals, Excess(globals, n));
}

bool CLT_LowMemory(uint32_t excess) noexcept {
  CLT_GlobalsData* globals = CLT_GetGlobals();
  if (!globals || globals->byte_limit == 0) return false;
  return AskToFree(globals, excess);
}

void CLT_FailNextGlobalsAllocationForTesting() noexcept { t_fail_globals = true; }
void CLT_FailNextOSDataAllocationForTesting() noexcept { t_fail_os_data = true; }

void CLT_FailNextTableLockForTesting() noexcept {
  std::lock_guard<std::mutex> guard(g_lifecycle);
  g_fail_next_lock = true;
}
