// Windows: the range is reserved without pages; blocks commit their pages when handed out
// and decommit them when given back.
#include <windows.h>

#include "core/base/record_space_platform.h"

namespace kor {
namespace record_space {
namespace platform {

void* Reserve(std::size_t bytes, std::size_t alignment) noexcept {
  // A range with room to spare shows where an aligned one fits; it is let go and the
  // aligned part reserved. Another thread may take the place in between: tried again.
  for (int attempt = 0; attempt < 16; ++attempt) {
    void* probe = VirtualAlloc(nullptr, bytes + alignment, MEM_RESERVE, PAGE_NOACCESS);
    if (!probe) return nullptr;
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(probe) + alignment - 1) & ~uintptr_t(alignment - 1);
    VirtualFree(probe, 0, MEM_RELEASE);
    if (void* range = VirtualAlloc(reinterpret_cast<void*>(aligned), bytes, MEM_RESERVE, PAGE_NOACCESS)) return range;
  }
  return nullptr;
}

bool Commit(void* pages, std::size_t bytes) noexcept {
  return VirtualAlloc(pages, bytes, MEM_COMMIT, PAGE_READWRITE) != nullptr;
}

void Decommit(void* pages, std::size_t bytes) noexcept { VirtualFree(pages, bytes, MEM_DECOMMIT); }

}  // namespace platform
}  // namespace record_space
}  // namespace kor
