// A steady tick on the window thread for animations: the periodic event host and its clients.
#pragma once

#include <cstdint>

#include "core/base/block_pool.h"
#include "core/base/ref_obj.h"
#include "core/threads/callback_list.h"
#include "viewer/periodic_server.h"

namespace kor {

class QWindow;
class VirtPeriodicEventHost;

// One animation ticked by a host (the platter spin, the trackball's inertia and fly-to).
// A counted object: the host holds one reference while the client is registered, so a
// client must live on the heap and its owner holds its own reference (a RefPtr). All of
// it runs on the window thread: OnEvent is called once per tick of the host.
class QPeriodicEventClient : public refobj {
 public:
  QPeriodicEventClient() noexcept = default;
  // Leaves the host first (Unregister).
  ~QPeriodicEventClient() override;

  virtual void OnSuspend() {}
  virtual void OnResume() {}
  // The host has let go of the client (removal, or the host's own end).
  virtual void OnRemove() {}
  // One tick. May suspend or remove this client, or others, and add clients (they are
  // ticked from the next tick on). Should not throw: the tick of the clients after this
  // one is lost (the host still completes the tick).
  virtual void OnEvent() = 0;

  // Registers with host, active or suspended; a client already registered elsewhere
  // leaves that host first. A null host only unregisters.
  void Attach(VirtPeriodicEventHost* host, bool suspended);
  // Leaves the host, when registered; the host's reference goes, which may end this
  // object (the caller holds its own reference when it goes on using it).
  void Unregister();
  void Suspend();
  void Resume();
  // Registered and not suspended.
  bool IsRunning() const;

  VirtPeriodicEventHost* Host() const noexcept { return host_; }
  void* Id() const noexcept { return id_; }

 private:
  friend class QPeriodicEventHost;

  VirtPeriodicEventHost* host_ = nullptr;
  void* id_ = nullptr;  // the host's record of this client
};

// The host interface; records are opaque ids. Window thread.
class VirtPeriodicEventHost {
 public:
  virtual ~VirtPeriodicEventHost() = default;

  // Registers client (the host takes a reference), returning its record; a null client
  // gives a null record.
  virtual void* AddClient(QPeriodicEventClient* client, bool suspended) = 0;
  // Unregisters: clears the client's host and id, calls its OnRemove and drops the
  // host's reference. Null is ignored.
  virtual void RemoveClient(void* record) = 0;
  virtual void SuspendClient(void* record) = 0;
  virtual void ResumeClient(void* record) = 0;
  virtual bool IsActive(void* record) = 0;
  // Ticks every active client once.
  virtual void Tick() = 0;
  virtual void SuspendAll() = 0;
  virtual void SetRate(float ticks_per_second) = 0;
  virtual int GetActiveCount() = 0;
};

// The host: one PeriodicClient on a PeriodicServer whose callback posts the window event
// "anim_evt2349087"; the window fires it on its own thread, and the host then ticks its
// active clients once each, calls the post-tick callback, and completes the server's run.
// Because the server waits for that, at most one tick per host is queued, and a busy
// window thread lowers the tick rate instead of queueing ticks. The timer runs while a
// client is active (30 ticks per second by default) and stops at the first tick that
// finds none.
//
// Everything runs on the window thread except the timer's callback, which runs on the
// server's worker and reads only the window pointer (written under the server's lock).
// Set the server before the first client is added (without one nothing is scheduled).
// Ticks are dropped, not queued, when there is no window or the post fails. A tick
// pending when the window changes or dies is completed, so the server never waits for
// a window that cannot answer. The host's end lets every client go (their host is
// cleared and the host's references dropped) and leaves its window.
class QPeriodicEventHost : public VirtPeriodicEventHost {
 public:
  // The name of the window event that carries the host's ticks.
  static constexpr const char* kTickEventName = "anim_evt2349087";

  QPeriodicEventHost();
  ~QPeriodicEventHost() override;
  QPeriodicEventHost(const QPeriodicEventHost&) = delete;
  QPeriodicEventHost& operator=(const QPeriodicEventHost&) = delete;

  // Moves a running timer to the new server.
  void SetServer(PeriodicServer* server);
  PeriodicServer* Server() const noexcept { return server_; }
  // Called as function(host, context, record) after every tick; a record without a
  // function removes it.
  void SetPostTickCallback(const Callback& callback) noexcept { post_tick_ = callback; }
  // Moves the tick handler from the old window to window (either may be null) and
  // completes a tick still pending on the old one. The host also leaves a window that is
  // destroyed.
  void SetWindow(QWindow* window);
  QWindow* Window() const noexcept { return window_; }

  void* AddClient(QPeriodicEventClient* client, bool suspended) override;
  void RemoveClient(void* record) override;
  void SuspendClient(void* record) override;
  void ResumeClient(void* record) override;
  bool IsActive(void* record) override;
  void Tick() override;
  void SuspendAll() override;
  // Restarts a running timer with the new period 1 / rate (a rate of 0 gives a period of
  // about 8.5e37 s: one tick at once and none after).
  void SetRate(float ticks_per_second) override;
  int GetActiveCount() override { return active_count_; }
  int GetSuspendedCount() const noexcept { return suspended_count_; }
  float Rate() const noexcept { return rate_; }
  // The server's schedule of the host (for tests and diagnostics).
  const PeriodicClient& Timer() const noexcept { return timer_; }

 private:
  struct ClientRecord {
    ClientRecord* previous;
    ClientRecord* next;
    QPeriodicEventClient* client;  // holds one reference
    bool suspended;
  };
  static bool OnTimer(void* timer, void* context, const Callback* record);
  static void OnWindowEvent(QWindow* window, void* context);
  static void OnWindowDestroyed(QWindow* window, void* context);

  double Period() const noexcept;
  void StartTimer();
  void Link(ClientRecord* record, bool suspended) noexcept;
  void Unlink(ClientRecord* record) noexcept;
  void StoreWindow(QWindow* window) noexcept;
  void LeaveWindow() noexcept;

  BlockPool pool_;
  PeriodicClient timer_;
  PeriodicServer* server_ = nullptr;
  ClientRecord* active_head_ = nullptr;
  int active_count_ = 0;
  ClientRecord* suspended_head_ = nullptr;
  int suspended_count_ = 0;
  ClientRecord* tick_cursor_ = nullptr;
  Callback post_tick_;
  QWindow* window_ = nullptr;
  float rate_ = 30.0f;
};

}  // namespace kor
