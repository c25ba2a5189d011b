/*
 * Builds scene streams in memory, from the innermost body outwards. Each body is filled in its own
 * writer, then a tag puts a header in front and copies the bits in. Headers end on a byte
 * boundary, so padding worked out inside a body stays right once it is nested in another.
 */
#include "tests/support/scene_writer.h"

#include <cstring>

namespace kor::test {

// A byte is added only when its first bit is written, so data_ holds just the bytes that bits_
// reaches into.
void BitWriter::Bits(uint32_t value, int n) {
  for (int i = 0; i < n; ++i) {
    if ((bits_ & 7) == 0) data_.push_back(0);
    if ((value >> i) & 1u) data_.back() |= uint8_t(1u << (bits_ & 7));
    ++bits_;
  }
}

// The width counts the significant bits: 5 gives width 3, then the low two bits 01, while 0 and 1
// are told apart by the width alone.
void BitWriter::UInt(uint32_t value) {
  int w = 0;
  while (w < 32 && (value >> w)) ++w;
  Bits(uint32_t(w), 5);
  if (w > 1) Bits(value, w - 1);  // the low w - 1 bits; the leading one is implied
}

void BitWriter::Align() {
  if (bits_ & 7) Bits(0, int(8 - (bits_ & 7)));
}

void BitWriter::Bytes(const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if ((bits_ & 7) == 0) {
    data_.insert(data_.end(), p, p + n);
    bits_ += int64_t(n) * 8;
    return;
  }
  for (size_t i = 0; i < n; ++i) Bits(p[i], 8);
}

void BitWriter::Float(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  Bits(bits, 32);
}

void BitWriter::Append(const BitWriter& other) {
  int64_t whole = other.bits_ / 8;
  Bytes(other.data_.data(), size_t(whole));
  // The leftover bits sit at the low end of the last byte: of 11 bits, one byte is copied whole
  // and three bits come from byte 1.
  if (other.bits_ & 7) Bits(other.data_[size_t(whole)], int(other.bits_ & 7));
}

TagSpec Tag(const std::string& name, const BitWriter& body) { return TagSpec{name, body, -1}; }

TagSpec Tag(const std::string& name, const BitWriter& body, int64_t declared_bits) {
  return TagSpec{name, body, declared_bits};
}

void WriteTagHeader(BitWriter& out, const std::string& name, int64_t body_bits) {
  out.UInt(uint32_t(name.size()));
  out.Align();
  out.Text(name);
  out.Bits(uint32_t(body_bits), 32);
}

void WriteTagBody(BitWriter& out, const BitWriter& body) {
  out.Append(body);
  out.Align();
}

void WriteTag(BitWriter& out, const TagSpec& tag) {
  // The length leaves out the padding: an 11-bit body declares 11 yet takes up two bytes. A
  // declared length of 0 or more replaces the count without changing the body written.
  WriteTagHeader(out, tag.name, tag.declared_bits < 0 ? tag.body.BitCount() : tag.declared_bits);
  WriteTagBody(out, tag.body);
}

BitWriter VersionBlock(uint32_t version, uint32_t flags) {
  BitWriter w;
  w.UInt(version);
  w.UInt(flags);
  return w;
}

BitWriter RootBody(uint32_t version, uint32_t flags, const TagSpec& nested) {
  BitWriter w = VersionBlock(version, flags);
  WriteTag(w, nested);
  return w;
}

BitWriter BBoxBody(const float box[6]) {
  BitWriter w;
  for (int i = 0; i < 6; ++i) w.Float(box[i]);
  return w;
}

BitWriter GroupBody(const std::vector<TagSpec>& children) {
  BitWriter w;
  w.UInt(uint32_t(children.size()));
  for (const TagSpec& child : children) WriteTag(w, child);
  return w;
}

std::vector<uint8_t> Container(const TagSpec& root) {
  BitWriter w;
  WriteTag(w, root);
  return w.Data();
}

std::vector<uint8_t> KorScene(const std::vector<TagSpec>& children) {
  return Container(Tag("kor", RootBody(0, 0, Tag("grp", GroupBody(children)))));
}

std::vector<uint8_t> XWrap(const std::vector<uint8_t>& container, const std::string& text) {
  std::string head = "xof 0303bin 0032" + text + "Trellum\n" + "BINARY_RESOURCE ";
  std::vector<uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), container.begin(), container.end());
  return out;
}

std::vector<uint8_t> SkipHeavyScene(int tags, int body_bytes) {
  std::vector<TagSpec> children;
  children.reserve(size_t(tags));
  BitWriter body;
  // Stepping by 7 modulo 256 runs through all 256 byte values before repeating.
  for (int i = 0; i < body_bytes; ++i) body.Byte(uint8_t(i * 7 + 1));
  for (int i = 0; i < tags; ++i) children.push_back(Tag(i % 2 ? "note" : "extension", body));
  return KorScene(children);
}

}  // namespace kor::test
