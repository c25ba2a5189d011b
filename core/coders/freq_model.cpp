#include "core/coders/freq_model.h"

#include "core/base/error.h"

namespace kor {

void FreqModel::Init(int32_t n, int32_t increment_shift, int32_t rescale_shift) {
  if (n < 0 || n > kMaxSymbols) throw ErrorX("FreqModel", "bad alphabet size", false);
  if (increment_shift < 0 || increment_shift > 31 || rescale_shift < 1 || rescale_shift > 31)
    throw ErrorX("FreqModel", "bad shift", false);
  entries_.SetSize(n + 1);
  Entry* e = entries_.Data();
  for (int32_t s = 0; s <= n; ++s) {
    e[s].count = 1;
    e[s].cumulative = uint32_t(n - s);
  }
  n_ = n;
  increment_shift_ = increment_shift;
  rescale_shift_ = rescale_shift;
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
