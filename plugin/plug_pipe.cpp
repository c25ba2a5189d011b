#include "plugin/plug_pipe.h"

#include <algorithm>
#include <cstdint>

#include "core/texture/image.h"
#include "core/threads/clock.h"

namespace kor {

namespace {
constexpr int32_t kPipeCapacity = 5120;
}  // namespace

// PlugPipe

PlugPipe::PlugPipe() : pipe_(kPipeCapacity) { pipe_.SetWaitAll(false); }

int32_t PlugPipe::Write(const void* data, int32_t length) {
  if (length <= 0 || !data) return 0;
  // Nothing will ever be taken again (the stream was replaced or ended): saying so lets
  // the browser give the stream up instead of offering the bytes for ever.
  if (pipe_.IsClosed()) return kGivenUp;
  int32_t taken = pipe_.Write(data, length, true);
  CountBytes(taken);
  return taken;
}

void PlugPipe::EndOfData() { pipe_.Close(); }

// PlugPipeTlm

PlugPipeTlm::PlugPipeTlm() : stream_(&Pipe(), 256), file_(&stream_) {}

PlugPipeTlm::~PlugPipeTlm() {
  // A reader still parsing meets the end of its data instead of waiting for more.
  Pipe().CloseDiscard();
  file_.WaitRead(false);
}

int32_t PlugPipeTlm::Write(const void* data, int32_t length) {
  int32_t taken = PlugPipe::Write(data, length);
  if (taken > 0 && host_) host_->OnProgress();
  return taken;
}

void PlugPipeTlm::SetName(const char* url) {
  PlugPipe::SetName(url);
  if (host_) host_->SetURL(Name().CStr());
}

int64_t PlugPipeTlm::BitLimitFor(uint64_t bytes) noexcept {
  constexpr uint64_t kMaxBytes = uint64_t(INT64_MAX) / 8;
  return int64_t(std::min(bytes, kMaxBytes) * 8);
}

// Called by the host before the stream's first byte; the reader sees the limit only
// after the pipe has handed it that byte, so the pipe's lock orders the two threads.
void PlugPipeTlm::SetSize(uint64_t bytes) { stream_.SetLimit(BitLimitFor(bytes)); }

// PlugPipeTlmDelayedImpl

PlugPipeTlmDelayedImpl::PlugPipeTlmDelayedImpl() : delay_pipe_(kPipeCapacity) {
  delay_pipe_.SetWaitAll(false);
  client_.SetCallback(Callback{&OnTick, this});
}

PlugPipeTlmDelayedImpl::~PlugPipeTlmDelayedImpl() {
  // Cancel takes the server's lock, under which a running tick holds it: no tick
  // touches this object after it returns.
  client_.Cancel();
  delay_pipe_.CloseDiscard();
}

int32_t PlugPipeTlmDelayedImpl::Write(const void* data, int32_t length) {
  if (length <= 0 || !data) return 0;
  // The scene pipe closed under the feed (the scene was replaced or ended): nothing
  // written now would ever reach the reader.
  if (Pipe().IsClosed()) {
    delay_pipe_.CloseDiscard();
    return kGivenUp;
  }
  // After the end of the data: what waits in the delay pipe still drains.
  if (delay_pipe_.IsClosed()) return kGivenUp;
  if (!started_) {
    started_ = true;
    if (server_) client_.Schedule(server_, kPeriod);
  }
  int32_t taken = delay_pipe_.Write(data, length, true);
  CountBytes(taken);
  return taken;
}

void PlugPipeTlmDelayedImpl::EndOfData() {
  delay_pipe_.Close();
  // A stream without a byte has no feed to drain it: nothing more will come, so the
  // scene pipe ends now.
  if (!started_) {
    Pipe().Close();
    feed_finished_.store(true, std::memory_order_release);
  }
}

void PlugPipeTlmDelayedImpl::SetRate(PeriodicServer* server, int32_t bytes_per_second) {
  server_ = server;
  rate_ = std::max<int32_t>(bytes_per_second, 1);
}

void PlugPipeTlmDelayedImpl::DataPipeBridge::Take(const uint8_t* data, int32_t count) {
  // The worker writes the scene pipe directly: the byte count (the host's) and the
  // instance's progress display (the window thread's) are not touched from here; the
  // frame reads the progress on the window thread.
  int32_t taken = owner_->Pipe().Write(data, count, true);
  if (taken < count) owner_->delay_pipe_.CloseDiscard();
}

int32_t PlugPipeTlmDelayedImpl::Feed(double now) {
  int32_t moved = 0;
  if (last_feed_time_ != 0) {
    double due = (now - last_feed_time_) * double(rate_);
    int64_t n = due > 0 ? int64_t(due) : 0;
    n = std::min<int64_t>(n, rate_);
    int64_t available = delay_pipe_.Available();
    n = std::min(n, available);
    if (n > 0) {
      DataPipeBridge bridge(this);
      moved = delay_pipe_.ReadTo(&bridge, int32_t(n));
    }
  }
  if (delay_pipe_.IsClosed() && delay_pipe_.Available() == 0 && !feed_finished_.load(std::memory_order_acquire)) {
    Pipe().Close();
    feed_finished_.store(true, std::memory_order_release);
  }
  last_feed_time_ = now;
  return moved;
}

bool PlugPipeTlmDelayedImpl::OnTick(void* /*client*/, void* context, const Callback* /*record*/) {
  auto* self = static_cast<PlugPipeTlmDelayedImpl*>(context);
  try {
    self->Feed(Clock::Seconds());
  } catch (...) {
    // A scene pipe that cannot grow any more ends the feed; the reader sees the end.
    self->delay_pipe_.CloseDiscard();
  }
  if (self->FeedFinished()) {
    self->client_.Cancel();
  } else {
    self->client_.Done();
  }
  return true;
}

// PlugPipeBgImg

PlugPipeBgImg::~PlugPipeBgImg() {
  // The decoder must not draw into an image that is gone.
  decoder_.SetImage(nullptr, false);
  if (owns_image_) delete image_;
}

int32_t PlugPipeBgImg::Write(const void* data, int32_t length) {
  if (length <= 0 || !data) return 0;
  if (!started_) {
    started_ = true;
    decoder_.Start(expected_length_);
  }
  decoder_.Feed(static_cast<const uint8_t*>(data), length, false);
  CountBytes(length);
  return length;
}

void PlugPipeBgImg::EndOfData() { decoder_.EndOfInput(); }

void PlugPipeBgImg::SetSize(uint64_t bytes) {
  expected_length_ = int32_t(std::min<uint64_t>(bytes, 2147483647u));
}

bool PlugPipeBgImg::IsFinished() {
  if (decoder_.HasFailed()) return true;
  return decoder_.IsStarted() && decoder_.IsInputClosed() && last_pass_empty_;
}

bool PlugPipeBgImg::NewPass() {
  if (!image_) {
    int32_t width = 0, height = 0, components = 0;
    if (!decoder_.GetOutputInfo(&width, &height, &components)) return false;
    image_ = new Image(width, height, 0, components);
    owns_image_ = true;
    decoder_.SetImage(image_, false);
  }
  bool changed = decoder_.OutputPass();
  // Once the input is closed, a pass that shows nothing new means none ever will.
  last_pass_empty_ = decoder_.IsInputClosed() && !changed;
  return changed;
}

Image* PlugPipeBgImg::TakeImage() noexcept {
  owns_image_ = false;
  return image_;
}

}  // namespace kor
