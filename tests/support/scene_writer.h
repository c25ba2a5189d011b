// Test-only writer of the scene container: bits, tags, the .x wrapper and the bodies of
// the frame tags. Independent of the reader's stream classes, so a test checks the reader
// against a second implementation of the format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kor::test {

// Bits least significant first within a byte; a multi-bit field is little-endian. A
// writer always starts at an absolute byte boundary (a stream's start or a tag body), so
// Align() aligns absolutely.
class BitWriter {
 public:
  void Bits(uint32_t value, int n);
  // The universal integer: 5-bit width w, then the w - 1 bits below the leading one.
  void UInt(uint32_t value);
  // Zero bits up to the next byte boundary.
  void Align();
  void Byte(uint8_t value) { Bits(value, 8); }
  void Bytes(const void* data, size_t n);
  void Text(const std::string& text) { Bytes(text.data(), text.size()); }
  void Float(float value);
  // Appends another writer's bits at the current position, whatever its alignment.
  void Append(const BitWriter& other);

  int64_t BitCount() const { return bits_; }
  // The bytes written; the last partial byte is padded with zeros.
  const std::vector<uint8_t>& Data() const { return data_; }

 private:
  std::vector<uint8_t> data_;
  int64_t bits_ = 0;
};

// One tag to be written: its name, its body and the body length to declare (the body's
// true length unless a test wants a lying header).
struct TagSpec {
  std::string name;
  BitWriter body;
  int64_t declared_bits = -1;  // -1: body.BitCount()
};

TagSpec Tag(const std::string& name, const BitWriter& body);
TagSpec Tag(const std::string& name, const BitWriter& body, int64_t declared_bits);

// A tag header: name length, padding, name bytes (written as given, so tests can write
// bad names), body length in bits as 32 bits.
void WriteTagHeader(BitWriter& out, const std::string& name, int64_t body_bits);
// A tag's body bits, then padding to a byte boundary. out must stand on a
// byte boundary (it does after a header).
void WriteTagBody(BitWriter& out, const BitWriter& body);
// A complete tag: header and body.
void WriteTag(BitWriter& out, const TagSpec& tag);

// Bodies of the frame tags.
BitWriter VersionBlock(uint32_t version, uint32_t flags);
// "kor"/"tlm": the version block, then one nested tag.
BitWriter RootBody(uint32_t version, uint32_t flags, const TagSpec& nested);
// "bbox": min x, y, z, max x, y, z as six 32-bit floats.
BitWriter BBoxBody(const float box[6]);
// "grp": the child count, then the children one after the other.
BitWriter GroupBody(const std::vector<TagSpec>& children);

// A whole stream holding one root tag.
std::vector<uint8_t> Container(const TagSpec& root);
// A stream "kor" (version 0, no flags) whose nested tag is a "grp" of children.
std::vector<uint8_t> KorScene(const std::vector<TagSpec>& children);

// The DirectX .x wrapper around a container: "xof ", four header bytes, the given text,
// then "Trellum", a separator and "BINARY_RESOURCE ", then the container.
std::vector<uint8_t> XWrap(const std::vector<uint8_t>& container, const std::string& text = "\n// scene\n");

// A scene of many tags whose names nobody registers, each with a body of body_bytes:
// what a reader has to skip. Used by benchmarks.
std::vector<uint8_t> SkipHeavyScene(int tags, int body_bytes);

}  // namespace kor::test
