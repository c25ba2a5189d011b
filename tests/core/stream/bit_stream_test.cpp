/*
 * Checks the bit streams, from single fields up to a threaded transfer. Memory streams are
 * written, reset to read mode and compared with literal bit strings, or read back from an
 * exact-size borrowed copy; pipe streams refill from a byte pipe and drop bytes already read.
 * Position() is absolute: the base, which grows as bytes are dropped, plus the cursor inside the
 * buffer. The closing test lets a writer and a reader draw the same random fields from one seed,
 * so the reader can check them without a stored copy.
 */
#include "core/stream/bit_stream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/stream/byte_pipe.h"
#include "core/base/error.h"
#include "core/threads/thread.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

// The first n bits of a byte array in stream order, as '0'/'1'.
std::string BitString(const uint8_t* bytes, int64_t n) {
  std::string s;
  for (int64_t i = 0; i < n; ++i) s += ((bytes[i >> 3] >> (i & 7)) & 1) ? '1' : '0';
  return s;
}

// Holds only while the base is 0: Position() also counts dropped bits, but Bytes() starts at what
// is still in the buffer.
std::string WrittenBits(BitStream& s) { return BitString(s.Buffer().Bytes(), s.Position()); }

// A null where means that the error itself must carry a null origin.
void ExpectError(const ErrorX& e, const char* where, const char* what) {
  if (where) EXPECT_STREQ(e.Where(), where);
  else EXPECT_EQ(e.Where(), nullptr);
  EXPECT_STREQ(e.What(), what);
}

// Catches ErrorX alone; an exception of another type passes through and fails the test in
// googletest.
template <typename F>
void ExpectThrows(F&& f, const char* where, const char* what) {
  try {
    f();
    ADD_FAILURE() << "no error, expected " << what;
  } catch (const ErrorX& e) {
    ExpectError(e, where, what);
  }
}

// Streams written in memory, then read back from an exact-size heap copy, so that any
// read past the data is caught by the sanitizers.
struct Written {
  explicit Written(MemBitStream& s) : bits(s.Position()), bytes(size_t((bits + 7) / 8)) {
    std::memcpy(bytes.data(), s.Buffer().Bytes(), bytes.size());
  }
  // The reader borrows these bytes, so this object has to outlive it. The limit is the exact bit
  // count, which keeps the padding of the last byte unreadable.
  void AttachTo(BitStream& r) { r.AttachMemory(bytes.data(), 0, bits); }
  // Has to stay declared ahead of bytes: members are initialised in declaration order, and the
  // size of bytes is computed from this one.
  int64_t bits;
  std::vector<uint8_t> bytes;
};

// A value is stored as a five-bit width followed by the bits below its leading one, which is
// implied. For 6, binary 110, the width 3 gives 11000 and the remaining bits 10 give 01, least
// significant first. Zero has width 0 and takes five bits; 255 has width 8 and takes 5 + 7.
TEST(UniversalInteger, GoldenBitStrings) {
  struct Case {
    uint32_t value;
    const char* bits;  // stream order, bit 0 first
  } cases[] = {
      {0, "00000"},
      {1, "10000"},
      {2, "01000" "0"},
      {3, "01000" "1"},
      {5, "11000" "10"},  // width 3, then the bits 01 below the leading one, LSB first
      {6, "11000" "01"},
      {255, "00010" "1111111"},
      {256, "10010" "00000000"},
      {0x7fffffffu, "11111" "111111111111111111111111111111"},
  };
  for (const Case& c : cases) {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    s.WriteUInt(c.value);
    EXPECT_EQ(WrittenBits(s), c.bits) << c.value;
    s.Reset(BitStream::kRead);
    EXPECT_EQ(s.ReadUInt(), c.value);
    EXPECT_EQ(s.Cursor(), int64_t(std::strlen(c.bits)));
  }
}

TEST(UniversalInteger, ExactBytesOfAShortSequence) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.WriteUInt(5);  // 1100010
  s.WriteUInt(0);  // 00000
  s.WriteUInt(1);  // 10000
  s.WriteUInt(3);  // 010001
  // stream bits 1100010 00000 10000 010001, eight to a byte, LSB first
  ASSERT_EQ(s.Position(), 7 + 5 + 5 + 6);
  const uint8_t* b = s.Buffer().Bytes();
  EXPECT_EQ(b[0], 0x23);  // bits 1,1,0,0,0,1,0,0
  EXPECT_EQ(b[1], 0x10);  // bits 0,0,0,0,1,0,0,0
  EXPECT_EQ(b[2] & 0x7f, 0x44);  // bits 0,0,1,0,0,0,1
}

TEST(UniversalInteger, ReadsBackAtEveryOffsetNearTheEndOfExactMemory) {
  // Values read from the last bits of borrowed memory take the careful path; every offset
  // and width must agree with the fast path.
  const uint32_t values[] = {0, 1, 2, 3, 5, 100, 65535, 1u << 20, 0x7fffffffu};
  for (int offset = 0; offset < 8; ++offset) {
    MemBitStream w;
    w.Reset(BitStream::kWrite);
    // Shifts the values off the byte grid; with offset 0 this writes nothing.
    w.WriteBits(0, offset);
    for (uint32_t v : values) w.WriteUInt(v);
    Written data(w);
    MemBitStream r;
    data.AttachTo(r);
    r.Skip(offset);
    for (uint32_t v : values) EXPECT_EQ(r.ReadUInt(), v) << "offset " << offset;
    EXPECT_EQ(r.Cursor(), data.bits);
    ExpectThrows([&] { r.ReadBit(); }, "BitStream", "unexpected eof");
  }
}

TEST(UniversalInteger, EveryWidthAtEveryOffsetIgnoresTheBitsPastTheValue) {
  // The fast path loads whole words: set bits after the value, and garbage between the
  // fill mark and the end of owned storage, must never leak into the value or the cursor.
  // Ending the data at every distance from the value's end also walks reads across the
  // switch between the fast path and the careful one.
  std::mt19937 random(7);
  for (int width = 0; width < 32; ++width) {
    for (int offset = 0; offset < 8; ++offset) {
      for (int trailing : {0, 1, 7, 29, 30, 31, 36, 64}) {
        // Widths 0 and 1 have no bits below a leading one, so they draw nothing. Width 5 draws 0
        // to 15 here and adds the leading 16 on the next line.
        const uint32_t low = width > 1 ? uint32_t(random()) & ((uint32_t(1) << (width - 1)) - 1) : 0;
        const uint32_t v = width ? (uint32_t(1) << (width - 1)) | low : 0;
        MemBitStream s(1);
        s.Reset(BitStream::kWrite);
        s.WriteBits(0, offset);
        s.WriteUInt(v);
        const int64_t end = s.Position();
        for (int i = 0; i < trailing; ++i) s.WriteBit(1);
        s.Reset(BitStream::kRead);
        BitBuffer& b = s.Buffer();
        // Must come after the reset to read mode, which sets the fill to the written length. The
        // ones placed from there to the capacity lie outside the data, so they may affect neither
        // the value nor the point where the end is reported.
        for (int64_t p = s.Fill(); p < b.Capacity(); ++p) b.PokeBits(p, 1, 1);
        s.Skip(offset);
        ASSERT_EQ(s.ReadUInt(), v) << "width " << width << " offset " << offset << " trailing " << trailing;
        ASSERT_EQ(s.Cursor(), end);
        for (int i = 0; i < trailing; ++i) ASSERT_EQ(s.ReadBit(), 1u);
        ExpectThrows([&] { s.ReadBit(); }, "BitStream", "unexpected eof");
      }
    }
  }
}

TEST(UniversalInteger, ValueBeyond31BitsIsRefusedAndWritesNothing) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  // This value needs width 32, one more than the five-bit width field can hold.
  ExpectThrows([&] { s.WriteUInt(0x80000000u); }, "BitStream", "WriteUInt: Invalid parameter");
  EXPECT_EQ(s.Position(), 0);
  // The magnitude of INT32_MIN is 2^31, which meets the same bound, so the message names
  // WriteUInt.
  ExpectThrows([&] { s.WriteSInt(INT32_MIN); }, "BitStream", "WriteUInt: Invalid parameter");
}

// The sign bit is 1 for negative values and 0 otherwise, and the magnitude follows in the
// universal form: -5 is a 1 and then the seven bits of 5.
TEST(SignedValue, SignBitThenMagnitude) {
  struct Case {
    int32_t value;
    const char* bits;
  } cases[] = {
      {0, "0" "00000"},
      {5, "0" "11000" "10"},
      {-5, "1" "11000" "10"},
      {-1, "1" "10000"},
      {INT32_MAX, "0" "11111" "111111111111111111111111111111"},
      {-INT32_MAX, "1" "11111" "111111111111111111111111111111"},
  };
  for (const Case& c : cases) {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    s.WriteSInt(c.value);
    EXPECT_EQ(WrittenBits(s), c.bits) << c.value;
    s.Reset(BitStream::kRead);
    EXPECT_EQ(s.ReadSInt(), c.value);
  }
}

TEST(FixedWidthFields, RandomWidthsRoundTripThroughFastAndCarefulPaths) {
  uint32_t seed = 12345;
  auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  std::vector<std::pair<uint32_t, int>> fields;
  MemBitStream w(3);  // small, so writing grows the buffer many times
  w.Reset(BitStream::kWrite);
  for (int i = 0; i < 5000; ++i) {
    const int n = int(next() % 33);
    // Keeps the top n bits of the draw. Width 0 is handled apart because shifting a 32-bit value
    // by 32 is undefined.
    const uint32_t v = n ? next() >> (32 - n) : 0;
    fields.emplace_back(v, n);
    // The garbage lies above bit n: for n = 8 it is 0xad000000. From n = 16 on it has been shifted
    // out completely.
    w.WriteBits(v | (n < 32 ? (0xdead0000u << n) : 0), n);  // high garbage must be ignored
  }
  Written data(w);
  MemBitStream r;
  data.AttachTo(r);
  for (const auto& f : fields) ASSERT_EQ(r.ReadBits(f.second), f.first);
  EXPECT_EQ(r.Cursor(), data.bits);
}

TEST(FixedWidthFields, WidthOutside0To32IsRefused) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  ExpectThrows([&] { s.WriteBits(1, 33); }, "BitStream", "WriteBits: Invalid parameter");
  ExpectThrows([&] { s.WriteBits(1, -1); }, "BitStream", "WriteBits: Invalid parameter");
  // Puts 64 bits in the stream, so that a read of 33 is refused for its width and not for lack of
  // data.
  s.WriteBits(0, 32);
  s.WriteBits(0, 32);
  s.Reset(BitStream::kRead);
  ExpectThrows([&] { s.ReadBits(33); }, "BitStream", "ReadBits: Invalid parameter");
  ExpectThrows([&] { s.ReadBits(-3); }, "BitStream", "ReadBits: Invalid parameter");
}

TEST(Reset, ReadAfterThirteenWrittenBitsGivesThirteenThenEof) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.WriteBits(0x1abc, 13);
  s.Reset(BitStream::kRead);
  EXPECT_EQ(s.Fill(), 13);
  // The limit is the 13 bits written, not the 16 that the two bytes hold, so the three spare bits
  // cannot be read.
  EXPECT_EQ(s.Limit(), 13);
  EXPECT_EQ(s.ReadBits(13), 0x1abcu);
  ExpectThrows([&] { s.ReadBit(); }, "BitStream", "unexpected eof");
}

TEST(Reset, InvalidModeThrowsBeforeChangingAnything) {
  PipeBitStream s(nullptr, 16);
  s.Reset(BitStream::kWrite);
  s.WriteBits(0x55, 8);
  s.WriteBits(1, 3);
  ExpectThrows([&] { s.Reset(BitStream::StreamMode(9)); }, "BitStream", "Reset: Invalid mode");
  EXPECT_EQ(s.Mode(), BitStream::kWrite);
  EXPECT_EQ(s.Cursor(), 11);
  EXPECT_EQ(s.Base(), 0);
  EXPECT_EQ(s.Limit(), 0);

  // And a read-mode stream with a non-zero base keeps it.
  BytePipe pipe(64);
  pipe.SetWaitAll(false);
  const uint8_t data[20] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  pipe.Write(data, 20);
  pipe.Close();
  PipeBitStream r(&pipe, 8);
  r.Reset(BitStream::kRead);
  r.Skip(100);
  r.ReadBits(20);  // refills, dropping consumed bytes
  const int64_t base = r.Base(), cursor = r.Cursor(), fill = r.Fill();
  // Without a non-zero base the checks after the failed Reset would not show that the base
  // survives.
  ASSERT_GT(base, 0);
  ExpectThrows([&] { r.Reset(BitStream::StreamMode(13)); }, "BitStream", "Reset: Invalid mode");
  EXPECT_EQ(r.Mode(), BitStream::kRead);
  EXPECT_EQ(r.Base(), base);
  EXPECT_EQ(r.Cursor(), cursor);
  EXPECT_EQ(r.Fill(), fill);
}

TEST(Reset, ModeSwitchesSetFillAndLimitByOrigin) {
  MemBitStream s;
  EXPECT_EQ(s.Mode(), BitStream::kIdle);
  EXPECT_EQ(s.Limit(), BitStream::kNoLimit);
  // Idle -> read: what a producer placed becomes readable, with no limit.
  uint8_t* at;
  int shift;
  s.ReserveBits(16, &at, &shift);
  EXPECT_EQ(shift, 0);
  at[0] = 0x12;
  at[1] = 0x34;
  s.Reset(BitStream::kRead);
  EXPECT_EQ(s.Fill(), 16);
  EXPECT_EQ(s.Limit(), BitStream::kNoLimit);
  // The byte placed first supplies the low eight bits, hence 0x3412 from 0x12 and 0x34.
  EXPECT_EQ(s.ReadBits(16), 0x3412u);
  // Read -> read rewinds; fill and limit stay.
  s.Reset(BitStream::kRead);
  EXPECT_EQ(s.Cursor(), 0);
  EXPECT_EQ(s.Fill(), 16);
  // Write -> idle keeps the written length; write empties.
  s.Reset(BitStream::kWrite);
  EXPECT_EQ(s.Fill(), 0);
  s.WriteBits(7, 5);
  s.Reset(BitStream::kIdle);
  EXPECT_EQ(s.Fill(), 5);
  EXPECT_EQ(s.Limit(), 5);
  EXPECT_EQ(s.Cursor(), 0);
}

TEST(Strings, GoldenBytesAlignedAndUnaligned) {
  {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    WriteString(s, "AB", true);
    // length 2: 010000, two zero bits to the byte boundary, then 'A' 'B'
    ASSERT_EQ(s.Position(), 24);
    const uint8_t* b = s.Buffer().Bytes();
    EXPECT_EQ(b[0], 0x02);
    EXPECT_EQ(b[1], 0x41);
    EXPECT_EQ(b[2], 0x42);
  }
  {
    MemBitStream s;
    s.Reset(BitStream::kWrite);
    WriteString(s, "AB", false);
    // 010000 | 'A' = 10000010 | 'B' = 01000010 (LSB first)
    ASSERT_EQ(s.Position(), 22);
    EXPECT_EQ(WrittenBits(s), "010000" "10000010" "01000010");
    const uint8_t* b = s.Buffer().Bytes();
    // The six length bits are followed by the first two bits of 'A', giving 01000010 in stream
    // order, which is also 0x42. The next byte holds the other six bits of 'A' and two of 'B'.
    EXPECT_EQ(b[0], 0x42);
    EXPECT_EQ(b[1], 0x90);
    // Only six bits of the third byte were written, so the other two are masked off.
    EXPECT_EQ(b[2] & 0x3f, 0x10);
  }
}

TEST(Strings, AlignedBytesStartAtTheNextByteOfTheAbsolutePosition) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.WriteBits(0xff, 8);
  WriteString(s, "Z", true);  // length 1 is five bits: the field ends at bit 13
  ASSERT_EQ(s.Position(), 24);
  const uint8_t* b = s.Buffer().Bytes();
  EXPECT_EQ(b[1], 0x01);  // 10000 then three zero bits
  EXPECT_EQ(b[2], 'Z');
  s.Reset(BitStream::kRead);
  s.ReadBits(8);
  Array<char> text;
  ReadString(s, text, true);
  EXPECT_STREQ(text.Data(), "Z");
  EXPECT_EQ(s.Cursor(), 24);
}

// A stream whose base is far beyond 2^31 bits, as after a few hundred megabytes of a pipe.
class FarStream : public MemBitStream {
 public:
  // Moves the base alone and leaves buffer and cursor as they are, so the same data appears at a
  // far larger absolute position.
  void MoveBase(int64_t bits) { base_ += bits; }
};

TEST(Strings, AlignmentAndLimitUseTheFull64BitPosition) {
  MemBitStream w;
  w.Reset(BitStream::kWrite);
  w.WriteBits(0, 3);
  WriteString(w, "far", true);
  FarStream s;
  s.Reset(BitStream::kRead);  // from idle: no limit
  s.AppendBytes(w.Buffer().Bytes(), (w.Position() + 7) / 8);
  s.MoveBase((int64_t(5) << 32) + 8);  // a multiple of 8: alignment unchanged
  s.ReadBits(3);
  Array<char> text;
  ReadString(s, text, true);
  EXPECT_STREQ(text.Data(), "far");

  // With a limit just below the text, in absolute terms beyond 2^32 bits.
  w.Reset(BitStream::kWrite);
  WriteString(w, "abcd", true);
  FarStream t;
  t.Reset(BitStream::kRead);
  t.AppendBytes(w.Buffer().Bytes(), (w.Position() + 7) / 8);
  t.MoveBase(int64_t(1) << 34);
  // The length 4 takes seven bits and one of padding, so the text starts 8 bits after the base.
  // Its four bytes need 32 bits and the limit leaves 31. A position cut to 32 bits would lose the
  // base and miss this.
  t.SetLimit((int64_t(1) << 34) + 8 + 31);  // 3 whole bytes after the aligned length
  ExpectThrows([&] { ReadString(t, text, true); }, "ReadString", "invalid string length");

  // The stored formats' "no limit" keeps its meaning beyond 2^31 bits.
  FarStream u;
  u.Reset(BitStream::kRead);
  u.AppendBytes(w.Buffer().Bytes(), (w.Position() + 7) / 8);
  u.MoveBase(int64_t(1) << 34);
  // The base is already 2^34, so taken as a plain position this limit would lie behind the cursor;
  // it has to be turned into kNoLimit for the read to succeed.
  u.SetLimit(0x7fffffff);
  EXPECT_EQ(u.Limit(), BitStream::kNoLimit);
  ReadString(u, text, true);
  EXPECT_STREQ(text.Data(), "abcd");
}

TEST(Strings, LengthsRoundTripFromEmptyToLong) {
  for (int length : {0, 1, 10, 1023, 1024, 2000, 70000, 200000}) {
    std::string text(size_t(length), 'x');
    // Gives values from 1 to 255, never zero, because a zero would end the C string early. The
    // product stays within int: 199999 * 7919 is about 1.58 billion.
    for (int i = 0; i < length; ++i) text[size_t(i)] = char(1 + (i * 7919) % 255);
    for (bool align : {false, true}) {
      MemBitStream w;
      w.Reset(BitStream::kWrite);
      // Three bits ahead make the string start off the byte grid, and the three bits after it show
      // that the reader stops exactly at its end.
      w.WriteBits(1, 3);
      WriteString(w, text.c_str(), align);
      w.WriteBits(5, 3);
      Written data(w);
      MemBitStream r;
      data.AttachTo(r);
      r.ReadBits(3);
      Array<char> out;
      out.PushBack('q');  // replaced, not appended to
      ReadString(r, out, align);
      // Count() includes the terminating zero, so an empty string leaves one element.
      ASSERT_EQ(out.Count(), length + 1);
      EXPECT_EQ(out[length], '\0');
      EXPECT_EQ(std::string(out.Data(), size_t(length)), text) << length;
      EXPECT_EQ(r.ReadBits(3), 5u);
    }
  }
}

TEST(Strings, NullTextIsWrittenAsEmpty) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  WriteString(s, nullptr, true);
  // Length 0 takes five bits and the alignment adds three, even though no text byte follows.
  EXPECT_EQ(WrittenBits(s), "00000000");
  s.Reset(BitStream::kRead);
  Array<char> text;
  ReadString(s, text, true);
  EXPECT_EQ(text.Count(), 1);
  EXPECT_EQ(text[0], '\0');
}

TEST(Strings, LengthOneBytePastTheLimitFailsBeforeReadingAnyByte) {
  MemBitStream w;
  w.Reset(BitStream::kWrite);
  // The length field takes seven bits and the padding one, so the text starts at bit 8. Four bytes
  // would end at bit 40, but the stream ends at 32.
  w.WriteUInt(4);
  w.AlignToByte();
  w.Put("abc", 0, 24);  // only three of the four bytes are there
  w.Reset(BitStream::kRead);
  Array<char> text;
  ExpectThrows([&] { ReadString(w, text, true); }, "ReadString", "invalid string length");
  EXPECT_EQ(w.Cursor(), 8);  // stopped after the length and its padding

  // Exactly at the limit is fine.
  MemBitStream ok;
  ok.Reset(BitStream::kWrite);
  ok.WriteUInt(3);
  ok.AlignToByte();
  ok.Put("abc", 0, 24);
  ok.Reset(BitStream::kRead);
  ReadString(ok, text, true);
  EXPECT_STREQ(text.Data(), "abc");
}

TEST(Strings, ZeroByteInsideIsRefused) {
  for (int length : {5, 3000}) {
    std::vector<char> bytes(size_t(length), 'a');
    bytes[size_t(length / 2)] = 0;
    MemBitStream w;
    w.Reset(BitStream::kWrite);
    // The length and the bytes are written by hand, since WriteString takes a zero-terminated text
    // and could not carry a zero in the middle.
    w.WriteUInt(uint32_t(length));
    w.Put(bytes.data(), 0, int64_t(length) * 8);
    w.Reset(BitStream::kRead);
    Array<char> text;
    ExpectThrows([&] { ReadString(w, text, false); }, "ReadString", "NULL in the middle of string");
  }
}

TEST(Strings, HostileLengthOnAPipeCostsOnlyTheBytesSent) {
  // A pipe stream has no limit: a length of 2^31 - 1 must not reserve 2 GB.
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  MemBitStream w;
  w.Reset(BitStream::kWrite);
  w.WriteUInt(0x7fffffff);
  w.AlignToByte();
  std::vector<uint8_t> junk(300000, 'j');
  w.Put(junk.data(), 0, int64_t(junk.size()) * 8);
  pipe.Write(w.Buffer().Bytes(), int32_t(w.Position() / 8));
  pipe.Close();
  PipeBitStream r(&pipe, 256);
  r.Reset(BitStream::kRead);
  Array<char> text;
  ExpectThrows([&] { ReadString(r, text, true); }, "underflow", "end of file reached");
  // The bound follows the 300000 bytes that arrive, not the announced length: about 800000 is
  // allowed, against more than two billion claimed.
  EXPECT_LT(text.Capacity(), 2 * 400000);
  EXPECT_LT(r.Capacity(), 8 * 4096);
}

TEST(PipeStream, ClosedWithThreeBytesLeftGives24BitsThenEndOfFile) {
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  const uint8_t data[3] = {0xa1, 0xb2, 0xc3};
  pipe.Write(data, 3);
  pipe.Close();
  PipeBitStream s(&pipe, 64);
  s.Reset(BitStream::kRead);
  EXPECT_EQ(s.ReadBits(24), 0xc3b2a1u);
  // A pipe that has ended reports a different origin and message from a memory stream that has
  // reached its limit.
  ExpectThrows([&] { s.ReadBit(); }, "underflow", "end of file reached");
  EXPECT_EQ(s.ConsumedBytes(), 3);  // the failing refill dropped the three read bytes
  EXPECT_EQ(s.Position(), 24);
}

TEST(PipeStream, NonBlockingStreamRefusesToWait) {
  BytePipe pipe(64);
  PipeBitStream s(&pipe, 64);
  s.Reset(BitStream::kRead);
  s.SetBlocking(false);
  // The pipe is open but empty, so a blocking read would wait for a writer that this test does not
  // have.
  ExpectThrows([&] { s.ReadBits(8); }, "BitStream", "underflow in non-blocking code");
}

TEST(PipeStream, DropsConsumedBytesSoTheBufferStaysSmall) {
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  std::vector<uint8_t> data(100000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 31);
  pipe.Write(data.data(), int32_t(data.size()));
  pipe.Close();
  PipeBitStream s(&pipe, 100);
  s.Reset(BitStream::kRead);
  const int64_t capacity = s.Capacity();
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(s.ReadBits(8), data[i]) << i;
  // 100000 bytes went through without the buffer growing, which works because each refill can
  // reuse the room of bytes already read.
  EXPECT_EQ(s.Capacity(), capacity);
  EXPECT_EQ(s.Position(), int64_t(data.size()) * 8);
  // The dropped bytes and those read but still in the buffer add up to everything received.
  EXPECT_EQ(s.ConsumedBytes() + s.Cursor() / 8, int64_t(data.size()));
}

TEST(PipeStream, ProvideFetchesABlockLargerThanTheBufferAndAttachRangeReadsIt) {
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  std::vector<uint8_t> data(50000);
  // Mixing in the higher part of the index makes neighbouring 256-byte blocks differ, so data
  // displaced by a whole block is noticed.
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i ^ (i >> 8));
  pipe.Write(data.data(), int32_t(data.size()));
  pipe.Close();
  PipeBitStream s(&pipe, 256);
  s.Reset(BitStream::kRead);
  s.ReadBits(4);
  const int64_t block = 40000 * 8;
  s.Provide(block);
  EXPECT_GE(s.BitsAvailable(), block);
  MemBitStream sub;
  sub.AttachRange(s, block);
  EXPECT_EQ(s.Position(), 4);  // the parent did not move
  for (int i = 0; i < 40000; ++i) {
    // The block starts four bits into the data, so each byte read joins the high half of one
    // source byte with the low half of the next. For i = 0 the source bytes are 0 and 1, and the
    // result is 0x10.
    const uint32_t expect = (data[size_t(i)] >> 4) | ((data[size_t(i) + 1] & 0xf) << 4);
    ASSERT_EQ(sub.ReadBits(8), expect) << i;
  }
  ExpectThrows([&] { sub.ReadBit(); }, "BitStream", "unexpected eof");
  // AttachRange left the parent in front of the block, so the parent has to step over it
  // separately.
  s.Skip(block);
  EXPECT_EQ(s.Position(), 4 + block);
}

TEST(PipeStream, HostileProvideSizeGrowsOnlyWithArrivingData) {
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  std::vector<uint8_t> data(1000, 7);
  pipe.Write(data.data(), 1000);
  pipe.Close();
  PipeBitStream s(&pipe, 256);
  s.Reset(BitStream::kRead);
  // The cast comes before the multiplication, which would overflow a 32-bit int. Only 1000 bytes
  // arrive, and the capacity allowed below is 8192 bytes.
  ExpectThrows([&] { s.Provide(int64_t(0x7fffffff) * 8); }, "underflow", "end of file reached");
  EXPECT_LE(s.Capacity(), 8 * 8192);
}

TEST(Provide, BorrowedMemoryTooSmallIsRefused) {
  const uint8_t memory[8] = {};
  MemBitStream s;
  s.AttachMemory(memory, 0, 64);
  ExpectThrows([&] { s.Provide(100); }, "BitStream", "Provide: buffer too small");
  s.Provide(64);
  EXPECT_EQ(s.Cursor(), 0);
}

TEST(Provide, OwnedWriteStreamIsEnlargedOnce) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  s.Provide(8000);
  EXPECT_GE(s.Capacity(), 8000);
  const uint8_t* before = s.Buffer().Bytes();
  for (int i = 0; i < 250; ++i) s.WriteBits(uint32_t(i), 32);
  // The 250 words fill exactly the 8000 bits provided, so an unchanged address shows that no write
  // had to reallocate.
  EXPECT_EQ(s.Buffer().Bytes(), before);
}

TEST(GetPutSkip, ChunkedCopiesAcrossSmallBuffers) {
  std::vector<uint8_t> source(5000);
  for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i * 13 + 1);
  MemBitStream w(8);
  w.Reset(BitStream::kWrite);
  w.WriteBits(3, 2);
  // Reads the source from bit 3 while the stream stands at bit 2, so the two sides are aligned
  // differently. The last source bit is 39002, inside the 40000 available.
  w.Put(source.data(), 3, 39000);
  w.Skip(13);
  w.WriteBits(1, 1);
  Written data(w);
  MemBitStream r;
  data.AttachTo(r);
  EXPECT_EQ(r.ReadBits(2), 3u);
  std::vector<uint8_t> back(5000, 0xee);
  r.Get(back.data(), 3, 39000);
  for (int64_t i = 0; i < 39000; ++i) {
    ASSERT_EQ((back[size_t((i + 3) >> 3)] >> ((i + 3) & 7)) & 1, (source[size_t((i + 3) >> 3)] >> ((i + 3) & 7)) & 1) << i;
  }
  EXPECT_EQ(back[0] & 7, 0xee & 7);  // neighbours kept
  EXPECT_EQ(r.ReadBits(13), 0u);     // skipped bits were written as zeros
  EXPECT_EQ(r.ReadBits(1), 1u);
  ExpectThrows([&] { r.Get(back.data(), 0, -1); }, "BitStream", "Get: Invalid parameter");
}

TEST(GetPutSkip, TinyBorrowedBufferDoesNotLoop) {
  const uint8_t memory[1] = {0x5a};
  MemBitStream s;
  s.AttachMemory(memory, 0, 8);
  uint8_t out[4] = {};
  // The request is larger than the whole buffer, and borrowed memory cannot grow, so waiting for
  // 16 bits to be present at once would never end.
  ExpectThrows([&] { s.Get(out, 0, 16); }, "BitStream", "unexpected eof");
  MemBitStream t;
  t.AttachMemory(memory, 0, 8);
  ExpectThrows([&] { t.Skip(20); }, "BitStream", "unexpected eof");
}

TEST(NestedBlock, LengthThenBitsThenSourceEmptied) {
  MemBitStream inner;
  inner.Reset(BitStream::kWrite);
  inner.WriteBits(0b101, 3);
  MemBitStream outer;
  outer.Reset(BitStream::kWrite);
  outer.WriteBit(1);
  // The return value is the size of the length field alone: the length 3 takes five bits for its
  // width and one for its low bit. The three block bits are not counted.
  EXPECT_EQ(WriteNestedBlock(inner, outer), 6);
  EXPECT_EQ(WrittenBits(outer), "1" "010001" "101");
  // The emptied source stays in write mode, so it can be filled again at once, as the loop further
  // down does.
  EXPECT_EQ(inner.Mode(), BitStream::kWrite);
  EXPECT_EQ(inner.Position(), 0);

  // A long block: the length field takes 5 + 13 bits.
  for (int i = 0; i < 300; ++i) inner.WriteBits(uint32_t(i), 17);
  // The block has 5100 bits, a number of width 13; its leading one is implied, so 12 bits follow
  // the five-bit width.
  EXPECT_EQ(WriteNestedBlock(inner, outer), 5 + 12);
  outer.Reset(BitStream::kRead);
  // Passes the marker bit and the first block: 1 + 6 + 3 bits.
  outer.ReadBits(10);
  const uint32_t length = outer.ReadUInt();
  ASSERT_EQ(length, 300u * 17);
  MemBitStream sub;
  sub.AttachRange(outer, length);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(sub.ReadBits(17), uint32_t(i));
}

TEST(AttachRange, MemoryStreamWithoutTheBitsFails) {
  MemBitStream w;
  w.Reset(BitStream::kWrite);
  w.WriteBits(0xabc, 12);
  w.Reset(BitStream::kRead);
  MemBitStream sub;
  ExpectThrows([&] { sub.AttachRange(w, 13); }, "BitStream", "unexpected eof");
  sub.AttachRange(w, 12);
  EXPECT_EQ(sub.ReadBits(12), 0xabcu);
  EXPECT_FALSE(sub.IsBlocking());
}

TEST(Buffers, DiscardAppendAndReserveBits) {
  MemBitStream s(16);
  s.Reset(BitStream::kRead);
  s.AppendBytes("\x01\x02\x03\x04", 4);
  EXPECT_EQ(s.ReadBits(16), 0x0201u);
  // Dropping two bytes moves the base up by 16 bits and the cursor down by 16, so the absolute
  // position does not change.
  s.DiscardBytes(5);  // only the two consumed bytes can go
  EXPECT_EQ(s.Base(), 16);
  EXPECT_EQ(s.Cursor(), 0);
  EXPECT_EQ(s.Fill(), 16);
  EXPECT_EQ(s.Position(), 16);
  EXPECT_EQ(s.ReadBits(16), 0x0403u);
  // Appending past the capacity grows an owned buffer instead of overrunning it.
  std::vector<uint8_t> more(1000, 0x77);
  s.AppendBytes(more.data(), int64_t(more.size()));
  EXPECT_EQ(s.ReadBits(8), 0x77u);

  MemBitStream w;
  w.Reset(BitStream::kWrite);
  w.WriteBits(1, 3);
  uint8_t* at;
  int shift;
  // Hands out the byte that holds the current position and the bit offset inside it, and moves the
  // position past the reserved range, which the caller then fills.
  w.ReserveBits(8 * 300, &at, &shift);
  EXPECT_EQ(shift, 3);
  EXPECT_EQ(w.Position(), 3 + 2400);
  EXPECT_GE(w.Capacity(), 3 + 2400);
}

TEST(Buffers, SetCapacityNeverCutsBelowTheCursor) {
  MemBitStream s;
  s.Reset(BitStream::kWrite);
  for (int i = 0; i < 40; ++i) s.WriteBits(uint32_t(i), 8);
  // Sizes are given in bytes but Capacity() answers in bits. The 40 bytes already written win over
  // the request for 2, leaving 320 bits.
  s.SetCapacity(2);
  EXPECT_EQ(s.Capacity(), 320);
  s.SetCapacity(1000);
  EXPECT_EQ(s.Capacity(), 8000);
  // One byte more than the capacity doubles it, to 16000 bits, where an exact fit would be 8008.
  s.ReserveBytes(1001);
  EXPECT_EQ(s.Capacity(), 16000);
  s.Reset(BitStream::kRead);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(s.ReadBits(8), uint32_t(i));
}

// ---- A producer thread and a reader thread moving mixed fields through a pipe ----

// One field of the mixed stream. Producer and consumer draw the same sequence from the same
// seed, so nothing of the 100 MB needs to be kept for checking.
struct Field {
  enum Kind { kRaw, kUInt, kSInt, kShortString, kLongString, kNested } kind;
  uint32_t value = 0;
  int width = 0;
  int32_t signed_value = 0;
  bool align = false;
  std::string text;
  std::vector<Field> inner;
};

// Draws the width first, so short and long values are equally likely; a plain 32-bit draw would
// almost always be long. Width 4 gives 8 to 15 and width 0 gives 0. The result stays below 2^31,
// as WriteUInt requires.
uint32_t DrawUInt(std::mt19937& r) {
  const int w = int(r() % 32);
  return w ? (uint32_t(1) << (w - 1)) | (r() & uint32_t((uint64_t(1) << (w - 1)) - 1)) : 0;
}

// Uses one draw for up to four characters. The remainder plus 1 is never zero, so the text
// survives being passed as a C string.
std::string DrawText(std::mt19937& r, size_t length) {
  std::string text(length, ' ');
  for (size_t i = 0; i < length; i += 4) {
    const uint32_t v = r();
    for (size_t k = 0; k < 4 && i + k < length; ++k) text[i + k] = char(1 + (v >> (8 * k)) % 255);
  }
  return text;
}

// Both threads call this on generators with the same seed, so the number and order of draws are
// part of the agreement between them. An extra draw on one side alone would put every later field
// out of step. With top false, picks from 75 up all become short strings, so blocks nest one level
// deep.
Field DrawField(std::mt19937& r, bool top) {
  Field f{};
  const uint32_t pick = r() % 100;
  if (pick < 35) {
    f.kind = Field::kRaw;
    f.width = 1 + int(r() % 32);
    f.value = r() & uint32_t(bits_detail::LowMask(f.width));
  } else if (pick < 60) {
    f.kind = Field::kUInt;
    f.value = DrawUInt(r);
  } else if (pick < 75) {
    f.kind = Field::kSInt;
    const int32_t magnitude = int32_t(DrawUInt(r));
    // The magnitude is at most 2^31 - 1, so negating it cannot overflow.
    f.signed_value = (r() & 1) ? -magnitude : magnitude;
  } else if (pick < 85 || (!top && pick < 100)) {
    f.kind = Field::kShortString;
    f.align = top && (r() & 1);  // a nested block does not start on the stream's byte grid
    f.text = DrawText(r, r() % 60);
  } else if (pick < 88) {
    f.kind = Field::kLongString;
    f.align = r() & 1;
    f.text = DrawText(r, 1025 + r() % 4000);
  } else {
    f.kind = Field::kNested;
    // Now and then a block far larger than the reader's buffer.
    const bool big = r() % 400 == 0;
    const int count = big ? 5000 + int(r() % 15000) : 1 + int(r() % 12);
    f.inner.reserve(size_t(count));
    for (int i = 0; i < count; ++i) f.inner.push_back(DrawField(r, false));
  }
  return f;
}

void WriteField(const Field& f, BitStream& out) {
  switch (f.kind) {
    case Field::kRaw: out.WriteBits(f.value, f.width); break;
    case Field::kUInt: out.WriteUInt(f.value); break;
    case Field::kSInt: out.WriteSInt(f.signed_value); break;
    case Field::kShortString:
    case Field::kLongString: WriteString(out, f.text.c_str(), f.align); break;
    case Field::kNested: {
      // The block is built in its own stream first, because its length in bits has to be written
      // ahead of it and is known only when it is complete.
      MemBitStream inner;
      inner.Reset(BitStream::kWrite);
      for (const Field& g : f.inner) WriteField(g, inner);
      WriteNestedBlock(inner, out);
      break;
    }
  }
}

// Returns a description of the first difference, empty when the field reads back.
std::string CheckField(const Field& f, BitStream& in, Array<char>& text) {
  switch (f.kind) {
    case Field::kRaw: {
      const uint32_t v = in.ReadBits(f.width);
      if (v != f.value) return "raw field of " + std::to_string(f.width) + " bits: " + std::to_string(v) + " for " + std::to_string(f.value);
      return {};
    }
    case Field::kUInt: {
      const uint32_t v = in.ReadUInt();
      if (v != f.value) return "universal integer " + std::to_string(v) + " for " + std::to_string(f.value);
      return {};
    }
    case Field::kSInt: {
      const int32_t v = in.ReadSInt();
      if (v != f.signed_value) return "signed value " + std::to_string(v) + " for " + std::to_string(f.signed_value);
      return {};
    }
    case Field::kShortString:
    case Field::kLongString:
      ReadString(in, text, f.align);
      // The count, which includes the terminator, is compared first, so memcmp runs only when the
      // sizes agree.
      if (text.Count() != int32_t(f.text.size()) + 1 || std::memcmp(text.Data(), f.text.data(), f.text.size()) != 0)
        return "string of " + std::to_string(f.text.size()) + " bytes differs";
      return {};
    case Field::kNested: {
      const uint32_t length = in.ReadUInt();
      MemBitStream sub;
      // The parent stays at the start of the block while sub is checked and is moved past it
      // afterwards. The bits left in sub are tested too, since a block with surplus data would
      // otherwise go unnoticed.
      sub.AttachRange(in, length);
      for (const Field& g : f.inner) {
        std::string problem = CheckField(g, sub, text);
        if (!problem.empty()) return "in a nested block: " + problem;
      }
      if (sub.BitsAvailable() != 0) return "nested block has " + std::to_string(sub.BitsAvailable()) + " bits left";
      in.Skip(length);
      return {};
    }
  }
  return "bad kind";
}

struct Consumer {
  BytePipe* pipe;
  uint32_t seed;
  // Atomic because the producer polls it while the reader is still running. It is set on success
  // and on failure alike, so the producer never keeps waiting for a reader that has finished.
  std::atomic<bool> stop{false};
  std::string failure;  // written by the reader thread, read after the join
  int64_t fields = 0;
  int64_t bits = 0;

  static void Run(void* self) { static_cast<Consumer*>(self)->Read(); }

  void Read() {
    try {
      std::mt19937 r(seed);
      PipeBitStream in(pipe, 1024);
      in.Reset(BitStream::kRead);
      Array<char> text;
      // A 1 bit stands before each field, and a 0 bit ends the sequence.
      while (in.ReadBit()) {
        const Field f = DrawField(r, true);
        failure = CheckField(f, in, text);
        if (!failure.empty()) {
          failure = "field " + std::to_string(fields) + ": " + failure;
          stop = true;
          return;
        }
        ++fields;
      }
      // Only the zero padding of the last byte may follow the end mark.
      in.Skip((8 - (in.Position() & 7)) & 7);
      bits = in.Position();
      try {
        // This read is expected to fail: success would mean surplus data, and an error other than
        // the end of the pipe is recorded as a failure.
        in.ReadBit();
        failure = "data after the end mark";
      } catch (const ErrorX& e) {
        if (std::strcmp(e.What(), "end of file reached") != 0) failure = std::string("after the end: ") + e.What();
      }
    } catch (const ErrorX& e) {
      failure = "field " + std::to_string(fields) + ": " + (e.Where() ? e.Where() : "") + ": " + e.What();
    }
    stop = true;
  }
};

TEST(PipeStream, ProducerAndReaderThreadsMove100MBOfMixedFieldsIntact) {
  test::RunWithTimeout("the 100 MB pipe transfer", 290, [] {
    const uint32_t seed = 20261227;
    const int64_t target = int64_t(100) * 1000 * 1000;
    BytePipe pipe(5120);
    pipe.SetWaitAll(false);
    Consumer consumer;
    consumer.pipe = &pipe;
    consumer.seed = seed;
    Thread reader;
    ASSERT_TRUE(reader.Start(&Consumer::Run, &consumer));

    std::mt19937 r(seed);
    // Piece sizes come from a generator of their own, because drawing them from r would shift the
    // field sequence that the reader reproduces.
    std::mt19937 chunks(seed ^ 0x5a5a5a5au);
    MemBitStream out;
    out.Reset(BitStream::kWrite);
    int64_t sent = 0;
    // Sends the whole bytes written so far and carries the remaining 0 to 7 bits into the emptied
    // stream, so the fields run on without padding. With the cursor at 21, two bytes go out and
    // bits 16 to 20 are carried over. Only the last call pads to a byte.
    auto flush = [&](bool all) {
      if (all) out.AlignToByte();
      const int64_t whole = out.Cursor() / 8;
      // Taken after the alignment, which may write and so move the storage; nothing is written to
      // the stream again until the bytes have been used.
      const uint8_t* bytes = out.Buffer().Bytes();
      for (int64_t at = 0; at < whole;) {
        // Mostly small pieces, now and then a large one, as a network stream arrives.
        const int64_t limit = chunks() % 8 == 0 ? 65536 : 97;
        int64_t n = 1 + int64_t(chunks() % uint32_t(limit));
        if (n > whole - at) n = whole - at;
        // The pipe never pushes back; the test keeps its memory bounded itself.
        while (pipe.Available() > (4 << 20) && !consumer.stop) std::this_thread::sleep_for(std::chrono::microseconds(200));
        pipe.Write(bytes + at, int32_t(n));
        at += n;
      }
      sent += whole;
      const int rest = int(out.Cursor() & 7);
      // The tail has to be fetched before the reset, which empties the buffer.
      const uint32_t tail = GetBits(bytes, whole * 8, rest);
      out.Reset(BitStream::kWrite);
      out.WriteBits(tail, rest);
    };
    int64_t fields = 0;
    while (sent < target && !consumer.stop) {
      out.WriteBit(1);
      WriteField(DrawField(r, true), out);
      ++fields;
      // Flushes in batches of at least 64 KB, so out stays small however much is sent in total.
      if (out.Cursor() >= 8 * 65536) flush(false);
    }
    out.WriteBit(0);
    flush(true);
    // Closed after the last flush, so the reader gets all the data first and then the end of file
    // that it checks for.
    pipe.Close();
    // The join has to precede the checks, because failure, fields and bits are plain members
    // written by the reader thread.
    reader.Join();

    EXPECT_EQ(consumer.failure, "");
    EXPECT_EQ(consumer.fields, fields);
    // The reader also skips the final padding, so its bit count must equal the whole bytes sent.
    EXPECT_EQ(consumer.bits, sent * 8);
    EXPECT_GE(sent, target);
  });
}

}  // namespace
}  // namespace kor
