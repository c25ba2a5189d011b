#include "core/threads/thread.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <system_error>

#include "core/base/error.h"

namespace kor {

namespace {

struct StartBlock {
  Thread::Function function;
  void* argument;
};

std::atomic<bool> g_fail_next_start{false};

void ThreadEntry(StartBlock* block) noexcept {
  // The block is the new thread's: take what it holds and free it before the work starts,
  // so nothing the function does can leak it.
  const Thread::Function function = block->function;
  void* const argument = block->argument;
  std::free(block);
  try {
    function(argument);
  } catch (...) {
    // Nothing may unwind out of a thread top: that would end the process.
  }
}

}  // namespace

Thread::~Thread() {
  if (thread_.joinable()) thread_.detach();
}

bool Thread::Start(Function function, void* argument) {
  if (thread_.joinable()) thread_.detach();
  auto* block = static_cast<StartBlock*>(MallocOrThrow(sizeof(StartBlock)));
  block->function = function;
  block->argument = argument;
  try {
    if (g_fail_next_start.exchange(false)) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    thread_ = std::thread(ThreadEntry, block);
  } catch (const std::system_error&) {
    std::free(block);
    return false;
  } catch (const std::bad_alloc&) {
    std::free(block);
    return false;
  }
  return true;
}

void Thread::Join() {
  if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
  thread_.join();
}

void Thread::FailNextStartForTesting() noexcept { g_fail_next_start.store(true); }

}  // namespace kor
