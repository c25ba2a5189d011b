/*
 * Carries the parts of the coder that run once per sequence or rarely: header exchange, the
 * decoder's first and end-of-buffer decodes, and the whole encoder. Start reads a header and fills
 * the code register, the first decode builds the model, and later calls come here only for the
 * cases the inline path declines. The encoder works in two passes: Encode codes all values into a
 * private stream, then EmitValue replays the reader's decode over it, copying out the bits each
 * decode takes. Both sides keep their window registers between sequences, so sequences must be
 * decoded in the order they were encoded.
 */
#include "core/coders/arith_int_coder.h"

namespace kor {
namespace arith {

void ThrowCorrupt() { throw ErrorX("UMF Reader", "File is corrupt", false); }

Header ReadHeader(BitStream& stream, bool min_fixed, int32_t min, bool max_fixed, int32_t max) {
  Header h;
  h.min = min_fixed ? min : stream.ReadSInt();
  if (max_fixed) {
    h.max = max;
  } else {
    // Summed in 64 bits so that a top beyond int32_t is caught before it is narrowed: min -5 with
    // count 10 gives max 5.
    const int64_t top = int64_t(h.min) + int64_t(stream.ReadUInt());
    if (top > INT32_MAX) ThrowCorrupt();
    h.max = int32_t(top);
  }
  // An empty alphabet is a sequence nothing is decoded from: only a decode refuses it.
  const int64_t symbols = int64_t(h.max) - int64_t(h.min);
  // The count can be negative only when max is fixed and lies below min.
  if (symbols < 0 || symbols > FreqModel::kMaxSymbols) ThrowCorrupt();
  const uint32_t code_bits = stream.ReadUInt();
  if (code_bits > uint32_t(INT32_MAX)) ThrowCorrupt();
  h.code_bits = int32_t(code_bits);
  return h;
}

void WriteHeader(BitStream& stream, bool min_fixed, int32_t min, bool max_fixed, int32_t max, int32_t code_bits) {
  if (!min_fixed) stream.WriteSInt(min);
  // The difference can exceed int32_t when min is negative, hence the 64-bit subtraction.
  if (!max_fixed) stream.WriteUInt(uint32_t(int64_t(max) - int64_t(min)));
  stream.WriteUInt(uint32_t(code_bits));
}

}  // namespace arith

void ArithIntDecoder::BuildModel() {
  if (!started_) throw ErrorX("ArithIntDecoder", "decode before Start", false);
  if (model_.Symbols() < 1) arith::ThrowCorrupt();
  model_.Build();
}

int32_t ArithIntDecoder::DecodeFirst(BitStream& stream) {
  if (!model_.Ready()) BuildModel();
  if (model_.Symbols() == 1) return DecodeSingle(stream);
  return DecodeValue<false>(stream, model_.Symbols());
}

int32_t ArithIntDecoder::DecodeBoundedFirst(BitStream& stream, int32_t bound) {
  // Building comes before the bound check, so a decode before Start reports the owner's error even
  // for a bound of 0.
  if (!model_.Ready()) BuildModel();
  if (bound < 1) arith::ThrowCorrupt();
  const int32_t b = bound < model_.Symbols() ? bound : model_.Symbols();
  // DecodeValue assumes at least two symbols, so a single one must branch off here.
  if (b == 1) return DecodeSingle(stream);
  return DecodeValue<true>(stream, b);
}

int32_t ArithIntDecoder::DecodeSingle(BitStream& stream) {
  BitBuffer& buffer = stream.Buffer();
  // Near the end of the buffer the full decode's zero-bit take reaches the stream.
  if (!buffer.CanPeekWord16(buffer.Cursor())) return DecodeValueSlow(stream, 1);
  if (adaptive_ && model_.Grow(0)) model_.Rescale();
  return min_;
}

int32_t ArithIntDecoder::DecodeValueSlow(BitStream& stream, int32_t b) {
  BitBuffer& buffer = stream.Buffer();
  const int64_t c = buffer.Cursor();
  if (buffer.CanPeekWord(c, 16)) {
    arith::PeekedBits next{buffer, c, arith::Reverse16(buffer.PeekWord(c))};
    return min_ + arith::DecodeSymbol(model_, state_, b, adaptive_, next);
  }
  arith::StreamBits next{stream};
  return min_ + arith::DecodeSymbol(model_, state_, b, adaptive_, next);
}

int32_t ArithIntDecoder::RescaleThen(int32_t value) {
  model_.Rescale();
  return value;
}

void ArithIntDecoder::Start(BitStream& stream) {
  const arith::Header h = arith::ReadHeader(stream, min_fixed_, min_, max_fixed_, max_);
  // A fixed bound comes back from ReadHeader unchanged, so these stores are right in either case.
  min_ = h.min;
  max_ = h.max;
  model_.Declare(h.max - h.min);
  started_ = true;
  arith::StreamBits next{stream};
  arith::StartCode(state_, h.code_bits, next);
}

ArithIntEncoder::ArithIntEncoder() : code_(1023) { emit_.remaining = -1; }

void ArithIntEncoder::Encode(BitStream& output) {
  const int32_t n = values_.Count();
  if (n > 0) {
    int32_t lo = values_[0], hi = values_[0];
    for (int32_t i = 1; i < n; ++i) {
      if (values_[i] < lo) lo = values_[i];
      if (values_[i] > hi) hi = values_[i];
    }
    if (!min_fixed_) min_ = lo;
    if (!max_fixed_) {
      if (hi == INT32_MAX) throw ErrorX("ArithIntEncoder", "value out of range", false);
      // max is exclusive: values 3, 7, 5 give min 3, max 8 and five symbols.
      max_ = hi + 1;
    }
    if (lo < min_ || hi >= max_) throw ErrorX("ArithIntEncoder", "value out of range", false);
  }
  const int64_t symbols = int64_t(max_) - int64_t(min_);
  if (symbols < 1 || symbols > FreqModel::kMaxSymbols)
    throw ErrorX("ArithIntEncoder", "bad value range", false);

  model_.Init(int32_t(symbols));
  code_.Reset(BitStream::kWrite);
  int64_t bits = 0;
  auto put = [this, &bits](uint32_t bit) {
    code_.WriteBit(bit);
    ++bits;
  };
  for (int32_t i = 0; i < n; ++i) arith::EncodeSymbol(model_, enc_, values_[i] - min_, int32_t(symbols), true, put);
  arith::FlushCode(enc_, put);
  if (bits > INT32_MAX) throw ErrorX("ArithIntEncoder", "code too long", false);
  code_bits_ = int32_t(bits);
  code_.Reset(BitStream::kRead);

  arith::WriteHeader(output, min_fixed_, min_, max_fixed_, max_, code_bits_);
  // Starts from the same equal counts as the reader's model, so both adapt alike.
  emit_model_.Init(int32_t(symbols));
  emitted_ = 0;
  // The bits go out in their stored order, while the code register wants the first one most
  // significant: 1, 1, 0 is read as 3 and returned as 6.
  auto next = [this, &output](int n) {
    const uint32_t bits = code_.ReadBits(n);
    output.WriteBits(bits, n);
    return arith::ReverseBits(bits, n);
  };
  arith::StartCode(emit_, code_bits_, next);
}

int32_t ArithIntEncoder::EmitValue(BitStream& output) {
  if (emitted_ >= values_.Count()) throw ErrorX("ArithIntEncoder", "no value left to emit", false);
  auto next = [this, &output](int n) {
    const uint32_t bits = code_.ReadBits(n);
    output.WriteBits(bits, n);
    return arith::ReverseBits(bits, n);
  };
  // The symbol is dropped; the call matters for the bits it pulls through next and for advancing
  // emit_ and emit_model_.
  arith::DecodeSymbol(emit_model_, emit_, emit_model_.Symbols(), true, next);
  return ++emitted_;
}

}  // namespace kor
