/*
 * Builds and rescales the table behind an adaptive frequency model. Cumulatives and counts share
 * one array, so Init fixes where the counts start and Rescale relies on it. Declare only records
 * an alphabet and marks the model unbuilt; Init fills the table and makes it ready.
 */
#include "core/coders/freq_model.h"

#include "core/base/error.h"

namespace kor {

namespace {

void CheckAlphabet(int32_t n, int32_t increment_shift, int32_t rescale_shift) {
  if (n < 0 || n > FreqModel::kMaxSymbols) throw ErrorX("FreqModel", "bad alphabet size", false);
  if (increment_shift < 0 || increment_shift > 31 || rescale_shift < 1 || rescale_shift > 31)
    throw ErrorX("FreqModel", "bad shift", false);
}

}  // namespace

void FreqModel::Declare(int32_t n, int32_t increment_shift, int32_t rescale_shift) {
  CheckAlphabet(n, increment_shift, rescale_shift);
  n_ = n;
  increment_shift_ = increment_shift;
  rescale_shift_ = rescale_shift;
  built_n_ = 0;
  ready_ = false;
}

void FreqModel::Init(int32_t n, int32_t increment_shift, int32_t rescale_shift) {
  CheckAlphabet(n, increment_shift, rescale_shift);
  // Charged before the entries grow: a refusal leaves the old model as it was. The
  // charge is 8 bytes per entry, the counts and the cumulatives.
  const int64_t bytes = int64_t(n + 1) * 8;
  if (bytes > charge_.Bytes()) charge_.Set(bytes);
  // The inline vector code touches eight cumulatives whatever the alphabet, so the counts never
  // start below index 8: n = 3 puts them at 8, n = 8 at 9.
  const int32_t counts_at = n + 1 > kSmallAlphabet ? n + 1 : kSmallAlphabet;
  words_.SetSize(counts_at + n + 1);
  uint32_t* cum = words_.Data();
  for (int32_t s = 0; s <= n; ++s) {
    cum[s] = uint32_t(n - s);
    cum[counts_at + s] = 1;
  }
  for (int32_t s = n + 1; s < counts_at; ++s) cum[s] = 0;
  counts_at_ = counts_at;
  n_ = n;
  increment_shift_ = increment_shift;
  rescale_shift_ = rescale_shift;
  built_n_ = n;
  ready_ = true;
}

void FreqModel::Rescale() {
  uint32_t* cum = words_.Data();
  uint32_t* count = cum + counts_at_;
  // Half the divisor, so the shift rounds to nearest: with shift 7, a count of 200 becomes 264 >>
  // 7 = 2, while 63 would become 0 and is raised to 1.
  const uint32_t round = 1u << (rescale_shift_ - 1);
  uint32_t sum = 0;
  for (int32_t s = n_ - 1; s >= 0; --s) {
    uint32_t c = count[s];
    uint32_t scaled = (c + round) >> rescale_shift_;
    if (scaled == 0 && c != 0) scaled = 1;
    count[s] = scaled;
    sum += scaled;
    cum[s] = sum;
  }
}

}  // namespace kor
