/*
 * Codes a whole sequence into the private buffer code_, then replays it into the output in the
 * portions a decoder would read. Encode checks the values, codes them, writes the header and start
 * bits, and leaves a decoder state in emit_. EmitValue then decodes one symbol and copies whatever
 * bits that pulled in. Encode therefore comes before EmitValue, and the adaptive flag must not
 * change between them.
 */
#include "tests/support/arith_test_encoder.h"

namespace kor {
namespace test {

ArithTestEncoder::ArithTestEncoder() : code_(1023) { emit_.remaining = -1; }

void ArithTestEncoder::AddValue(int32_t value, int32_t bound) {
  if (bound < 1) throw ErrorX("ArithTestEncoder", "bound below 1", false);
  values_.PushBack(value);
  bounds_.PushBack(bound);
}

void ArithTestEncoder::Clear() noexcept {
  values_.Clear();
  bounds_.Clear();
  emitted_ = 0;
}

int32_t ArithTestEncoder::Limit(int32_t bound) const noexcept {
  const int32_t n = model_.Symbols();
  return bound < n ? bound : n;
}

void ArithTestEncoder::Encode(BitStream& output) {
  const int32_t n = values_.Count();
  // With no values, min_ and max_ keep what they held before, 0 and 2 at first.
  if (n > 0) {
    int32_t lo = values_[0], hi = values_[0];
    for (int32_t i = 1; i < n; ++i) {
      if (values_[i] < lo) lo = values_[i];
      if (values_[i] > hi) hi = values_[i];
    }
    if (!min_fixed_) min_ = lo;
    if (!max_fixed_) {
      // max_ is exclusive, so hi + 1 would overflow here.
      if (hi == INT32_MAX) throw ErrorX("ArithTestEncoder", "value out of range", false);
      max_ = hi + 1;
    }
    if (lo < min_ || hi >= max_) throw ErrorX("ArithTestEncoder", "value out of range", false);
  }
  const int64_t symbols = int64_t(max_) - int64_t(min_);
  if (symbols < 1 || symbols > FreqModel::kMaxSymbols) throw ErrorX("ArithTestEncoder", "bad value range", false);
  model_.Init(int32_t(symbols));
  // With min 5, the value 7 is symbol 2 and needs a bound of at least 3.
  for (int32_t i = 0; i < n; ++i)
    if (values_[i] - min_ >= Limit(bounds_[i])) throw ErrorX("ArithTestEncoder", "value not below its bound", false);

  code_.Reset(BitStream::kWrite);
  int64_t bits = 0;
  auto put = [this, &bits](uint32_t bit) {
    code_.WriteBit(bit);
    ++bits;
  };
  for (int32_t i = 0; i < n; ++i)
    arith::EncodeSymbol(model_, enc_, values_[i] - min_, Limit(bounds_[i]), adaptive_, put);
  arith::FlushCode(enc_, put);
  code_bits_ = int32_t(bits);
  code_.Reset(BitStream::kRead);

  arith::WriteHeader(output, min_fixed_, min_, max_fixed_, max_, code_bits_);
  // Coding has already adapted model_, so decoding starts from a fresh model with the same symbol
  // count.
  emit_model_.Init(int32_t(symbols));
  emitted_ = 0;
  auto next = [this, &output](int n) {
    // The output gets the bits in stored order; the decoder takes them reversed.
    const uint32_t bits = code_.ReadBits(n);
    output.WriteBits(bits, n);
    return arith::ReverseBits(bits, n);
  };
  arith::StartCode(emit_, code_bits_, next);
}

int32_t ArithTestEncoder::EmitValue(BitStream& output) {
  if (emitted_ >= values_.Count()) throw ErrorX("ArithTestEncoder", "no value left to emit", false);
  auto next = [this, &output](int n) {
    const uint32_t bits = code_.ReadBits(n);
    output.WriteBits(bits, n);
    return arith::ReverseBits(bits, n);
  };
  const int32_t bound = bounds_[emitted_];
  const int32_t b = bound < emit_model_.Symbols() ? bound : emit_model_.Symbols();
  arith::DecodeSymbol(emit_model_, emit_, b, adaptive_, next);
  return ++emitted_;
}

}  // namespace test
}  // namespace kor
