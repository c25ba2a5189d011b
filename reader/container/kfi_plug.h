// The readers of one tag's body: the plug base classes of the scene container.
#pragma once

#include <cstdint>

#include "core/base/array.h"
#include "core/base/ref_obj.h"

namespace kor {

class BitStream;
class KFIFile;

// The root base of every plug: the tag name as a character array (bytes plus the
// terminating zero). A borrowed name (capacity 0) points at text the plug never frees,
// so plug constructors can name themselves without an allocation.
class KFPlug {
 public:
  KFPlug() noexcept = default;
  KFPlug(const KFPlug&) = delete;
  KFPlug& operator=(const KFPlug&) = delete;
  virtual ~KFPlug() = default;

  // With copy the name becomes a private copy (reusing the storage when it fits); without,
  // the plug drops a private name and borrows text, which must outlive the plug. A null
  // text is taken as "". A failed copy throws MemErrorX and keeps the old name.
  void SetName(const char* name, bool copy);
  // Never null; "" when no name was set.
  const char* Name() const noexcept { return name_.Count() ? name_.Data() : ""; }
  bool NameIsBorrowed() const noexcept { return name_.IsBorrowed(); }

 private:
  Array<char> name_;
};

// A reader of one tag body, shared by reference between the reader thread that fills it
// and the window thread that walks the finished tree. A plug leaves its factory with
// count 0; whoever keeps it takes a reference (RefPtr<KFIPlug>). The default operations
// read nothing, so the container skips the whole body.
class KFIPlug : public KFPlug, public refobj {
 public:
  KFIPlug() noexcept = default;
  ~KFIPlug() override = default;

  // Reads the tag's body from stream on the file's reader thread. The stream's limit is
  // the body's end while this runs; the file gives the registry for child tags and
  // receives their errors. Any ErrorX thrown here costs this tag only (see ReadBody).
  virtual void Read(BitStream& stream, KFIFile& file);

  // Asked by a multiplexed group whether this plug takes its body as bytes pushed to it
  // (PutData ... EndData) instead of reading a stream. true = yes, and the plug is ready.
  virtual bool BeginData(KFIFile& file);
  // The next n bytes of the body, in order, on the group's reader thread.
  virtual void PutData(const uint8_t* data, int32_t n);
  // The body is complete. May come twice; a second call must be harmless.
  virtual void EndData();

  // Copies the tag's name and stores its declared body length in bits; the container
  // calls it on every plug it makes, so a plug always carries the tag it was made for.
  void SetTagInfo(const char* name, int32_t bits);
  // The declared body length in bits (0 until the tag header has been read).
  int32_t BodyBits() const noexcept { return body_bits_; }

 private:
  int32_t body_bits_ = 0;
};

using KFIPlugRef = RefPtr<KFIPlug>;

}  // namespace kor
