/*
 * Manages the storage behind a bit cursor: allocation, growth, borrowing and removal of bits. Size
 * changes of owned storage go through Resize, which rounds up to whole bytes and appends zeroed
 * padding; writes reach it by way of EnsureRoom and Grow. Each change of fill or storage size must
 * end in UpdatePeekEnd, because the cached limit behind CanPeekWord16 is derived from both.
 */
#include "core/stream/bit_buffer.h"

#include <cstdlib>
#include <cstring>

#include "core/base/error.h"

namespace kor {

namespace {

// Bytes for a bit count, with the checks that keep size arithmetic from wrapping.
size_t BytesForBits(int64_t bits) {
  if (bits < 0) bits = 0;
  const uint64_t bytes = (uint64_t(bits) + 7) / 8;
  if (bytes > SIZE_MAX - BitBuffer::kPadBytes) throw MemErrorX("realloc failed", SIZE_MAX);
  return size_t(bytes);
}

}  // namespace

BitBuffer::BitBuffer(int64_t bits) {
  if (bits > 0) Resize(bits);
}

BitBuffer::BitBuffer(const BitBuffer& other) {
  const int64_t bits = other.fill_ > 0 ? other.fill_ : 0;
  if (bits > 0) {
    Resize(bits);
    std::memcpy(bytes_, other.bytes_, BytesForBits(bits));
  }
  cursor_ = other.cursor_;
  fill_ = other.fill_;
  UpdatePeekEnd();
}

BitBuffer& BitBuffer::operator=(const BitBuffer& other) {
  if (this == &other) return *this;
  // Copying first means a failed allocation throws before this buffer is touched. The copy's
  // storage is then taken over, and its pointer is nulled so that its destructor frees nothing.
  BitBuffer copy(other);
  FreeStorage();
  bytes_ = copy.bytes_;
  cursor_ = copy.cursor_;
  capacity_ = copy.capacity_;
  fill_ = copy.fill_;
  owned_ = copy.owned_;
  storage_bytes_ = copy.storage_bytes_;
  copy.bytes_ = nullptr;
  copy.storage_bytes_ = 0;
  UpdatePeekEnd();
  return *this;
}

BitBuffer::~BitBuffer() { FreeStorage(); }

void BitBuffer::FreeStorage() noexcept {
  if (owned_) std::free(bytes_);
  bytes_ = nullptr;
  storage_bytes_ = 0;
  UpdatePeekEnd();
}

void BitBuffer::Resize(int64_t bits) {
  if (!owned_ && bytes_) throw ErrorX("reallocation of read-only memory");
  const size_t bytes = BytesForBits(bits);
  if (bytes == 0) {
    FreeStorage();
    owned_ = true;
    capacity_ = 0;
    fill_ = 0;
    UpdatePeekEnd();
    return;
  }
  // The padding lets every fixed-width access inside the capacity load 8 bytes at once.
  const size_t total = bytes + size_t(kPadBytes);
  // Unowned memory must never reach realloc, so null is passed for it. Bits gained by growth are
  // not cleared, only the padding is. Resize(13) allocates 2 + 8 bytes and gives a capacity of 16.
  uint8_t* grown = static_cast<uint8_t*>(ReallocOrThrow(owned_ ? bytes_ : nullptr, total));
  std::memset(grown + bytes, 0, size_t(kPadBytes));
  bytes_ = grown;
  owned_ = true;
  storage_bytes_ = int64_t(total);
  capacity_ = int64_t(bytes) * 8;
  if (fill_ > capacity_) fill_ = capacity_;
  UpdatePeekEnd();
}

void BitBuffer::Grow(int64_t n) {
  if (n < 0) return;
  // Keeps cursor_ + n below from overflowing.
  if (n > INT64_MAX / 2 - cursor_) throw MemErrorX("realloc failed", SIZE_MAX);
  const int64_t needed = cursor_ + n;
  const int64_t doubled = capacity_ > INT64_MAX / 2 ? INT64_MAX : capacity_ * 2;
  Resize(doubled > needed ? doubled : needed);
}

void BitBuffer::WriteBits(uint32_t value, int n) {
  EnsureRoom(n);
  PokeBits(cursor_, value, n);
  cursor_ += n;
}

void BitBuffer::Attach(const void* memory, int64_t bits) {
  FreeStorage();
  if (bits < 0) bits = 0;
  bytes_ = static_cast<uint8_t*>(const_cast<void*>(memory));
  owned_ = false;
  // No padding is counted here, so CanAccessWide refuses positions in the last 7 bytes and access
  // there goes byte by byte.
  storage_bytes_ = int64_t(BytesForBits(bits));
  cursor_ = 0;
  capacity_ = fill_ = bits;
  UpdatePeekEnd();
}

void BitBuffer::Remove(int64_t position, int64_t n) noexcept {
  // With capacity 24, Remove(8, 4) moves bits 12 to 23 down to 8 to 19; a cursor at 15 goes to 11,
  // one at 10 goes to 8. The capacity stays 24.
  if (n <= 0 || position < 0 || position >= capacity_) return;
  if (n > capacity_ - position) n = capacity_ - position;
  BitMove(bytes_, position + n, bytes_, position, capacity_ - position - n);
  auto follow = [position, n](int64_t& mark) {
    if (mark >= position + n) mark -= n;
    else if (mark > position) mark = position;
  };
  follow(cursor_);
  follow(fill_);
  UpdatePeekEnd();
}

void BitBuffer::Clear() noexcept {
  FreeStorage();
  owned_ = true;
  cursor_ = capacity_ = fill_ = 0;
  UpdatePeekEnd();
}

}  // namespace kor
