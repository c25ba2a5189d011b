// The timer thread that drives everything in the viewer that happens by itself over time,
// and the timed clients it serves.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/threads/callback_list.h"

namespace kor {

class PeriodicServer;

// One timed job on a PeriodicServer, embedded in its user. When the client falls due the
// server's worker thread calls the callback as function(client, context, record) with the
// server's lock held; the callback should only post a named event to a window
// (QWindow::PostEvent) and return. The worker then waits until the run is reported done
// (Done, usually from the posted event's handler on the window thread) before it serves
// anybody else, so a client never runs twice at once and a slow window thread stretches
// the schedule instead of piling up events. A callback that delivers nothing (no window,
// the post failed) must call Done itself.
//
// Schedule, Cancel and Done may be called from any thread, the callback's own included
// (the server's lock is recursive). The client must outlive its schedule: the destructor
// cancels it. SetCallback and SetName belong to the owner while the client is idle.
class PeriodicClient {
 public:
  PeriodicClient() noexcept = default;
  explicit PeriodicClient(const char* name) noexcept : name_(name ? name : "") {}
  ~PeriodicClient() { Cancel(); }
  PeriodicClient(const PeriodicClient&) = delete;
  PeriodicClient& operator=(const PeriodicClient&) = delete;

  void SetCallback(const Callback& callback) noexcept { callback_ = callback; }
  // A text for diagnostics; borrowed, so a literal or a string that outlives the client.
  void SetName(const char* name) noexcept { name_ = name ? name : ""; }
  const char* Name() const noexcept { return name_; }

  // Puts the client on server's schedule, due at once and then every period seconds after
  // its previous due time. A client already scheduled with this server moves to its new
  // due time, and when the worker is waiting for this client's run, the wait ends and the
  // pending re-arm is dropped. A client scheduled with another server is cancelled there
  // first; a null server only cancels. Starts the worker thread when it is not running
  // (a failed start leaves the client queued; the next Schedule tries again). A heap that
  // cannot grow throws MemErrorX and leaves the client as it was.
  void Schedule(PeriodicServer* server, double period);

  // Reports the run whose callback was called as finished, so the worker re-arms this
  // client and goes on. Harmless when no run is open (called twice, or after Cancel).
  void Done() noexcept;

  // Takes the client off its server's schedule; when the worker is waiting for this
  // client's run, the wait ends at once and the client is not re-armed. Idle afterwards
  // (no server) and may be scheduled again. Nothing when idle.
  void Cancel() noexcept;

  // Scheduled with a server (queued, running or awaiting Done).
  bool IsScheduled() const noexcept { return server_.load(std::memory_order_acquire) != nullptr; }
  // A run's callback was called and Done has not come yet.
  bool IsRunning() const noexcept { return running_.load(std::memory_order_acquire); }
  PeriodicServer* Server() const noexcept { return server_.load(std::memory_order_acquire); }

 private:
  friend class PeriodicServer;

  double due_ = 0;          // on the server's schedule time; under the server's lock
  int32_t heap_index_ = -1;  // position in the server's heap, -1 when not queued; under the lock
  Callback callback_;
  // Written under the server's lock, read without it by the owner's own calls.
  std::atomic<PeriodicServer*> server_{nullptr};
  // Set by the worker before the callback, cleared by Done on another thread.
  std::atomic<bool> running_{false};
  double period_ = 0;  // under the lock
  const char* name_ = "";
};

// The server: a binary min-heap of clients by due time and one worker thread that runs
// them (see PeriodicClient). A late run shifts the whole schedule by its lateness (the
// lag), so after a stall of the window thread at most one overdue run follows at once and
// clients keep their period afterwards instead of catching up in a burst.
//
// The process has one server (Global), made at module load; the plug-in hands it to
// everything that schedules clients. Engine stop calls Shutdown, which joins the worker.
// Destruction (static destruction at unload) only signals the worker and never joins it:
// joining there would deadlock under the loader lock. Every operation may be called from
// any thread, except that Shutdown must not run on the worker thread.
class PeriodicServer {
 public:
  // The clock in seconds that the schedule follows; Clock::Seconds by default.
  using ClockFunction = double (*)(void* context);

  // Identifies one run of one client, so that whoever holds the run's posted event can
  // complete it later without a pointer to the client (which may be gone by then).
  struct RunToken {
    PeriodicServer* server = nullptr;
    uint64_t serial = 0;
    bool IsValid() const noexcept { return server != nullptr; }
  };

  // What one pass of the worker loop did; see RunPassForTesting.
  struct Pass {
    PeriodicClient* ran = nullptr;  // the client whose callback ran and whose Done is awaited
    bool sleeps_forever = false;    // nothing ran: the worker would wait for a wake without time-out
    uint32_t sleep_ms = 0;          // nothing ran: ... or at most this long
  };

  PeriodicServer();
  // A server on another clock. Without threaded, no worker thread is ever started and
  // the worker loop runs only through RunPassForTesting and EndRunForTesting.
  PeriodicServer(ClockFunction clock, void* clock_context, bool threaded);
  ~PeriodicServer();
  PeriodicServer(const PeriodicServer&) = delete;
  PeriodicServer& operator=(const PeriodicServer&) = delete;

  // The server of the process.
  static PeriodicServer& Global();

  // Stops the worker: every client is taken off the schedule (idle, no server), a
  // waiting worker is released and the thread joined. A later Schedule starts a new
  // worker. Nothing when no worker was started. Not on the worker thread.
  void Shutdown();

  // The server's lock (recursive). The callbacks run under it, so data a callback reads
  // can be changed atomically with respect to every run by writing it under this lock.
  std::recursive_mutex& Mutex() noexcept;

  // The run whose callback is executing on the calling thread, or an invalid token.
  static RunToken CurrentRun() noexcept;
  // Completes the run of the token as Done would, when that run is still the one the
  // worker awaits; nothing otherwise. The token's server must still exist.
  static void CompleteRun(const RunToken& token) noexcept;

  // Clients on the schedule, the worker's lag in seconds.
  int32_t ScheduledCount() const;
  double Lag() const;

  // Test seam (servers made without threaded): one pass of the worker loop on the
  // calling thread at the clock's time. When a client is due its callback runs and Pass
  // names it; the caller then reports the run done (Done, Cancel or Schedule) and calls
  // EndRunForTesting, which re-arms the client as the worker would after its wait.
  Pass RunPassForTesting();
  void EndRunForTesting(PeriodicClient* ran);

 private:
  friend class PeriodicClient;
  struct Shared;

  Shared* shared_;
};

}  // namespace kor
