// Test-only helpers for the software rasterizer: an attached thread for a scope and a
// pretended screen of the memory back end.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "rasterizer/base/clt_globals.h"
#include "rasterizer/base/clt_os_backend.h"

namespace kor::test {

// Attaches the calling thread for the scope (with a DrawDib handle unless flags is 0).
class AttachedThread {
 public:
  explicit AttachedThread(uint32_t flags = 0x10000) : attached_(CLT_Attach(0, flags)) {}
  ~AttachedThread() {
    if (attached_) CLT_Detach();
  }
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  bool Attached() const { return attached_; }

 private:
  bool attached_;
};

// The memory back end pretends a screen of this depth and 16-bit layout for the scope,
// then 32 bits per pixel again.
class PretendedDisplay {
 public:
  explicit PretendedDisplay(int bits_per_pixel, int red_bits = 5, int green_bits = 5, int blue_bits = 5) {
    CLT_DefaultMemoryBackend().SetDisplay(bits_per_pixel, red_bits, green_bits, blue_bits);
  }
  ~PretendedDisplay() { CLT_DefaultMemoryBackend().SetDisplay(32); }
  PretendedDisplay(const PretendedDisplay&) = delete;
  PretendedDisplay& operator=(const PretendedDisplay&) = delete;
};

// Allocation hooks for a thread's globals over the C heap that count their calls and can
// refuse one block size or every block. Install them before the objects whose blocks
// they are to serve and take them away after those are gone.
struct TestHeap {
  static inline int allocations = 0;
  static inline uint32_t refused_size = 0;  // 0: none
  static inline bool refuse_all = false;

  static void* Allocate(uint32_t size, bool zero_fill) {
    ++allocations;
    if (refuse_all || (refused_size != 0 && size == refused_size)) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, size_t(size) + 16));
    if (!block) return nullptr;
    std::memcpy(block, &size, sizeof size);
    (void)zero_fill;  // calloc zeroes anyway
    return block + 16;
  }
  static void Free(void* block) { std::free(static_cast<uint8_t*>(block) - 16); }
  // Growth is always refused.
  static void* Reallocate(void*, uint32_t, bool) { return nullptr; }
  static uint32_t Size(const void* block) {
    uint32_t size;
    std::memcpy(&size, static_cast<const uint8_t*>(block) - 16, sizeof size);
    return size;
  }
  static void Install(CLT_GlobalsData* globals, bool on) {
    globals->hooks.allocate = Allocate;
    globals->hooks.free = Free;
    globals->hooks.reallocate = Reallocate;
    globals->hooks.size = Size;
    globals->hooks_installed = on;
    allocations = 0;
    refused_size = 0;
    refuse_all = false;
  }
};

}  // namespace kor::test
