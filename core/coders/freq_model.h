// Adaptive symbol frequencies for the arithmetic integer coder.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/base/array.h"
#include "core/base/memory_budget.h"

namespace kor {

namespace freq_detail {
// For each symbol s of an alphabet of up to 8, all ones in the lanes 0..s it updates.
struct PrefixMasks {
  uint32_t of[8][8];
  constexpr PrefixMasks() : of() {
    for (int s = 0; s < 8; ++s)
      for (int i = 0; i < 8; ++i) of[s][i] = i <= s ? ~0u : 0u;
  }
};
inline constexpr PrefixMasks kPrefixMasks{};
}  // namespace freq_detail

// Counts of N symbols 0..N-1 with their suffix sums: Cumulative(s) is the sum of the
// counts of s..N-1, so Cumulative(0) is the total and Cumulative(N) is 0; symbol s owns
// [Cumulative(s + 1), Cumulative(s)). Owned by one coder, used by one thread. Init with a
// negative count or one above kMaxSymbols throws ErrorX; the coders check alphabet sizes
// read from a stream before they get here. The entries are charged to the memory budget
// current when the model is first built (a refused charge throws MemoryBudgetX and keeps
// the old model). A model may be declared first and built when it is first used, so that
// an alphabet a stream announces but never codes from costs nothing.
class FreqModel {
 public:
  // Largest alphabet a model is ever built for. The size comes from the stream, and a
  // model costs 8 bytes per symbol, so this keeps a hostile header to 8 MB. (Alphabets
  // that large cannot be coded anyway: the 16-bit window needs total <= range.)
  static constexpr int32_t kMaxSymbols = 1 << 20;
  static constexpr uint32_t kRescaleLimit = 16383;

  // Every count 1 (so Cumulative(s) = N - s). The coders always pass shifts 7 and 7.
  void Init(int32_t n, int32_t increment_shift = 7, int32_t rescale_shift = 7);

  // Records the alphabet of N symbols (checked as Init checks it) without building the
  // entries: Symbols() is N, Ready() false until Build. Nothing else may be read before.
  void Declare(int32_t n, int32_t increment_shift = 7, int32_t rescale_shift = 7);
  // Init with the declared alphabet and shifts.
  void Build() { Init(n_, increment_shift_, rescale_shift_); }
  // The entries have been built for the current alphabet.
  bool Ready() const noexcept { return ready_; }
  // N once built, 0 before: one load tells a decoder both that the model is there and how
  // large it is.
  int32_t BuiltSymbols() const noexcept { return built_n_; }

  // count(s) grows by (total >> increment shift) + 1, and with it the cumulatives of
  // 0..s; a total above kRescaleLimit then rescales. s must lie in [0, N).
  void Update(int32_t s) {
    if (Grow(s)) Rescale();
  }
  // Update without the rescale: true when the total now asks for Rescale, which must
  // follow before the model is used again.
  bool Grow(int32_t s) {
    uint32_t* cum = words_.Data();
    const uint32_t inc = (cum[0] >> increment_shift_) + 1;
    cum[counts_at_ + s] += inc;
    if (n_ <= 2) {
      cum[0] += inc;
      cum[1] += s ? inc : 0;
    } else if (n_ <= kSmallAlphabet) {
      // Small alphabets: the cumulatives 0..7 (always allocated) in two vector steps,
      // instead of a loop whose length is the symbol, whose end the branch predictor
      // cannot know. Entries from N on are never below s, so they keep their values.
      AddBelow(cum, s, inc);
    } else {
      for (int32_t i = 0; i <= s; ++i) cum[i] += inc;
    }
    return cum[0] > kRescaleLimit;
  }

  // Divides every count by 2^rescale shift, rounding, never turning a non-zero count
  // into 0, and rebuilds the cumulatives.
  void Rescale();

  // The symbol s with Cumulative(s + 1) <= target < Cumulative(s); 0 for fewer than two
  // symbols. target must be below the total (the decoders clamp it).
  int32_t Find(uint32_t target) const {
    if (n_ < 2) return 0;
    const uint32_t* cum = words_.Data();
    // Cumulatives fall with s: the answer is the last s whose cumulative exceeds target.
    // It stays in [lo, lo + n); the step has no branch on the data, so a random symbol
    // costs no mispredicted jump.
    int32_t lo = 0, n = n_;
    while (n > 1) {
      const int32_t half = n >> 1;
      lo = cum[lo + half] > target ? lo + half : lo;
      n -= half;
    }
    return lo;
  }

  // Find(x / range + Cumulative(b)) restricted to the symbols below b, without the
  // division: s < b with (Cumulative(s + 1) - base) x range <= x < (Cumulative(s) - base)
  // x range, base = Cumulative(b); 0 when x lies above every such interval. The products
  // must fit 32 bits (total - base <= 0xFFFF and range <= 0x10000).
  int32_t FindScaled(uint32_t x, uint32_t range, int32_t b) const {
    const uint32_t* cum = words_.Data();
    const uint32_t base = cum[b];
    int32_t lo = 0, n = b;
    if (b <= kSmallAlphabet) {
#if defined(__SSE2__)
      // All eight cumulatives at once (entries from b on are at most base, padding 0, so
      // they never count). (c - base) x range > x exactly when c - base > x / range; every
      // c - base is at most 0xFFFF, so the quotient may be cut there, and c > base + t
      // keeps the comparison inside the signed lanes. The cumulatives fall with s: the
      // lanes that pass are 0..s, two mask bits each.
      uint32_t t = x / range;
      t = t < 0xFFFF ? t : 0xFFFF;
      const __m128i limit = _mm_set1_epi32(int32_t(base + t));
      const __m128i head = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cum)), limit);
      const __m128i tail = _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cum + 4)), limit);
      const uint32_t mask = uint32_t(_mm_movemask_epi8(_mm_packs_epi32(head, tail)));
      return int32_t((31 - __builtin_clz(mask | 1u)) >> 1);
#else
      // Three steps always: once n is 1 a step keeps lo (half is 0), so the steps beyond
      // the loop's change nothing, and no branch waits on the alphabet.
      for (int i = 0; i < 3; ++i) {
        const int32_t half = n >> 1;
        lo = (cum[lo + half] - base) * range > x ? lo + half : lo;
        n -= half;
      }
      return lo;
#endif
    }
    while (n > 1) {
      const int32_t half = n >> 1;
      lo = (cum[lo + half] - base) * range > x ? lo + half : lo;
      n -= half;
    }
    return lo;
  }

  int32_t Symbols() const noexcept { return n_; }
  uint32_t Total() const noexcept { return words_[0]; }
  uint32_t Cumulative(int32_t s) const noexcept { return words_[s]; }
  uint32_t Count(int32_t s) const noexcept { return words_[counts_at_ + s]; }
  // Cumulative(0..N), for decoders that read several of them in a row.
  const uint32_t* Cumulatives() const noexcept { return words_.Data(); }
  int32_t IncrementShift() const noexcept { return increment_shift_; }
  int32_t RescaleShift() const noexcept { return rescale_shift_; }

 private:
  // Alphabets up to this size update their cumulatives without a loop.
  static constexpr int32_t kSmallAlphabet = 8;

  // Adds inc to cum[i] for every i <= s among i < 8 (s < 8): the lanes come from a table,
  // so nothing waits on a comparison.
  static void AddBelow(uint32_t* cum, int32_t s, uint32_t inc) noexcept {
    typedef uint32_t Words __attribute__((vector_size(16)));
    const Words step = Words{} + inc;
    const uint32_t* lanes = freq_detail::kPrefixMasks.of[uint32_t(s)];
    Words head, tail, head_lanes, tail_lanes;
    std::memcpy(&head, cum, sizeof head);
    std::memcpy(&tail, cum + 4, sizeof tail);
    std::memcpy(&head_lanes, lanes, sizeof head_lanes);
    std::memcpy(&tail_lanes, lanes + 4, sizeof tail_lanes);
    head += head_lanes & step;
    tail += tail_lanes & step;
    std::memcpy(cum, &head, sizeof head);
    std::memcpy(cum + 4, &tail, sizeof tail);
  }

  // Cumulative(0..N) first, padded to at least kSmallAlphabet entries, then the N + 1
  // counts from counts_at_ on.
  Array<uint32_t> words_;
  int32_t counts_at_ = 0;
  MemoryCharge charge_;   // the entries' capacity
  int32_t n_ = 0;
  int32_t built_n_ = 0;  // n_ when ready_, else 0
  bool ready_ = false;
  int32_t increment_shift_ = 7;
  int32_t rescale_shift_ = 7;
};

}  // namespace kor
