// Test-only guard that turns a hanging threaded test into a failure instead of a stuck run.
#pragma once

#include <functional>

namespace kor::test {

// Runs body on the calling thread while a watchdog thread waits; when body has not
// returned within seconds, the watchdog reports what hung and ends the process with a
// failure code (a hung thread cannot be unwound). Gtest assertions inside body work as
// usual.
void RunWithTimeout(const char* what, double seconds, const std::function<void()>& body);

}  // namespace kor::test
