// One libFuzzer target per reader entry point; KOR_FUZZ_ENTRY names the entry function
// of tests/support/fuzz_entries.h. A reported problem is turned into a crash so that the
// fuzzer keeps the input.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/fuzz_entries.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string problem = kor::test::KOR_FUZZ_ENTRY(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "fuzz entry problem: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
