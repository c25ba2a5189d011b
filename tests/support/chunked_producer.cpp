/*
 * Feeds a byte vector to a pipe from a background thread in seeded random chunk sizes, and waits
 * for that thread on Join or destruction.
 */
#include "tests/support/chunked_producer.h"

#include <random>

#include "core/stream/byte_pipe.h"

namespace kor::test {

ChunkedProducer::ChunkedProducer(BytePipe& pipe, std::vector<uint8_t> data, uint32_t seed, int32_t max_chunk,
                                 bool close)
    : data_(std::move(data)) {
  // The pipe is captured by reference, so it must outlive the thread.
  thread_ = std::thread([this, &pipe, seed, max_chunk, close] {
    std::mt19937 random(seed);
    // Mostly small chunks (where the reader's refills get interesting), some up to max_chunk.
    std::uniform_int_distribution<int32_t> small(1, 16);
    std::uniform_int_distribution<int32_t> large(1, max_chunk);
    size_t at = 0;
    while (at < data_.size()) {
      int32_t n = (random() & 3) ? small(random) : large(random);
      // The last chunk shrinks to fit: a draw of 16 with 5 bytes left writes 5.
      if (size_t(n) > data_.size() - at) n = int32_t(data_.size() - at);
      pipe.Write(data_.data() + at, n, true);
      at += size_t(n);
      if ((random() & 7) == 0) std::this_thread::yield();
    }
    if (close) pipe.Close();
  });
}

ChunkedProducer::~ChunkedProducer() { Join(); }

void ChunkedProducer::Join() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kor::test
