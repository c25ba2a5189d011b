// Test-only producer thread that feeds a byte pipe the way a network stream arrives.
#pragma once

#include <cstdint>
#include <thread>
#include <vector>

namespace kor {
class BytePipe;
}

namespace kor::test {

// Writes data into pipe from a thread of its own, in chunks of random sizes between 1 and
// max_chunk bytes (seeded, so a failure can be replayed), with an occasional yield so that
// the reader really runs short of data; closes the pipe at the end when close is set.
// The destructor joins the thread.
class ChunkedProducer {
 public:
  ChunkedProducer(BytePipe& pipe, std::vector<uint8_t> data, uint32_t seed, int32_t max_chunk = 65536,
                  bool close = true);
  ~ChunkedProducer();
  ChunkedProducer(const ChunkedProducer&) = delete;
  ChunkedProducer& operator=(const ChunkedProducer&) = delete;
  void Join();

 private:
  std::vector<uint8_t> data_;
  std::thread thread_;
};

}  // namespace kor::test
