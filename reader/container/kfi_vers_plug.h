// The root plugs "kor" and "tlm": a version block, then one nested tag sequence.
#pragma once

#include <cstdint>

#include "reader/container/kfi_file.h"
#include "reader/container/kfi_plug.h"

namespace kor {

// Reads and checks a version block (version and feature flags, universal integers). A
// version above the maximum, or a flag outside the known mask, throws KFIFileX("version
// too new", code 2), which ends the whole read. Reader thread only.
class KFIVersPlug : public KFIPlug {
 public:
  KFIVersPlug(int32_t max_version, uint32_t known_flags) noexcept
      : max_version_(max_version), known_flags_(known_flags) {
    SetName("", false);
  }
  void Read(BitStream& stream, KFIFile& file) override;

  int32_t Version() const noexcept { return version_; }
  uint32_t Flags() const noexcept { return flags_; }
  bool Accepted() const noexcept { return accepted_; }

 private:
  int32_t max_version_;
  uint32_t known_flags_;
  uint32_t flags_ = 0;
  int32_t version_ = 0;
  bool accepted_ = false;
};

// A version block followed by one tag of any name, read by a nested file whose errors
// end up in the reading file's list. The nested root (normally the scene's group) may be
// looked at from the window thread while it is read (NestedRoot is published atomically).
class KFIRootPlug : public KFIVersPlug {
 public:
  KFIRootPlug(int32_t max_version, uint32_t known_flags) noexcept : KFIVersPlug(max_version, known_flags) {}
  void Read(BitStream& stream, KFIFile& file) override;

  KFIFile& Nested() noexcept { return nested_; }
  // The nested tag's plug once its header has been read, else null; not referenced.
  KFIPlug* NestedRoot() const noexcept { return nested_.RootPlug(); }

 private:
  KFIFile nested_;
};

// "kor": version 0 without feature flags.
class KFIKorPlug : public KFIRootPlug {
 public:
  KFIKorPlug() noexcept : KFIRootPlug(0, 0) { SetName("kor", false); }
};

// "tlm": version 0, feature flag bit 0 known.
class KFITlmPlug : public KFIRootPlug {
 public:
  KFITlmPlug() noexcept : KFIRootPlug(0, 1) { SetName("tlm", false); }
};

}  // namespace kor
