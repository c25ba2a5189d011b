// The rasterizer's growable array over the calling thread's accounted memory.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>

#include "rasterizer/base/clt_globals.h"

// {count, capacity, flags, data}: elements of a plain type T, moved bitwise on growth.
// The flags hold owned (Release frees the storage), zero fill (new storage is zeroed),
// fixed (the storage is never reallocated or freed by the array) and a growth step: to
// hold n elements the capacity becomes the smallest multiple of the step that is at
// least n, or with step 0 the capacity doubled until it holds n (n itself from 0).
// Every operation reports failure by false and leaves the array as it was (a shrinking
// SetCapacity has lowered the count already). Storage comes from the calling thread's
// accounted memory (CLT_Alloc), so an array is used, grown and destroyed on one attached
// thread; the destructor frees storage the array allocated (Release or SetCapacity(0)
// do it earlier).
template <typename T>
class CLT_Array {
  static_assert(std::is_trivially_copyable<T>::value, "elements are moved bitwise");

 public:
  static constexpr uint32_t kOwned = 0x80000000u;
  static constexpr uint32_t kZeroFill = 0x40000000u;
  static constexpr uint32_t kFixed = 0x20000000u;
  static constexpr uint32_t kStepMask = 0x1FFFFFFFu;

  CLT_Array() noexcept { Clear(); }
  ~CLT_Array() { FreeStorage(); }
  CLT_Array(const CLT_Array&) = delete;
  CLT_Array& operator=(const CLT_Array&) = delete;

  // Zeroes all four words and frees nothing.
  void Clear() noexcept {
    count_ = 0;
    capacity_ = 0;
    flags_ = 0;
    data_ = nullptr;
  }

  // An owned array of count elements in storage for capacity (allocated now when
  // capacity > 0). False, with the header zeroed, when count > capacity or the storage
  // cannot be had. Storage the array held before is freed first.
  bool Init(uint32_t count, uint32_t capacity, uint32_t growth_step, bool zero_fill) noexcept {
    FreeStorage();
    Clear();
    if (count > capacity) return false;
    const uint32_t flags = kOwned | (growth_step & kStepMask) | (zero_fill ? kZeroFill : 0);
    if (capacity > 0) {
      uint32_t bytes;
      if (!Bytes(capacity, &bytes)) return false;
      T* data = static_cast<T*>(CLT_Alloc(bytes, zero_fill));
      if (!data) return false;
      data_ = data;
      capacity_ = capacity;
    }
    flags_ = flags;
    count_ = count;
    return true;
  }

  // An owned, fixed array over storage the caller keeps: it never grows, moves or frees it.
  void InitFixed(T* storage, uint32_t capacity, uint32_t count) noexcept {
    FreeStorage();
    data_ = storage;
    capacity_ = capacity;
    count_ = count < capacity ? count : capacity;
    flags_ = kOwned | kFixed;
  }

  // Storage for exactly n elements; the count is lowered to n when above it.
  bool SetCapacity(uint32_t n) noexcept {
    if (n == capacity_) return true;
    if (flags_ & kFixed) {
      if (n > capacity_) return false;
      capacity_ = n;
      if (count_ > n) count_ = n;
      return true;
    }
    if (count_ > n) count_ = n;
    if (n == 0) {
      CLT_Free(data_);
      data_ = nullptr;
      capacity_ = 0;
      return true;
    }
    return Resize(n);
  }

  // n elements in use, growing the storage by the growth rule when it holds fewer.
  bool SetCount(uint32_t n) noexcept {
    if (n <= capacity_) {
      count_ = n;
      return true;
    }
    if (flags_ & kFixed) return false;
    uint32_t capacity;
    if (!GrownCapacity(n, &capacity) || !Resize(capacity)) return false;
    count_ = n;
    return true;
  }

  // Ends the array's hold on its storage: without the owned bit nothing happens; an
  // owned fixed array forgets its storage; an owned array frees it. The header is then
  // zeroed.
  void Release() noexcept {
    if (!(flags_ & kOwned)) return;
    if (!(flags_ & kFixed)) CLT_Free(data_);
    Clear();
  }

  uint32_t Count() const noexcept { return count_; }
  uint32_t Capacity() const noexcept { return capacity_; }
  uint32_t Flags() const noexcept { return flags_; }
  uint32_t GrowthStep() const noexcept { return flags_ & kStepMask; }
  bool IsFixed() const noexcept { return (flags_ & kFixed) != 0; }
  T* Data() noexcept { return data_; }
  const T* Data() const noexcept { return data_; }
  T& operator[](uint32_t i) noexcept { return data_[i]; }
  const T& operator[](uint32_t i) const noexcept { return data_[i]; }

 private:
  static bool Bytes(uint32_t elements, uint32_t* bytes) noexcept {
    const uint64_t total = uint64_t(elements) * sizeof(T);
    if (total > UINT32_MAX) return false;
    *bytes = uint32_t(total);
    return true;
  }

  bool GrownCapacity(uint32_t n, uint32_t* capacity) const noexcept {
    const uint64_t step = flags_ & kStepMask;
    uint64_t grown;
    if (step != 0) {
      grown = (uint64_t(n) + step - 1) / step * step;
    } else if (capacity_ == 0) {
      grown = n;
    } else {
      grown = capacity_;
      while (grown < n) grown *= 2;
    }
    if (grown > UINT32_MAX) return false;
    *capacity = uint32_t(grown);
    return true;
  }

  // Storage for n > 0 elements, allocated or moved; the old storage stays on failure.
  bool Resize(uint32_t n) noexcept {
    uint32_t bytes;
    if (!Bytes(n, &bytes)) return false;
    const bool zero_fill = (flags_ & kZeroFill) != 0;
    T* data = static_cast<T*>(data_ ? CLT_Realloc(data_, bytes, zero_fill) : CLT_Alloc(bytes, zero_fill));
    if (!data) return false;
    data_ = data;
    capacity_ = n;
    return true;
  }

  void FreeStorage() noexcept {
    if (data_ && !(flags_ & kFixed)) CLT_Free(data_);
    data_ = nullptr;
  }

  uint32_t count_;
  uint32_t capacity_;
  uint32_t flags_;
  T* data_;
};

// An array object itself on the calling thread's accounted heap; null when there is no
// memory. Delete it with CLT_DeleteArray on the same thread.
template <typename T>
CLT_Array<T>* CLT_NewArray() noexcept {
  void* block = CLT_Alloc(sizeof(CLT_Array<T>), false);
  return block ? new (block) CLT_Array<T>() : nullptr;
}
template <typename T>
void CLT_DeleteArray(CLT_Array<T>* array) noexcept {
  if (!array) return;
  array->~CLT_Array<T>();
  CLT_Free(array);
}
