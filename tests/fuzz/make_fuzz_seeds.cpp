// Writes the seed inputs of every fuzz target into DIR/<target>/<name>, from the same
// writers the tests use, so the seeds follow the format as it grows.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "tests/support/fuzz_entries.h"
#include "tests/support/fuzz_inputs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0777);
  int written = 0;
  for (const kor::test::FuzzEntry* e = kor::test::FuzzEntries(); e->name; ++e) {
    const std::string sub = dir + "/" + e->name;
    mkdir(sub.c_str(), 0777);
    for (const kor::test::NamedInput& input : kor::test::FuzzInputs(e->name)) {
      const std::string path = sub + "/" + input.name;
      std::FILE* f = std::fopen(path.c_str(), "wb");
      if (!f || std::fwrite(input.bytes.data(), 1, input.bytes.size(), f) != input.bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
      }
      std::fclose(f);
      ++written;
    }
  }
  std::printf("%d seeds in %s\n", written, dir.c_str());
  return 0;
}
