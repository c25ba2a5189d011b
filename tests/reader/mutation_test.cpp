// Damaged streams: seeded byte flips, insertions, deletions and overwrites of the
// well-formed fixtures, each read under a time bound through the fuzz entries, which
// check that every handed-out object stays drawable at all its levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support/fuzz_entries.h"
#include "tests/support/fuzz_inputs.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

using test::NamedInput;

// One damage of one of four kinds at a random place; a few of them per mutant.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& in, std::mt19937& random) {
  std::vector<uint8_t> out = in;
  const int damages = 1 + int(random() % 3);
  for (int d = 0; d < damages; ++d) {
    const size_t at = out.empty() ? 0 : size_t(random() % out.size());
    switch (random() % 4) {
      case 0:  // a flipped bit
        if (!out.empty()) out[at] ^= uint8_t(1u << (random() % 8));
        break;
      case 1: {  // inserted bytes
        const size_t n = 1 + random() % 8;
        for (size_t i = 0; i < n; ++i) out.insert(out.begin() + std::ptrdiff_t(at), uint8_t(random()));
        break;
      }
      case 2: {  // deleted bytes
        const size_t n = std::min(out.size() - at, size_t(1 + random() % 8));
        out.erase(out.begin() + std::ptrdiff_t(at), out.begin() + std::ptrdiff_t(at + n));
        break;
      }
      default: {  // a count or length overwritten with an extreme value
        static const uint8_t kExtremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x1F, 0xFE};
        const size_t n = std::min(out.size() - at, size_t(4));
        for (size_t i = 0; i < n; ++i) out[at + i] = kExtremes[random() % sizeof(kExtremes)];
        break;
      }
    }
  }
  return out;
}

struct Case {
  const char* entry;
  int mutants;  // over all inputs of the entry
};

const test::FuzzEntry* Entry(const char* name) {
  for (const test::FuzzEntry* e = test::FuzzEntries(); e->name; ++e) {
    if (std::string(e->name) == name) return e;
  }
  return nullptr;
}

// Every entry's fixtures, damaged: the read may list errors but never crashes, hangs or
// hands out a mesh whose rings do not hold. Seeded, so a failure names its mutant.
class Mutation : public ::testing::TestWithParam<Case> {};

TEST_P(Mutation, DamagedStreamsGiveErrorsAndDrawableObjectsOnly) {
  const Case& c = GetParam();
  const test::FuzzEntry* entry = Entry(c.entry);
  ASSERT_NE(entry, nullptr) << c.entry;
  const std::vector<NamedInput> inputs = test::FuzzInputs(c.entry);
  ASSERT_FALSE(inputs.empty()) << c.entry;
  std::mt19937 random(uint32_t(0x5EED0000u + uint32_t(c.mutants)));
  for (int i = 0; i < c.mutants; ++i) {
    const NamedInput& input = inputs[size_t(i) % inputs.size()];
    const std::vector<uint8_t> mutant = Mutate(input.bytes, random);
    std::string problem;
    const std::string what = std::string(c.entry) + " mutant " + std::to_string(i) + " of " + input.name;
    test::RunWithTimeout(what.c_str(), 60, [&] { problem = entry->run(mutant.data(), mutant.size()); });
    ASSERT_EQ(problem, "") << what;
  }
}

INSTANTIATE_TEST_SUITE_P(Entries, Mutation,
                         ::testing::Values(Case{"scene", 700}, Case{"umf", 350}, Case{"coders", 300},
                                           Case{"jpeg", 120}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.entry); });

}  // namespace
}  // namespace kor
