/*
 * Keeps bytes in a circular heap block between a read and a write index, one slot staying free so
 * that equal indices mean empty. Put advances the write index, Get and GetTo advance the read
 * index, and PutBack moves the read index backwards. Transfers that cross the end of the block are
 * split in two. Both puts call Grow when space runs short, and it may move the read index as well
 * as the block.
 */
#include "core/stream/byte_ring.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "core/base/error.h"

namespace kor {

// The minimum of 1 keeps the index modulo valid; such a ring holds nothing until it grows.
ByteRing::ByteRing(int64_t capacity)
    : buffer_(nullptr), capacity_(capacity < 1 ? 1 : capacity), owned_(true) {
  if (uint64_t(capacity_) > SIZE_MAX) throw MemErrorX("malloc failed", SIZE_MAX);
  buffer_ = static_cast<uint8_t*>(MallocOrThrow(size_t(capacity_)));
}

ByteRing::~ByteRing() {
  if (owned_) std::free(buffer_);
}

int32_t ByteRing::Put(const void* data, int32_t n, bool grow) {
  if (n <= 0) return 0;
  const int64_t free_space = FreeSpace();
  if (n > free_space) {
    if (grow) Grow(n - free_space);
    else n = int32_t(free_space);
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  // Computed after any growth, since that changes capacity_. With capacity 8, write_ 6 and n 4,
  // two bytes fill slots 6 and 7, two go to slots 0 and 1, and write_ becomes 2.
  const int64_t first = capacity_ - write_ < n ? capacity_ - write_ : n;
  std::memcpy(buffer_ + write_, src, size_t(first));
  if (first < n) std::memcpy(buffer_, src + first, size_t(n - first));
  write_ = (write_ + n) % capacity_;
  return n;
}

int32_t ByteRing::PutBack(const void* data, int32_t n, bool grow) {
  if (n <= 0) return 0;
  const int64_t free_space = FreeSpace();
  if (n > free_space) {
    if (grow) Grow(n - free_space);
    else n = int32_t(free_space);
  }
  const uint8_t* src = static_cast<const uint8_t*>(data);
  // Adding capacity_ keeps the dividend from going negative: capacity 8, read_ 1 and n 3 give
  // start 6, so the bytes land in slots 6, 7 and 0.
  const int64_t start = (read_ - n + capacity_) % capacity_;
  const int64_t first = capacity_ - start < n ? capacity_ - start : n;
  std::memcpy(buffer_ + start, src, size_t(first));
  if (first < n) std::memcpy(buffer_, src + first, size_t(n - first));
  read_ = start;
  return n;
}

int32_t ByteRing::Get(void* destination, int32_t n) {
  const int64_t count = Count();
  if (n <= 0 || count == 0) return 0;
  if (n > count) n = int32_t(count);
  uint8_t* dst = static_cast<uint8_t*>(destination);
  const int64_t first = capacity_ - read_ < n ? capacity_ - read_ : n;
  std::memcpy(dst, buffer_ + read_, size_t(first));
  if (first < n) std::memcpy(dst + first, buffer_, size_t(n - first));
  read_ = (read_ + n) % capacity_;
  return n;
}

int32_t ByteRing::GetTo(BytePipeReader* reader, int32_t n) {
  const int64_t count = Count();
  if (n <= 0 || count == 0) return 0;
  if (n > count) n = int32_t(count);
  const int64_t first = capacity_ - read_ < n ? capacity_ - read_ : n;
  reader->Take(buffer_ + read_, int32_t(first));
  // Advancing between the two calls means that if the second Take throws, the first part counts as
  // consumed and the rest is still held.
  read_ = (read_ + first) % capacity_;
  if (first < n) {
    reader->Take(buffer_, int32_t(n - first));
    read_ = n - first;
  }
  return n;
}

void ByteRing::Grow(int64_t shortfall) {
  if (shortfall < 0) shortfall = 0;
  // At least doubles: capacity 8 with shortfall 3 becomes 16, with shortfall 20 it becomes 28.
  const int64_t added = capacity_ > shortfall ? capacity_ : shortfall;
  if (uint64_t(added) > SIZE_MAX) throw MemErrorX("realloc failed", SIZE_MAX);
  const size_t grown = CheckedAdd(size_t(capacity_), size_t(added));
  if (grown > size_t(INT64_MAX)) throw MemErrorX("realloc failed", grown);
  // Realloc keeps the old block on failure, so the ring is unchanged when this throws.
  buffer_ = static_cast<uint8_t*>(ReallocOrThrow(buffer_, grown));
  const int64_t new_capacity = int64_t(grown);
  // With capacity 8 growing to 16, read_ 6 and write_ 2, the two tail bytes move to slots 14 and
  // 15 and read_ becomes 14. Slots 0 and 1 stay put, so write_ remains right.
  if (read_ > write_) {
    // The held bytes wrap: the tail part [read, old end) moves to the end of the new storage.
    const int64_t tail = capacity_ - read_;
    std::memmove(buffer_ + new_capacity - tail, buffer_ + read_, size_t(tail));
    read_ = new_capacity - tail;
  }
  capacity_ = new_capacity;
}

}  // namespace kor
