// The one exception type of the engine and the checked allocation helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kor {

// The exception thrown by value everywhere and caught by reference. With owned set,
// both texts are private heap copies freed by the destructor; otherwise they are
// literals that outlive the object. A null where-text is legal.
class ErrorX {
 public:
  explicit ErrorX(const char* what) noexcept : where_(nullptr), what_(what), owned_(false) {}
  ErrorX(const char* where, const char* what, bool copy) noexcept;
  ErrorX(const ErrorX& other) noexcept;
  ErrorX& operator=(const ErrorX& other) noexcept;
  ~ErrorX();

  // Stores new texts as the constructor does. The new texts are copied before the old
  // ones are freed, so setting an error from its own texts is safe (a text that is one of
  // this object's owned texts is copied even with copy false). A copy that fails for want
  // of memory falls back to static texts instead of throwing: this runs inside catches.
  void Set(const char* where, const char* what, bool copy) noexcept;

  const char* Where() const noexcept { return where_; }
  const char* What() const noexcept { return what_; }
  bool Owned() const noexcept { return owned_; }

 private:
  void FreeTexts() noexcept;

  const char* where_;
  const char* what_;
  bool owned_;
};

// An exhausted heap: where-text "unknown", what-text "malloc failed" or "realloc failed",
// and the byte count that was asked for.
class MemErrorX : public ErrorX {
 public:
  MemErrorX(const char* what, std::size_t size) noexcept : ErrorX("unknown", what, false), size_(size) {}
  std::size_t Size() const noexcept { return size_; }

 private:
  std::size_t size_;
};

// Errors of the bit streams: where-text "BitStream".
class BitStreamX : public ErrorX {
 public:
  explicit BitStreamX(const char* what) noexcept : ErrorX("BitStream", what, false) {}
};

// Allocates from the C heap; a non-zero request that fails throws MemErrorX("malloc failed").
void* MallocOrThrow(std::size_t size);
// Reallocates; a non-zero request that fails throws MemErrorX("realloc failed") and leaves
// the old block untouched.
void* ReallocOrThrow(void* pointer, std::size_t size);

// Throws ErrorX("syscall", "Error") when result is non-zero.
void CheckSyscall(int64_t result);
// Throws ErrorX(where, "Error") when failed is non-zero; where names the failing call
// (a literal: it is stored, not copied).
void CheckError(int64_t failed, const char* where);

// Size arithmetic that throws MemErrorX instead of wrapping: every size computed from
// counts (element products, doubling, ring growth) goes through these.
std::size_t CheckedMul(std::size_t a, std::size_t b);
std::size_t CheckedAdd(std::size_t a, std::size_t b);

}  // namespace kor
