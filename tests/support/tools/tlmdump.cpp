// tlmdump: reads a scene file with the viewer's own reader and prints what it built as
// one JSON document (see tests/support/scene_dump.h for the fields).
//
//   tlmdump FILE [--level N|--level max] [--faces] [--positions] [--heap-limit BYTES]
//
//   --level N           every object at record N before dumping (0: base mesh; default max)
//   --faces             add each object's current faces as vertex ids ("faces_list")
//   --positions         add each object's current vertex positions by id ("positions")
//   --heap-limit BYTES  the tool's allocations (operator new) fail once they would pass
//                       BYTES in all, as an exhausted heap does (for tests)
// Exit code 0 when the file was read (whatever errors the document lists), 2 on bad
// arguments or a file that cannot be opened. When the tool itself runs out of memory,
// the document is the error ("tlmdump", "Not enough memory") with no objects, exit code 0:
// it is written without allocating.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "tests/support/scene_dump.h"

namespace {

// The tool's own heap as --heap-limit sees it: the bytes every operator new asked for.
std::atomic<int64_t> g_heap_limit{-1};
std::atomic<int64_t> g_heap_asked{0};

void* Allocate(std::size_t n) {
  const int64_t limit = g_heap_limit.load(std::memory_order_relaxed);
  if (limit >= 0 && g_heap_asked.fetch_add(int64_t(n), std::memory_order_relaxed) + int64_t(n) > limit) {
    throw std::bad_alloc();
  }
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

const char kOutOfMemoryDocument[] =
    "{\"result\": null, \"errors\": [{\"where\": \"tlmdump\", \"what\": \"Not enough memory\"}], "
    "\"bbox\": null, \"objects\": []}\n";

int OutOfMemory() {
  std::fwrite(kOutOfMemoryDocument, 1, sizeof kOutOfMemoryDocument - 1, stdout);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

int Usage(const char* problem) {
  std::fprintf(stderr,
               "tlmdump: %s\nusage: tlmdump FILE [--level N|--level max] [--faces] [--positions] "
               "[--heap-limit BYTES]\n",
               problem);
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

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

int main(int argc, char** argv) {
  int64_t heap_limit = -1;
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
    } else if (a == "--heap-limit") {
      if (i + 1 >= argc) return Usage("--heap-limit needs a value");
      char* end = nullptr;
      errno = 0;
      const long long v = std::strtoll(argv[++i], &end, 10);
      if (!*argv[i] || *end || errno || v < 0) return Usage("--heap-limit takes a byte count");
      heap_limit = v;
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
    g_heap_asked.store(0);
    g_heap_limit.store(heap_limit);
    const std::string json = kor::test::DumpScene(bytes, options);
    std::fwrite(json.data(), 1, json.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 2;
  } catch (const std::bad_alloc&) {
    return OutOfMemory();
  } catch (const kor::MemErrorX&) {
    return OutOfMemory();
  } catch (const kor::ErrorX& e) {
    std::fprintf(stderr, "tlmdump: %s: %s\n", e.Where() ? e.Where() : "", e.What() ? e.What() : "");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tlmdump: %s\n", e.what());
  }
  return 2;
}
