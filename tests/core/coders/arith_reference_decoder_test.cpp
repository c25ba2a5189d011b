// The arithmetic integer decoder, its frequency model and the shared symbol decode, side by
// side with the reference decoder they replaced (kept below as it was), over exhaustive small
// tables and seeded random inputs, hostile ones included: every decode must give the same
// value or error, the same registers, the same model and consume the same bits.
#include "core/coders/arith_int_coder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/stream/byte_pipe.h"

namespace kor {
namespace {

// ---- The reference decoder ---------------------------------------------------------------

namespace ref {

// The frequency model with counts and suffix sums side by side.
class Model {
 public:
  void Init(int32_t n) {
    entries_.assign(size_t(n) + 1, Entry{});
    for (int32_t s = 0; s <= n; ++s) {
      entries_[size_t(s)].count = 1;
      entries_[size_t(s)].cumulative = uint32_t(n - s);
    }
    n_ = n;
  }
  void Update(int32_t s) {
    const uint32_t inc = (entries_[0].cumulative >> 7) + 1;
    entries_[size_t(s)].count += inc;
    Entry* e = entries_.data();
    if (n_ <= 8) {
      for (int32_t i = 0; i < n_; ++i) e[i].cumulative += i <= s ? inc : 0;
    } else {
      for (int32_t i = 0; i <= s; ++i) e[i].cumulative += inc;
    }
    if (e[0].cumulative > 16383) Rescale();
  }
  void Rescale() {
    Entry* e = entries_.data();
    const uint32_t round = 1u << 6;
    uint32_t sum = 0;
    for (int32_t s = n_ - 1; s >= 0; --s) {
      uint32_t c = e[s].count;
      uint32_t scaled = (c + round) >> 7;
      if (scaled == 0 && c != 0) scaled = 1;
      e[s].count = scaled;
      sum += scaled;
      e[s].cumulative = sum;
    }
  }
  int32_t Find(uint32_t target) const {
    if (n_ < 2) return 0;
    const Entry* e = entries_.data();
    int32_t lo = 0, n = n_;
    while (n > 1) {
      const int32_t half = n >> 1;
      lo = e[lo + half].cumulative > target ? lo + half : lo;
      n -= half;
    }
    return lo;
  }
  int32_t FindScaled(uint32_t x, uint32_t range, int32_t b) const {
    const Entry* e = entries_.data();
    const uint32_t base = e[b].cumulative;
    int32_t lo = 0, n = b;
    while (n > 1) {
      const int32_t half = n >> 1;
      lo = (e[lo + half].cumulative - base) * range > x ? lo + half : lo;
      n -= half;
    }
    return lo;
  }
  int32_t Symbols() const { return n_; }
  uint32_t Total() const { return entries_[0].cumulative; }
  uint32_t Cumulative(int32_t s) const { return entries_[size_t(s)].cumulative; }
  uint32_t Count(int32_t s) const { return entries_[size_t(s)].count; }

 private:
  struct Entry {
    uint32_t count;
    uint32_t cumulative;
  };
  std::vector<Entry> entries_;
  int32_t n_ = 0;
};

inline uint32_t ReverseBits(uint32_t v, int n) {
  static constexpr uint8_t kRev[256] = {
#define KOR_R2(n) n, n + 128, n + 64, n + 192
#define KOR_R4(n) KOR_R2(n), KOR_R2(n + 32), KOR_R2(n + 16), KOR_R2(n + 48)
#define KOR_R6(n) KOR_R4(n), KOR_R4(n + 8), KOR_R4(n + 4), KOR_R4(n + 12)
      KOR_R6(0), KOR_R6(2), KOR_R6(1), KOR_R6(3)
#undef KOR_R6
#undef KOR_R4
#undef KOR_R2
  };
  if (n == 1) return v & 1u;
  if (n <= 8) return uint32_t(kRev[v & 0xFF]) >> (8 - n);
  const uint32_t r = uint32_t(kRev[v & 0xFF]) << 24 | uint32_t(kRev[(v >> 8) & 0xFF]) << 16 |
                     uint32_t(kRev[(v >> 16) & 0xFF]) << 8 | uint32_t(kRev[v >> 24]);
  return r >> (32 - n);
}

template <typename NextBits>
inline uint32_t TakeCodeBits(int32_t& remaining, int n, NextBits& next) {
  if (remaining >= n) {
    remaining -= n;
    return next(n);
  }
  const int r = remaining > 0 ? int(remaining) : 0;
  if (r == 0) return 0;
  remaining = 0;
  return next(r) << (n - r);
}

struct StreamBits {
  BitStream& stream;
  uint32_t operator()(int n) { return ReverseBits(stream.ReadBits(n), n); }
};

struct PeekedBits {
  BitBuffer& buffer;
  int64_t cursor;
  uint32_t reversed;
  uint32_t operator()(int n) {
    buffer.SetCursor(cursor + n);
    return uint32_t(uint64_t(reversed) >> (32 - n));
  }
};

template <typename NextBits>
inline int32_t DecodeSymbol(Model& model, arith::DecodeState& d, int32_t b, bool adaptive, NextBits& next) {
  const uint32_t base = model.Cumulative(b);
  const uint32_t total = model.Total() - base;
  const uint32_t range = d.window.width + 1;
  uint32_t low = d.window.low;
  const uint32_t offset = d.code - low + 1;
  int32_t s;
  uint32_t width;
  if (total <= 0xFFFF && offset <= 0x10000) {
    uint32_t scaled, step;
    if (b == 2) {
      const uint32_t num = (model.Cumulative(1) - base) * range;
      const uint32_t q = num / total, r = num % total;
      s = num > offset * total - 1 ? 1 : 0;
      scaled = s == 0 ? range - q - (r != 0) : q;
      step = s == 0 ? q : 0;
    } else {
      s = model.FindScaled(offset * total - 1, range, b);
      const uint32_t hi_c = model.Cumulative(s) - base;
      const uint32_t lo_c = model.Cumulative(s + 1) - base;
      scaled = ((hi_c - lo_c) * range) / total;
      step = (lo_c * range) / total;
    }
    if (scaled == 0) arith::ThrowCorrupt();
    width = scaled - 1;
    low += step;
  } else {
    uint64_t target = (uint64_t(offset) * total - 1) / range;
    if (target >= total) target = total - 1;
    s = model.Find(uint32_t(target + base));
    const uint32_t hi_c = model.Cumulative(s) - base;
    const uint32_t lo_c = model.Cumulative(s + 1) - base;
    const uint64_t scaled = (uint64_t(hi_c - lo_c) * range) / total;
    if (scaled == 0) arith::ThrowCorrupt();
    width = uint32_t(scaled) - 1;
    low += uint32_t((uint64_t(lo_c) * range) / total);
  }
  uint32_t high = low + width;
  const uint32_t diff = (low ^ high) & 0xFFFF;
  const int k = diff ? __builtin_clz(diff) - 16 : 16;
  low = (low << k) & 0xFFFF;
  high = ((high << k) | ((uint32_t(1) << k) - 1)) & 0xFFFF;
  const uint32_t run = (low & ~high) << 17;
  const int m = __builtin_clz(~run);
  low = (low << m) & 0x7FFF;
  high = (((high << m) | ((uint32_t(1) << m) - 1)) & 0x7FFF) | 0x8000;
  const int n = k + m;
  const uint32_t code =
      ((uint32_t(uint64_t(d.code) << n) | TakeCodeBits(d.remaining, n, next)) ^ (m ? 0x8000u : 0u)) & 0xFFFF;
  d.window.low = low;
  d.window.width = high - low;
  d.code = code;
  if (adaptive) model.Update(s);
  return s;
}

class Decoder {
 public:
  void SetFixedMin(int32_t min) { min_ = min; min_fixed_ = true; }
  void SetFixedMax(int32_t max) { max_ = max; max_fixed_ = true; }
  void SetAdaptive(bool adaptive) { adaptive_ = adaptive; }

  void Start(BitStream& stream) {
    const arith::Header h = arith::ReadHeader(stream, min_fixed_, min_, max_fixed_, max_);
    min_ = h.min;
    max_ = h.max;
    declared_ = h.max - h.min;
    ready_ = false;
    started_ = true;
    StreamBits next{stream};
    state_.remaining = h.code_bits;
    state_.code = TakeCodeBits(state_.remaining, 16, next);
  }
  int32_t Decode(BitStream& stream) {
    if (!ready_) BuildModel();
    return min_ + DecodeBelow(stream, model_.Symbols());
  }
  int32_t DecodeBounded(BitStream& stream, int32_t bound) {
    if (!ready_) BuildModel();
    if (bound < 1) arith::ThrowCorrupt();
    const int32_t b = bound < model_.Symbols() ? bound : model_.Symbols();
    return min_ + DecodeBelow(stream, b);
  }

  const Model& GetModel() const { return model_; }
  bool Ready() const { return ready_; }
  const arith::DecodeState& State() const { return state_; }

 private:
  void BuildModel() {
    if (!started_) throw ErrorX("ArithIntDecoder", "decode before Start", false);
    if (declared_ < 1) arith::ThrowCorrupt();
    model_.Init(declared_);
    ready_ = true;
  }
  int32_t DecodeBelow(BitStream& stream, int32_t b) {
    BitBuffer& buffer = stream.Buffer();
    const int64_t c = buffer.Cursor();
    if (c + 32 <= buffer.Fill() && buffer.CanAccessWide(c)) {
      PeekedBits next{buffer, c, ReverseBits(buffer.PeekBits(c, 32), 32)};
      return DecodeSymbol(model_, state_, b, adaptive_, next);
    }
    StreamBits next{stream};
    return DecodeSymbol(model_, state_, b, adaptive_, next);
  }

  Model model_;
  arith::DecodeState state_;
  bool started_ = false;
  bool ready_ = false;
  bool min_fixed_ = false;
  bool max_fixed_ = false;
  int32_t min_ = 0;
  int32_t max_ = 0;
  int32_t declared_ = 0;
  bool adaptive_ = true;
};

}  // namespace ref

// ---- Comparison helpers --------------------------------------------------------------------

// A value, or the error a step threw.
struct Outcome {
  bool threw = false;
  int32_t value = 0;
  std::string error;  // type, where and what
};

template <typename Step>
Outcome Attempt(Step&& step) {
  Outcome o;
  try {
    o.value = step();
  } catch (const ErrorX& e) {
    o.threw = true;
    o.error = std::string(typeid(e).name()) + "|" + (e.Where() ? e.Where() : "") + "|" + (e.What() ? e.What() : "");
  }
  return o;
}

// The whole model for small alphabets; for large ones the total, the first and last entries
// and a spread of others, so that a hostile alphabet of a million symbols stays affordable.
::testing::AssertionResult SameModel(const FreqModel& got, const ref::Model& want) {
  if (got.Symbols() != want.Symbols()) return ::testing::AssertionFailure() << "alphabet " << got.Symbols();
  const int32_t n = want.Symbols();
  const int32_t stride = n <= 512 ? 1 : n / 97;
  auto check = [&](int32_t s) -> bool { return got.Cumulative(s) == want.Cumulative(s) && (s == n || got.Count(s) == want.Count(s)); };
  for (int32_t s = 0; s <= n; s += stride)
    if (!check(s)) return ::testing::AssertionFailure() << "entry " << s << " of " << n;
  for (int32_t s = n - 9 > 0 ? n - 9 : 0; s <= n; ++s)
    if (!check(s)) return ::testing::AssertionFailure() << "entry " << s << " of " << n;
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult SameState(const arith::DecodeState& got, const arith::DecodeState& want) {
  if (got.window.low != want.window.low || got.window.width != want.window.width || got.code != want.code ||
      got.remaining != want.remaining)
    return ::testing::AssertionFailure() << "low " << got.window.low << "/" << want.window.low << " width "
                                         << got.window.width << "/" << want.window.width << " code " << got.code << "/"
                                         << want.code << " remaining " << got.remaining << "/" << want.remaining;
  return ::testing::AssertionSuccess();
}

// A stream of random bits of any length, behind one of three sources: an owned buffer
// (padded), borrowed memory of exactly the stream's bytes (nothing readable past its end)
// and a pipe stream with a small buffer (refills at every few decodes).
enum class Source { kOwned, kBorrowed, kPipe };

struct StreamPair {
  std::vector<uint8_t> bytes;
  int64_t bits = 0;
  MemBitStream owned_a, owned_b;
  BytePipe pipe_a, pipe_b;
  PipeBitStream piped_a{&pipe_a, 8}, piped_b{&pipe_b, 8};
  BitStream* a = nullptr;
  BitStream* b = nullptr;

  StreamPair(const MemBitStream& written, Source source) {
    bits = written.Position();
    bytes.assign(size_t((bits + 7) / 8), 0);
    std::memcpy(bytes.data(), written.Buffer().Bytes(), bytes.size());
    switch (source) {
      case Source::kOwned:
        for (MemBitStream* s : {&owned_a, &owned_b}) {
          s->Reset(BitStream::kWrite);
          s->Put(bytes.data(), 0, bits);
          s->Reset(BitStream::kRead);
        }
        a = &owned_a;
        b = &owned_b;
        break;
      case Source::kBorrowed:
        owned_a.AttachMemory(bytes.data(), 0, bits);
        owned_b.AttachMemory(bytes.data(), 0, bits);
        a = &owned_a;
        b = &owned_b;
        break;
      case Source::kPipe:
        // Whole bytes through the pipe: the last byte's padding bits are readable there.
        for (BytePipe* p : {&pipe_a, &pipe_b}) {
          if (!bytes.empty()) p->Write(bytes.data(), int32_t(bytes.size()));
          p->Close();
        }
        piped_a.Reset(BitStream::kRead);
        piped_b.Reset(BitStream::kRead);
        a = &piped_a;
        b = &piped_b;
        break;
    }
  }
};

// Alphabet sizes by class: one symbol, binary, the small sizes the reader's rings have, medium,
// large up to what the 16-bit window codes, and hostile ones only the 64-bit path takes.
int32_t RandomAlphabet(std::mt19937& rng, int round) {
  switch (rng() % 8) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 3 + int32_t(rng() % 6);
    case 3: return 9 + int32_t(rng() % 56);
    case 4: return 65 + int32_t(rng() % 2000);
    case 5: return 2000 + int32_t(rng() % 14383);
    case 6: return 16384 + int32_t(rng() % 60000);
    default: return round % 97 == 0 ? FreqModel::kMaxSymbols : 3 + int32_t(rng() % 6);
  }
}

// ---- The decoder against the reference ------------------------------------------------------

// Streams of valid codes, garbage codes and codes whose count ends early, read through all
// three sources with fields between the decodes and random bounds: after every step both
// decoders agree on the value or error, the registers, the model and the stream position.
TEST(ArithReferenceDecoder, DecoderMatchesTheReferenceStepByStep) {
  std::mt19937 rng(20291);
  for (int round = 0; round < 2500; ++round) {
    const int32_t n = RandomAlphabet(rng, round);
    const bool adaptive = rng() % 4 != 0;
    const Source source = Source(rng() % 3);
    const int32_t min = int32_t(rng() % 41) - 20;
    MemBitStream w(16);
    w.Reset(BitStream::kWrite);
    const int kind = int(rng() % 3);
    if (kind == 0 && n >= 2 && n <= 16000) {
      // What an encoder writes (always adaptive and unbounded), with fields after values.
      ArithIntEncoder enc;
      enc.SetFixedMin(min);
      enc.SetFixedMax(min + n);
      std::geometric_distribution<int32_t> skew(0.2 + 0.6 * double(rng() % 100) / 100.0);
      const int count = int(rng() % 400);
      for (int i = 0; i < count; ++i) enc.AddValue(min + skew(rng) % n);
      enc.Encode(w);
      for (int i = 0; i < count; ++i) {
        enc.EmitValue(w);
        w.WriteBits(uint32_t(rng()) & 0x1F, 5);
      }
    } else {
      // A header and garbage: any code, a count of code bits that may end mid-decode.
      w.WriteUInt(uint32_t(rng() % 3 == 0 ? rng() % 24 : rng() % 3 == 0 ? rng() % 4000 : rng() % 0x7FFFFFFF));
      const int words = int(rng() % 40);
      for (int i = 0; i < words; ++i) w.WriteBits(uint32_t(rng()), 32);
      w.WriteBits(uint32_t(rng()), int(rng() % 32));
    }
    StreamPair streams(w, source);
    ArithIntDecoder dec;
    ref::Decoder want;
    dec.SetFixedMin(min);
    want.SetFixedMin(min);
    dec.SetFixedMax(min + n);
    want.SetFixedMax(min + n);
    dec.SetAdaptive(adaptive);
    want.SetAdaptive(adaptive);
    const Outcome started_a = Attempt([&] { dec.Start(*streams.a); return 0; });
    const Outcome started_b = Attempt([&] { want.Start(*streams.b); return 0; });
    ASSERT_EQ(started_a.threw, started_b.threw) << round;
    if (started_a.threw) continue;
    const int steps = kind == 0 ? 500 : 1 + int(rng() % 300);
    for (int step = 0; step < steps; ++step) {
      const uint32_t op = rng() % 8;
      Outcome got, expected;
      if (op < 3) {
        got = Attempt([&] { return dec.Decode(*streams.a); });
        expected = Attempt([&] { return want.Decode(*streams.b); });
      } else if (op < 7) {
        const uint32_t pick = rng() % 6;
        const int32_t bound = pick == 0 ? int32_t(rng() % 3) - 1
                              : pick == 1 ? n + int32_t(rng() % 3)
                              : pick == 2 ? INT32_MAX
                                          : 1 + int32_t(rng() % uint32_t(n < 12 ? n + 1 : 12));
        got = Attempt([&] { return dec.DecodeBounded(*streams.a, bound); });
        expected = Attempt([&] { return want.DecodeBounded(*streams.b, bound); });
      } else {
        const int bits = int(rng() % 33);
        got = Attempt([&] { return int32_t(streams.a->ReadBits(bits)); });
        expected = Attempt([&] { return int32_t(streams.b->ReadBits(bits)); });
      }
      ASSERT_EQ(got.threw, expected.threw) << "round " << round << " step " << step << " " << got.error << expected.error;
      ASSERT_EQ(got.error, expected.error) << "round " << round << " step " << step;
      if (!got.threw) {
        ASSERT_EQ(got.value, expected.value) << "round " << round << " step " << step;
      }
      arith::DecodeState state{{dec.Low(), dec.Width()}, dec.Code(), dec.BitsRemaining()};
      ASSERT_TRUE(SameState(state, want.State())) << "round " << round << " step " << step;
      ASSERT_EQ(streams.a->Position(), streams.b->Position()) << "round " << round << " step " << step;
      ASSERT_EQ(dec.Model().Ready(), want.Ready());
      if (want.Ready()) {
        ASSERT_TRUE(SameModel(dec.Model(), want.GetModel())) << "round " << round << " step " << step;
      }
      if (got.threw) break;  // a failed read is abandoned
    }
  }
}

// ---- The shared symbol decode against the reference -----------------------------------------

// Decoding registers with the given window, code and count of code bits left.
arith::DecodeState StateAt(uint32_t low, uint32_t width, uint32_t code, int32_t remaining) {
  arith::DecodeState d;
  d.window.low = low;
  d.window.width = width;
  d.code = code;
  d.remaining = remaining;
  return d;
}

// One decode of the shared arithmetic from a given window and code with both implementations,
// the code bits coming from one table of bits; compares everything a decode leaves behind.
struct Bench {
  FreqModel model;
  ref::Model reference;
  explicit Bench(int32_t n) {
    model.Init(n);
    reference.Init(n);
  }
  void Update(int32_t s) {
    model.Update(s);
    reference.Update(s);
  }
  ::testing::AssertionResult Same(const arith::DecodeState& start, int32_t b, bool adaptive, const uint32_t* bits) {
    arith::DecodeState got = start, want = start;
    size_t got_pos = 0, want_pos = 0;
    auto got_next = [&](int k) {
      uint32_t v = 0;
      for (int i = 0; i < k; ++i) v = (v << 1) | bits[got_pos++];
      return v;
    };
    auto want_next = [&](int k) {
      uint32_t v = 0;
      for (int i = 0; i < k; ++i) v = (v << 1) | bits[want_pos++];
      return v;
    };
    const Outcome a = Attempt([&] { return arith::DecodeSymbol(model, got, b, adaptive, got_next); });
    const Outcome e = Attempt([&] { return ref::DecodeSymbol(reference, want, b, adaptive, want_next); });
    if (a.threw != e.threw || a.error != e.error) return ::testing::AssertionFailure() << "error " << a.error << " / " << e.error;
    if (a.value != e.value) return ::testing::AssertionFailure() << "symbol " << a.value << " / " << e.value;
    if (got_pos != want_pos) return ::testing::AssertionFailure() << "bits " << got_pos << " / " << want_pos;
    ::testing::AssertionResult same = SameState(got, want);
    if (!same || !adaptive) return same;
    return SameModel(model, reference);
  }
};

// Every 16-bit code (inside and outside the window) from windows at the edges of the
// renormalisation, for the alphabet classes, bounded and not.
TEST(ArithReferenceDecoder, EveryCodeFromEdgeWindowsMatchesTheReference) {
  struct WindowCase {
    uint32_t low, width;
  };
  const WindowCase windows[] = {
      {0, 0xFFFF}, {0x7FFF, 0x0001}, {0x3FFF, 0x8001}, {0x4000, 0x7FFF}, {0x4001, 0x4001}, {0x1234, 0x6DCB}, {0x7FFF, 0x8000},
  };
  const int32_t sizes[] = {1, 2, 3, 6, 9, 300, 20000};
  std::mt19937 rng(4242);
  uint32_t bits[64];
  for (uint32_t& bit : bits) bit = rng() & 1;
  for (int32_t n : sizes) {
    Bench bench(n);
    for (int u = 0; u < 700; ++u) bench.Update(int32_t(rng() % uint32_t(n < 4 ? n : 4)));  // skewed, rescaled
    for (const WindowCase& wc : windows) {
      for (uint32_t code = 0; code <= 0xFFFF; code += n > 9 ? 5 : 1) {
        const arith::DecodeState start = StateAt(wc.low, wc.width, code, int32_t(code % 20));
        const int32_t b = code % 3 == 0 ? n : 1 + int32_t(code % uint32_t(n));
        // Not adaptive: the model stays as it is for the next code.
        ASSERT_TRUE(bench.Same(start, b, false, bits)) << "n " << n << " window " << wc.low << "+" << wc.width << " code " << code;
      }
    }
  }
}

// Random windows, codes, bounds, bit counts and model histories, adaptive and not, through
// rescales: a long run of decodes from each bench.
TEST(ArithReferenceDecoder, RandomDecodesMatchTheReference) {
  std::mt19937 rng(777);
  for (int round = 0; round < 300; ++round) {
    const int32_t n = RandomAlphabet(rng, round + 1);
    Bench bench(n);
    std::vector<uint32_t> bits(40);
    for (int step = 0; step < 300; ++step) {
      uint32_t low = rng() % 0x8000;
      uint32_t width = rng() % 3 == 0 ? 0x8000 + rng() % 0x8000 - low : rng() % (0x10000 - low);
      if (low + width > 0xFFFF) width = 0xFFFF - low;
      arith::DecodeState start;
      start.window.low = low;
      start.window.width = width;
      start.code = rng() % 2 ? low + rng() % (width + 1) : rng() % 0x10000;
      start.remaining = int32_t(rng() % 24) - 3;
      for (uint32_t& bit : bits) bit = rng() & 1;
      const int32_t b = rng() % 2 ? n : 1 + int32_t(rng() % uint32_t(n));
      ASSERT_TRUE(bench.Same(start, b, rng() % 4 != 0, bits.data())) << "round " << round << " step " << step << " n " << n;
    }
  }
}

// Windows of width 0 to 2 (no decoder reaches them, the shared decode takes any window)
// with codes just below and above them: quotients near 2^32 for the small searches, whose
// lanes must not wrap, and intervals that collapse. Every bound of the small alphabets.
TEST(ArithReferenceDecoder, TinyWindowsWithCodesAtTheirEdgesMatchTheReference) {
  std::mt19937 rng(8080);
  uint32_t bits[64];
  for (uint32_t& bit : bits) bit = rng() & 1;
  const int32_t sizes[] = {2, 3, 4, 5, 6, 7, 8, 9, 12, 300};
  const uint32_t lows[] = {1, 0x3FFF, 0x4000, 0x7FFE, 0x8000, 0xFFFC};
  for (int32_t n : sizes) {
    for (int frozen = 0; frozen < 2; ++frozen) {
      Bench bench(n);
      if (!frozen)
        for (int u = 0; u < 300; ++u) bench.Update(int32_t(rng() % uint32_t(n)));
      for (uint32_t low : lows) {
        for (uint32_t width = 0; width <= 2; ++width) {
          const uint32_t codes[] = {low - 1, low, low + width, low + width + 1, 0, 0xFFFF};
          for (uint32_t code : codes) {
            for (int32_t b = 1; b <= n && b <= 9; ++b) {
              const arith::DecodeState start = StateAt(low, width, code & 0xFFFF, 16);
              ASSERT_TRUE(bench.Same(start, b, false, bits))
                  << "n " << n << " b " << b << " window " << low << "+" << width << " code " << code;
            }
          }
        }
      }
    }
  }
}

// A frozen model with every count 1 (the ring steps' layout) divides by the alphabet through
// a table of reciprocals up to 256 symbols and by division above: every code from edge and
// random windows, for sizes on both sides of the table's end and bounds of every size.
TEST(ArithReferenceDecoder, FrozenEqualCountsMatchTheReferenceForEveryCode) {
  struct WindowCase {
    uint32_t low, width;
  };
  std::vector<WindowCase> windows = {
      {0, 0xFFFF}, {0x7FFF, 0x0001}, {0x3FFF, 0x8001}, {0x4000, 0x7FFF}, {0x4001, 0x4001}, {0x7FFF, 0x8000},
  };
  std::mt19937 rng(6107);
  for (int i = 0; i < 2; ++i) {
    const uint32_t low = rng() % 0x4000;
    windows.push_back({low, uint32_t(0x8000 - low + rng() % 0x4000)});
  }
  const int32_t sizes[] = {3, 4, 5, 6, 7, 8, 12, 64, 255, 256, 257, 1000};
  uint32_t bits[64];
  for (uint32_t& bit : bits) bit = rng() & 1;
  for (int32_t n : sizes) {
    Bench bench(n);
    for (const WindowCase& wc : windows) {
      for (uint32_t code = 0; code <= 0xFFFF; code += n > 8 ? 7 : 1) {
        const arith::DecodeState start = StateAt(wc.low, wc.width, code, int32_t(code % 20));
        const uint32_t pick = code % 4;
        const int32_t b = pick < 2 ? n : pick == 2 ? 1 + int32_t((code >> 2) % uint32_t(n)) : n - int32_t((code >> 2) % 3);
        ASSERT_TRUE(bench.Same(start, b, false, bits)) << "n " << n << " b " << b << " window " << wc.low << "+" << wc.width
                                                       << " code " << code;
      }
    }
  }
}

// The reciprocals divide exactly every numerator the frozen model divides: j x range for
// j below the divisor and any range up to 2^16 (all ranges for the largest j, where an
// error would show first).
TEST(ArithReferenceDecoder, SmallDivisionsByReciprocalAreExact) {
  std::mt19937 rng(31);
  for (uint32_t d = 2; d <= arith::kMaxReciprocal; ++d) {
    for (uint32_t range = 1; range <= 0x10000; ++range) {
      const uint32_t x = (d - 1) * range;
      ASSERT_EQ(arith::DivideSmall(x, d), x / d) << x << " / " << d;
    }
    for (int i = 0; i < 2000; ++i) {
      const uint32_t x = uint32_t(rng() % (uint64_t(d) << 16));
      ASSERT_EQ(arith::DivideSmall(x, d), x / d) << x << " / " << d;
    }
  }
}

// ---- The model against the reference --------------------------------------------------------

// Updates of every symbol through many rescales, for the sizes around the small-alphabet
// paths; after each update the counts, cumulatives and both searches agree.
TEST(ArithReferenceDecoder, ModelMatchesTheReferenceThroughUpdatesAndRescales) {
  std::mt19937 rng(99);
  const int32_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 16, 33, 300};
  for (int32_t n : sizes) {
    FreqModel model;
    ref::Model reference;
    model.Init(n);
    reference.Init(n);
    for (int u = 0; u < 5000; ++u) {
      const int32_t s = u % 3 == 0 ? n - 1 : int32_t(rng() % uint32_t(n));
      model.Update(s);
      reference.Update(s);
      ASSERT_TRUE(SameModel(model, reference)) << "n " << n << " update " << u;
      const uint32_t target = uint32_t(rng() % reference.Total());
      ASSERT_EQ(model.Find(target), reference.Find(target)) << n;
      const int32_t b = 1 + int32_t(rng() % uint32_t(n));
      const uint32_t range = 0x4001 + rng() % 0xC000;
      const uint32_t x = uint32_t(rng() % (uint64_t(reference.Total() - reference.Cumulative(b)) * range + 1));
      ASSERT_EQ(model.FindScaled(x, range, b), reference.FindScaled(x, range, b)) << n;
    }
  }
}

}  // namespace
}  // namespace kor
