// The two reference-counting schemes by which objects are shared between the host
// thread, the reader threads and the window thread, and the holders of one reference.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

namespace kor {

// Intrusive reference-counted base. A new object starts with count 0; whoever keeps it
// adds the first reference (a RefPtr does). Counts change atomically, so references may
// be added and dropped on any thread; the thread that drops the last one runs Destroy.
// Copying an object does not copy its references: the copy starts at 0 again.
class refobj {
 public:
  refobj() noexcept : count_(0) {}
  refobj(const refobj&) noexcept : count_(0) {}
  refobj& operator=(const refobj&) noexcept { return *this; }
  virtual ~refobj() = default;

  // Called when the last reference goes. Override only where an object must not simply
  // be deleted (pooled or borrowed objects).
  virtual void Destroy() { delete this; }

  // Returns the new count.
  int32_t AddRef() noexcept { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Drops one reference; at 0 the object is destroyed through Destroy. Returns the new
  // count: after 0 the object must not be touched again.
  int32_t Release() noexcept {
    int32_t n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) Destroy();
    return n;
  }

  int32_t RefCount() const noexcept { return count_.load(std::memory_order_relaxed); }

 private:
  std::atomic<int32_t> count_;
};

// The interface form for objects handed between subsystems. Here AddRef and Release
// count nothing (they answer 2 and 1), so an object that is only an irefobj is never
// deleted through its interface; irefobj_del<T> adds the real count.
class irefobj {
 public:
  virtual int32_t AddRef() { return 2; }
  virtual int32_t Release() { return 1; }
  virtual ~irefobj() = default;
};

// Gives a class T that derives from irefobj a real atomic count, starting at 0: AddRef
// returns the new count, Release returns it and deletes the object when it reaches 0.
// Constructor arguments are passed on to T.
template <typename T>
class irefobj_del : public T {
 public:
  template <typename... Args>
  explicit irefobj_del(Args&&... args) : T(std::forward<Args>(args)...), count_(0) {}

  int32_t AddRef() override { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }
  int32_t Release() override {
    int32_t n = count_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (n == 0) delete this;
    return n;
  }

 private:
  std::atomic<int32_t> count_;
};

// Holds one reference to a refobj-derived T (whose refobj base may lie after other
// bases: the count is always reached through the refobj base). Assignment adds the new
// reference before dropping the old one, so an old object that keeps the new one alive
// cannot take it down. A holder is used by one thread at a time; the object it holds may
// be shared freely.
template <typename T>
class RefPtr {
 public:
  RefPtr() noexcept : p_(nullptr) {}
  RefPtr(T* p) noexcept : p_(p) { AddRef(); }  // NOLINT: implicit on purpose, like a raw pointer
  RefPtr(const RefPtr& other) noexcept : p_(other.p_) { AddRef(); }
  RefPtr(RefPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  template <typename U>
  RefPtr(const RefPtr<U>& other) noexcept : p_(other.Get()) { AddRef(); }
  ~RefPtr() { Release(); }

  RefPtr& operator=(const RefPtr& other) noexcept { Assign(other.p_); return *this; }
  RefPtr& operator=(RefPtr&& other) noexcept {
    if (this != &other) {
      T* old = p_;
      p_ = other.p_;
      other.p_ = nullptr;
      if (old) static_cast<refobj*>(old)->Release();
    }
    return *this;
  }
  RefPtr& operator=(T* p) noexcept { Assign(p); return *this; }

  // Holds p instead of the current object: nothing when it is the same object.
  void Assign(T* p) noexcept {
    if (p == p_) return;
    if (p) static_cast<refobj*>(p)->AddRef();
    T* old = p_;
    p_ = p;
    if (old) static_cast<refobj*>(old)->Release();
  }

  // Adds one more reference to the held object (for a hand-over that keeps this holder).
  void AddRef() noexcept {
    if (p_) static_cast<refobj*>(p_)->AddRef();
  }
  // Drops the held reference; the holder is empty afterwards whatever the count was.
  void Release() noexcept {
    T* old = p_;
    p_ = nullptr;
    if (old) static_cast<refobj*>(old)->Release();
  }

  T* Get() const noexcept { return p_; }
  T* operator->() const noexcept { return p_; }
  T& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

 private:
  T* p_;
};

template <typename T, typename U>
bool operator==(const RefPtr<T>& a, const RefPtr<U>& b) noexcept { return a.Get() == b.Get(); }
template <typename T, typename U>
bool operator!=(const RefPtr<T>& a, const RefPtr<U>& b) noexcept { return a.Get() != b.Get(); }

// Holds one reference to an irefobj through its AddRef and Release slots. Assignment adds
// the new reference before releasing the old; after Release the holder is always empty.
// Used by one thread at a time.
class IRefPtr {
 public:
  IRefPtr() noexcept : p_(nullptr) {}
  IRefPtr(irefobj* p) : p_(p) {  // NOLINT: implicit on purpose, like a raw pointer
    if (p_) p_->AddRef();
  }
  IRefPtr(const IRefPtr& other) : IRefPtr(other.p_) {}
  IRefPtr(IRefPtr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~IRefPtr() { Release(); }

  IRefPtr& operator=(const IRefPtr& other) { Assign(other.p_); return *this; }
  IRefPtr& operator=(IRefPtr&& other) {
    if (this != &other) {
      irefobj* old = p_;
      p_ = other.p_;
      other.p_ = nullptr;
      if (old) old->Release();
    }
    return *this;
  }
  IRefPtr& operator=(irefobj* p) { Assign(p); return *this; }

  // Holds p instead of the current object: nothing at all when it is the same object.
  void Assign(irefobj* p) {
    if (p == p_) return;
    if (p) p->AddRef();
    irefobj* old = p_;
    p_ = p;
    if (old) old->Release();
  }

  void Release() {
    irefobj* old = p_;
    p_ = nullptr;
    if (old) old->Release();
  }

  irefobj* Get() const noexcept { return p_; }
  irefobj* operator->() const noexcept { return p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }
  // The held object as the interface class the caller knows it implements.
  template <typename U>
  U* As() const noexcept { return static_cast<U*>(p_); }

 private:
  irefobj* p_;
};

// Deletes an object through its (virtual) destructor when the pointer is set. One helper
// serves polymorphic objects and images alike.
template <typename T>
void SafeDelete(T* p) noexcept {
  if (p) delete p;
}

}  // namespace kor
