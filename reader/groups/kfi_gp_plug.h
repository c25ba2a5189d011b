// "gp": the group whose children come either headers first (serial) or as sub-streams
// interleaved piece by piece and read at the same time (multiplexed).
#pragma once

#include <cstdint>
#include <mutex>

#include "core/base/array.h"
#include "reader/groups/kfi_sub_stream_group.h"

namespace kor {

// The modes of a "gp" body (its 2-bit mode field).
struct KFGpMode {
  static constexpr int32_t kSerial = 0;      // all child headers, then all bodies
  static constexpr int32_t kRoundRobin = 1;  // sub-streams interleaved by KFMplexNonStretch
  static constexpr int32_t kWhole = 2;       // sub-streams one after the other, KFMplexStretch2
  static constexpr int32_t kInvalid = 3;
};

// Reads a "gp" body. Serial: every child is reported in progress from its header on, and
// finished once its body has been read. Multiplexed: each child is the root of a
// sub-stream context (KFIParContext); when the group's file reads on a thread, every
// sub-stream gets a reader thread of its own (up to kMaxSubStreamThreads, then in memory),
// else all are collected in memory and read when the group ends. Read runs on the file's
// reader thread; the reports on any thread, under the group lock (which the end of a
// multiplexed group holds while it joins the sub-readers). Refused bodies: ("gp", "Bad
// plug count") for more children than body bytes, ("gp", "Bad Multplex Mode"), ("gp",
// "Bad piece size") for a piece size of 0 with bytes to deliver. Sub-streams that claim
// more bytes than the body holds are not refused: those whose pieces lie in the body are
// read whole, those cut at its end keep what they read, and the group ends with
// ("underflow", "end of file reached").
class KFIGpPlug : public KFISubStreamGroup, public KFGpMode {
 public:
  KFIGpPlug() { SetName("gp", false); }
  // Drops the children; the contexts go with the base (each joins its reader).
  ~KFIGpPlug() override;

  void Read(BitStream& stream, KFIFile& file) override;
  void GetChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void TakeChildren(Array<KFIPlug*>& finished, Array<KFIPlug*>* in_progress) override;
  void GetAllChildren(Array<KFIPlug*>& all) override;

  int32_t Mode() const noexcept { return mode_; }
  int32_t PieceSize() const noexcept { return piece_size_; }
  int32_t ChildCount() const noexcept { return child_count_; }

 private:
  void ReadSerial(BitStream& stream, KFIFile& file);
  void ReadMultiplexed(BitStream& stream, KFIFile& file);

  Array<KFIPlug*> children_;        // each holds a reference (null once taken); serial mode
  int32_t child_count_ = 0;
  int32_t finished_count_ = 0;      // serial children whose bodies have been read
  int32_t mode_ = kSerial;
  int32_t piece_size_ = 0;
};

}  // namespace kor
