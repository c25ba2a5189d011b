// Bit streams: the read/write/idle stream over a bit buffer, its memory and pipe forms, and
// the universal integer, signed value, string and nested-block encodings every format uses.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/stream/bit_buffer.h"
#include "core/stream/bit_ops.h"
#include "core/base/error.h"

namespace kor {

class BytePipe;

// A stream of bits over a BitBuffer, in one of three modes (read, write or idle), switched
// only by Reset. Position() = Base() + Cursor() is the absolute bit position: base counts
// the bits dropped from the front of the buffer. Reads beyond the fill call Underflow,
// which throws BitStreamX("unexpected eof") here and refills from a pipe in
// PipeBitStream. Fixed-width reads and writes of up to 32 bits and universal integers are
// inline single loads on the common path. A stream belongs to one thread. After a throw the
// cursor stands where the failing read began or inside the failing chunk; abandon the stream.
class BitStream {
 public:
  // The modes keep the numbers the formats' streams have always had.
  enum StreamMode : int32_t {
    kRead = 10,
    kWrite = 11,
    kIdle = 12,
  };
  // "No limit" for strings. The stored formats' 0x7fffffff sentinel means the same; the
  // stream keeps INT64_MAX so that streams longer than 2^31 bits keep working.
  static constexpr int64_t kNoLimit = INT64_MAX;
  static constexpr int64_t kLegacyNoLimit = 0x7fffffff;

  // Owned buffer of max(bytes, 8) + 1 bytes; idle mode, base 0, no limit, blocking.
  explicit BitStream(int64_t bytes = 0);
  virtual ~BitStream();
  BitStream(const BitStream&) = delete;
  BitStream& operator=(const BitStream&) = delete;

  // Makes n bits writable at the cursor (BitBuffer::EnsureRoom). Throws MemErrorX, or
  // ErrorX("reallocation of read-only memory") over borrowed memory.
  virtual void Reserve(int64_t bits);
  // Makes n more bits readable at the cursor or throws. Here: BitStreamX("unexpected eof").
  virtual void Underflow(int64_t bits);
  // Mode switch; base becomes 0 and the cursor 0. To read: from write mode the
  // written bits become readable and the limit (fill = limit = cursor); from idle mode the
  // bits a producer placed become readable without a limit; from read mode fill and limit
  // stay. To write: the stream is emptied. To idle: from write mode fill = limit = cursor.
  // A value outside the three modes throws BitStreamX("Reset: Invalid mode") before
  // anything changes.
  virtual void Reset(StreamMode mode);
  // A hook for derived streams; does nothing here.
  virtual void Hook();

  // Calls Underflow when fewer than n bits are readable; throws
  // BitStreamX("unexpected eof") when it returns without providing them.
  void EnsureReadable(int64_t n) {
    if (n > buffer_.Fill() - buffer_.Cursor()) Refill(n);
  }
  // Reads n bits (0 <= n <= 32) at the cursor; another n throws BitStreamX("ReadBits: Invalid parameter").
  uint32_t ReadBits(int n) {
    const int64_t c = buffer_.Cursor();
    if (static_cast<unsigned>(n) <= 32u && c + n <= buffer_.Fill() && buffer_.CanAccessWide(c)) {
      buffer_.SetCursor(c + n);
      return uint32_t(GetBitsWide(buffer_.Bytes(), c, n));
    }
    return ReadBitsSlow(n);
  }
  uint32_t ReadBit() { return ReadBits(1); }

  // Calls Reserve when fewer than n bits are writable at the cursor.
  void EnsureRoom(int64_t n) {
    if (n > buffer_.Capacity() - buffer_.Cursor()) Reserve(n);
  }
  // Writes the n (0 <= n <= 32) low bits of value at the cursor; writing never changes fill.
  void WriteBits(uint32_t value, int n) {
    const int64_t c = buffer_.Cursor();
    if (static_cast<unsigned>(n) <= 32u && n <= buffer_.Capacity() - c && buffer_.CanAccessWide(c)) {
      PutBitsWide(buffer_.Bytes(), c, value, n);
      buffer_.SetCursor(c + n);
      return;
    }
    WriteBitsSlow(value, n);
  }
  void WriteBit(uint32_t bit) { WriteBits(bit & 1u, 1); }

  // The universal integer: a 5-bit width w = BitLength(v), then the w - 1 bits below the
  // leading one. Values 0 to 2^31 - 1; WriteUInt of a larger value throws
  // BitStreamX("WriteUInt: Invalid parameter") and writes nothing.
  uint32_t ReadUInt() {
    const int64_t c = buffer_.Cursor();
    if (__builtin_expect(c + 35 <= buffer_.Fill() && buffer_.CanAccessWide(c), 1)) {
      // Width and value from one load, without a branch on the width (0 is common). The
      // leading one and the mask below it come from a table, so no shift by the width
      // competes with the cursor's chain (load, shift, mask, add) for the count register.
      const uint64_t v = bits_detail::LoadLE64(buffer_.Bytes() + (c >> 3)) >> (c & 7);
      const uint64_t w = v & 31u;
      buffer_.SetCursor(c + 5 + int64_t(w) - (w != 0));
      const uint64_t form = bits_detail::kUIntForms[w];
      return (uint32_t(v >> 5) & uint32_t(form)) | uint32_t(form >> 32);
    }
    return ReadUIntSlow();
  }
  void WriteUInt(uint32_t v);
  // Signed values: a sign bit (1 = negative), then the universal integer of the magnitude.
  // INT32_MIN has no such form: WriteSInt throws BitStreamX("WriteUInt: Invalid parameter").
  int32_t ReadSInt();
  void WriteSInt(int32_t v);

  // Advances the cursor by n bits in chunks: in read mode each chunk is made readable first
  // (it may underflow); otherwise made writable and written as zeros.
  void Skip(int64_t n);
  // Zero bits (or skipped bits when reading) up to the next byte boundary of Position().
  void AlignToByte();
  // Reads n bits into memory at a bit position, in chunks that are each made readable first.
  // A negative n throws BitStreamX("Get: Invalid parameter").
  void Get(void* destination, int64_t destination_position, int64_t n);
  // Writes n bits from memory at a bit position, in chunks that are each made writable first.
  void Put(const void* source, int64_t source_position, int64_t n);
  // Makes n bits available at once (read mode: readable, else writable), so a pipe stream
  // fetches a block of known size in one go. Over borrowed memory with fewer than n bits
  // left throws BitStreamX("Provide: buffer too small"). A read-mode pipe stream grows its
  // buffer only as the bytes arrive, so a hostile size costs no more than the data sent.
  void Provide(int64_t n);
  // Buffer of max(bytes, 8) x 8 bits, never below the cursor.
  void SetCapacity(int64_t bytes);
  // Grows the buffer to at least max(bytes, 8) x 8 bits, doubling.
  void ReserveBytes(int64_t bytes);
  // Makes n bits readable (read mode) or writable (other modes) at the cursor, returns the
  // byte holding the cursor and the cursor's bit offset in it, and advances the cursor by n,
  // so a producer can place raw bytes there. The address stays valid until the buffer changes.
  void ReserveBits(int64_t n, uint8_t** address, int* shift);
  // Drops n whole consumed bytes (at most Cursor() / 8) from the front of the buffer; cursor
  // and fill move back by 8n and base grows by 8n.
  void DiscardBytes(int64_t n);
  // Copies n bytes at the fill mark and advances fill by 8n, growing owned storage as needed.
  void AppendBytes(const void* data, int64_t n);
  // Reads borrowed memory: read mode, not blocking, cursor = start bit, fill = limit = end
  // bit. The memory must outlive the stream's use of it.
  void AttachMemory(const void* memory, int64_t start_bit, int64_t end_bit);
  // A sub-stream over the next n bits of another stream, without copying and without moving
  // the other's cursor. The bits are made readable in the other stream first (a pipe stream
  // fetches them; a memory stream without them throws BitStreamX("unexpected eof")). Valid
  // until the other stream's buffer changes.
  void AttachRange(BitStream& other, int64_t n);

  StreamMode Mode() const noexcept { return mode_; }
  int64_t Base() const noexcept { return base_; }
  int64_t Position() const noexcept { return base_ + buffer_.Cursor(); }
  int64_t Cursor() const noexcept { return buffer_.Cursor(); }
  int64_t Fill() const noexcept { return buffer_.Fill(); }
  int64_t Capacity() const noexcept { return buffer_.Capacity(); }
  // Bits readable now without an underflow.
  int64_t BitsAvailable() const noexcept { return buffer_.Fill() - buffer_.Cursor(); }
  int64_t Limit() const noexcept { return limit_; }
  // Absolute bit position that a string may not pass; kNoLimit for none. The formats'
  // sentinel 0x7fffffff is taken as kNoLimit too, so it never cuts a stream at 256 MB.
  void SetLimit(int64_t limit) noexcept { limit_ = limit == kLegacyNoLimit ? kNoLimit : limit; }
  bool IsBlocking() const noexcept { return blocking_; }
  void SetBlocking(bool blocking) noexcept { blocking_ = blocking; }
  BitBuffer& Buffer() noexcept { return buffer_; }
  const BitBuffer& Buffer() const noexcept { return buffer_; }
  // The byte that holds the cursor.
  uint8_t* CursorByte() noexcept { return buffer_.Bytes() + (buffer_.Cursor() >> 3); }

 protected:
  BitBuffer buffer_;
  StreamMode mode_ = kIdle;
  int64_t base_ = 0;
  int64_t limit_ = kNoLimit;
  bool blocking_ = true;

 private:
  void Refill(int64_t n);
  uint32_t ReadBitsSlow(int n);
  void WriteBitsSlow(uint32_t value, int n);
  uint32_t ReadUIntSlow();
  int64_t ChunkBits() const noexcept;
};

// The stream over memory (owned, or borrowed through AttachMemory / AttachRange): the UMF
// reader, length-prefixed blocks and the coders use it. Reading past its data throws
// BitStreamX("unexpected eof").
class MemBitStream : public BitStream {
 public:
  explicit MemBitStream(int64_t bytes = 0) : BitStream(bytes) {}
};

// The stream refilled from a BytePipe on the reader thread: an underflow drops the consumed
// bytes, then blocks in BytePipe::Read until enough bits arrived. A closed, drained pipe
// throws ErrorX("underflow", "end of file reached"); a stream switched to non-blocking
// throws BitStreamX("underflow in non-blocking code"). The pipe is not owned and must
// outlive the stream's reads; only the reader thread may use the stream.
class PipeBitStream : public BitStream {
 public:
  PipeBitStream(BytePipe* pipe, int64_t bytes);

  void Underflow(int64_t bits) override;

  BytePipe* Pipe() const noexcept { return pipe_; }
  void SetPipe(BytePipe* pipe) noexcept { pipe_ = pipe; }
  // Bytes consumed and dropped from the buffer so far (at each refill): the progress measure.
  int64_t ConsumedBytes() const noexcept { return consumed_; }

 private:
  BytePipe* pipe_;
  int64_t consumed_ = 0;
};

// Reads a string: a universal-integer length L, with align zero bits up to a byte boundary
// of the absolute position, then L bytes. The result replaces text's contents: the bytes
// and a terminating zero (count L + 1). L beyond the bytes left before the limit throws
// ErrorX("ReadString", "invalid string length") before any byte is read; a zero byte among
// them throws ErrorX("ReadString", "NULL in the middle of string"). Memory grows only with
// the bytes actually read, whatever L claims.
void ReadString(BitStream& stream, Array<char>& text, bool align);
// Writes a C string in the same form; a null text is written as the empty string. A text of
// 2^31 bytes or more throws BitStreamX("WriteUInt: Invalid parameter").
void WriteString(BitStream& stream, const char* text, bool align);
// Writes the source's written length (Position() of the source, in bits) as a universal
// integer and then the source's bits into destination, and empties the source (write mode).
// Returns the number of bits the length took. The writer side of a length-prefixed block.
int64_t WriteNestedBlock(BitStream& source, BitStream& destination);

}  // namespace kor
