/*
 * Reads a whole scene file from the build's output folder; one that cannot be opened or is empty
 * leaves the count untouched.
 */
#include "tests/support/scene_read.h"

#include <fstream>
#include <iterator>

namespace kor {
namespace test {

std::vector<uint8_t> ReadBuildTimeScene(const std::string& name, int32_t* found) {
  std::ifstream f(std::string(KOR_TEST_OUTPUT_DIR) + name, std::ios::binary);
  if (!f) return {};
  std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  if (!bytes.empty()) ++*found;
  return bytes;
}

}  // namespace test
}  // namespace kor
