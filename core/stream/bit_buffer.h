// A bit-addressed byte buffer with a cursor and a fill mark, owned or borrowed.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/stream/bit_ops.h"

namespace kor {

// Storage plus three bit positions: cursor (next bit to read or write), capacity (size in
// bits) and fill (valid bits when reading). Owned storage comes from the C heap with a few
// padding bytes past the capacity, so fixed-width fields anywhere inside it are read and
// written with single 8-byte operations; borrowed memory (Attach) is never touched past its
// last byte. Not thread-safe: one thread owns a buffer. Positions are 64-bit.
class BitBuffer {
 public:
  // Padding bytes allocated past the capacity of owned storage.
  static constexpr int64_t kPadBytes = 8;

  BitBuffer() noexcept = default;
  // Owned storage of (bits + 7) / 8 bytes (none for 0 bits); capacity rounded up to bytes.
  // Throws MemErrorX when the heap is exhausted or the size overflows.
  explicit BitBuffer(int64_t bits);
  // New owned storage holding the other buffer's fill, rounded up to bytes; cursor and fill copied.
  BitBuffer(const BitBuffer& other);
  BitBuffer& operator=(const BitBuffer& other);
  ~BitBuffer();

  // Reallocates owned storage to (bits + 7) / 8 bytes (contents kept up to the shorter
  // size) and cuts a fill beyond the new capacity. Borrowed storage throws
  // ErrorX("reallocation of read-only memory") and is left as it was.
  void Resize(int64_t bits);
  // Makes n bits writable at the cursor, growing to max(2 x capacity, cursor + n).
  void EnsureRoom(int64_t n) {
    if (n > capacity_ - cursor_) Grow(n);
  }
  // Writes the n (<= 32) low bits of value at the cursor, growing as needed.
  void WriteBits(uint32_t value, int n);
  // The next n (<= 32) bits at the cursor, without any check against fill or capacity:
  // the caller knows they are there.
  uint32_t ReadBits(int n) noexcept {
    const uint32_t v = PeekBits(cursor_, n);
    cursor_ += n;
    return v;
  }
  uint32_t ReadBits5() noexcept { return ReadBits(5); }

  // Frees owned storage and reads bits of the given memory without owning it: cursor 0,
  // capacity = fill = bits. The memory must outlive the buffer's use of it.
  void Attach(const void* memory, int64_t bits);
  // Removes n bits at position: the bits after position + n move down by n over the rest of
  // the capacity; cursor and fill follow (one inside the removed range moves to position).
  void Remove(int64_t position, int64_t n) noexcept;
  // Frees owned storage; the buffer is empty and owned.
  void Clear() noexcept;

  // A field at any position below the capacity, by one wide load where the storage allows.
  uint32_t PeekBits(int64_t position, int n) const noexcept {
    return CanAccessWide(position) ? uint32_t(GetBitsWide(bytes_, position, n)) : GetBits(bytes_, position, n);
  }
  void PokeBits(int64_t position, uint32_t value, int n) noexcept {
    if (CanAccessWide(position)) PutBitsWide(bytes_, position, value, n);
    else PutBits(bytes_, position, value, n);
  }
  // True when the n (<= 25) bits from position on lie below the fill, so that PeekWord may
  // read them.
  bool CanPeekWord(int64_t position, int n) const noexcept {
    return position + n <= fill_ && (position >> 3) + 4 <= storage_bytes_;
  }
  // CanPeekWord(position, 16) by one comparison against a limit kept with fill and storage.
  bool CanPeekWord16(int64_t position) const noexcept { return position <= peek16_end_; }
  // At least 25 bits from position on, the first one lowest, by one 4-byte load; the bits
  // above the first 25 are left as they come.
  uint32_t PeekWord(int64_t position) const noexcept {
    uint32_t v;
    std::memcpy(&v, bytes_ + (position >> 3), 4);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    v = __builtin_bswap32(v);
#endif
    return v >> (position & 7);
  }
  // True when 8 bytes from byte position / 8 on lie inside the storage.
  bool CanAccessWide(int64_t position) const noexcept { return (position >> 3) + 8 <= storage_bytes_; }

  uint8_t* Bytes() noexcept { return bytes_; }
  const uint8_t* Bytes() const noexcept { return bytes_; }
  int64_t Cursor() const noexcept { return cursor_; }
  void SetCursor(int64_t cursor) noexcept { cursor_ = cursor; }
  int64_t Capacity() const noexcept { return capacity_; }
  int64_t Fill() const noexcept { return fill_; }
  void SetFill(int64_t fill) noexcept {
    fill_ = fill;
    UpdatePeekEnd();
  }
  bool Owned() const noexcept { return owned_; }
  // Bytes of storage that may be touched (owned storage includes its padding).
  int64_t StorageBytes() const noexcept { return storage_bytes_; }

 private:
  void Grow(int64_t n);
  void FreeStorage() noexcept;
  // The last position p with p + 16 <= fill and p / 8 + 4 <= storage bytes.
  void UpdatePeekEnd() noexcept {
    const int64_t by_fill = fill_ - 16;
    const int64_t by_storage = storage_bytes_ * 8 - 25;
    peek16_end_ = by_fill < by_storage ? by_fill : by_storage;
  }

  uint8_t* bytes_ = nullptr;
  int64_t cursor_ = 0;
  int64_t capacity_ = 0;
  int64_t fill_ = 0;
  bool owned_ = true;
  int64_t storage_bytes_ = 0;
  int64_t peek16_end_ = -25;  // see UpdatePeekEnd
};

}  // namespace kor
