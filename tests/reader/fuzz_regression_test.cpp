// The inputs that fuzzing found faults with (tests/fuzz/regressions/TARGET/), replayed
// through the fuzz targets' own entry functions in every build; and the seed inputs,
// which must pass the same checks without any damage.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/fuzz_entries.h"
#include "tests/support/fuzz_inputs.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

// Gives an empty vector when the file cannot be opened. Otherwise it appends block by block until
// fread returns 0: a file of 5000 bytes arrives as 4096, then 904.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return bytes;
  uint8_t buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof(buffer), f)) > 0) bytes.insert(bytes.end(), buffer, buffer + n);
  std::fclose(f);
  return bytes;
}

const std::string kRegressionDir = KOR_TEST_DATA_DIR "/../fuzz/regressions";

TEST(FuzzRegression, EveryCommittedInputReplaysCleanly) {
  int replayed = 0;
  // The table of targets has no count; an entry with a null name ends it.
  for (const test::FuzzEntry* e = test::FuzzEntries(); e->name; ++e) {
    const std::filesystem::path dir = std::filesystem::u8path(kRegressionDir + "/" + e->name);
    std::error_code error;
    // A target without a directory of its own is skipped. The error_code overload reports a
    // missing path through its argument instead of throwing.
    if (!std::filesystem::is_directory(dir, error)) continue;
    for (const auto& file : std::filesystem::directory_iterator(dir, error)) {
      if (!file.is_regular_file()) continue;
      const std::string path = file.path().u8string();
      const std::vector<uint8_t> bytes = ReadFile(path);
      std::string problem;
      // The entry function returns a description of what went wrong, or an empty string when its
      // checks hold.
      test::RunWithTimeout(path.c_str(), 60, [&] { problem = e->run(bytes.data(), bytes.size()); });
      EXPECT_EQ(problem, "") << path;
      ++replayed;
    }
  }
  // Without this, a wrong directory path would let the test pass with nothing replayed.
  EXPECT_GT(replayed, 0) << "no regression inputs under " << kRegressionDir;
}

TEST(FuzzRegression, SeedInputsPassTheTargetsChecks) {
  for (const test::FuzzEntry* e = test::FuzzEntries(); e->name; ++e) {
    for (const test::NamedInput& input : test::FuzzInputs(e->name)) {
      EXPECT_EQ(e->run(input.bytes.data(), input.bytes.size()), "") << e->name << "/" << input.name;
    }
  }
}

}  // namespace
}  // namespace kor
