// Test-only writer of the 32-class prefix code that kor::ComprCoder reads: the class of
// an integer, a code table built from the integers to be written, the coder's header and
// the per-integer codes.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"

namespace kor {
namespace test {

// AddValue every integer (for instance kor::ComprCoder::Ints() after encoding), then
// WriteHeader with the coder's step and normal bit count (the table is built then, unless
// SetCode gave one), then EncodeInt each integer in the order the reader decodes them.
// An integer whose class has no code throws kor::ErrorX: the test's own mistake. One
// thread.
class ComprTableWriter {
 public:
  static constexpr int32_t kClasses = 32;

  ComprTableWriter();

  // The class of an integer and its raw bits: u = zig-zag of v (2v, or -2v - 1 below 0);
  // u < 2 is class 0 with one raw bit u; otherwise class k = bit length of u - 1 with the
  // k bits of u below its leading one.
  static int32_t ClassOf(int32_t v, uint32_t* raw, int32_t* raw_bits);

  void AddValue(int32_t v);
  // Sets one class's code by hand (length 0 removes it); the table is then used as given.
  void SetCode(int32_t k, int32_t length, uint32_t code);

  // The table (32 times a 5-bit length and the code), then 1 / step rounded to an integer
  // and the normal bit count, each coded as an integer. Without SetCode the table is a
  // Huffman code over the classes of the added integers and of those two.
  void WriteHeader(BitStream& stream, float step, int32_t normal_bits);
  // Only the 32 table entries.
  void WriteTable(BitStream& stream) const;

  void EncodeInt(BitStream& stream, int32_t v) const;

  int32_t CodeLength(int32_t k) const noexcept { return length_[k]; }
  uint32_t CodeValue(int32_t k) const noexcept { return code_[k]; }
  // The integer that WriteHeader writes for a step.
  static int32_t StepDivisor(float step);

 private:
  void BuildTable();

  int32_t length_[kClasses];
  uint32_t code_[kClasses];
  bool table_given_ = false;
  Array<int32_t> values_;
};

}  // namespace test
}  // namespace kor
