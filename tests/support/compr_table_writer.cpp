/*
 * Writes integers as a class code followed by raw bits, with the code table sent ahead of them.
 * ClassOf splits an integer, BuildTable derives the codes from how often each class occurs, and
 * EncodeInt looks them up in length_ and code_. Unless SetCode filled the table, WriteHeader has
 * to run before EncodeInt.
 */
#include "tests/support/compr_table_writer.h"

#include <cmath>

#include "core/base/error.h"
#include "tests/support/huffman_writer.h"

namespace kor {
namespace test {

ComprTableWriter::ComprTableWriter() {
  for (int32_t k = 0; k < kClasses; ++k) {
    length_[k] = 0;
    code_[k] = 0;
  }
}

// For example, 5 zig-zags to 10, binary 1010: four bits long, so class 3 with the raw bits 010.
int32_t ComprTableWriter::ClassOf(int32_t v, uint32_t* raw, int32_t* raw_bits) {
  const uint32_t u = HuffmanWriter::ZigZag(v);
  if (u < 2) {
    *raw = u;
    *raw_bits = 1;
    return 0;
  }
  int32_t length = 0;
  while (length < 32 && (uint64_t(u) >> length) != 0) ++length;
  const int32_t k = length - 1;
  *raw = u & ((uint32_t(1) << k) - 1);
  *raw_bits = k;
  return k;
}

void ComprTableWriter::AddValue(int32_t v) { values_.PushBack(v); }

void ComprTableWriter::SetCode(int32_t k, int32_t length, uint32_t code) {
  if (k < 0 || k >= kClasses || length < 0 || length > 31) throw ErrorX("ComprTableWriter", "bad code", false);
  length_[k] = length;
  // Bits above the length are dropped: length 3 with code 1101 keeps 101.
  code_[k] = length ? code & ((uint32_t(1) << length) - 1) : 0;
  table_given_ = true;
}

// Rounding matters because a float step is inexact: 1 / 0.1f is slightly below 10 and would
// truncate to 9.
int32_t ComprTableWriter::StepDivisor(float step) { return int32_t(std::lround(1.0 / double(step))); }

void ComprTableWriter::BuildTable() {
  Array<uint64_t> counts(kClasses, true, uint64_t(0));
  for (int32_t v : values_) {
    uint32_t raw;
    int32_t raw_bits;
    ++counts[ClassOf(v, &raw, &raw_bits)];
  }
  const PrefixTree tree = PrefixTree::Build(counts);
  for (int32_t k = 0; k < kClasses; ++k) {
    length_[k] = 0;
    code_[k] = 0;
    int32_t length;
    uint32_t bits;
    if (counts[k] && tree.Code(k, &length, &bits)) {
      // A class needs at least one bit: a one-class table has no other way to match.
      length_[k] = length ? length : 1;
      code_[k] = bits;
      if (length_[k] > 31) throw ErrorX("ComprTableWriter", "code longer than 31 bits", false);
    }
  }
}

void ComprTableWriter::WriteTable(BitStream& stream) const {
  for (int32_t k = 0; k < kClasses; ++k) {
    // The 5-bit length field holds at most 31, hence the limit on code lengths.
    stream.WriteBits(uint32_t(length_[k]), 5);
    if (length_[k]) stream.WriteBits(code_[k], length_[k]);
  }
}

void ComprTableWriter::WriteHeader(BitStream& stream, float step, int32_t normal_bits) {
  const int32_t divisor = StepDivisor(step);
  if (!table_given_) {
    // The header's own two integers are coded with this table, so their classes need codes too.
    // They leave the list again afterwards, so a later call does not count them twice.
    values_.PushBack(divisor);
    values_.PushBack(normal_bits);
    BuildTable();
    values_.SetSize(values_.Count() - 2);
  }
  WriteTable(stream);
  EncodeInt(stream, divisor);
  EncodeInt(stream, normal_bits);
}

void ComprTableWriter::EncodeInt(BitStream& stream, int32_t v) const {
  uint32_t raw;
  int32_t raw_bits;
  const int32_t k = ClassOf(v, &raw, &raw_bits);
  if (length_[k] == 0) throw ErrorX("ComprTableWriter", "class has no code", false);
  stream.WriteBits(code_[k], length_[k]);
  stream.WriteBits(raw, raw_bits);
}

}  // namespace test
}  // namespace kor
