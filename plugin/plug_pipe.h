// The sinks of the hosts' streams beyond the counting base: the byte pipe, the scene
// pipe that feeds the scene reader, its throttled form, the background-image pipe and
// the script sink.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/stream/bit_stream.h"
#include "core/stream/byte_pipe.h"
#include "plugin/plug_data_eater.h"
#include "reader/scene/kfi_hist_file.h"
#include "reader/texture/jpeg_decoder.h"
#include "viewer/periodic_server.h"

namespace kor {

class Image;

// A sink that hands its bytes to another thread through a growable byte pipe whose
// reads return as soon as any byte is there. Host thread; the pipe's reader is the
// other thread.
class PlugPipe : public PlugDataEater {
 public:
  // What Write answers once the pipe is closed: the host gives the stream up (the
  // browser's negative write result).
  static constexpr int32_t kGivenUp = -1;

  PlugPipe();
  // Every byte of a write is taken while the pipe is open (it grows instead of
  // blocking); once it is closed none is, and the answer is kGivenUp.
  int32_t Write(const void* data, int32_t length) override;
  // Closes the pipe; what it holds can still be read.
  void EndOfData() override;

  BytePipe& Pipe() noexcept { return pipe_; }

 private:
  BytePipe pipe_;
};

// What the scene pipe tells the instance that reads it. Host thread only.
class PlugPipeTlmHost {
 public:
  virtual void SetURL(const char* name) = 0;
  virtual void OnProgress() = 0;

 protected:
  ~PlugPipeTlmHost() = default;
};

// The scene stream: bytes go through the pipe and a bit stream to the scene file, whose
// reader thread parses them. Destruction discards unread bytes, joins the reader (its
// error stays stored) and then frees the file, the stream and the pipe, in that order.
class PlugPipeTlm : public PlugPipe {
 public:
  PlugPipeTlm();
  ~PlugPipeTlm() override;

  // As PlugPipe, then the host's OnProgress (when a host is set and bytes were taken).
  int32_t Write(const void* data, int32_t length) override;
  // Stores the name and hands it to the host.
  void SetName(const char* url) override;
  // Limits the bit stream to the announced length: bytes x 8 bits, held below the
  // stream's 64-bit range, so a stream longer than 256 MiB is not cut short.
  void SetSize(uint64_t bytes) override;

  // The host, not owned; null detaches (the instance does so before it lets go).
  void SetHost(PlugPipeTlmHost* host) noexcept { host_ = host; }
  PlugPipeTlmHost* Host() const noexcept { return host_; }
  KFIHistFile& File() noexcept { return file_; }
  PipeBitStream& Stream() noexcept { return stream_; }

  // The bit limit SetSize gives for an announced length.
  static int64_t BitLimitFor(uint64_t bytes) noexcept;

 private:
  PlugPipeTlmHost* host_ = nullptr;
  PipeBitStream stream_;
  KFIHistFile file_;
};

// The scene pipe fed at a limited rate: the host's bytes wait in a delay pipe, and a
// periodic client moves a share of them into the scene pipe every third of a second on
// the server's worker thread.
class PlugPipeTlmDelayed : public PlugPipeTlm {
 public:
  // The server whose worker feeds the scene pipe (not owned; it outlives the pipe) and
  // the rate in bytes per second (at least 1).
  virtual void SetRate(PeriodicServer* server, int32_t bytes_per_second) = 0;
};

class PlugPipeTlmDelayedImpl final : public PlugPipeTlmDelayed {
 public:
  PlugPipeTlmDelayedImpl();
  // Unschedules the feed (waiting out a tick that runs now) before anything else goes.
  ~PlugPipeTlmDelayedImpl() override;

  // Schedules the feed on the first call; the bytes go to the delay pipe, all of them
  // while it is open, and are counted as taken; kGivenUp once it or the scene pipe is
  // closed. Host thread.
  int32_t Write(const void* data, int32_t length) override;
  // Closes the delay pipe only: the scene pipe closes once the feed has drained it.
  void EndOfData() override;
  void SetRate(PeriodicServer* server, int32_t bytes_per_second) override;

  int32_t Rate() const noexcept { return rate_; }
  BytePipe& DelayPipe() noexcept { return delay_pipe_; }
  // One tick of the feed as the worker runs it, at clock time now (seconds); returns the
  // bytes moved. For the worker and for tests that drive the feed by hand.
  int32_t Feed(double now);
  // The feed has closed the scene pipe and left the schedule.
  bool FeedFinished() const noexcept { return feed_finished_.load(std::memory_order_acquire); }

  static constexpr double kPeriod = 0.33333334f;

 private:
  // Moves bytes of the delay pipe into the scene pipe; a short write ends the delay pipe.
  class DataPipeBridge final : public BytePipeReader {
   public:
    explicit DataPipeBridge(PlugPipeTlmDelayedImpl* owner) noexcept : owner_(owner) {}
    void Take(const uint8_t* data, int32_t count) override;

   private:
    PlugPipeTlmDelayedImpl* owner_;
  };

  static bool OnTick(void* client, void* context, const Callback* record);

  BytePipe delay_pipe_;
  PeriodicClient client_{"delayed data client"};
  double last_feed_time_ = 0;
  int32_t rate_ = 3600;
  PeriodicServer* server_ = nullptr;
  bool started_ = false;
  std::atomic<bool> feed_finished_{false};
};

// The background picture: a JPEG decoded as it arrives, pass by pass. Host thread;
// the frame asks for new passes on the same thread.
class PlugPipeBgImg : public PlugDataEater {
 public:
  PlugPipeBgImg() = default;
  // Deletes an image it still owns, then the decoder.
  ~PlugPipeBgImg() override;

  // Starts the decoder on the first call with the expected length and feeds it; bad
  // data throws the decoder's ErrorX (the decoder stays failed).
  int32_t Write(const void* data, int32_t length) override;
  void EndOfData() override;
  // The announced length; the decoder reads no further.
  void SetSize(uint64_t bytes) override;

  // The data has ended (or failed) and a pass after its end showed nothing new.
  bool IsFinished();
  // Renders what arrived since the last pass into the pipe's image (made when the
  // picture's size is first known); true when the picture changed.
  bool NewPass();
  // Hands the image over: the pipe keeps drawing into it but no longer owns it.
  Image* TakeImage() noexcept;
  Image* CurrentImage() const noexcept { return image_; }

 private:
  JpegDecoder decoder_;
  Image* image_ = nullptr;
  bool owns_image_ = false;
  int32_t expected_length_ = 2147483647;
  bool started_ = false;
  bool last_pass_empty_ = false;
};

// A script stream: the viewer runs no scripts, so the text is counted and dropped as it
// arrives instead of being kept without bound.
class PlugPipeScript : public PlugDataEater {
 public:
  PlugPipeScript() = default;
};

}  // namespace kor
