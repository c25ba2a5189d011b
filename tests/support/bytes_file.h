// Bytes that a test hands to a program by file: scenes for the test browser and the
// control's container.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kor::test {

// Writes bytes to path, replacing the file; false when it cannot be written whole.
inline bool WriteBytesToFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  const bool whole = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  return std::fclose(out) == 0 && whole;
}

}  // namespace kor::test
