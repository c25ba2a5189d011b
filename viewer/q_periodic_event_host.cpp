#include "viewer/q_periodic_event_host.h"

#include <initializer_list>

#include "core/math/fvector.h"
#include "viewer/q_window.h"

namespace kor {

// ---------------------------------------------------------------------------------------
// Client

QPeriodicEventClient::~QPeriodicEventClient() {
  if (host_ && id_) {
    // Only a client deleted past its count gets here registered (the host's reference
    // keeps a counted one alive); the reference taken here is the one the host's
    // removal drops, so that removal cannot destroy the object a second time.
    AddRef();
    host_->RemoveClient(id_);
  }
}

void QPeriodicEventClient::Attach(VirtPeriodicEventHost* host, bool suspended) {
  // Leaving the old host may drop the last reference; keep the object for the move.
  RefPtr<QPeriodicEventClient> self(this);
  Unregister();
  if (!host) return;
  void* record = host->AddClient(this, suspended);
  if (record) {
    host_ = host;
    id_ = record;
  }
}

void QPeriodicEventClient::Unregister() {
  if (host_ && id_) host_->RemoveClient(id_);
}

void QPeriodicEventClient::Suspend() {
  if (host_ && id_) host_->SuspendClient(id_);
}

void QPeriodicEventClient::Resume() {
  if (host_ && id_) host_->ResumeClient(id_);
}

bool QPeriodicEventClient::IsRunning() const { return host_ && id_ && host_->IsActive(id_); }

// ---------------------------------------------------------------------------------------
// Host

QPeriodicEventHost::QPeriodicEventHost() : pool_(sizeof(ClientRecord), 16), timer_("periodic event host") {
  timer_.SetCallback(Callback{OnTimer, this});
}

QPeriodicEventHost::~QPeriodicEventHost() {
  timer_.Cancel();
  LeaveWindow();
  // Owners normally remove their clients first; any left must not keep pointing here.
  for (ClientRecord* head : {active_head_, suspended_head_}) {
    for (ClientRecord* record = head; record;) {
      ClientRecord* next = record->next;
      QPeriodicEventClient* client = record->client;
      client->host_ = nullptr;
      client->id_ = nullptr;
      client->Release();
      record = next;
    }
  }
  active_head_ = suspended_head_ = nullptr;
  active_count_ = suspended_count_ = 0;
}

double QPeriodicEventHost::Period() const noexcept { return double(SafeReciprocal(rate_)); }

void QPeriodicEventHost::StartTimer() {
  if (server_) timer_.Schedule(server_, Period());
}

void QPeriodicEventHost::SetServer(PeriodicServer* server) {
  if (server == server_) return;
  const bool running = timer_.IsScheduled();
  timer_.Cancel();
  server_ = server;
  if (running) StartTimer();
}

void QPeriodicEventHost::StoreWindow(QWindow* window) noexcept {
  // The server's worker reads the window in OnTimer under its lock.
  PeriodicServer* server = timer_.Server();
  if (!server) server = server_;
  if (server) {
    std::lock_guard<std::recursive_mutex> hold(server->Mutex());
    window_ = window;
  } else {
    window_ = window;
  }
}

void QPeriodicEventHost::LeaveWindow() noexcept {
  QWindow* old = window_;
  if (!old) return;
  QWindow::RemoveHandler(old, kTickEventName, OnWindowEvent, this);
  QWindow::RemoveHandler(old, QWindow::NameOf(QWindow::kDestroy), OnWindowDestroyed, this);
  StoreWindow(nullptr);
  // A tick posted there is never answered now.
  timer_.Done();
}

void QPeriodicEventHost::SetWindow(QWindow* window) {
  if (window == window_) return;
  LeaveWindow();
  if (!window) return;
  QWindow::AddHandler(window, kTickEventName, OnWindowEvent, this);
  try {
    QWindow::AddHandler(window, QWindow::NameOf(QWindow::kDestroy), OnWindowDestroyed, this);
  } catch (...) {
    QWindow::RemoveHandler(window, kTickEventName, OnWindowEvent, this);
    throw;
  }
  StoreWindow(window);
}

bool QPeriodicEventHost::OnTimer(void* timer, void* context, const Callback*) {
  // Server thread, under the server's lock.
  QPeriodicEventHost* host = static_cast<QPeriodicEventHost*>(context);
  PeriodicClient* client = static_cast<PeriodicClient*>(timer);
  if (!host->window_ || !QWindow::PostEvent(host->window_, kTickEventName)) {
    client->Done();  // the tick is dropped, the schedule goes on
    return false;
  }
  return true;
}

void QPeriodicEventHost::OnWindowEvent(QWindow*, void* context) { static_cast<QPeriodicEventHost*>(context)->Tick(); }

void QPeriodicEventHost::OnWindowDestroyed(QWindow* window, void* context) {
  QPeriodicEventHost* host = static_cast<QPeriodicEventHost*>(context);
  if (host->window_ == window) host->LeaveWindow();
}

void QPeriodicEventHost::Link(ClientRecord* record, bool suspended) noexcept {
  ClientRecord*& head = suspended ? suspended_head_ : active_head_;
  record->suspended = suspended;
  record->previous = nullptr;
  record->next = head;
  if (head) head->previous = record;
  head = record;
  ++(suspended ? suspended_count_ : active_count_);
}

void QPeriodicEventHost::Unlink(ClientRecord* record) noexcept {
  // A tick walking the active list goes on with the record after this one.
  if (record == tick_cursor_) tick_cursor_ = record->next;
  ClientRecord*& head = record->suspended ? suspended_head_ : active_head_;
  if (record->previous) record->previous->next = record->next;
  else head = record->next;
  if (record->next) record->next->previous = record->previous;
  record->previous = record->next = nullptr;
  --(record->suspended ? suspended_count_ : active_count_);
}

void* QPeriodicEventHost::AddClient(QPeriodicEventClient* client, bool suspended) {
  if (!client) return nullptr;
  ClientRecord* record = static_cast<ClientRecord*>(pool_.Alloc());
  record->client = client;
  client->AddRef();
  client->host_ = this;
  client->id_ = record;
  Link(record, suspended);
  // Even a client added suspended starts the timer; the first tick stops it again.
  if (!timer_.IsScheduled()) StartTimer();
  return record;
}

void QPeriodicEventHost::RemoveClient(void* id) {
  ClientRecord* record = static_cast<ClientRecord*>(id);
  if (!record) return;
  Unlink(record);
  QPeriodicEventClient* client = record->client;
  pool_.Free(record);
  client->host_ = nullptr;
  client->id_ = nullptr;
  client->OnRemove();
  client->Release();
}

void QPeriodicEventHost::SuspendClient(void* id) {
  ClientRecord* record = static_cast<ClientRecord*>(id);
  if (!record || record->suspended) return;
  Unlink(record);
  Link(record, true);
  record->client->OnSuspend();
}

void QPeriodicEventHost::ResumeClient(void* id) {
  ClientRecord* record = static_cast<ClientRecord*>(id);
  if (!record || !record->suspended) return;
  Unlink(record);
  Link(record, false);
  if (!timer_.IsScheduled()) StartTimer();
  record->client->OnResume();
}

bool QPeriodicEventHost::IsActive(void* id) {
  ClientRecord* record = static_cast<ClientRecord*>(id);
  return record && !record->suspended;
}

void QPeriodicEventHost::SuspendAll() {
  while (active_head_) SuspendClient(active_head_);
}

void QPeriodicEventHost::SetRate(float ticks_per_second) {
  rate_ = ticks_per_second;
  if (server_ && timer_.IsScheduled()) {
    timer_.Cancel();
    StartTimer();  // due at once with the new period
  }
}

void QPeriodicEventHost::Tick() {
  // Whatever a client does, the server's run is completed: a run left open would stall
  // every periodic client of the process.
  struct Completion {
    QPeriodicEventHost* host;
    ~Completion() {
      host->tick_cursor_ = nullptr;
      host->timer_.Done();
    }
  } completion{this};
  if (active_count_ == 0) {
    timer_.Cancel();  // idle until a client is added or resumed
    return;
  }
  for (ClientRecord* record = active_head_; record; record = tick_cursor_) {
    tick_cursor_ = record->next;
    // A client that removes itself must not vanish while its tick runs.
    RefPtr<QPeriodicEventClient> hold(record->client);
    hold->OnEvent();
  }
  tick_cursor_ = nullptr;
  post_tick_.Call(this);
}

}  // namespace kor
