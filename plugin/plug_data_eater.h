// The counted consumer of one host stream: the base of the scene, background-image and
// script sinks that both hosts feed.
#pragma once

#include <cstdint>

#include "core/base/ref_obj.h"
#include "core/base/string.h"

namespace kor {

// Takes a host stream's bytes as they arrive. Held by counted references: the host's
// stream record holds one while the stream is open, the instance another while it
// reads the stream. All operations run on the host's user-interface thread.
//
// This base counts the bytes and keeps the stream's name; the sinks derived from it
// also consume the data. The declaration order is the slot order; keep it.
class PlugDataEater : public refobj {
 public:
  PlugDataEater() = default;
  PlugDataEater(const PlugDataEater&) = delete;
  PlugDataEater& operator=(const PlugDataEater&) = delete;
  ~PlugDataEater() override = default;

  // Takes length bytes at data and returns how many it took, which the host reports to
  // the browser: this base takes them all. A length of 0 or less takes nothing (data is
  // not read then). Bytes taken are added to the byte count.
  virtual int32_t Write(const void* data, int32_t length);
  // The host stream ended, completely or not: no Write follows.
  virtual void EndOfData();
  // The stream's URL, copied; null stores the empty text.
  virtual void SetName(const char* url);
  // The length the host announced for the stream, in bytes; called only when it is known.
  virtual void SetSize(uint64_t bytes);

  // Bytes taken so far, all writes together (64-bit: a stream may pass 4 GiB).
  uint64_t ByteCount() const noexcept { return byte_count_; }
  const String& Name() const noexcept { return name_; }

 protected:
  // Adds what a derived Write took.
  void CountBytes(int32_t taken) noexcept {
    if (taken > 0) byte_count_ += uint64_t(taken);
  }

 private:
  uint64_t byte_count_ = 0;
  String name_;
};

}  // namespace kor
