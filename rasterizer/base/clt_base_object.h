// The base of the rasterizer's heap objects: allocated from the thread's accounted memory.
#pragma once

#include <cstddef>

// A class derived from this one is allocated by new from the calling thread's accounted
// memory (reserve, allocate, count its size) and freed by delete the same way, on the
// same attached thread. new yields null instead of throwing when memory cannot be had
// (or the thread is not attached); the constructor then does not run. Objects may also
// live on the stack or inside other objects.
class CLT_BaseObject {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block) noexcept;
  static void* operator new[](std::size_t size) = delete;
  static void operator delete[](void* block) = delete;

 protected:
  CLT_BaseObject() noexcept = default;
  ~CLT_BaseObject() = default;
};
