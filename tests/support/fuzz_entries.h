// Test-only entry points that take arbitrary bytes through one part of the reader: the
// fuzz targets in tests/fuzz call them for every generated input, and the regression
// test replays the committed inputs through the very same functions, so a crash found by
// fuzzing stays fixed in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kor::test {

// Each entry reads data in place (no thread, no pipe) and returns an empty text when the
// reader behaved: bad input may give errors but never a broken object. A violated
// invariant (a drawable mesh whose rings do not hold, a coder that does not decode what
// its own encoder wrote) comes back as its description. Crashes, leaks and sanitizer
// reports are left to the process. Any thread, no shared state.

// A whole scene stream from memory, every tag of the format registered; then the scene
// walk, a load step of every texture, and every handed-out object checked at its levels.
std::string FuzzScene(const uint8_t* data, size_t size);

// A "umf" tag body fed to the tag plug with the system's attribute plugs: read from a
// stream, then pushed again in pieces whose sizes come from the data; both objects checked.
std::string FuzzUMFBody(const uint8_t* data, size_t size);

// The first byte picks a coder (arithmetic, value, Huffman, class code, or a round trip
// of the arithmetic and value coders over values taken from the data); the rest is the
// coder's stream.
std::string FuzzCoders(const uint8_t* data, size_t size);

// A JPEG file fed in pieces to the pipe decoder with output passes between them, then
// decoded whole from memory.
std::string FuzzJpeg(const uint8_t* data, size_t size);

// The targets by name, for the seed writer and the replay test; ends with a null name.
struct FuzzEntry {
  const char* name;
  std::string (*run)(const uint8_t* data, size_t size);
};
const FuzzEntry* FuzzEntries();

}  // namespace kor::test
