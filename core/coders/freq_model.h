// Adaptive symbol frequencies for the arithmetic integer coder.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/memory_budget.h"

namespace kor {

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

  // count(s) grows by (total >> increment shift) + 1, and with it the cumulatives of
  // 0..s; a total above kRescaleLimit then rescales. s must lie in [0, N).
  void Update(int32_t s) {
    const uint32_t inc = (entries_[0].cumulative >> increment_shift_) + 1;
    entries_[s].count += inc;
    Entry* e = entries_.Data();
    if (n_ <= 8) {
      // Small alphabets: a fixed pass instead of a loop whose length is the symbol, whose
      // end the branch predictor cannot know.
      for (int32_t i = 0; i < n_; ++i) e[i].cumulative += i <= s ? inc : 0;
    } else {
      for (int32_t i = 0; i <= s; ++i) e[i].cumulative += inc;
    }
    if (e[0].cumulative > kRescaleLimit) Rescale();
  }

  // Divides every count by 2^rescale shift, rounding, never turning a non-zero count
  // into 0, and rebuilds the cumulatives.
  void Rescale();

  // The symbol s with Cumulative(s + 1) <= target < Cumulative(s); 0 for fewer than two
  // symbols. target must be below the total (the decoders clamp it).
  int32_t Find(uint32_t target) const {
    if (n_ < 2) return 0;
    const Entry* e = entries_.Data();
    // Cumulatives fall with s: the answer is the last s whose cumulative exceeds target.
    // It stays in [lo, lo + n); the step has no branch on the data, so a random symbol
    // costs no mispredicted jump.
    int32_t lo = 0, n = n_;
    while (n > 1) {
      const int32_t half = n >> 1;
      lo = e[lo + half].cumulative > target ? lo + half : lo;
      n -= half;
    }
    return lo;
  }

  // Find(x / range + Cumulative(b)) restricted to the symbols below b, without the
  // division: s < b with (Cumulative(s + 1) - base) x range <= x < (Cumulative(s) - base)
  // x range, base = Cumulative(b); 0 when x lies above every such interval. The products
  // must fit 32 bits (total - base <= 0xFFFF and range <= 0x10000).
  int32_t FindScaled(uint32_t x, uint32_t range, int32_t b) const {
    const Entry* e = entries_.Data();
    const uint32_t base = e[b].cumulative;
    int32_t lo = 0, n = b;
    while (n > 1) {
      const int32_t half = n >> 1;
      lo = (e[lo + half].cumulative - base) * range > x ? lo + half : lo;
      n -= half;
    }
    return lo;
  }

  int32_t Symbols() const noexcept { return n_; }
  uint32_t Total() const noexcept { return entries_[0].cumulative; }
  uint32_t Cumulative(int32_t s) const noexcept { return entries_[s].cumulative; }
  uint32_t Count(int32_t s) const noexcept { return entries_[s].count; }
  int32_t IncrementShift() const noexcept { return increment_shift_; }
  int32_t RescaleShift() const noexcept { return rescale_shift_; }

 private:
  struct Entry {
    uint32_t count;
    uint32_t cumulative;
  };
  Array<Entry> entries_;  // N + 1 entries
  MemoryCharge charge_;   // the entries' capacity
  int32_t n_ = 0;
  bool ready_ = false;
  int32_t increment_shift_ = 7;
  int32_t rescale_shift_ = 7;
};

}  // namespace kor
