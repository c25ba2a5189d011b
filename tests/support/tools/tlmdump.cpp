// tlmdump: reads a scene file with the viewer's own reader and prints what it built as
// one JSON document (see tests/support/scene_dump.h for the fields).
//
//   tlmdump FILE [--level N|--level max] [--faces] [--positions]
//
//   --level N     every object at record N before dumping (0: base mesh; default max)
//   --faces       add each object's current faces as vertex ids ("faces_list")
//   --positions   add each object's current vertex positions by id ("positions")
// Exit code 0 when the file was read (whatever errors the document lists), 2 on bad
// arguments or a file that cannot be opened.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "tests/support/scene_dump.h"

namespace {

int Usage(const char* problem) {
  std::fprintf(stderr, "tlmdump: %s\nusage: tlmdump FILE [--level N|--level max] [--faces] [--positions]\n", problem);
  return 2;
}

bool ParseLevel(const char* text, int32_t& level) {
  if (std::strcmp(text, "max") == 0) {
    level = kor::test::kDumpMaxLevel;
    return true;
  }
  if (!*text) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text, &end, 10);
  if (*end || errno || v < 0 || v > INT32_MAX) return false;
  level = int32_t(v);
  return true;
}

bool ReadFile(const char* path, std::vector<uint8_t>& out) {
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t buf[1 << 16];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  const bool ok = !std::ferror(f);
  const int error = errno;
  std::fclose(f);
  errno = error;
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  kor::test::SceneDumpOptions options;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--level") {
      if (i + 1 >= argc) return Usage("--level needs a value");
      if (!ParseLevel(argv[++i], options.level)) return Usage("--level takes a record number or max");
    } else if (a == "--faces") {
      options.faces = true;
    } else if (a == "--positions") {
      options.positions = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return Usage(("unknown option " + a).c_str());
    } else if (path) {
      return Usage("one file only");
    } else {
      path = argv[i];
    }
  }
  if (!path) return Usage("no file given");
  std::vector<uint8_t> bytes;
  if (!ReadFile(path, bytes)) {
    std::fprintf(stderr, "tlmdump: cannot read %s: %s\n", path, std::strerror(errno));
    return 2;
  }
  try {
    const std::string json = kor::test::DumpScene(bytes, options);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  } catch (const kor::ErrorX& e) {
    std::fprintf(stderr, "tlmdump: %s: %s\n", e.Where() ? e.Where() : "", e.What() ? e.What() : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tlmdump: %s\n", e.what());
  }
  return 2;
}
