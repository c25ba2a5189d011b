// The 16-bit adaptive arithmetic coder of small integers whose code bits are
// interleaved with the other fields of the stream.
//
// The decoder pulls code bits from the very stream it parses, exactly the bits each
// decode needs and only when it needs them, so other fields may stand between two coded
// values. The
// encoder therefore codes the whole sequence into a private stream first and then, at
// each place where the reader will decode a value, copies exactly the code bits the
// reader will consume there (EmitValue).
//
// Header of a sequence, in stream order: [sign bit, |min| as universal integer] unless
// min is fixed; [max - min as universal integer] unless max is fixed; the code-bit
// count C as universal integer; the first min(16, C) code bits.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/base/error.h"
#include "core/coders/freq_model.h"

namespace kor {

// Building blocks shared by the decoder, the encoder's emitter and the test-only writers
// of the bounded and non-adaptive modes. They keep the registers in the caller's hands so
// that every user runs exactly the same arithmetic.
namespace arith {

constexpr uint32_t kHalf = 0x8000;
constexpr uint32_t kQuarter = 0x4000;
constexpr uint32_t kThreeQuarters = 0xC000;

// The window registers both directions keep from one sequence to the next.
struct Window {
  uint32_t low = 0;
  uint32_t width = 0xFFFF;  // high - low
};

// Decoding registers: the 16 code bits under the window and the code bits still to read.
struct DecodeState {
  Window window;
  uint32_t code = 0;
  int32_t remaining = 0;
};

// Throws ErrorX("UMF Reader", "File is corrupt"): what the coders raise for a header or
// a code that no encoder can have produced.
[[noreturn]] void ThrowCorrupt();

// Each byte value with its 8 bits in reverse order.
inline constexpr uint8_t kReversedBytes[256] = {
#define KOR_R2(n) n, n + 128, n + 64, n + 192
#define KOR_R4(n) KOR_R2(n), KOR_R2(n + 32), KOR_R2(n + 16), KOR_R2(n + 48)
#define KOR_R6(n) KOR_R4(n), KOR_R4(n + 8), KOR_R4(n + 4), KOR_R4(n + 12)
    KOR_R6(0), KOR_R6(2), KOR_R6(1), KOR_R6(3)
#undef KOR_R6
#undef KOR_R4
#undef KOR_R2
};

// The n low bits of v in reverse order (0 <= n <= 32).
inline uint32_t ReverseBits(uint32_t v, int n) {
  if (n == 1) return v & 1u;
  if (n <= 8) return uint32_t(kReversedBytes[v & 0xFF]) >> (8 - n);
  const uint32_t r = uint32_t(kReversedBytes[v & 0xFF]) << 24 | uint32_t(kReversedBytes[(v >> 8) & 0xFF]) << 16 |
                     uint32_t(kReversedBytes[(v >> 16) & 0xFF]) << 8 | uint32_t(kReversedBytes[v >> 24]);
  return r >> (32 - n);
}

// The 16 low bits of v in reverse order.
inline uint32_t Reverse16(uint32_t v) {
  return uint32_t(kReversedBytes[v & 0xFF]) << 8 | uint32_t(kReversedBytes[(v >> 8) & 0xFF]);
}

// The next n code bits for the register, first bit most significant: taken from the
// source while the count of code bits lasts, zeros after it. next(n) returns the source's
// next n bits (0 <= n <= 31) with the first one most significant; it is called at most
// once per take.
template <typename NextBits>
inline uint32_t TakeCodeBits(int32_t& remaining, int n, NextBits& next) {
  if (remaining >= n) {  // n may be 0: the sources give 0 for it
    remaining -= n;
    return next(n);
  }
  const int r = remaining > 0 ? int(remaining) : 0;
  if (r == 0) return 0;
  remaining = 0;
  return next(r) << (n - r);
}

// A source over a stream: each take is one ReadBits (which may underflow or refill).
struct StreamBits {
  BitStream& stream;
  uint32_t operator()(int n) { return ReverseBits(stream.ReadBits(n), n); }
};

// A source over the 16 bits at the buffer's cursor, which must be readable there (a
// decode takes at most 16 code bits, see Renormalise), fetched and reversed before the
// decode needs them so that the take costs a shift; the cursor moves on by what is taken.
struct PeekedBits {
  BitBuffer& buffer;
  int64_t cursor;
  uint32_t reversed;  // the first bit as bit 15
  uint32_t operator()(int n) {
    buffer.SetCursor(cursor + n);
    return reversed >> (16 - n);  // n = 0 shifts everything out
  }
};

// Fills the code register with 16 bits, most significant first, once the count C is known.
template <typename NextBits>
inline void StartCode(DecodeState& d, int32_t code_bits, NextBits& next) {
  d.remaining = code_bits;
  d.code = TakeCodeBits(d.remaining, 16, next);
}

// The symbol a decode picks and the part of the window it keeps: the new window is
// [low + step, low + step + scaled - 1]; scaled 0 means the interval collapsed.
struct Narrowing {
  int32_t symbol;
  uint32_t scaled;
  uint32_t step;
};

// Divisors up to this have an exact reciprocal in kReciprocals.
constexpr uint32_t kMaxReciprocal = 256;

// ceil(2^32 / d) for 2 <= d <= kMaxReciprocal (entries 0 and 1 unused). With e = d x that -
// 2^32 < d, x x it / 2^32 exceeds x / d by x e / (d 2^32), which stays below 1 / d while
// x e < 2^32: for every x < d x 2^16, the largest numerator a ring-sized alphabet divides.
struct Reciprocals {
  uint32_t of[kMaxReciprocal + 1];
  constexpr Reciprocals() : of() {
    for (uint32_t d = 2; d <= kMaxReciprocal; ++d) of[d] = uint32_t(((uint64_t(1) << 32) + d - 1) / d);
  }
};
inline constexpr Reciprocals kReciprocals{};

// x / d for 2 <= d <= kMaxReciprocal and x < d x 2^16, by one multiplication.
inline uint32_t DivideSmall(uint32_t x, uint32_t d) {
  return uint32_t((uint64_t(x) * kReciprocals.of[d]) >> 32);
}

// The narrowing when every product fits 32 bits (total <= 0xFFFF, offset <= 0x10000; every
// stream an encoder can make). total is the total of the first b symbols, base the
// cumulative of b, range the window's width + 1 and offset code - low + 1. The search
// compares against the scaled cumulatives instead of dividing by the range (target >= c
// exactly when offset x total - 1 >= c x range), and a corrupt code above the model lands
// on symbol 0 as the clamped target would.
inline Narrowing Narrow(const FreqModel& model, int32_t b, uint32_t base, uint32_t total, uint32_t range,
                        uint32_t offset) {
  Narrowing w;
  if (b <= 2) {
    if (b == 1) {
      // One symbol owns the whole window: no division to wait for.
      w.symbol = 0;
      w.scaled = range;
      w.step = 0;
      return w;
    }
    // Binary alphabets: symbol 1 owns [0, c1), symbol 0 [c1, total). Both intervals end
    // at c1, so one division by the total serves either symbol and can start before the
    // symbol is known: with q, r = c1 x range divided by total, symbol 0 has (total - c1)
    // x range / total = range - q, less 1 when r is not 0, and moves low by q; symbol 1
    // has q and leaves low.
    const uint32_t num = (model.Cumulative(1) - base) * range;
    const uint32_t q = num / total, r = num % total;
    w.symbol = num > offset * total - 1 ? 1 : 0;
    w.scaled = w.symbol == 0 ? range - q - (r != 0) : q;
    w.step = w.symbol == 0 ? q : 0;
  } else if (model.Total() == uint32_t(model.Symbols())) {
    // Every count is 1 (counts never fall below 1, so only then is the total N): the
    // cumulatives above base are b - s, total is b, and the search is one division. The
    // last s whose (b - s) x range exceeds x is b - 1 - x / range, or 0 when there is none.
    const uint32_t q = (offset * total - 1) / range;
    const uint32_t below = q < total - 1 ? q : total - 1;  // b - 1 - symbol
    w.symbol = int32_t(total - 1 - below);
    if (total <= kMaxReciprocal) {
      // The divisions by b as products: the width does not wait for the search, and the
      // step waits for a multiplication instead of a second division.
      w.scaled = DivideSmall(range, total);
      w.step = DivideSmall(below * range, total);
    } else {
      w.scaled = range / total;
      w.step = (below * range) / total;
    }
  } else {
    w.symbol = model.FindScaled(offset * total - 1, range, b);
    const uint32_t* cum = model.Cumulatives();
    const uint32_t hi_c = cum[w.symbol] - base;
    const uint32_t lo_c = cum[w.symbol + 1] - base;
    w.scaled = ((hi_c - lo_c) * range) / total;
    w.step = (lo_c * range) / total;
  }
  return w;
}

// The same for hostile alphabets or codes: the arithmetic in 64 bits, free of wrap-around.
inline Narrowing NarrowWide(const FreqModel& model, uint32_t base, uint32_t total, uint32_t range, uint32_t offset) {
  Narrowing w;
  uint64_t target = (uint64_t(offset) * total - 1) / range;
  if (target >= total) target = total - 1;
  w.symbol = model.Find(uint32_t(target + base));
  const uint32_t hi_c = model.Cumulative(w.symbol) - base;
  const uint32_t lo_c = model.Cumulative(w.symbol + 1) - base;
  const uint64_t scaled = (uint64_t(hi_c - lo_c) * range) / total;
  w.scaled = uint32_t(scaled);  // at most the range: hi_c - lo_c <= total
  w.step = uint32_t((uint64_t(lo_c) * range) / total);
  return w;
}

// The window after renormalisation and what it asks of the code register.
struct Renormalised {
  uint32_t low;
  uint32_t width;
  uint32_t flip;  // 0x8000 when a middle step was taken: the code's bit 15 flips
  int bits;       // code bits shifted in, 0..16
};

// Renormalisation is the 16-bit loop "while the interval lies in one half, or straddles
// the middle within the middle half, double it and shift a code bit in", done in one step:
// the halving steps come first (as many as low and high share leading bits, 16 when they
// are equal), the middle steps can only follow them (as many as low has 1s where high has
// 0s, from bit 14 of the halved window down), and the code takes all their bits at once.
// Each step doubles the window, which never exceeds 2^16, so at most 16 bits are taken,
// and the new width + 1 is the old one times 2^bits. The window must lie inside 16 bits
// (low + width <= 0xFFFF), as every window a decode narrows does.
inline Renormalised Renormalise(uint32_t low, uint32_t width) {
  const uint32_t high = low + width;
  // The 1 at bit 15 ends the count at 16 when low and high agree on all 16 bits.
  const int k = __builtin_clz(((low ^ high) << 16) + 0x8000);
  // Bit 14 - k down of low & ~high, moved to bit 31 down: the bits the halving steps leave
  // at 14..0, with zeros where they shifted ones into high (the shared bits above are 0 in
  // low & ~high, and the shifts drop them). Bits 16..0 of ~run are set, so m <= 15 and
  // ~run != 0; when k is 16, low & ~high is 0 and so is m. (In 32 bits: a 64-bit shift
  // here made the decode's chain of dependent steps markedly slower.)
  const uint32_t run = ((low & ~high) << k) << 17;
  const int m = __builtin_clz(~run);
  const int n = k + m;
  Renormalised r;
  r.low = (low << n) & 0x7FFF;
  r.width = ((width + 1) << n) - 1;
  r.flip = (run >> 16) & 0x8000u;  // bit 31 of run: at least one middle step
  r.bits = n;
  return r;
}

// Decodes one symbol among the first b symbols of the model (b = N when unbounded;
// 1 <= b <= N), narrows the window, renormalises pulling code bits through next(n) (see
// TakeCodeBits), and updates the model when adaptive. A code outside the window (corrupt
// data) still gives a symbol below b; an interval that collapses to nothing throws
// ThrowCorrupt.
template <typename NextBits>
inline int32_t DecodeSymbol(FreqModel& model, DecodeState& d, int32_t b, bool adaptive, NextBits& next) {
  const uint32_t base = model.Cumulative(b);  // 0 when unbounded
  const uint32_t total = model.Total() - base;
  const uint32_t range = d.window.width + 1;
  const uint32_t offset = d.code - d.window.low + 1;
  const Narrowing w = total <= 0xFFFF && offset <= 0x10000 ? Narrow(model, b, base, total, range, offset)
                                                           : NarrowWide(model, base, total, range, offset);
  if (w.scaled == 0) ThrowCorrupt();
  const Renormalised r = Renormalise(d.window.low + w.step, w.scaled - 1);
  // No branch on the count: a decode that needs no bit is as common as one that needs some.
  const uint32_t bits = TakeCodeBits(d.remaining, r.bits, next);
  d.window.low = r.low;
  d.window.width = r.width;
  d.code = (((d.code << r.bits) | bits) ^ r.flip) & 0xFFFF;
  if (adaptive) model.Update(w.symbol);
  return w.symbol;
}

// Encoding registers: the window and the count of pending opposite bits.
struct EncodeState {
  Window window;
  uint32_t pending = 0;
};

// Codes symbol s (s < b <= N) against the first b symbols of the model, writing finished
// code bits through put(bit), and updates the model when adaptive. A symbol whose
// interval rounds to nothing (an alphabet too large for the 16-bit window) throws ErrorX.
template <typename PutBit>
inline void EncodeSymbol(FreqModel& model, EncodeState& e, int32_t s, int32_t b, bool adaptive, PutBit& put) {
  const uint32_t base = model.Cumulative(b);
  const uint32_t total = model.Total() - base;
  const uint32_t range = e.window.width + 1;
  const uint32_t hi_c = model.Cumulative(s) - base;
  const uint32_t lo_c = model.Cumulative(s + 1) - base;
  uint32_t width, low = e.window.low;
  if (total <= 0xFFFF) {
    const uint32_t scaled = ((hi_c - lo_c) * range) / total;
    if (scaled == 0) throw ErrorX("ArithIntEncoder", "alphabet too large to code", false);
    width = scaled - 1;
    low += (lo_c * range) / total;
  } else {
    const uint64_t scaled = (uint64_t(hi_c - lo_c) * range) / total;
    if (scaled == 0) throw ErrorX("ArithIntEncoder", "alphabet too large to code", false);
    width = uint32_t(scaled) - 1;
    low += uint32_t((uint64_t(lo_c) * range) / total);
  }
  for (;;) {
    if (low + width < kHalf) {
      put(0u);
      for (; e.pending; --e.pending) put(1u);
    } else if (low >= kHalf) {
      put(1u);
      for (; e.pending; --e.pending) put(0u);
      low -= kHalf;
    } else if (low >= kQuarter && low + width < kThreeQuarters) {
      ++e.pending;
      low -= kQuarter;
    } else {
      break;
    }
    low <<= 1;
    width = (width << 1) | 1;
  }
  e.window.low = low;
  e.window.width = width;
  if (adaptive) model.Update(s);
}

// Ends a code: bit 14 of low, then pending + 1 bits of its opposite. The window stays as
// it is (the next sequence starts from it); the pending count is spent.
template <typename PutBit>
inline void FlushCode(EncodeState& e, PutBit& put) {
  uint32_t b = (e.window.low >> 14) & 1u;
  put(b);
  for (uint32_t i = 0; i <= e.pending; ++i) put(b ^ 1u);
  e.pending = 0;
}

// Reads the header fields before the code bits: min unless fixed, max - min unless
// fixed, then C. Throws ThrowCorrupt for min + count beyond 32 bits, a count above
// FreqModel::kMaxSymbols or a negative C. An empty alphabet (count 0) passes: the
// decoder refuses it at its first decode.
struct Header {
  int32_t min;
  int32_t max;
  int32_t code_bits;
};
Header ReadHeader(BitStream& stream, bool min_fixed, int32_t min, bool max_fixed, int32_t max);

// Writes the same fields; the writer's counterpart of ReadHeader.
void WriteHeader(BitStream& stream, bool min_fixed, int32_t min, bool max_fixed, int32_t max, int32_t code_bits);

}  // namespace arith

// Reads sequences written by ArithIntEncoder (or the test-only bounded writer). Set the
// fixed fields and the adaptive flag before Start; Start reads one sequence's header,
// then Decode/DecodeBounded give its values. The window registers carry over from one
// sequence to the next, as they do in the encoder. One thread. Running out of stream
// raises the stream's underflow; a header no encoder can write throws
// ErrorX("UMF Reader", "File is corrupt"); a corrupt code gives wrong values in range.
class ArithIntDecoder {
 public:
  ArithIntDecoder() = default;

  // min (max) is known from the context and absent from the header.
  void SetFixedMin(int32_t min) noexcept { min_ = min; min_fixed_ = true; }
  void SetFixedMax(int32_t max) noexcept { max_ = max; max_fixed_ = true; }
  // With the flag clear the model never changes (the layout of a non-adaptive writer).
  // Set at construction.
  void SetAdaptive(bool adaptive) noexcept { adaptive_ = adaptive; }

  // Reads the header and the first min(16, C) code bits; the model restarts with
  // max - min equal symbols, built (and charged to the current memory budget) at the
  // first decode.
  void Start(BitStream& stream);

  // The next value, min + symbol. Before the first Start throws ErrorX (the owner's error);
  // from an empty alphabet, ("UMF Reader", "File is corrupt").
  __attribute__((always_inline)) int32_t Decode(BitStream& stream) {
    const int32_t n = model_.BuiltSymbols();  // 0 until built
    if (__builtin_expect(n <= 1, 0)) return n == 1 ? DecodeSingle(stream) : DecodeFirst(stream);
    return DecodeValue<false>(stream, n);
  }

  // The next value when its symbol is known to lie below bound: only symbols
  // 0..min(N, bound) - 1 share the interval. A bound below 1 admits no symbol and throws
  // ErrorX("UMF Reader", "File is corrupt").
  __attribute__((always_inline)) int32_t DecodeBounded(BitStream& stream, int32_t bound) {
    const int32_t n = model_.BuiltSymbols();
    const int32_t b = bound < n ? bound : n;
    // One test for a model not built yet, a bound below 1 and a single symbol.
    if (__builtin_expect(b <= 1, 0)) return b == 1 ? DecodeSingle(stream) : DecodeBoundedFirst(stream, bound);
    return DecodeValue<true>(stream, b);
  }

  int32_t Min() const noexcept { return min_; }
  int32_t Max() const noexcept { return max_; }
  bool Adaptive() const noexcept { return adaptive_; }
  bool MinFixed() const noexcept { return min_fixed_; }
  bool MaxFixed() const noexcept { return max_fixed_; }
  const FreqModel& Model() const noexcept { return model_; }
  uint32_t Low() const noexcept { return state_.window.low; }
  uint32_t Width() const noexcept { return state_.window.width; }
  uint32_t Code() const noexcept { return state_.code; }
  int32_t BitsRemaining() const noexcept { return state_.remaining; }

 private:
  // The first decode of a sequence builds its model: an alphabet that is declared but never
  // decoded from costs no memory, and an empty one is refused only when it is used.
  void BuildModel();

  // Decode and DecodeBounded when the model is not built yet or the bound is below 1:
  // builds the model (or throws), checks the bound, then decodes.
  int32_t DecodeFirst(BitStream& stream);
  int32_t DecodeBoundedFirst(BitStream& stream, int32_t bound);
  // min + the only symbol below b = 1. It owns the whole window, and a window that has been
  // renormalised (as every window of this decoder has) asks for no code bit: only the model
  // changes. Where the decode could meet the end of the buffer it runs the full decode.
  int32_t DecodeSingle(BitStream& stream);
  // min + a symbol below b through DecodeSymbol, from the buffer when the bits are there,
  // else from the stream: every case, the rare ones included (hostile alphabets and codes,
  // the end of the buffer).
  int32_t DecodeValueSlow(BitStream& stream, int32_t b);

  // min + a symbol below b (1 <= b <= N, model built; b = N unless bounded). The common
  // case inline, with nothing on its way that calls out and returns: the stream holds the
  // bits a decode can take and the products fit 32 bits. DecodeSymbol's arithmetic, on the
  // registers.
  template <bool kBounded>
  __attribute__((always_inline)) int32_t DecodeValue(BitStream& stream, int32_t b) {
    if (b < 2) __builtin_unreachable();  // the callers take a single symbol elsewhere
    const uint32_t* cum = model_.Cumulatives();
    const uint32_t base = kBounded ? cum[b] : 0;  // Cumulative(N) is always 0
    const uint32_t total = cum[0] - base;
    const uint32_t low = state_.window.low;
    const uint32_t range = state_.window.width + 1;
    const uint32_t offset = state_.code - low + 1;
    BitBuffer& buffer = stream.Buffer();
    const int64_t c = buffer.Cursor();
    // offset - 1 <= 0xFFFF is offset <= 0x10000 but for offset 0, a code below the window
    // that the slow path decodes as well.
    if (__builtin_expect(((offset - 1) | total) > 0xFFFF || !buffer.CanPeekWord16(c), 0))
      return DecodeValueSlow(stream, b);
    // Fetched and reversed while the division runs.
    const uint32_t reversed = arith::Reverse16(buffer.PeekWord(c));
    const arith::Narrowing w = arith::Narrow(model_, b, base, total, range, offset);
    if (w.scaled == 0) arith::ThrowCorrupt();
    const arith::Renormalised r = arith::Renormalise(low + w.step, w.scaled - 1);
    uint32_t code;
    if (__builtin_expect(state_.remaining >= r.bits, 1)) {
      state_.remaining -= r.bits;
      buffer.SetCursor(c + r.bits);
      // The register and the next 16 code bits side by side: one shift moves bits in.
      code = (((state_.code << 16) | reversed) << r.bits) >> 16;
    } else {
      arith::PeekedBits next{buffer, c, reversed};
      code = ((state_.code << r.bits) | arith::TakeCodeBits(state_.remaining, r.bits, next)) & 0xFFFF;
    }
    state_.window.low = r.low;
    state_.window.width = r.width;
    state_.code = code ^ r.flip;
    const int32_t value = min_ + w.symbol;
    // The rescale is a tail call, so the common path saves no registers for it.
    if (adaptive_ && model_.Grow(w.symbol)) return RescaleThen(value);
    return value;
  }
  // Rescales the model and returns value.
  int32_t RescaleThen(int32_t value);

  FreqModel model_;
  arith::DecodeState state_;
  bool started_ = false;
  bool min_fixed_ = false;
  bool max_fixed_ = false;
  int32_t min_ = 0;
  int32_t max_ = 0;
  bool adaptive_ = true;
};

// Writes one sequence (or several, one after another) for ArithIntDecoder: AddValue the
// values, Encode once (writes the header and the first code bits to the output), then
// EmitValue at each place where the reader will decode a value. Always adaptive and
// unbounded. One thread. A value outside [min, max) (only possible with fixed fields), or
// an EmitValue beyond the values, throws ErrorX: the owner's error. Nothing is read from
// untrusted input.
class ArithIntEncoder {
 public:
  ArithIntEncoder();

  void SetFixedMin(int32_t min) noexcept { min_ = min; min_fixed_ = true; }
  void SetFixedMax(int32_t max) noexcept { max_ = max; max_fixed_ = true; }

  void AddValue(int32_t value) { values_.PushBack(value); }
  Array<int32_t>& Values() noexcept { return values_; }
  // Empties the value list for the next sequence; the registers stay.
  void Clear() noexcept { values_.Clear(); emitted_ = 0; }

  // Unless fixed, min = the smallest value and max = the largest + 1 (an empty list
  // keeps min 0, max 2). Codes all values into the private stream, then writes the
  // header and the first min(16, C) code bits to output.
  void Encode(BitStream& output);

  // Copies to output the code bits the reader's next decode will consume; returns the
  // number of values emitted so far.
  int32_t EmitValue(BitStream& output);

  int32_t Min() const noexcept { return min_; }
  int32_t Max() const noexcept { return max_; }
  int32_t CodeBits() const noexcept { return code_bits_; }
  int32_t Emitted() const noexcept { return emitted_; }

 private:
  Array<int32_t> values_;
  FreqModel model_;
  FreqModel emit_model_;
  MemBitStream code_;
  arith::EncodeState enc_;
  arith::DecodeState emit_;
  int32_t emitted_ = 0;
  int32_t code_bits_ = 0;
  bool min_fixed_ = false;
  bool max_fixed_ = false;
  int32_t min_ = 0;
  int32_t max_ = 2;
};

}  // namespace kor
