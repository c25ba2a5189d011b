#include <cstdio>

#include "plugin/plugin_module.h"

namespace kor {

// Diagnostics only: a browser gives the module no console, so this line is seen only
// where the process's error output is kept (the test browser's log).
void AssertHook(const char* message, int line, const char* file) noexcept {
  std::fprintf(stderr, "assert: %s:%d: %s\n", file ? file : "?", line, message ? message : "");
  std::fflush(stderr);
}

}  // namespace kor
