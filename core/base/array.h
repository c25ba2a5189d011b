// Growable array of plain records, able to borrow storage it never frees.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <type_traits>

#include "core/base/error.h"

namespace kor {

// {data, count, capacity}. Elements are moved (on growth and removal) with memory
// copies, so T must be a plain record or a type that may be relocated bitwise; copies
// into the array (PushBack, fill, copy construction) use T's copy constructor.
// A capacity of 0 with a non-null data pointer marks borrowed storage: read, never freed
// or grown. Not thread-safe; the owner locks around it. Growth that fails throws
// MemErrorX and keeps the old storage, count and capacity.
template <typename T>
class Array {
 public:
  Array() noexcept = default;
  Array(int32_t n, bool sized) { Allocate(n); count_ = sized ? n : 0; }
  Array(int32_t n, bool fill, const T& value) {
    Allocate(n);
    if (fill) {
      for (int32_t i = 0; i < n; ++i) Construct(data_ + i, value);
      count_ = n;
    }
  }
  Array(const Array& other) {
    Allocate(other.count_);
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (other.count_) std::memcpy(static_cast<void*>(data_), other.data_, sizeof(T) * size_t(other.count_));
    } else {
      for (int32_t i = 0; i < other.count_; ++i) Construct(data_ + i, other.data_[i]);
    }
    count_ = other.count_;
  }
  Array& operator=(const Array& other) {
    if (this == &other) return *this;
    Array copy(other);
    Swap(copy);
    return *this;
  }
  Array(Array&& other) noexcept { Swap(other); }
  Array& operator=(Array&& other) noexcept {
    if (this != &other) { Free(); Swap(other); }
    return *this;
  }
  ~Array() { Free(); }

  // Reads count elements at data without ever freeing or growing them.
  static Array Borrow(T* data, int32_t count) noexcept {
    Array a;
    a.data_ = data;
    a.count_ = count;
    a.capacity_ = 0;
    return a;
  }

  T* Data() noexcept { return data_; }
  const T* Data() const noexcept { return data_; }
  int32_t Count() const noexcept { return count_; }
  int32_t Capacity() const noexcept { return capacity_; }
  bool IsBorrowed() const noexcept { return capacity_ == 0 && data_ != nullptr; }
  bool Empty() const noexcept { return count_ == 0; }

  T& operator[](int32_t i) noexcept { return data_[i]; }
  const T& operator[](int32_t i) const noexcept { return data_[i]; }
  T* begin() noexcept { return data_; }
  T* end() noexcept { return data_ + count_; }
  const T* begin() const noexcept { return data_; }
  const T* end() const noexcept { return data_ + count_; }
  T& Back() noexcept { return data_[count_ - 1]; }

  // Grows to max(2 x capacity, n) when n exceeds the capacity.
  void Reserve(int64_t n) {
    if (n <= capacity_) return;
    CheckCount(n, "realloc failed");
    int64_t grown = int64_t(capacity_) * 2;
    Realloc(grown > n ? grown : n);
  }
  void ReserveMore(int64_t n) {
    CheckCount(n, "realloc failed");
    Reserve(int64_t(count_) + n);
  }

  // Appends a copy of value, which may be one of this array's own elements. A borrowed
  // array is first copied out into storage of its own (its end is not ours to write).
  void PushBack(const T& value) {
    if (count_ >= capacity_) {
      std::less<const T*> before;
      if (count_ > 0 && !before(&value, data_) && before(&value, data_ + count_)) {
        int32_t index = int32_t(&value - data_);
        Reserve(int64_t(count_) + 1);
        Construct(data_ + count_, data_[index]);
      } else {
        Reserve(int64_t(count_) + 1);
        Construct(data_ + count_, value);
      }
    } else {
      Construct(data_ + count_, value);
    }
    ++count_;
  }
  int32_t Append(const T& value) { PushBack(value); return count_; }
  // Appends into room made beforehand (ReserveMore): count must be below capacity.
  void PushBackReserved(const T& value) {
    Construct(data_ + count_, value);
    ++count_;
  }

  void RemoveAt(int32_t i) noexcept {
    std::memmove(static_cast<void*>(data_ + i), data_ + i + 1, sizeof(T) * size_t(count_ - i - 1));
    --count_;
  }

  // Sets the count; reallocates to exactly n only when n exceeds both count and capacity.
  // New elements are not initialised.
  void SetSize(int32_t n) {
    CheckCount(n, "realloc failed");
    if (n > count_ && n > capacity_) Realloc(n);
    count_ = n;
  }

  // Reallocates to exactly n elements and cuts the count to min(count, n).
  void SetCapacity(int32_t n) {
    if (n == capacity_) return;
    Realloc(n);
    if (count_ > n) count_ = n;
  }

  void Clear() noexcept { count_ = 0; }

  // Frees the storage unless it is borrowed; runs element destructors first.
  void Free() noexcept {
    if (!IsBorrowed()) {
      if constexpr (!std::is_trivially_destructible_v<T>) {
        for (int32_t i = 0; i < count_; ++i) data_[i].~T();
      }
      std::free(data_);
    }
    data_ = nullptr;
    count_ = capacity_ = 0;
  }

  void Swap(Array& other) noexcept {
    T* d = data_; data_ = other.data_; other.data_ = d;
    int32_t c = count_; count_ = other.count_; other.count_ = c;
    c = capacity_; capacity_ = other.capacity_; other.capacity_ = c;
  }

 private:
  static void Construct(T* slot, const T& value) {
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(static_cast<void*>(slot), &value, sizeof(T));
    } else {
      new (slot) T(value);
    }
  }
  void Allocate(int64_t n) {
    CheckCount(n, "malloc failed");
    if (n == 0) return;
    data_ = static_cast<T*>(MallocOrThrow(CheckedMul(size_t(n), sizeof(T))));
    capacity_ = int32_t(n);
  }
  void Realloc(int64_t n) {
    CheckCount(n, "realloc failed");
    if (n == 0) {
      if (!IsBorrowed()) std::free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return;
    }
    // Borrowed storage is never grown in place: copy it out into storage of our own.
    T* old = IsBorrowed() ? nullptr : data_;
    T* fresh = static_cast<T*>(ReallocOrThrow(old, CheckedMul(size_t(n), sizeof(T))));
    if (IsBorrowed() && count_) std::memcpy(static_cast<void*>(fresh), data_, sizeof(T) * size_t(count_ < n ? count_ : n));
    data_ = fresh;
    capacity_ = int32_t(n);
  }
  // Counts are 32-bit signed; a negative or larger request can only come from overflowed
  // arithmetic, and is refused rather than wrapped.
  static void CheckCount(int64_t n, const char* what) {
    if (n < 0 || n > std::numeric_limits<int32_t>::max()) throw MemErrorX(what, SIZE_MAX);
  }

  T* data_ = nullptr;
  int32_t count_ = 0;
  int32_t capacity_ = 0;
};

}  // namespace kor
