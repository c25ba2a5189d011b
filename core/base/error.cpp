/*
 * Stores the texts of exceptions and turns failed allocations, failed calls and overflowing sizes
 * into throws. The constructors and assignment defined here go through Set, which keeps the given
 * pointers or makes heap copies; FreeTexts then frees only what owned_ marks. Sizes built from
 * counts pass through CheckedMul and CheckedAdd before they reach the allocation helpers.
 */
#include "core/base/error.h"

#include <cstdlib>
#include <cstring>

namespace kor {

namespace {

char* Duplicate(const char* text) noexcept {
  if (!text) return nullptr;
  std::size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(n));
  if (copy) std::memcpy(copy, text, n);
  return copy;
}

const char kNoMemoryWhere[] = "unknown";
const char kNoMemoryWhat[] = "error text lost: out of memory";

}  // namespace

// The members start null and unowned because Set reads owned_ and calls FreeTexts, which would
// otherwise act on indeterminate pointers.
ErrorX::ErrorX(const char* where, const char* what, bool copy) noexcept
    : where_(nullptr), what_(nullptr), owned_(false) {
  Set(where, what, copy);
}

ErrorX::ErrorX(const ErrorX& other) noexcept : where_(nullptr), what_(nullptr), owned_(false) {
  // Passing owned_ on gives each object its own heap copies, so two destructors never free the
  // same text.
  Set(other.where_, other.what_, other.owned_);
}

ErrorX& ErrorX::operator=(const ErrorX& other) noexcept {
  Set(other.where_, other.what_, other.owned_);
  return *this;
}

ErrorX::~ErrorX() { FreeTexts(); }

void ErrorX::FreeTexts() noexcept {
  if (owned_) {
    std::free(const_cast<char*>(where_));
    std::free(const_cast<char*>(what_));
  }
  where_ = what_ = nullptr;
  owned_ = false;
}

void ErrorX::Set(const char* where, const char* what, bool copy) noexcept {
  // Storing one of our own owned texts by pointer would leave it dangling once freed.
  if (owned_ && ((where && where == where_) || (what && what == what_))) copy = true;
  if (!copy) {
    FreeTexts();
    where_ = where;
    what_ = what;
    return;
  }
  // Copy first: where and what may be this object's own texts.
  char* new_where = Duplicate(where);
  char* new_what = Duplicate(what);
  // A null copy means failure only if its source was non-null. The other copy may have succeeded,
  // so both are freed.
  if ((where && !new_where) || (what && !new_what)) {
    std::free(new_where);
    std::free(new_what);
    FreeTexts();
    where_ = kNoMemoryWhere;
    what_ = kNoMemoryWhat;
    return;
  }
  FreeTexts();
  where_ = new_where;
  what_ = new_what;
  owned_ = true;
}

void* MallocOrThrow(std::size_t size) {
  void* p = std::malloc(size);
  // malloc(0) may return null without having failed.
  if (!p && size != 0) throw MemErrorX("malloc failed", size);
  return p;
}

void* ReallocOrThrow(void* pointer, std::size_t size) {
  if (size == 0) {
    // realloc(p, 0) is implementation-defined; keep one meaning everywhere.
    std::free(pointer);
    return nullptr;
  }
  void* p = std::realloc(pointer, size);
  if (!p) throw MemErrorX("realloc failed", size);
  return p;
}

void CheckSyscall(int64_t result) {
  if (result != 0) throw ErrorX("syscall", "Error", false);
}

void CheckError(int64_t failed, const char* where) {
  if (failed != 0) throw ErrorX(where, "Error", false);
}

std::size_t CheckedMul(std::size_t a, std::size_t b) {
  std::size_t r;
  // With a 64-bit size_t, 2^33 * 2^31 would wrap to 0 and yield a far too small block.
  if (__builtin_mul_overflow(a, b, &r)) throw MemErrorX("malloc failed", SIZE_MAX);
  return r;
}

std::size_t CheckedAdd(std::size_t a, std::size_t b) {
  std::size_t r;
  if (__builtin_add_overflow(a, b, &r)) throw MemErrorX("malloc failed", SIZE_MAX);
  return r;
}

}  // namespace kor
