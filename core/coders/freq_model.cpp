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
  ready_ = false;
}

void FreqModel::Init(int32_t n, int32_t increment_shift, int32_t rescale_shift) {
  CheckAlphabet(n, increment_shift, rescale_shift);
  // Charged before the entries grow: a refusal leaves the old model as it was.
  const int64_t bytes = int64_t(n + 1) * int64_t(sizeof(Entry));
  if (bytes > charge_.Bytes()) charge_.Set(bytes);
  entries_.SetSize(n + 1);
  Entry* e = entries_.Data();
  for (int32_t s = 0; s <= n; ++s) {
    e[s].count = 1;
    e[s].cumulative = uint32_t(n - s);
  }
  n_ = n;
  increment_shift_ = increment_shift;
  rescale_shift_ = rescale_shift;
  ready_ = true;
}

void FreqModel::Rescale() {
  Entry* e = entries_.Data();
  const uint32_t round = 1u << (rescale_shift_ - 1);
  uint32_t sum = 0;
  for (int32_t s = n_ - 1; s >= 0; --s) {
    uint32_t c = e[s].count;
    uint32_t scaled = (c + round) >> rescale_shift_;
    if (scaled == 0 && c != 0) scaled = 1;
    e[s].count = scaled;
    sum += scaled;
    e[s].cumulative = sum;
  }
}

}  // namespace kor
