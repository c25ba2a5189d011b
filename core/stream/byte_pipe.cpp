/*
 * Moves bytes between threads by pairing one mutex-guarded ring with an event. Write, both closes
 * and switching wait-all off set the event. Both reads sleep in WaitForData, then take from the
 * ring before giving up the lock.
 */
#include "core/stream/byte_pipe.h"

namespace kor {

BytePipe::BytePipe(int32_t capacity) : ring_(capacity), data_arrived_(false, false) {}

int32_t BytePipe::Write(const void* data, int32_t n, bool grow) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (closed_) return 0;
  const int32_t put = ring_.Put(data, n, grow);
  data_arrived_.Set();
  return put;
}

void BytePipe::WaitForData(int64_t n, std::unique_lock<std::recursive_mutex>& lock) {
  // The reader re-tests after every wake-up, so a lost or an extra signal only costs a loop.
  for (;;) {
    if (closed_) return;
    const int64_t wanted = wait_all_ ? n : 1;
    if (ring_.Count() >= wanted) return;
    // Resetting under the lock can only erase signals for bytes Count has already seen. A Write
    // that slips in between the unlock and the Wait leaves the event set, so the Wait returns at
    // once.
    data_arrived_.Reset();
    lock.unlock();
    data_arrived_.Wait();
    lock.lock();
  }
}

int32_t BytePipe::Read(void* destination, int32_t n) {
  if (n <= 0) return 0;
  std::unique_lock<std::recursive_mutex> hold(lock_);
  WaitForData(n, hold);
  return ring_.Get(destination, n);
}

int32_t BytePipe::ReadTo(BytePipeReader* reader, int32_t n) {
  if (n <= 0) return 0;
  std::unique_lock<std::recursive_mutex> hold(lock_);
  WaitForData(n, hold);
  return ring_.GetTo(reader, n);
}

int64_t BytePipe::Available() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return ring_.Count();
}

bool BytePipe::IsClosed() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return closed_;
}

void BytePipe::Close() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  closed_ = true;
  data_arrived_.Set();
}

void BytePipe::CloseDiscard() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  closed_ = true;
  ring_.Discard();
  data_arrived_.Set();
}

void BytePipe::SetWaitAll(bool on) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  wait_all_ = on;
  // A sleeping reader may already have the one byte it now needs. Switching on only raises the
  // threshold, so nobody needs waking.
  if (!on) data_arrived_.Set();
}

}  // namespace kor
