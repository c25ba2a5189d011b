#include "rasterizer/base/clt_base_object.h"

#include <cstdint>

#include "rasterizer/base/clt_globals.h"

void* CLT_BaseObject::operator new(std::size_t size) noexcept {
  if (size > UINT32_MAX) return nullptr;
  // The reservation only gives a low-memory callback its chance; the allocation is tried
  // whatever it answers.
  CLT_ReserveBytes(uint32_t(size));
  return CLT_Alloc(uint32_t(size), false);
}

void CLT_BaseObject::operator delete(void* block) noexcept { CLT_Free(block); }
