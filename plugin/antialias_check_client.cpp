// The antialias check's tick and handler.
#include "plugin/antialias_check_client.h"

#include "viewer/q_trackball.h"
#include "viewer/q_window.h"

namespace kor {

AntialiasCheckClient::AntialiasCheckClient(AntialiasCheckOwner* owner) noexcept : owner_(owner) {
  periodic_.SetCallback(Callback{&OnTick, this});
}

AntialiasCheckClient::~AntialiasCheckClient() { Stop(); }

void AntialiasCheckClient::Stop() noexcept {
  // The tick first: once Cancel returns no worker run is open or can start.
  periodic_.Cancel();
  if (handler_window_ && owner_ && owner_->AntialiasWindow() == handler_window_) {
    QWindow::RemoveHandler(handler_window_, kEventName, &OnCheck, this);
  }
  handler_window_ = nullptr;
  SetDone(false);
}

void AntialiasCheckClient::Start(PeriodicServer* server) {
  QWindow* window = owner_ ? owner_->AntialiasWindow() : nullptr;
  if (!window) return;
  if (handler_window_ != window) {
    QWindow::AddHandler(window, kEventName, &OnCheck, this);
    handler_window_ = window;
  }
  periodic_.Schedule(server ? server : &PeriodicServer::Global(), kPeriod);
}

bool AntialiasCheckClient::OnTick(void* /*client*/, void* context, const Callback* /*record*/) {
  auto* self = static_cast<AntialiasCheckClient*>(context);
  QWindow* window = self->owner_ ? self->owner_->AntialiasWindow() : nullptr;
  // The tick stays open until the handler completes it, so checks never pile up.
  if (self->IsDone() || !window || window != self->handler_window_ ||
      !QWindow::PostEvent(window, kEventName)) {
    self->periodic_.Done();
  }
  return true;
}

void AntialiasCheckClient::OnCheck(QWindow* /*window*/, void* context) {
  auto* self = static_cast<AntialiasCheckClient*>(context);
  // Whatever the redraw throws, the flag comes down (or every later frame would be a
  // still frame) and the tick is completed (or the checks would stop).
  struct Finish {
    AntialiasCheckClient* client;
    ~Finish() {
      client->render_now_ = false;
      client->periodic_.Done();
    }
  } finish{self};
  QTrackball* trackball = self->owner_ ? self->owner_->AntialiasTrackball() : nullptr;
  if (trackball && self->owner_->IsIdleForAntialias()) {
    self->render_now_ = true;
    trackball->RequestRedraw(true);
  }
}

}  // namespace kor
