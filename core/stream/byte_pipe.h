// The thread-safe byte pipe from one producer thread to one consumer thread.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/stream/byte_ring.h"
#include "core/threads/event.h"

namespace kor {

// A growable ring from one writer thread to one reader thread. Writes never block and never
// lose data (the ring grows; a failed growth throws MemErrorX on the writer's thread and keeps
// the old contents). Reads block until data is there or the pipe is closed and return 0 only
// when it is closed and drained. Closing is final: Close lets the reader drain what is left,
// CloseDiscard drops it. Every operation may be called from either thread; the reader must
// have stopped before the destructor runs.
class BytePipe {
 public:
  explicit BytePipe(int32_t capacity = 5120);
  BytePipe(const BytePipe&) = delete;
  BytePipe& operator=(const BytePipe&) = delete;

  // Appends n bytes (cut to the free space when grow is false) and wakes the reader; returns
  // the count put, 0 after the pipe was closed (the data is dropped).
  int32_t Write(const void* data, int32_t n, bool grow = true);
  // Waits for data (see SetWaitAll), then copies up to n bytes out. Returns the count, which
  // is 0 only when the pipe is closed and drained (or n <= 0).
  int32_t Read(void* destination, int32_t n);
  // As Read, but hands the bytes to reader (inside the pipe's lock).
  int32_t ReadTo(BytePipeReader* reader, int32_t n);
  // Bytes held now.
  int64_t Available();
  bool IsClosed();
  // The writer has finished: no more data will come; data already held can still be read.
  void Close();
  // As Close, and the unread bytes are dropped: the next read returns 0.
  void CloseDiscard();
  // With wait-all on (the default) a read waits until n bytes are held or the pipe closes;
  // off, a read returns as soon as one byte is there. Switching it off wakes a waiting reader.
  void SetWaitAll(bool on);

 private:
  // Called with lock held; releases it while it sleeps on the data event.
  void WaitForData(int64_t n, std::unique_lock<std::recursive_mutex>& lock);

  ByteRing ring_;
  Event data_arrived_;  // auto-reset
  std::recursive_mutex lock_;
  bool closed_ = false;
  bool wait_all_ = true;
};

}  // namespace kor
