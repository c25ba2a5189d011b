// Test-only harness for reading a group tag on a reader thread while the test feeds its
// bytes piece by piece, so reports and hand-outs can be checked mid-stream.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/base/array.h"
#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "reader/container/kfi_file.h"
#include "reader/groups/kfi_group_base.h"
#include "reader/container/kfi_tag_registry.h"

namespace kor::test {

// A container read from a pipe with the test plugs and the real groups registered. With
// threaded, the reader thread starts at once; without, the test reads in place itself.
// The destructor discards what is left in the pipe and waits for the reader.
struct StreamingGroupRead {
  KFITagRegistry registry;
  BytePipe pipe{256};
  PipeBitStream stream{&pipe, 256};
  KFIFile file;
  bool threaded;
  explicit StreamingGroupRead(bool threaded = true);
  ~StreamingGroupRead();
  // Bytes [from, to) of b into the pipe; nothing for an empty range.
  void Write(const std::vector<uint8_t>& b, size_t from, size_t to);
  // All of b into the pipe, which then closes, and the read to its end (in place when the
  // harness was made without threaded); the read's error is thrown.
  void ReadAll(const std::vector<uint8_t>& b);
  // The root plug as a group, or null while its header has not been read.
  KFIGroupBase* Group();
};

// Polls pred every millisecond for up to five seconds: whether it came true, so a hung
// reader fails the test instead of stalling it.
template <typename Pred>
bool Until(Pred pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Releases the references a group handed out with its children and empties list.
void DropPlugs(Array<KFIPlug*>& list);

}  // namespace kor::test
