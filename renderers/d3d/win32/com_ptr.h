// One owned reference to a COM interface.
#pragma once

namespace kor {

// Holds one reference to a COM object of interface T (anything with AddRef and
// Release). Reset clears the pointer before it releases, so nothing can reach a
// half-released object through the holder. Not copyable; one thread.
template <typename T>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ~ComPtr() { Reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  ComPtr(ComPtr&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = nullptr; }
  ComPtr& operator=(ComPtr&& other) noexcept {
    if (this != &other) {
      Reset();
      pointer_ = other.pointer_;
      other.pointer_ = nullptr;
    }
    return *this;
  }

  T* Get() const noexcept { return pointer_; }
  T* operator->() const noexcept { return pointer_; }
  explicit operator bool() const noexcept { return pointer_ != nullptr; }

  // Releases what is held and returns the slot for an out-parameter that hands over a
  // reference.
  T** Put() noexcept {
    Reset();
    return &pointer_;
  }
  // The same slot typed as void** for QueryInterface.
  void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }

  void Reset() noexcept {
    T* pointer = pointer_;
    pointer_ = nullptr;
    if (pointer) pointer->Release();
  }

 private:
  T* pointer_ = nullptr;
};

}  // namespace kor
