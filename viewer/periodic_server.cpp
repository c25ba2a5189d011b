#include "viewer/periodic_server.h"

#include <cmath>

#include "core/base/array.h"
#include "core/threads/clock.h"
#include "core/threads/event.h"
#include "core/threads/thread.h"

namespace kor {

namespace {

double SystemClock(void*) { return Clock::Seconds(); }

// A wait longer than this many milliseconds does not fit the 32-bit count the waits take
// (a host ticking at rate 0 asks for about 8.5e37 s); it is made without time-out, and
// every schedule change wakes the worker anyway.
constexpr double kLongestTimedWaitMs = 4294967294.0;

thread_local PeriodicServer::RunToken t_current_run;

}  // namespace

// Everything the worker thread touches lives here, apart from the server object: at
// static destruction the server only signals a worker it may not join, and the last of
// the two to let go frees this block (a worker that the process has already killed leaves
// it behind, which is all that is left to do then).
struct PeriodicServer::Shared {
  Shared(PeriodicServer* owner, ClockFunction clock, void* clock_context, bool threaded)
      : owner(owner), clock(clock ? clock : SystemClock), clock_context(clock_context), threaded(threaded),
        heap(8, false) {}

  PeriodicServer* const owner;
  const ClockFunction clock;
  void* const clock_context;
  const bool threaded;

  std::recursive_mutex lock;  // guards every field below and the clients' due times and heap indices
  bool stop = false;
  bool started = false;
  Thread thread;
  Array<PeriodicClient*> heap;
  PeriodicClient* current = nullptr;  // the client whose Done the worker awaits
  uint64_t run_serial = 0;            // counts the runs; the current run's number
  Event wake;                         // auto-reset: schedule changes and stop
  Event done;                         // auto-reset: the awaited run is done or gone
  double lag = 0;
  std::atomic<int32_t> holders{1};  // the server object and a started worker

  double Now() { return clock(clock_context); }

  // --- heap on due time; parent of i is (i - 1) / 2 ---
  void Place(int32_t i, PeriodicClient* client) noexcept {
    heap[i] = client;
    client->heap_index_ = i;
  }
  void SiftUp(int32_t i) noexcept {
    PeriodicClient* moving = heap[i];
    while (i > 0) {
      int32_t parent = (i - 1) / 2;
      if (!(moving->due_ < heap[parent]->due_)) break;
      Place(i, heap[parent]);
      i = parent;
    }
    Place(i, moving);
  }
  void SiftDown(int32_t i) noexcept {
    PeriodicClient* moving = heap[i];
    const int32_t count = heap.Count();
    for (;;) {
      int32_t child = 2 * i + 1;
      if (child >= count) break;
      if (child + 1 < count && heap[child + 1]->due_ < heap[child]->due_) ++child;
      if (!(heap[child]->due_ < moving->due_)) break;
      Place(i, heap[child]);
      i = child;
    }
    Place(i, moving);
  }
  // A changed due time moves the entry up when it is now earlier than its parent, else down.
  void Fix(int32_t i) noexcept {
    if (i > 0 && heap[i]->due_ < heap[(i - 1) / 2]->due_) SiftUp(i);
    else SiftDown(i);
  }
  void Insert(PeriodicClient* client) {
    heap.PushBack(client);  // may throw MemErrorX before anything changed
    client->heap_index_ = heap.Count() - 1;
    SiftUp(heap.Count() - 1);
  }
  void Remove(PeriodicClient* client) noexcept {
    int32_t i = client->heap_index_;
    client->heap_index_ = -1;
    int32_t last = heap.Count() - 1;
    PeriodicClient* moved = heap[last];
    heap.RemoveAt(last);
    if (i == last) return;
    Place(i, moved);
    Fix(i);
  }

  // Takes every client off the schedule (Shutdown, destruction).
  void CancelAllLocked() noexcept {
    for (PeriodicClient* client : heap) {
      client->heap_index_ = -1;
      client->server_.store(nullptr, std::memory_order_release);
    }
    heap.Clear();
    current = nullptr;
  }

  void CancelLocked(PeriodicClient* client) noexcept {
    if (client->heap_index_ >= 0) Remove(client);
    if (current == client) {
      current = nullptr;
      done.Set();
    }
    wake.Set();
    client->server_.store(nullptr, std::memory_order_release);
  }

  // Steps 2 to 5 of the worker loop, under the lock: runs the top client when it is due on
  // the schedule time (clock minus lag), else says how long to sleep.
  Pass PassLocked() {
    Pass pass;
    current = nullptr;
    if (heap.Empty()) {
      lag = 0;
      wake.Reset();
      pass.sleeps_forever = true;
      return pass;
    }
    PeriodicClient* top = heap[0];
    const double now = Now();
    if (top->due_ <= now - lag) {
      lag = now - top->due_;  // how late this run is: the schedule shifts by as much
      done.Reset();
      current = top;
      ++run_serial;
      top->running_.store(true, std::memory_order_release);
      const RunToken outer = t_current_run;
      t_current_run = RunToken{owner, run_serial};
      const Callback callback = top->callback_;
      try {
        callback.Call(top);
      } catch (...) {
        // Nothing may leave the worker's top; a callback that fails has delivered
        // nothing, so its run is over.
        if (current == top) {
          top->running_.store(false, std::memory_order_release);
          done.Set();
        }
      }
      t_current_run = outer;
      pass.ran = top;
      return pass;
    }
    const double old_lag = lag;
    lag = std::max(now - top->due_, 0.0);
    wake.Reset();
    const double wait_ms = (top->due_ - (now - old_lag)) * 1000.0;
    if (!(wait_ms <= kLongestTimedWaitMs)) {
      pass.sleeps_forever = true;  // also NaN from an absurd period
    } else {
      // Truncated to whole milliseconds, but never to 0 while the client is not due: a
      // wait of 0 returns at once, and the worker would spin until the clock gets there.
      pass.sleep_ms = wait_ms >= 1.0 ? uint32_t(wait_ms) : 1;
    }
    return pass;
  }

  // After the wait for Done: re-arms the client from its previous due time when it is
  // still the awaited one (not cancelled or rescheduled meanwhile).
  void EndRunLocked(PeriodicClient* ran) {
    if (!ran || current != ran) return;
    current = nullptr;
    ran->due_ += ran->period_;
    if (ran->heap_index_ < 0) Insert(ran);
    else Fix(ran->heap_index_);
  }

  void WorkerLoop() {
    std::unique_lock<std::recursive_mutex> hold(lock);
    while (!stop) {
      Pass pass = PassLocked();
      hold.unlock();
      if (pass.ran) done.Wait();
      else if (pass.sleeps_forever) wake.Wait();
      else wake.WaitTimeout(pass.sleep_ms);
      hold.lock();
      if (stop) break;
      try {
        EndRunLocked(pass.ran);
      } catch (...) {
        // The heap could not take the client back (exhausted heap); it stays off the
        // schedule until its owner schedules it again.
      }
    }
  }

  static void WorkerTop(void* argument) {
    Shared* shared = static_cast<Shared*>(argument);
    try {
      shared->WorkerLoop();
    } catch (...) {
      // A lock that cannot be taken; the worker ends and the next Schedule starts another.
      std::lock_guard<std::recursive_mutex> hold(shared->lock);
      shared->started = false;
    }
    Release(shared);
  }

  // Starts the worker when none runs; under the lock.
  void StartWorkerLocked() {
    if (!threaded || started) return;
    holders.fetch_add(1, std::memory_order_relaxed);
    started = true;
    bool ok = false;
    try {
      ok = thread.Start(WorkerTop, this);
    } catch (...) {
    }
    if (!ok) {
      started = false;
      holders.fetch_sub(1, std::memory_order_relaxed);
    }
  }

  static void Release(Shared* shared) noexcept {
    if (shared->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared;
  }
};

PeriodicServer::PeriodicServer() : PeriodicServer(nullptr, nullptr, true) {}

PeriodicServer::PeriodicServer(ClockFunction clock, void* clock_context, bool threaded)
    : shared_(new Shared(this, clock, clock_context, threaded)) {}

PeriodicServer::~PeriodicServer() {
  Shared* shared = shared_;
  {
    std::lock_guard<std::recursive_mutex> hold(shared->lock);
    shared->stop = true;
    shared->CancelAllLocked();
  }
  shared->wake.Set();
  shared->done.Set();
  Shared::Release(shared);
}

PeriodicServer& PeriodicServer::Global() {
  static PeriodicServer server;
  return server;
}

namespace {
// The process's server is made while the module loads, before any thread can ask for it.
[[maybe_unused]] PeriodicServer& g_made_at_load = PeriodicServer::Global();
}  // namespace

void PeriodicServer::Shutdown() {
  Shared* shared = shared_;
  {
    std::lock_guard<std::recursive_mutex> hold(shared->lock);
    if (!shared->started) return;
    shared->stop = true;
    shared->CancelAllLocked();
  }
  shared->wake.Set();
  shared->done.Set();
  if (shared->thread.IsCurrentThread()) return;  // cannot join itself; the loop ends on its own
  shared->thread.Join();
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  shared->stop = false;
  shared->started = false;
  shared->lag = 0;
}

std::recursive_mutex& PeriodicServer::Mutex() noexcept { return shared_->lock; }

PeriodicServer::RunToken PeriodicServer::CurrentRun() noexcept { return t_current_run; }

void PeriodicServer::CompleteRun(const RunToken& token) noexcept {
  if (!token.server) return;
  Shared* shared = token.server->shared_;
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  if (!shared->current || shared->run_serial != token.serial) return;
  shared->current->running_.store(false, std::memory_order_release);
  shared->done.Set();
}

int32_t PeriodicServer::ScheduledCount() const {
  std::lock_guard<std::recursive_mutex> hold(shared_->lock);
  return shared_->heap.Count();
}

double PeriodicServer::Lag() const {
  std::lock_guard<std::recursive_mutex> hold(shared_->lock);
  return shared_->lag;
}

PeriodicServer::Pass PeriodicServer::RunPassForTesting() {
  std::lock_guard<std::recursive_mutex> hold(shared_->lock);
  return shared_->PassLocked();
}

void PeriodicServer::EndRunForTesting(PeriodicClient* ran) {
  std::lock_guard<std::recursive_mutex> hold(shared_->lock);
  shared_->EndRunLocked(ran);
}

void PeriodicClient::Schedule(PeriodicServer* server, double period) {
  PeriodicServer* old = server_.load(std::memory_order_acquire);
  if (old && old != server) Cancel();
  if (!server) return;
  PeriodicServer::Shared* shared = server->shared_;
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  const double due = shared->Now() - shared->lag;
  if (heap_index_ < 0) {
    const double old_due = due_;
    due_ = due;
    try {
      shared->Insert(this);
    } catch (...) {
      due_ = old_due;
      throw;
    }
  } else {
    due_ = due;
    shared->Fix(heap_index_);
  }
  period_ = period;
  server_.store(server, std::memory_order_release);
  if (shared->current == this) {
    // The new schedule replaces the re-arm the worker would make after this run.
    shared->current = nullptr;
    shared->done.Set();
  }
  shared->StartWorkerLocked();
  shared->wake.Set();
}

void PeriodicClient::Done() noexcept {
  if (!running_.exchange(false, std::memory_order_acq_rel)) return;
  PeriodicServer* server = server_.load(std::memory_order_acquire);
  if (!server) return;
  PeriodicServer::Shared* shared = server->shared_;
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  if (shared->current == this) shared->done.Set();
}

void PeriodicClient::Cancel() noexcept {
  PeriodicServer* server = server_.load(std::memory_order_acquire);
  if (!server) return;
  PeriodicServer::Shared* shared = server->shared_;
  std::lock_guard<std::recursive_mutex> hold(shared->lock);
  // Shutdown may have taken the client off meanwhile.
  if (server_.load(std::memory_order_acquire) != server) return;
  shared->CancelLocked(this);
}

}  // namespace kor
