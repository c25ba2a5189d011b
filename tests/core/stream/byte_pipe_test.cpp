/*
 * Checks what a byte pipe promises to a writing and a reading thread: when a read blocks, what
 * wakes it, what closing leaves readable, and that bytes keep their order while the buffer wraps
 * and grows. Blocking tests start a BackgroundRead, confirm it is still waiting, then write, close
 * or switch wait-all off to release it. They declare the pipe first, so the reader is joined while
 * the pipe still exists. A new pipe has wait-all on.
 */
#include "core/stream/byte_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/threads/event.h"
#include "tests/support/watchdog.h"

namespace kor {
namespace {

// A read on a thread of its own, so a test can see whether it blocks.
class BackgroundRead {
 public:
  // The thread starts in the body, so out_ and done_ already exist when it uses them. The pipe is
  // held by reference and must outlive this object.
  BackgroundRead(BytePipe& pipe, int32_t n) : out_(size_t(n)) {
    thread_ = std::thread([this, &pipe, n] {
      result_ = pipe.Read(out_.data(), n);
      done_.Set();
    });
  }
  // Blocks until the read returns, so a test has to release the reader before this object leaves
  // scope.
  ~BackgroundRead() { thread_.join(); }
  // Waits at most milliseconds for the read to return.
  bool Finished(uint32_t milliseconds) {
    if (finished_) return true;
    finished_ = done_.WaitTimeout(milliseconds);
    return finished_;
  }
  // Stays -1 until the read returns. Call it, or Out, only after Finished gave true: the event
  // orders the thread's writes before these reads.
  int32_t Result() const { return result_; }
  const std::vector<uint8_t>& Out() const { return out_; }

 private:
  std::vector<uint8_t> out_;
  int32_t result_ = -1;
  bool finished_ = false;
  Event done_;
  std::thread thread_;
};

TEST(BytePipe, ReadReturnsWhatIsThereWithWaitAllOff) {
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  const uint8_t three[3] = {7, 8, 9};
  EXPECT_EQ(pipe.Write(three, 3), 3);
  uint8_t out[100];
  EXPECT_EQ(pipe.Read(out, 100), 3);
  EXPECT_EQ(out[2], 9);
  EXPECT_EQ(pipe.Available(), 0);
}

TEST(BytePipe, EmptyReadBlocksUntilAWriteOfAnySize) {
  test::RunWithTimeout("blocked pipe read", 60, [] {
    BytePipe pipe(16);
    pipe.SetWaitAll(false);
    BackgroundRead read(pipe, 100);
    // A reader thread that starts late also passes this check, so 50 ms can miss a wrong early
    // return but cannot fail a correct pipe.
    EXPECT_FALSE(read.Finished(50));
    const uint8_t one = 42;
    pipe.Write(&one, 1);
    ASSERT_TRUE(read.Finished(20000));
    EXPECT_EQ(read.Result(), 1);
    EXPECT_EQ(read.Out()[0], 42);
  });
}

TEST(BytePipe, EmptyReadBlocksUntilCloseThenReturnsZero) {
  test::RunWithTimeout("blocked pipe read", 60, [] {
    BytePipe pipe(16);
    pipe.SetWaitAll(false);
    BackgroundRead read(pipe, 10);
    EXPECT_FALSE(read.Finished(50));
    pipe.Close();
    ASSERT_TRUE(read.Finished(20000));
    EXPECT_EQ(read.Result(), 0);
  });
}

TEST(BytePipe, WaitAllWaitsForTheWholeCountUntilSwitchedOff) {
  test::RunWithTimeout("wait-all pipe read", 60, [] {
    BytePipe pipe(16);
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    pipe.Write(data, 4);
    {
      // With 4 of the 10 bytes present the read must wait for the other 6. The inner scope joins
      // this reader before more bytes are written.
      BackgroundRead read(pipe, 10);
      EXPECT_FALSE(read.Finished(50));
      pipe.Write(data + 4, 6);
      ASSERT_TRUE(read.Finished(20000));
      EXPECT_EQ(read.Result(), 10);
      EXPECT_EQ(read.Out()[9], 9);
    }
    pipe.Write(data, 3);
    BackgroundRead read(pipe, 10);
    EXPECT_FALSE(read.Finished(50));
    pipe.SetWaitAll(false);  // wakes the waiting reader, which takes what is there
    ASSERT_TRUE(read.Finished(20000));
    EXPECT_EQ(read.Result(), 3);
  });
}

TEST(BytePipe, CloseLetsTheReaderDrainThenGivesZero) {
  BytePipe pipe(8);
  pipe.SetWaitAll(false);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  pipe.Write(data, 5);
  pipe.Close();
  EXPECT_TRUE(pipe.IsClosed());
  uint8_t out[8];
  EXPECT_EQ(pipe.Read(out, 2), 2);
  // Two of the five bytes are gone, so this gets 3, 4 and 5 although 8 were asked for.
  EXPECT_EQ(pipe.Read(out, 8), 3);
  EXPECT_EQ(out[2], 5);
  EXPECT_EQ(pipe.Read(out, 8), 0);
}

TEST(BytePipe, CloseDiscardDropsUnreadBytes) {
  BytePipe pipe(8);
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  pipe.Write(data, 5);
  pipe.CloseDiscard();
  uint8_t out[8];
  EXPECT_EQ(pipe.Read(out, 8), 0);  // wait-all on: a closed pipe still returns at once
  EXPECT_EQ(pipe.Available(), 0);
}

TEST(BytePipe, WriteAfterCloseIsDropped) {
  BytePipe pipe(8);
  pipe.SetWaitAll(false);
  pipe.Close();
  const uint8_t data[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(pipe.Write(data, 5), 0);
  EXPECT_EQ(pipe.Available(), 0);
  uint8_t out[8];
  EXPECT_EQ(pipe.Read(out, 8), 0);
}

TEST(BytePipe, WritesGrowInsteadOfBlockingOrLosingData) {
  BytePipe pipe(5120);
  pipe.SetWaitAll(false);
  std::vector<uint8_t> data(5115);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
  uint8_t skip[3000];
  pipe.Write(data.data(), 3000);
  pipe.Read(skip, 3000);  // the next bytes wrap
  // Both positions stand at 3000, so 2120 bytes fit before the end of the storage and 2995 go to
  // its front. That leaves 5119 - 5115 = 4 free bytes, so the ten that follow force growth with
  // wrapped contents.
  pipe.Write(data.data(), int32_t(data.size()));
  const uint8_t ten[10] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_EQ(pipe.Write(ten, 10), 10);
  EXPECT_EQ(pipe.Available(), 5125);
  std::vector<uint8_t> out(6000);
  EXPECT_EQ(pipe.Read(out.data(), 6000), 5125);
  EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
  EXPECT_EQ(out[5124], 9);
  // Without growth the write is cut to the free space.
  BytePipe small(8);
  EXPECT_EQ(small.Write(data.data(), 20, false), 7);
}

TEST(BytePipe, ReadToHandsTheBytesToAReader) {
  struct Sink : BytePipeReader {
    void Take(const uint8_t* data, int32_t count) override { bytes.insert(bytes.end(), data, data + count); }
    std::vector<uint8_t> bytes;
  } sink;
  BytePipe pipe(8);
  pipe.SetWaitAll(false);
  const uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  uint8_t skip[5];
  pipe.Write(data, 5);
  pipe.Read(skip, 5);
  pipe.Write(data, 6);  // wraps
  EXPECT_EQ(pipe.ReadTo(&sink, 100), 6);
  EXPECT_EQ(sink.bytes, std::vector<uint8_t>(data, data + 6));
  pipe.Close();
  EXPECT_EQ(pipe.ReadTo(&sink, 100), 0);
}

TEST(BytePipe, ConcurrentWriterAndReaderKeepEveryByteInOrder) {
  test::RunWithTimeout("concurrent pipe transfer", 120, [] {
    BytePipe pipe(64);
    pipe.SetWaitAll(false);
    const int64_t total = 20 * 1000 * 1000;
    std::atomic<bool> ok{true};
    std::thread reader([&] {
      std::vector<uint8_t> buf(7000);
      int64_t at = 0;
      uint32_t size_seed = 1;
      for (;;) {
        size_seed = size_seed * 1103515245u + 12345u;
        // The count is at least 1, so with wait-all off a result of 0 means that the pipe is
        // closed and empty.
        const int32_t got = pipe.Read(buf.data(), 1 + int32_t((size_seed >> 16) % 7000));
        if (got == 0) break;
        for (int32_t i = 0; i < got; ++i) {
          // The byte at position p is p * 7 + (p >> 11), cut to 8 bits. The first term alone
          // repeats every 256 bytes; the second shifts the pattern every 2048, which exposes a
          // loss of exactly 256 bytes.
          if (buf[size_t(i)] != uint8_t((at + i) * 7 + ((at + i) >> 11))) ok = false;
        }
        at += got;
      }
      if (at != total) ok = false;
    });
    std::vector<uint8_t> chunk(9000);
    uint32_t seed = 99;
    for (int64_t at = 0; at < total;) {
      seed = seed * 1664525u + 1013904223u;
      int64_t n = 1 + (seed >> 8) % 9000;
      if (n > total - at) n = total - at;
      for (int64_t i = 0; i < n; ++i) chunk[size_t(i)] = uint8_t((at + i) * 7 + ((at + i) >> 11));
      ASSERT_EQ(pipe.Write(chunk.data(), int32_t(n)), n);
      at += n;
    }
    pipe.Close();
    reader.join();
    EXPECT_TRUE(ok);
  });
}

}  // namespace
}  // namespace kor
