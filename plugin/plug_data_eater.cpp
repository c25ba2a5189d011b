#include "plugin/plug_data_eater.h"

namespace kor {

// The browser reads the result as the number of bytes consumed and offers the rest
// again: a running total would make it skip or repeat data.
int32_t PlugDataEater::Write(const void* /*data*/, int32_t length) {
  if (length <= 0) return 0;
  CountBytes(length);
  return length;
}

void PlugDataEater::EndOfData() {}

void PlugDataEater::SetName(const char* url) { name_ = url; }

void PlugDataEater::SetSize(uint64_t /*bytes*/) {}

}  // namespace kor
