// What the record space needs of the system in a 64-bit build: one range of address
// space, and pages in it made usable and given back. For record_space.cpp only.
#pragma once

#include <cstddef>

namespace kor {
namespace record_space {
namespace platform {

// A range of bytes of address space (a multiple of 64 KB) that starts on a multiple of
// alignment (a power of two), or null.
void* Reserve(std::size_t bytes, std::size_t alignment) noexcept;
// Makes whole pages of the range usable; false when the system has no memory for them.
bool Commit(void* pages, std::size_t bytes) noexcept;
// Gives whole pages back to the system; they read as zero when used again.
void Decommit(void* pages, std::size_t bytes) noexcept;

}  // namespace platform
}  // namespace record_space
}  // namespace kor
