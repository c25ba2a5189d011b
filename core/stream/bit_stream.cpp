/*
 * Implements a bit stream over a BitBuffer and the integer, string and nested-block codings built
 * on it. Reads that find too few bits go from EnsureReadable through Refill to the virtual
 * Underflow, which throws in the base class and pulls bytes from a BytePipe in PipeBitStream.
 * Writes that lack room go from EnsureRoom through Reserve to buffer growth. Long transfers run in
 * chunks, each made available before it is touched. Bits written at the cursor become readable
 * through Reset, which turns the cursor into the fill. Both paths can move the storage or the
 * cursor, so addresses and positions must be fetched after them.
 */
#include "core/stream/bit_stream.h"

#include <cstring>

#include "core/stream/byte_pipe.h"

namespace kor {

namespace {

constexpr uint32_t kMaxUInt = 0x7fffffffu;
// Long strings are read in pieces of this many bytes, so the text grows with what arrives.
constexpr int64_t kStringPiece = 64 * 1024;

int64_t BitsForBytes(int64_t bytes) {
  // The margin below INT64_MAX / 8 leaves room for small additions to the result, such as the + 1
  // in the constructor.
  if (bytes > INT64_MAX / 8 - 8) throw MemErrorX("realloc failed", SIZE_MAX);
  return bytes * 8;
}

int64_t AtLeast8(int64_t bytes) { return bytes < 8 ? 8 : bytes; }

// (bits + 7) / 8 + 1: the bytes that hold bits from any cursor offset.
int64_t BytesToHold(int64_t bits) {
  if (bits > INT64_MAX - 8) throw MemErrorX("realloc failed", SIZE_MAX);
  // Ten bits starting at offset 7 of a byte touch bits 7 to 16, which is 3 bytes: (10 + 7) / 8 + 1
  // = 3.
  return (bits + 7) / 8 + 1;
}

}  // namespace

// The extra bit makes the buffer round up to one more byte: a request for 0 bytes becomes 65 bits,
// hence 9 bytes and a capacity of 72.
BitStream::BitStream(int64_t bytes) : buffer_(BitsForBytes(AtLeast8(bytes)) + 1) {}

BitStream::~BitStream() = default;

void BitStream::Reserve(int64_t bits) { buffer_.EnsureRoom(bits); }

void BitStream::Underflow(int64_t) { throw BitStreamX("unexpected eof"); }

void BitStream::Hook() {}

void BitStream::Reset(StreamMode mode) {
  if (mode != kRead && mode != kWrite && mode != kIdle) throw BitStreamX("Reset: Invalid mode");
  base_ = 0;
  // Saved before the rewind at the end, because when leaving write or idle mode it marks how far
  // the data reaches. The limit can take the same number because base is 0 by then.
  const int64_t cursor = buffer_.Cursor();
  switch (mode) {
    case kRead:
      if (mode_ == kWrite) {
        buffer_.SetFill(cursor);
        limit_ = cursor;
      } else if (mode_ == kIdle) {
        buffer_.SetFill(cursor);
        limit_ = kNoLimit;
      }
      break;
    case kWrite:
      buffer_.SetFill(0);
      limit_ = 0;
      break;
    case kIdle:
      if (mode_ == kWrite) {
        buffer_.SetFill(cursor);
        limit_ = cursor;
      }
      break;
  }
  buffer_.SetCursor(0);
  mode_ = mode;
}

void BitStream::Refill(int64_t n) {
  Underflow(n);
  // A refill that came back short must not let a read run past the valid bits.
  if (n > buffer_.Fill() - buffer_.Cursor()) throw BitStreamX("unexpected eof");
}

uint32_t BitStream::ReadBitsSlow(int n) {
  // The cast turns a negative count into a huge one, so one comparison rejects both ends.
  if (static_cast<unsigned>(n) > 32u) throw BitStreamX("ReadBits: Invalid parameter");
  EnsureReadable(n);
  // Must be read after EnsureReadable: a pipe refill drops consumed bytes and moves the cursor
  // down.
  const int64_t c = buffer_.Cursor();
  const uint32_t v = buffer_.PeekBits(c, n);
  buffer_.SetCursor(c + n);
  return v;
}

void BitStream::WriteBitsSlow(uint32_t value, int n) {
  if (static_cast<unsigned>(n) > 32u) throw BitStreamX("WriteBits: Invalid parameter");
  EnsureRoom(n);
  const int64_t c = buffer_.Cursor();
  buffer_.PokeBits(c, value, n);
  buffer_.SetCursor(c + n);
}

uint32_t BitStream::ReadUIntSlow() {
  const int w = int(ReadBits(5));
  // Widths 0 and 1 are the values themselves and have no further bits. Width 3 followed by the two
  // bits of value 1 gives 4 | 1 = 5.
  if (w <= 1) return uint32_t(w);
  return (uint32_t(1) << (w - 1)) | ReadBits(w - 1);
}

void BitStream::WriteUInt(uint32_t v) {
  if (v > kMaxUInt) throw BitStreamX("WriteUInt: Invalid parameter");
  const int w = BitLength(v);
  if (w <= 1) {
    WriteBits(uint32_t(w), 5);
    return;
  }
  const uint32_t low = v & uint32_t(bits_detail::LowMask(w - 1));
  // Width and low bits take 5 + (w - 1) bits, which fits one 32-bit write up to w = 28. For v = 5,
  // w is 3 and low is 1, so 3 | (1 << 5) = 35 is written in 7 bits.
  if (w <= 28) {
    WriteBits(uint32_t(w) | (low << 5), 4 + w);
  } else {
    WriteBits(uint32_t(w), 5);
    WriteBits(low, w - 1);
  }
}

int32_t BitStream::ReadSInt() {
  const uint32_t negative = ReadBit();
  const uint32_t magnitude = ReadUInt();
  // The magnitude has at most 31 bits, so the negation cannot overflow. A set sign bit with
  // magnitude 0 reads as 0.
  return negative ? -int32_t(magnitude) : int32_t(magnitude);
}

void BitStream::WriteSInt(int32_t v) {
  // Checked before the sign bit goes out, so a refused value leaves the stream unchanged; it also
  // keeps -v below from overflowing.
  if (v == INT32_MIN) throw BitStreamX("WriteUInt: Invalid parameter");
  WriteBit(v < 0 ? 1u : 0u);
  WriteUInt(uint32_t(v < 0 ? -v : v));
}

// Once whole consumed bytes are dropped, the cursor sits at offset 0 to 7, so a request of
// Capacity() - 8 bits still fits behind it. The default capacity of 72 gives chunks of 64.
int64_t BitStream::ChunkBits() const noexcept {
  // Single requests stay below the buffer size so a pipe stream can always satisfy them;
  // the floor keeps tiny borrowed buffers from looping on empty chunks.
  const int64_t chunk = buffer_.Capacity() - 8;
  return chunk < 64 ? 64 : chunk;
}

void BitStream::Skip(int64_t n) {
  while (n > 0) {
    // Worked out anew for each chunk, since the buffer may have grown in the previous round.
    const int64_t chunk = n < ChunkBits() ? n : ChunkBits();
    if (mode_ == kRead) {
      EnsureReadable(chunk);
    } else {
      EnsureRoom(chunk);
      // Grown storage is not cleared, so the skipped bits have to be zeroed explicitly.
      ZeroBits(buffer_.Bytes(), buffer_.Cursor(), chunk);
    }
    buffer_.SetCursor(buffer_.Cursor() + chunk);
    n -= chunk;
  }
}

// Position 13 skips (8 - 5) & 7 = 3 bits; the outer mask turns the 8 of an aligned position into
// 0.
void BitStream::AlignToByte() { Skip((8 - (Position() & 7)) & 7); }

void BitStream::Get(void* destination, int64_t destination_position, int64_t n) {
  if (n < 0) throw BitStreamX("Get: Invalid parameter");
  uint8_t* out = static_cast<uint8_t*>(destination);
  while (n > 0) {
    const int64_t chunk = n < ChunkBits() ? n : ChunkBits();
    EnsureReadable(chunk);
    BitCopy(buffer_.Bytes(), buffer_.Cursor(), out, destination_position, chunk);
    // Advancing per chunk means that a failure in a later chunk leaves the earlier ones consumed
    // and already stored at the destination.
    buffer_.SetCursor(buffer_.Cursor() + chunk);
    destination_position += chunk;
    n -= chunk;
  }
}

// A zero or negative n writes nothing and never touches source, which may then be null. The source
// must not lie in this stream's own buffer, because EnsureRoom may move that storage.
void BitStream::Put(const void* source, int64_t source_position, int64_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  while (n > 0) {
    const int64_t chunk = n < ChunkBits() ? n : ChunkBits();
    EnsureRoom(chunk);
    BitCopy(in, source_position, buffer_.Bytes(), buffer_.Cursor(), chunk);
    buffer_.SetCursor(buffer_.Cursor() + chunk);
    source_position += chunk;
    n -= chunk;
  }
}

void BitStream::Provide(int64_t n) {
  if (n <= 0) return;
  const bool reading = mode_ == kRead;
  if (!buffer_.Owned() && buffer_.Bytes()) {
    // Borrowed memory can neither be refilled nor enlarged, so what is left behind the cursor must
    // already suffice.
    const int64_t left = reading ? buffer_.Fill() - buffer_.Cursor() : buffer_.Capacity() - buffer_.Cursor();
    if (left < n) throw BitStreamX("Provide: buffer too small");
  } else if (!reading) {
    // Sizes the buffer for the block behind any offset in the first byte; EnsureRoom below covers
    // a cursor that stands further in.
    const int64_t bytes = BytesToHold(n);
    if (buffer_.Capacity() / 8 < bytes) SetCapacity(bytes);
  }
  // A reading stream is not enlarged up front: a pipe stream grows while the block arrives,
  // so a size read from a hostile stream costs memory only for bytes really sent.
  if (reading) EnsureReadable(n);
  else EnsureRoom(n);
}

void BitStream::SetCapacity(int64_t bytes) {
  int64_t bits = BitsForBytes(AtLeast8(bytes));
  // This call can shrink the buffer, but not below the byte holding the last bit before the
  // cursor: with the cursor at 70, a request for 8 bytes gives 72 bits instead of 64. Resize cuts
  // a fill that lies beyond the new end.
  const int64_t cursor_bits = (buffer_.Cursor() + 7) & ~int64_t(7);
  if (bits < cursor_bits) bits = cursor_bits;
  buffer_.Resize(bits);
}

void BitStream::ReserveBytes(int64_t bytes) {
  const int64_t bits = BitsForBytes(AtLeast8(bytes));
  // Unlike SetCapacity, this never shrinks. From a capacity of 72, a request for 10 bytes compares
  // 80 with the doubled 144 and takes 144.
  if (buffer_.Capacity() >= bits) return;
  const int64_t doubled = buffer_.Capacity() > INT64_MAX / 2 ? INT64_MAX : buffer_.Capacity() * 2;
  buffer_.Resize(doubled > bits ? doubled : bits);
}

void BitStream::ReserveBits(int64_t n, uint8_t** address, int* shift) {
  if (n < 0) n = 0;
  if (mode_ == kRead) {
    EnsureReadable(n);
  } else {
    const int64_t bytes = BytesToHold(n);
    // Borrowed memory is not resized here, since it may already have enough room; EnsureRoom
    // decides that.
    if (buffer_.Owned() && buffer_.Capacity() / 8 < bytes) SetCapacity(bytes);
    EnsureRoom(n);
  }
  // Cursor and address are taken only now, because the steps above may have moved both.
  const int64_t c = buffer_.Cursor();
  *address = buffer_.Bytes() + (c >> 3);
  *shift = int(c & 7);
  buffer_.SetCursor(c + n);
}

void BitStream::DiscardBytes(int64_t n) {
  const int64_t consumed = buffer_.Cursor() >> 3;
  if (n > consumed) n = consumed;
  if (n <= 0) return;
  // While writing, the fill is 0 and the data ends at the cursor, so the later of the two marks
  // bounds what must be moved. With cursor 37, fill 80 and n = 4, six bytes move, the cursor
  // becomes 5, the fill 48, and base grows by 32, which leaves Position() unchanged.
  const int64_t end = buffer_.Fill() > buffer_.Cursor() ? buffer_.Fill() : buffer_.Cursor();
  const int64_t used = (end + 7) >> 3;
  std::memmove(buffer_.Bytes(), buffer_.Bytes() + n, size_t(used - n));
  buffer_.SetCursor(buffer_.Cursor() - 8 * n);
  const int64_t fill = buffer_.Fill() - 8 * n;
  buffer_.SetFill(fill < 0 ? 0 : fill);
  base_ += 8 * n;
}

void BitStream::AppendBytes(const void* data, int64_t n) {
  if (n <= 0) return;
  const int64_t fill = buffer_.Fill();
  const int64_t needed = fill + BitsForBytes(n);
  // Room is measured from the fill, where the bytes go, whereas EnsureRoom would measure from the
  // cursor.
  if (needed > buffer_.Capacity()) {
    const int64_t doubled = buffer_.Capacity() > INT64_MAX / 2 ? INT64_MAX : buffer_.Capacity() * 2;
    buffer_.Resize(doubled > needed ? doubled : needed);
  }
  // A fill inside a byte needs the shifting copy, which keeps the valid bits already in that byte.
  if ((fill & 7) == 0) std::memcpy(buffer_.Bytes() + (fill >> 3), data, size_t(n));
  else BitCopy(static_cast<const uint8_t*>(data), 0, buffer_.Bytes(), fill, n * 8);
  buffer_.SetFill(needed);
}

void BitStream::AttachMemory(const void* memory, int64_t start_bit, int64_t end_bit) {
  if (end_bit < 0) end_bit = 0;
  if (start_bit < 0) start_bit = 0;
  if (start_bit > end_bit) start_bit = end_bit;
  buffer_.Attach(memory, end_bit);
  // Has to follow Attach, which sets the cursor to 0.
  buffer_.SetCursor(start_bit);
  mode_ = kRead;
  blocking_ = false;
  base_ = 0;
  limit_ = end_bit;
}

// The other stream must not be this one, because attaching frees this stream's owned storage. With
// the other's cursor at 37 and n = 20, the view starts at byte 4 and covers bits 5 to 25, the end
// excluded; its positions count from that byte.
void BitStream::AttachRange(BitStream& other, int64_t n) {
  if (n < 0) n = 0;
  other.EnsureReadable(n);
  const int64_t start = other.Cursor() & 7;
  AttachMemory(other.CursorByte(), start, start + n);
}

PipeBitStream::PipeBitStream(BytePipe* pipe, int64_t bytes) : BitStream(bytes), pipe_(pipe) {}

void PipeBitStream::Underflow(int64_t n) {
  if (!blocking_) throw BitStreamX("underflow in non-blocking code");
  // Bounds n so that the sums with the cursor and the size calculations below cannot overflow.
  if (n > INT64_MAX / 4) throw MemErrorX("realloc failed", SIZE_MAX);
  // Only whole bytes are dropped, so the cursor keeps its offset of 0 to 7 and the freed space can
  // take new data.
  const int64_t consumed = buffer_.Cursor() >> 3;
  if (consumed > 0) {
    consumed_ += consumed;
    DiscardBytes(consumed);
  }
  // Read may deliver less than was asked, so the loop runs until n bits are there.
  while (buffer_.Fill() - buffer_.Cursor() < n) {
    int64_t room = (buffer_.Capacity() - buffer_.Fill()) >> 3;
    if (room <= 0) {
      // A request larger than the buffer (a provided block): grow by doubling towards it,
      // so memory follows the bytes that actually arrive.
      const int64_t capacity_bytes = buffer_.Capacity() >> 3;
      const int64_t needed = BytesToHold(buffer_.Cursor() + n);
      const int64_t doubled = capacity_bytes > INT64_MAX / 4 ? needed : capacity_bytes * 2;
      // For 1000 bits at cursor 0, a 9-byte buffer grows to 18, 36, 72 and then 126 bytes, each
      // step taken only when the previous size is full.
      SetCapacity(doubled < needed ? doubled : needed);
      room = (buffer_.Capacity() - buffer_.Fill()) >> 3;
      if (room <= 0) throw BitStreamX("unexpected eof");
    }
    if (!pipe_) throw ErrorX("underflow", "end of file reached", false);
    // The count passed to Read is 32-bit, so one request is capped at 2^30 bytes.
    const int32_t ask = room > (int64_t(1) << 30) ? int32_t(1) << 30 : int32_t(room);
    const int64_t fill = buffer_.Fill();
    int32_t got;
    if ((fill & 7) == 0) {
      got = pipe_->Read(buffer_.Bytes() + (fill >> 3), ask);
    } else {
      // The pipe delivers whole bytes, but the fill stands inside a byte, so the data goes through
      // a small array and is shifted into place, at most 256 bytes per round.
      uint8_t bounce[256];
      got = pipe_->Read(bounce, ask < int32_t(sizeof bounce) ? ask : int32_t(sizeof bounce));
      if (got > 0) BitCopy(bounce, 0, buffer_.Bytes(), fill, int64_t(got) * 8);
    }
    if (got < 1) throw ErrorX("underflow", "end of file reached", false);
    buffer_.SetFill(fill + int64_t(got) * 8);
  }
}

void ReadString(BitStream& stream, Array<char>& text, bool align) {
  const int64_t length = stream.ReadUInt();
  if (align) stream.AlignToByte();
  // Taken after the alignment, so padding bits do not count as text. With limit 100 and position
  // 24, 9 whole bytes are left.
  const int64_t left = (stream.Limit() - stream.Position()) / 8;
  if (length > left) throw ErrorX("ReadString", "invalid string length", false);
  text.Clear();
  if (length < 1024) {
    text.SetSize(int32_t(length) + 1);
    stream.Get(text.Data(), 0, length * 8);
    if (std::memchr(text.Data(), 0, size_t(length))) throw ErrorX("ReadString", "NULL in the middle of string", false);
    text[int32_t(length)] = '\0';
    return;
  }
  // A length from the stream is not trusted with an allocation: the text grows piece by
  // piece as the bytes arrive, so a truncated or lying stream fails after what it sent.
  int64_t done = 0;
  while (done < length) {
    const int64_t piece = length - done < kStringPiece ? length - done : kStringPiece;
    // Room for the terminating zero is reserved along with each piece. A string of 150000 bytes is
    // read as 65536, 65536 and 18928.
    text.Reserve(done + piece + 1);
    text.SetSize(int32_t(done + piece));
    stream.Get(text.Data() + done, 0, piece * 8);
    if (std::memchr(text.Data() + done, 0, size_t(piece))) throw ErrorX("ReadString", "NULL in the middle of string", false);
    done += piece;
  }
  text.PushBack('\0');
}

void WriteString(BitStream& stream, const char* text, bool align) {
  const size_t length = text ? std::strlen(text) : 0;
  if (length > kMaxUInt) throw BitStreamX("WriteUInt: Invalid parameter");
  stream.WriteUInt(uint32_t(length));
  if (align) stream.AlignToByte();
  // A null text has length 0 here, so Put returns without reading it.
  stream.Put(text, 0, int64_t(length) * 8);
}

int64_t WriteNestedBlock(BitStream& source, BitStream& destination) {
  const int64_t length = source.Position();
  if (length < 0 || length > int64_t(kMaxUInt)) throw BitStreamX("WriteUInt: Invalid parameter");
  destination.WriteUInt(uint32_t(length));
  const int w = BitLength(uint32_t(length));
  destination.Put(source.Buffer().Bytes(), 0, source.Cursor());
  // Emptied only after the bits are copied, since Reset rewinds the cursor that Put takes as its
  // length. If a write to destination throws, the source keeps its contents.
  source.Reset(BitStream::kWrite);
  // Matches what WriteUInt wrote: a length of 300 has w = 9 and takes 5 + 8 = 13 bits.
  return w > 1 ? 4 + w : 5;
}

}  // namespace kor
