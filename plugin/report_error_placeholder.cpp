// PLACEHOLDER until the error display exists: a report is one line on the process's
// error output, "report: <where> Error: <text>", with "(instance)" when it belongs to
// an instance; nothing is shown to the user and no code is looked up. The real display
// shows a message box on the instance's own thread. Replace this file; the hosts call
// only report_error.h.
#include <cstdio>

#include "plugin/report_error.h"

namespace kor {

void ReportError(PlugInst* instance, const char* text, const char* where) noexcept {
  std::fprintf(stderr, "report%s: %s Error: %s\n", instance ? " (instance)" : "", where ? where : "Unknown",
               text ? text : "Unknown");
  std::fflush(stderr);
}

void ReportErrorX(const ErrorX& error, PlugInst* instance) noexcept {
  ReportError(instance, error.What(), error.Where() ? error.Where() : "Unknown");
}

}  // namespace kor
