// How errors caught at the hosts' entry points reach the user.
#pragma once

#include "core/base/error.h"

namespace kor {

class PlugInst;

// Shows text as an error or warning titled after where (null shows "Unknown"). With an
// instance the report belongs to that instance and never waits for the user on the
// caller's thread; without one (engine start) it is shown on the calling thread. A
// null text shows "Unknown". Never throws: it runs inside catch blocks.
void ReportError(PlugInst* instance, const char* text, const char* where) noexcept;
// ReportError with the error's what-text, and its where-text or "Unknown".
void ReportErrorX(const ErrorX& error, PlugInst* instance) noexcept;

}  // namespace kor
