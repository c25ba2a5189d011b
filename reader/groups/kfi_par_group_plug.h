// "pargrp": several complete tag sequences interleaved piece by piece and read at once.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "reader/groups/kfi_sub_stream_group.h"

namespace kor {

// Reads a "pargrp" body: a count, flags, a piece size, the sub-streams' byte lengths, then
// their pieces. Each sub-stream is a self-contained tag sequence read by a context
// (KFIParContext): on a reader thread of its own when the group's file reads on a thread
// (up to kMaxSubStreamThreads, then in memory), else collected in memory and read, in
// sub-stream order, when the group ends. A sub-stream is reported once its root header has
// been read. Read runs on the file's reader thread; the reports on any thread under the
// group lock. Refused bodies: ("pargroup", "unknown flags: version too new") for flags
// below 32 other than 1, ("pargroup", "Bad plug count") for more sizes than the body can
// hold, ("pargroup", "Bad piece size") for a piece size of 0 with bytes to deliver. Sizes
// that add up to more than the body holds are not refused: the sub-streams whose pieces lie
// in the body are read whole, those cut at its end keep what they read, and the group ends
// with ("underflow", "end of file reached").
class KFIParGroupPlug : public KFISubStreamGroup {
 public:
  KFIParGroupPlug() { SetName("pargrp", false); }

  void Read(BitStream& stream, KFIFile& file) override;

  int32_t PieceSize() const noexcept { return piece_size_; }
  bool Stretch() const noexcept { return stretch_; }

 private:
  int32_t piece_size_ = 0;
  bool stretch_ = true;
};

}  // namespace kor
