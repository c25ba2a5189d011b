// A growable circular byte buffer without locking, and the consumer interface it hands bytes to.
#pragma once

#include <cstdint>

namespace kor {

// A consumer that takes bytes straight out of a ring or pipe, without an intermediate copy.
// Take must consume all count bytes; it runs on the reading thread (inside the pipe's lock
// for BytePipe::ReadTo) and must not call back into that pipe's reader side.
class BytePipeReader {
 public:
  virtual void Take(const uint8_t* data, int32_t count) = 0;

 protected:
  ~BytePipeReader() = default;
};

// Circular storage from the C heap. At most Capacity() - 1 bytes are held, so equal read
// and write indices always mean empty. Growth keeps the held bytes in order. Not
// thread-safe (BytePipe adds the lock). Growth that fails or whose size would overflow
// throws MemErrorX and keeps the old storage and contents.
class ByteRing {
 public:
  explicit ByteRing(int64_t capacity);
  ~ByteRing();
  ByteRing(const ByteRing&) = delete;
  ByteRing& operator=(const ByteRing&) = delete;

  int64_t Count() const noexcept {
    return write_ >= read_ ? write_ - read_ : capacity_ - read_ + write_;
  }
  int64_t Capacity() const noexcept { return capacity_; }
  int64_t FreeSpace() const noexcept { return capacity_ - Count() - 1; }

  // Appends n bytes. With grow, a shortfall grows the ring first; without, n is cut to the
  // free space. Returns the number of bytes put (a negative n puts nothing).
  int32_t Put(const void* data, int32_t n, bool grow);
  // As Put, but the bytes go in front of the read index: they are the next ones read, in order.
  int32_t PutBack(const void* data, int32_t n, bool grow);
  // Copies out min(n, Count()) bytes and returns that number.
  int32_t Get(void* destination, int32_t n);
  // Hands min(n, Count()) bytes to reader in one Take, or two when they wrap; returns the number.
  int32_t GetTo(BytePipeReader* reader, int32_t n);
  // Grows the capacity by max(capacity, shortfall).
  void Grow(int64_t shortfall);
  // Drops every held byte.
  void Discard() noexcept { read_ = write_; }

 private:
  uint8_t* buffer_;
  int64_t capacity_;
  bool owned_;
  int64_t read_ = 0;
  int64_t write_ = 0;
};

}  // namespace kor
