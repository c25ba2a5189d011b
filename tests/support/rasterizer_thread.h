// Test-only helpers for the software rasterizer: an attached thread for a scope and a
// pretended screen of the memory back end.
#pragma once

#include <cstdint>

#include "rasterizer/base/clt_globals.h"
#include "rasterizer/base/clt_os_backend.h"

namespace kor::test {

// Attaches the calling thread for the scope (with a DrawDib handle unless flags is 0).
class AttachedThread {
 public:
  explicit AttachedThread(uint32_t flags = 0x10000) : attached_(CLT_Attach(0, flags)) {}
  ~AttachedThread() {
    if (attached_) CLT_Detach();
  }
  AttachedThread(const AttachedThread&) = delete;
  AttachedThread& operator=(const AttachedThread&) = delete;
  bool Attached() const { return attached_; }

 private:
  bool attached_;
};

// The memory back end pretends a screen of this depth and 16-bit layout for the scope,
// then 32 bits per pixel again.
class PretendedDisplay {
 public:
  explicit PretendedDisplay(int bits_per_pixel, int red_bits = 5, int green_bits = 5, int blue_bits = 5) {
    CLT_DefaultMemoryBackend().SetDisplay(bits_per_pixel, red_bits, green_bits, blue_bits);
  }
  ~PretendedDisplay() { CLT_DefaultMemoryBackend().SetDisplay(32); }
  PretendedDisplay(const PretendedDisplay&) = delete;
  PretendedDisplay& operator=(const PretendedDisplay&) = delete;
};

}  // namespace kor::test
