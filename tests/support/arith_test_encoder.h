// Test-only writer of arithmetic-coded sequences in the two layouts the product reads but
// never writes: bounded symbols (the record decoders that know a value lies below a ring
// length) and a model that never adapts.
#pragma once

#include <cstdint>

#include "core/coders/arith_int_coder.h"

namespace kor {
namespace test {

// Writes one sequence (or several, one after another) for kor::ArithIntDecoder with the
// same header and interleaved layout as kor::ArithIntEncoder, but each value may carry
// the bound that the reader will pass to DecodeBounded, and the model may be frozen (for
// a decoder whose adaptive flag is clear). Unbounded and adaptive, its output equals
// ArithIntEncoder's bit for bit. Usage: SetFixedMin/Max and SetAdaptive, AddValue each
// value with its bound, Encode once, then EmitValue where the reader decodes each value.
// Registers carry over between sequences as in the reader. One thread. A value outside
// [min, max), a symbol not below its bound, a bound below 1 or emitting past the values
// throws kor::ErrorX: the test's own mistake.
class ArithTestEncoder {
 public:
  // The bound of a value that the reader decodes with Decode, not DecodeBounded.
  static constexpr int32_t kNoBound = INT32_MAX;

  ArithTestEncoder();

  void SetFixedMin(int32_t min) noexcept { min_ = min; min_fixed_ = true; }
  void SetFixedMax(int32_t max) noexcept { max_ = max; max_fixed_ = true; }
  // Must match the reader's ArithIntDecoder::SetAdaptive. Default true.
  void SetAdaptive(bool adaptive) noexcept { adaptive_ = adaptive; }

  // bound: what the reader passes to DecodeBounded for this value, or kNoBound.
  void AddValue(int32_t value, int32_t bound = kNoBound);
  // Empties the value list for the next sequence; the registers stay.
  void Clear() noexcept;

  // Min and max as ArithIntEncoder computes them (unless fixed), codes the values, writes
  // the header and the first min(16, C) code bits to output.
  void Encode(BitStream& output);
  // Copies the code bits that the reader's next decode consumes; returns the number of
  // values emitted so far.
  int32_t EmitValue(BitStream& output);

  int32_t Min() const noexcept { return min_; }
  int32_t Max() const noexcept { return max_; }
  int32_t CodeBits() const noexcept { return code_bits_; }
  int32_t Count() const noexcept { return values_.Count(); }

 private:
  int32_t Limit(int32_t bound) const noexcept;

  Array<int32_t> values_;
  Array<int32_t> bounds_;
  FreqModel model_;
  FreqModel emit_model_;
  MemBitStream code_;
  arith::EncodeState enc_;
  arith::DecodeState emit_;
  int32_t emitted_ = 0;
  int32_t code_bits_ = 0;
  bool min_fixed_ = false;
  bool max_fixed_ = false;
  bool adaptive_ = true;
  int32_t min_ = 0;
  int32_t max_ = 2;
};

}  // namespace test
}  // namespace kor
